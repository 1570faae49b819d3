// The page of a tree: reads the data block once, then draws the folder the
// address's fragment names. Every name reaches the document as text only.
(function () {
  "use strict";
  const DATA = JSON.parse(document.getElementById("vandu-data").textContent);
  const GROUPS = ["other", "images", "video", "audio", "archives",
                  "documents", "code", "programs"];
  const COLOURS = ["#9aa5b8", "#e8a33d", "#d9534f", "#9b6fd1", "#8c6d46",
                   "#4f9fd6", "#4fb07a", "#d66fae"];
  const NOT_WALKED = ["folder link", "kernel file system", "other file system"];

  // --- Each root's columns, with what the drawing needs worked out once:
  // a folder's subfolders and files are contiguous in the data.
  function prepare(r) {
    const d = r.d, n = d.n.length;
    r.childStart = new Int32Array(n).fill(-1);
    r.childCount = new Int32Array(n);
    for (let i = 1; i < n; i++) {
      const p = d.p[i];
      if (r.childStart[p] < 0) r.childStart[p] = i;
      r.childCount[p]++;
    }
    r.fileStart = new Int32Array(n).fill(-1);
    r.fileCount = new Int32Array(n);
    for (let i = 0; i < r.f.n.length; i++) {
      const f = r.f.d[i];
      if (r.fileStart[f] < 0) r.fileStart[f] = i;
      r.fileCount[f]++;
    }
    return r;
  }
  const ROOTS = DATA.roots.map(prepare);

  // The rows of a folder: its kept subfolders, its kept files and one entry
  // for the rest, whose sums are what the others leave of the folder's.
  function itemsOf(r, f) {
    const d = r.d, out = [];
    let b = d.b[f], e = d.e[f], fo = d.fo[f], fi = d.fi[f], count = d.i[f];
    for (let k = 0, c = r.childStart[f]; k < r.childCount[f]; k++, c++) {
      out.push({kind: "folder", id: c, name: d.n[c], bytes: d.b[c], est: d.e[c],
                folders: d.fo[c], files: d.fi[c], time: d.t[c], group: d.g[c]});
      b -= d.b[c]; e -= d.e[c]; fo -= d.fo[c] + 1; fi -= d.fi[c]; count--;
    }
    for (let k = 0, i = r.fileStart[f]; k < r.fileCount[f]; k++, i++) {
      out.push({kind: "file", id: i, name: r.f.n[i], bytes: r.f.b[i], est: r.f.e[i],
                folders: 0, files: 1, time: r.f.t[i], group: r.x.g[r.f.x[i]],
                type: r.f.x[i]});
      b -= r.f.b[i]; e -= r.f.e[i]; fi--; count--;
    }
    if (count > 0 || b > 0) {
      out.push({kind: "rest", name: count === 0 ? "the folders' own entries"
                : count + (count === 1 ? " smaller item" : " smaller items"), bytes: b, est: e,
                folders: fo, files: fi, time: 0, group: -1});
    }
    return out;
  }

  function pathOf(r, f) {
    const names = [];
    for (let at = f; at !== 0; at = r.d.p[at]) names.push(r.d.n[at]);
    return names.reverse();
  }
  function fullPath(r, f, more) {
    const names = pathOf(r, f);
    if (more !== undefined) names.push(more);
    let p = r.d.n[0];
    for (const name of names) p += (p.endsWith(DATA.sep) ? "" : DATA.sep) + name;
    return p;
  }
  function isBelow(r, f, above) {
    for (let at = f; ; at = r.d.p[at]) {
      if (at === above) return true;
      if (at === 0) return false;
    }
  }

  // --- Text.
  // A size as the console writes it: KB of 1,024 bytes, MB of 1,000 KB,
  // GB and TB of 1,000 more each, the unit chosen before rounding to a
  // tenth (a half-tenth up, then cut), at most six digits.
  function size(n) {
    const k = n * 0.0009765625;
    const tenths = v => String(Number((Math.trunc((v + 0.05) * 10) * 0.1).toPrecision(6)));
    if (k < 1000) return tenths(k) + " KB";
    if (k < 1000000) return tenths(k / 1000) + " MB";
    if (k < 1000000000) return tenths(k / 1000000) + " GB";
    return tenths(k / 1000000000) + " TB";
  }
  function grouped(n) { return n.toLocaleString("en-US"); }
  function day(t) {
    const d = new Date(t * 1000);
    return t && !isNaN(d) ? d.toISOString().slice(0, 10) : "";
  }
  function share(part, whole) { return whole > 0 ? part / whole : 0; }
  function percent(x) { return (x * 100).toFixed(x < 0.1 ? 2 : 1) + " %"; }
  function el(tag, attrs, text) {
    const node = document.createElement(tag);
    if (attrs) for (const k in attrs) node.setAttribute(k, attrs[k]);
    if (text !== undefined) node.textContent = text;
    return node;
  }
  // A name, isolated from what follows it (a folder's separator), so that
  // a right-to-left one moves only itself.
  function nameCell(text, after) {
    const td = el("td", {class: "text"});
    td.appendChild(el("span", {class: "name"}, text));
    if (after) td.append(after);
    return td;
  }

  // --- Where the page is: the root and folder the fragment names
  // ("#ROOT/NAME/NAME", each part percent-encoded).
  const state = {root: 0, folder: 0, sort: "bytes", up: false, sel: 0,
                 type: -1, rows: []};
  function fragmentOf(r, f) {
    return "#" + r + pathOf(ROOTS[r], f).map(n => "/" + encodeURIComponent(n)).join("");
  }
  function readFragment() {
    const parts = location.hash.slice(1).split("/");
    let root = parseInt(parts[0], 10);
    if (!(root >= 0 && root < ROOTS.length)) root = 0;
    const r = ROOTS[root];
    let f = 0;
    for (let k = 1; k < parts.length; k++) {
      let name;
      try { name = decodeURIComponent(parts[k]); } catch (e) { break; }
      let next = -1;
      for (let j = 0, c = r.childStart[f]; j < r.childCount[f]; j++, c++) {
        if (r.d.n[c] === name) { next = c; break; }
      }
      if (next < 0) break;
      f = next;
    }
    if (root !== state.root) state.type = -1;
    state.root = root;
    state.folder = f;
    state.sel = 0;
  }
  function go(root, f) {
    const target = fragmentOf(root, f);
    if (location.hash === target) { readFragment(); draw(); } else location.hash = target;
  }

  // --- The page's parts, built once; draw() fills them for the folder.
  const app = document.getElementById("app");
  const header = el("header");
  const main = el("main");
  app.append(header, main);
  const crumbs = el("div", {id: "crumbs"});
  const map = el("div", {id: "map"});
  const itemsTable = el("table", {id: "items", tabindex: "0"});
  const largest = el("table", {id: "largest"});
  const types = el("table", {id: "types"});
  const ages = el("table", {id: "ages"});
  const months = el("table", {id: "months"});
  const problems = el("div", {id: "problems"});
  const typesBox = el("div"), agesBox = el("div"), monthsBox = el("div");
  typesBox.append(el("h2", null, "File types"), types);
  agesBox.append(el("h2", null, "By year of last change"), ages);
  monthsBox.append(el("h2", null, "The last twelve months"), months);
  const cols = el("div", {class: "cols"});
  cols.append(typesBox, agesBox, monthsBox);
  const licenses = el("details", {id: "licenses"});
  licenses.append(el("summary", null, "Licenses"),
                  el("p", null, "The treemap's layout is d3-hierarchy's:"),
                  el("pre", null, DATA.license));
  app.append(licenses);
  const placesBox = el("div", {id: "places"});
  main.append(crumbs, map, el("h2", {id: "items-title"}, "Contents"), itemsTable, placesBox,
              el("h2", null, "Largest files here"), largest, cols, problems);

  function drawHeader() {
    const r = ROOTS[state.root], d = r.d;
    header.replaceChildren();
    const h1 = el("h1");
    h1.append("vandu: ", el("span", {class: "name", id: "root-name"}, d.n[0]));
    header.appendChild(h1);
    if (ROOTS.length > 1) {
      const chooser = el("select", {id: "chooser"});
      ROOTS.forEach((root, i) => {
        const option = el("option", {value: String(i)}, root.d.n[0]);
        if (i === state.root) option.selected = true;
        chooser.appendChild(option);
      });
      chooser.addEventListener("change", () => go(+chooser.value, 0));
      header.appendChild(chooser);
    }
    const facts = el("div", {class: "facts", id: "facts"});
    const fact = (label, value, title) => {
      const s = el("span");
      s.append(label + " ", el("b", title ? {title} : null, value));
      facts.appendChild(s);
    };
    fact("Scanned", new Date(DATA.time * 1000).toLocaleString());
    fact("by", DATA.program);
    fact("Bytes", size(d.b[0]), grouped(d.b[0]) + " bytes");
    fact("Estimate", size(d.e[0]), grouped(d.e[0]) + " bytes");
    fact("Folders", grouped(d.fo[0]));
    fact("Files", grouped(d.fi[0]));
    if (r.volume) {
      fact("Volume", size(r.volume[0]));
      fact("Free", size(r.volume[1]));
    }
    fact("Unreadable folders", grouped(r.u.count));
    header.appendChild(facts);
    document.title = "vandu: " + d.n[0];
  }

  function drawCrumbs() {
    const r = ROOTS[state.root];
    crumbs.replaceChildren();
    const chain = [];
    for (let at = state.folder; ; at = r.d.p[at]) { chain.push(at); if (at === 0) break; }
    chain.reverse().forEach((f, k) => {
      if (k) crumbs.appendChild(el("span", {class: "sep"}, "\u203a"));
      const a = el("a", {class: "name"}, r.d.n[f]);
      a.addEventListener("click", () => go(state.root, f));
      crumbs.appendChild(a);
    });
  }

  // --- The treemap: the folder's items, and inside each folder the items
  // of that folder, laid out in proportion to their bytes.
  function drawMap() {
    const r = ROOTS[state.root], f = state.folder;
    const kids = itemsOf(r, f).filter(it => it.bytes > 0);
    for (const it of kids) {
      if (it.kind === "folder") it.kids = itemsOf(r, it.id).filter(k => k.bytes > 0);
    }
    const width = map.clientWidth, height = map.clientHeight;
    const root = d3.hierarchy({kids}, n => n.kids)
      .sum(n => (n.kids ? 0 : n.bytes));
    d3.treemap().tile(d3.treemapSquarify).size([width, height])
      .paddingOuter(n => (n.depth === 1 ? 1 : 0))
      .paddingTop(n => (n.depth === 1 ? 15 : 0))
      .round(false)(root);
    const whole = r.d.b[f];
    const fragment = document.createDocumentFragment();
    let boxes = 0;
    root.each(n => {
      if (n.depth === 0) return;
      n.box = ++boxes;
      const w = n.x1 - n.x0, h = n.y1 - n.y0;
      if (w < 1 || h < 1) return;
      const it = n.data;
      const box = el("div");
      box.className = (n.depth === 1 ? "d1" : "d2") + (it.kids ? "" : " leaf") +
        (it.kind === "folder" ? " folder" : "") + (it.kind === "rest" ? " rest" : "");
      if (state.type >= 0 && it.kind === "file" && it.type === state.type) box.classList.add("mark");
      box.style.left = n.x0 + "px";
      box.style.top = n.y0 + "px";
      box.style.width = w + "px";
      box.style.height = h + "px";
      if (it.group >= 0) {
        box.style.background = n.depth === 1 && it.kids ? "#e3e6ec" : COLOURS[it.group];
      }
      box.dataset.depth = String(n.depth);
      box.dataset.box = String(n.box);
      if (n.depth === 2) box.dataset.parent = String(n.parent.box);
      box.dataset.bytes = String(it.bytes);
      box.dataset.kind = it.kind;
      const parentFolder = n.depth === 1 ? f : n.parent.data.id;
      box.dataset.path = it.kind === "rest" ? "" : (it.kind === "folder"
        ? fullPath(r, it.id) : fullPath(r, parentFolder, it.name));
      box.title = it.name + "\n" + size(it.bytes) + ", " +
        percent(share(it.bytes, whole)) + " of " + r.d.n[f] + "\n" + box.dataset.path;
      if ((n.depth === 1 && it.kids && w > 30) || (w > 44 && h > 14)) {
        box.appendChild(el("span", {class: "label"}, it.name));
      }
      if (it.kind === "folder") {
        box.addEventListener("click", ev => { ev.stopPropagation(); go(state.root, it.id); });
      } else if (n.depth === 2) {
        box.addEventListener("click", ev => { ev.stopPropagation(); go(state.root, parentFolder); });
      }
      fragment.appendChild(box);
    });
    map.replaceChildren(fragment);
  }

  // --- The folder's table, sortable by every column.
  const COLUMNS = [
    ["name", "Name", true], ["bytes", "Bytes"], ["est", "Estimate"],
    ["share", "Share"], ["folders", "Folders"], ["files", "Files"],
    ["time", "Newest change"]];
  function sortRows(rows) {
    const key = state.sort, sign = state.up ? 1 : -1;
    const value = it => (key === "share" ? it.bytes : it[key]);
    rows.sort((a, b) => {
      if (a.kind === "rest" || b.kind === "rest") return (a.kind === "rest") - (b.kind === "rest");
      const x = value(a), y = value(b);
      const c = key === "name" ? (x < y ? -1 : x > y ? 1 : 0) : x - y;
      return c * sign;
    });
  }
  // A change of bytes as text: signed, or what the item is now.
  const KINDS = ["Changed", "New", "Removed"];
  function sizeChange(n) { return (n > 0 ? "+" : n < 0 ? "\u2212" : "") + size(Math.abs(n)); }
  function changeText(c, i) {
    if (c.k[i] === 1) return "new";
    if (c.k[i] === 2) return "removed";
    return sizeChange(c.b[i]);
  }
  function signed(n) { return (n > 0 ? "+" : n < 0 ? "\u2212" : "") + grouped(Math.abs(n)); }
  // A kept folder's change, blank when it has none; every figure on hover.
  function folderChange(c, i) {
    if (c.k[i] === 0 && !c.b[i] && !c.e[i] && !c.fo[i] && !c.fi[i]) return ["", ""];
    return [changeText(c, i), "bytes " + signed(c.b[i]) + ", estimate " + signed(c.e[i]) +
            ", folders " + signed(c.fo[i]) + ", files " + signed(c.fi[i])];
  }
  function drawItems() {
    const r = ROOTS[state.root], f = state.folder, whole = r.d.b[f];
    // With a comparison, each folder's change; files have none of their own.
    const rows = itemsOf(r, f);
    for (const it of rows) it.change = r.c && it.kind === "folder" ? r.c.d.b[it.id] : 0;
    sortRows(rows);
    state.rows = rows;
    if (state.sel >= rows.length) state.sel = rows.length - 1;
    itemsTable.replaceChildren();
    const head = el("tr");
    for (const [key, label, text] of COLUMNS.concat(r.c ? [["change", "Change"]] : [])) {
      const th = el("th", {"data-key": key}, label);
      if (text) th.classList.add("text");
      if (key === state.sort) th.classList.add("sorted");
      if (key === state.sort && state.up) th.classList.add("up");
      th.addEventListener("click", () => {
        if (state.sort === key) state.up = !state.up;
        else { state.sort = key; state.up = key === "name"; }
        drawItems();
      });
      head.appendChild(th);
    }
    itemsTable.appendChild(head);
    rows.forEach((it, k) => {
      const tr = el("tr", {"data-kind": it.kind, "data-bytes": String(it.bytes),
                           "data-est": String(it.est), "data-folders": String(it.folders),
                           "data-files": String(it.files), "data-time": String(it.time)});
      if (it.kind === "folder") tr.classList.add("go");
      if (k === state.sel) tr.classList.add("sel");
      tr.appendChild(nameCell(it.name, it.kind === "folder" ? DATA.sep : ""));
      tr.appendChild(el("td", {title: grouped(it.bytes) + " bytes"}, size(it.bytes)));
      tr.appendChild(el("td", {title: grouped(it.est) + " bytes"}, size(it.est)));
      const s = share(it.bytes, whole), td = el("td");
      const boxBar = el("span", {class: "barbox"});
      const bar = el("span", {class: "bar"});
      bar.style.width = Math.round(s * 100) + "px";
      boxBar.appendChild(bar);
      td.append(boxBar, percent(s));
      tr.appendChild(td);
      tr.appendChild(el("td", null, grouped(it.folders)));
      tr.appendChild(el("td", null, grouped(it.files)));
      tr.appendChild(el("td", null, day(it.time)));
      if (r.c) {
        const [text, title] = it.kind === "folder" ? folderChange(r.c.d, it.id) : ["", ""];
        tr.appendChild(el("td", {class: "change", title}, text));
        tr.dataset.change = String(it.change);
      }
      tr.addEventListener("click", () => {
        state.sel = k;
        if (it.kind === "folder") go(state.root, it.id); else markSelection();
      });
      itemsTable.appendChild(tr);
    });
  }
  function markSelection() {
    const trs = itemsTable.querySelectorAll("tr");
    trs.forEach((tr, k) => tr.classList.toggle("sel", k - 1 === state.sel));
    const sel = trs[state.sel + 1];
    if (sel) sel.scrollIntoView({block: "nearest"});
  }

  function drawLargest() {
    const r = ROOTS[state.root], f = state.folder, l = r.l;
    largest.replaceChildren();
    const head = el("tr");
    head.append(el("th", {class: "text"}, "Path"), el("th", null, "Bytes"),
                el("th", null, "Estimate"), el("th", null, "Changed"));
    largest.appendChild(head);
    let shown = 0;
    for (let i = 0; i < l.n.length && shown < 100; i++) {
      if (!isBelow(r, l.d[i], f)) continue;
      shown++;
      const tr = el("tr");
      tr.append(nameCell(l.n[i]), el("td", {title: grouped(l.b[i]) + " bytes"}, size(l.b[i])),
                el("td", null, size(l.e[i])), el("td", null, day(l.t[i])));
      largest.appendChild(tr);
    }
    if (!shown) largest.appendChild(el("tr")).appendChild(el("td", {class: "none"}, "No files"));
  }

  function drawTypes() {
    const r = ROOTS[state.root], x = r.x, whole = r.d.b[0] || 1;
    types.replaceChildren();
    const head = el("tr");
    head.append(el("th", {class: "text"}, "Type"), el("th", null, "Bytes"),
                el("th", null, "Files"), el("th", null, "Share"));
    types.appendChild(head);
    for (let i = 0; i < x.n.length && i < 100; i++) {
      const tr = el("tr", {"data-type": String(i)});
      if (i === state.type) tr.classList.add("chosen");
      const td = el("td", {class: "text"});
      const swatch = el("span", {class: "swatch", title: GROUPS[x.g[i]]});
      swatch.style.background = COLOURS[x.g[i]];
      const label = x.n[i] === "/" ? "(other types)" : x.n[i] === "" ? "(none)" : "." + x.n[i];
      td.append(swatch, el("span", {class: "name"}, label));
      tr.append(td, el("td", {title: grouped(x.b[i]) + " bytes"}, size(x.b[i])),
                el("td", null, grouped(x.c[i])), el("td", null, percent(x.b[i] / whole)));
      tr.addEventListener("click", () => {
        state.type = state.type === i ? -1 : i;
        drawTypes();
        drawMap();
      });
      types.appendChild(tr);
    }
  }

  function barRows(table, labels, bytes, counts) {
    table.replaceChildren();
    const head = el("tr");
    head.append(el("th", {class: "text"}, "When"), el("th", null, "Bytes"),
                el("th", null, "Files"), el("th", {class: "text"}, ""));
    table.appendChild(head);
    const most = Math.max(1, ...bytes);
    labels.forEach((label, i) => {
      const tr = el("tr"), td = el("td", {class: "text"}), bar = el("span", {class: "bar"});
      bar.style.width = Math.round((bytes[i] / most) * 120) + "px";
      td.appendChild(bar);
      tr.append(el("td", {class: "text"}, label), el("td", {title: grouped(bytes[i]) + " bytes"}, size(bytes[i])),
                el("td", null, grouped(counts[i])), td);
      table.appendChild(tr);
    });
  }
  function drawAges() {
    const r = ROOTS[state.root];
    barRows(ages, r.y.y.map(y => (y === 0 ? "unknown" : String(y))), r.y.b, r.y.c);
    const labels = [];
    for (let k = 0; k < 12; k++) {
      const m = r.m.last - 11 + k;
      labels.push(Math.floor(m / 12) + "-" + String((m % 12) + 1).padStart(2, "0"));
    }
    barRows(months, labels, r.m.b, r.m.c);
  }

  // Rows `shown` of a comparison's list of changes.
  function changeTable(title, id, c, shown) {
    const table = el("table", {id});
    const head = el("tr");
    head.append(el("th", {class: "text"}, "Change"), el("th", {class: "text"}, title),
                el("th", null, "Bytes"), el("th", null, "Estimate"), el("th", null, "Folders"),
                el("th", null, "Files"));
    table.appendChild(head);
    for (const i of shown) {
      const tr = el("tr", {"data-bytes": String(c.b[i]), "data-kind": String(c.k[i])});
      tr.append(el("td", {class: "text"}, KINDS[c.k[i]]), nameCell(c.n[i]),
                el("td", {title: signed(c.b[i]) + " bytes"}, sizeChange(c.b[i])),
                el("td", {title: signed(c.e[i]) + " bytes"}, sizeChange(c.e[i])),
                el("td", null, signed(c.fo[i])), el("td", null, signed(c.fi[i])));
      table.appendChild(tr);
    }
    if (!shown.length) table.appendChild(el("tr")).appendChild(el("td", {class: "none"}, "No change"));
    return table;
  }
  // With a comparison, the largest places of change at or below the folder
  // in view, as the comparison found them.
  function drawPlaces() {
    const r = ROOTS[state.root], f = state.folder;
    placesBox.replaceChildren();
    if (!r.c) return;
    const c = r.c.places, shown = [];
    for (let i = 0; i < c.n.length && shown.length < 10; i++) {
      if (isBelow(r, c.d[i], f)) shown.push(i);
    }
    placesBox.append(el("h2", null, "Where it changed, largest first"),
                     changeTable("Place", "changes-places", c, shown));
  }

  function drawProblems() {
    const r = ROOTS[state.root];
    problems.replaceChildren();
    const list = (title, id, names, count, note) => {
      problems.appendChild(el("h2", null, title + " (" + grouped(count) + ")"));
      const ul = el("ul", {id});
      names.forEach((n, i) => {
        const li = el("li");
        li.append(el("span", {class: "name"}, n));
        if (note) li.append(" (" + note(i) + ")");
        ul.appendChild(li);
      });
      if (count > names.length) ul.appendChild(el("li", {class: "none"}, "and " + grouped(count - names.length) + " more"));
      problems.appendChild(ul);
    };
    if (r.c) {
      problems.appendChild(el("h2", null, "Changes since the earlier scan: " +
                              changeText(r.c.root, 0)));
      problems.appendChild(changeTable("First level", "changes-first", r.c.first,
                                       r.c.first.n.map((n, i) => i)));
    }
    list("Folders that couldn't be read", "unreadable", r.u.n, r.u.count);
    list("Mount points and links not walked", "not-walked", r.w.n, r.w.count, i => NOT_WALKED[r.w.k[i]]);
  }

  let drawnRoot = -1;
  function draw() {
    if (drawnRoot !== state.root) {
      drawHeader(); drawTypes(); drawAges(); drawProblems();
      drawnRoot = state.root;
    }
    drawCrumbs();
    drawMap();
    drawItems();
    drawPlaces();
    drawLargest();
  }

  // --- Keys: arrows move in the table, Enter goes into the folder chosen,
  // Backspace to the one above.
  document.addEventListener("keydown", ev => {
    if (ev.target && ev.target.tagName === "SELECT") return;
    const rows = state.rows;
    if (ev.key === "ArrowDown" || ev.key === "ArrowUp") {
      state.sel = Math.max(0, Math.min(rows.length - 1, state.sel + (ev.key === "ArrowDown" ? 1 : -1)));
      markSelection();
      ev.preventDefault();
    } else if (ev.key === "Enter") {
      const it = rows[state.sel];
      if (it && it.kind === "folder") go(state.root, it.id);
      ev.preventDefault();
    } else if (ev.key === "Backspace") {
      if (state.folder !== 0) go(state.root, ROOTS[state.root].d.p[state.folder]);
      ev.preventDefault();
    }
  });
  window.addEventListener("hashchange", () => { readFragment(); draw(); });
  let resizing = 0;
  window.addEventListener("resize", () => {
    clearTimeout(resizing);
    resizing = setTimeout(drawMap, 100);
  });

  readFragment();
  draw();
  // For the bench: when the first drawing was done, after the load began.
  window.vanduDrawnAt = performance.now();
  document.body.dataset.drawn = "1";
})();
