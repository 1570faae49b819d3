"""--html=FILE end to end: the page the built program writes for trees made
here, loaded in headless Chromium (Selenium with chromedriver) and held to
the tree as this test reads it from the disk: the treemap's rectangles in
proportion to their bytes and inside their folder's, going in by a click,
the breadcrumb, Back, a reload and a bookmark, the table's rows and their
sorting and keys, the largest files, the file types, names shown as their
text, and nothing run, logged as an error or fetched. Under Wine the same
checks hold the Windows build's page of non-ASCII names to the same tree.
Screenshots go to page-shots in the build folder."""
import json
import os
import shutil
import subprocess
import sys
import time
import unittest
import urllib.parse

import ntfs_volume
from checks import masked
from harness import MODE, VanduTestCase, native_path, own_error

try:
    from selenium import webdriver
except ImportError:  # an interpreter of its own, beside Debian's packages
    sys.path.append("/usr/lib/python3/dist-packages")
    from selenium import webdriver
from selenium.common.exceptions import NoAlertPresentException, TimeoutException
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import WebDriverWait

NATIVE = MODE == "native"
SEP = "/" if NATIVE else "\\"  # the separator in the page's paths
SHOTS = os.path.join(os.environ.get("VANDU_BUILD_DIR", "."), "page-shots")
UNIT_FREE = 1 << 20  # sizes this test gives files: no two alike


def start_browser():
    options = webdriver.ChromeOptions()
    for arg in ("--headless=new", "--disable-gpu", "--window-size=1200,1300",
                "--no-first-run", "--allow-file-access-from-files"):
        options.add_argument(arg)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    options.set_capability("goog:loggingPrefs", {"browser": "ALL", "performance": "ALL"})
    return webdriver.Chrome(options=options)


class Tree:
    """What the disk holds below a root, read with os.walk: each folder's
    files (name, size) and subfolders, by path relative to the root."""

    def __init__(self, root):
        self.files, self.folders = {}, {}
        for folder, subfolders, names in os.walk(root):
            rel = os.path.relpath(folder, root)
            rel = "" if rel == "." else rel
            self.folders[rel] = sorted(subfolders)
            self.files[rel] = [(n, os.lstat(os.path.join(folder, n)).st_size) for n in names]

    def below(self, rel):
        """Every folder at or below `rel`."""
        return [f for f in self.folders if f == rel or f.startswith(rel + os.sep) or rel == ""]

    def file_bytes(self, rel):
        return sum(size for f in self.below(rel) for _, size in self.files[f])

    def file_count(self, rel):
        return sum(len(self.files[f]) for f in self.below(rel))

    def folder_count(self, rel):
        return len(self.below(rel)) - 1

    def all_files(self):
        return [(os.path.join(f, n) if f else n, size)
                for f in self.files for n, size in self.files[f]]


def shown(name):
    """A name as the page must show it: bytes that are not UTF-8 as U+FFFD."""
    return name.encode("utf-8", "surrogateescape").decode("utf-8", "replace")


class PageTestCase(VanduTestCase):

    @classmethod
    def setUpClass(cls):
        cls.browser = start_browser()
        os.makedirs(SHOTS, exist_ok=True)

    @classmethod
    def tearDownClass(cls):
        cls.browser.quit()

    def write_page(self, *roots, extra=()):
        page = os.path.join(self.vandu.tmp, "page.html")
        result = self.vandu.run(list(extra) + ["--html=" + native_path(page)] +
                                [native_path(r) for r in roots],
                                stderr=subprocess.PIPE)
        self.assertEqual(result.returncode, 0, result.tail() + repr(result.stderr))
        self.assertTrue(os.path.isfile(page))
        return page, result

    def load(self, page, fragment=""):
        # A page of its own: the same page at another fragment would only
        # move within it, later.
        self.browser.get("about:blank")
        self.browser.get_log("performance")  # what earlier pages asked for
        self.browser.get("file://" + urllib.parse.quote(page) + fragment)
        self.wait_drawn()
        return "file://" + urllib.parse.quote(page)

    def wait_drawn(self):
        for _ in range(200):
            if self.browser.execute_script("return document.body && document.body.dataset.drawn"):
                return
            self.browser.implicitly_wait(0.05)
        self.fail("the page was never drawn")

    def js(self, script, *args):
        return self.browser.execute_script(script, *args)

    def shot(self, name):
        self.browser.save_screenshot(os.path.join(SHOTS, "%s-%s.png" % (MODE, name)))

    def assert_clean(self, url):
        """No dialog, no error logged, no request but the page itself."""
        with self.assertRaises(NoAlertPresentException):
            self.browser.switch_to.alert.text
        errors = [e for e in self.browser.get_log("browser") if e["level"] == "SEVERE"]
        self.assertEqual(errors, [])
        asked = []
        for entry in self.browser.get_log("performance"):
            message = json.loads(entry["message"])["message"]
            if message["method"] == "Network.requestWillBeSent":
                asked.append(message["params"]["request"]["url"])
        self.assertEqual([u for u in asked if u.split("#")[0] != url], [])

    def rows(self):
        return self.js("""
            return [...document.querySelectorAll('#items tr[data-kind]')].map(tr => ({
              kind: tr.dataset.kind, name: tr.cells[0].textContent,
              bytes: +tr.dataset.bytes, est: +tr.dataset.est, folders: +tr.dataset.folders,
              files: +tr.dataset.files, time: +tr.dataset.time}));""")

    def boxes(self):
        return self.js("""
            return [...document.querySelectorAll('#map > div')].map(b => {
              const r = b.getBoundingClientRect();
              return {box: b.dataset.box, parent: b.dataset.parent || null,
                      depth: +b.dataset.depth, bytes: +b.dataset.bytes, kind: b.dataset.kind,
                      path: b.dataset.path, mark: b.classList.contains('mark'),
                      x: r.left, y: r.top, w: r.width, h: r.height};
            });""")

    def crumbs(self):
        return self.js("return [...document.querySelectorAll('#crumbs a')].map(a => a.textContent)")

    def assert_at(self, below_root):
        """The page shows the folder at these names below the root, once
        the browser has handled what the test did (a change of the address
        is handled after the call that made it returns)."""
        try:
            WebDriverWait(self.browser, 60).until(lambda _: self.crumbs()[1:] == below_root)
        except TimeoutException:
            pass
        self.assertEqual(self.crumbs()[1:], below_root)

    def assert_rows_are_the_folder(self, tree, rel, rows, unit):
        """The rows of folder `rel`: its subfolders and files largest first,
        every figure the subtree's, then the rest, summing to the folder."""
        named = [r for r in rows if r["kind"] != "rest"]
        self.assertEqual([r["bytes"] for r in named],
                         sorted((r["bytes"] for r in named), reverse=True))
        on_disk = {shown(n): n for n in tree.folders[rel]}
        for row in named:
            if row["kind"] == "folder":
                self.assertIn(row["name"][:-1], on_disk)
                name = on_disk[row["name"][:-1]]
                sub = os.path.join(rel, name) if rel else name
                self.assertEqual(row["files"], tree.file_count(sub))
                self.assertEqual(row["folders"], tree.folder_count(sub))
                self.assertEqual(row["bytes"], tree.file_bytes(sub) + unit * tree.folder_count(sub))
            else:
                self.assertIn((row["name"], row["bytes"]),
                              [(shown(n), s) for n, s in tree.files[rel]])
        self.assertEqual(sum(r["files"] for r in rows), tree.file_count(rel))
        self.assertEqual(sum(r["bytes"] for r in rows),
                         tree.file_bytes(rel) + unit * tree.folder_count(rel))

    def assert_treemap_in_proportion(self):
        boxes = self.boxes()
        self.assertTrue(boxes)
        area = lambda b: b["w"] * b["h"]
        # Siblings: one area per byte, the rectangles that are not tiny.
        groups = {}
        for b in boxes:
            groups.setdefault(b["parent"], []).append(b)
        for parent, siblings in groups.items():
            big = [b for b in siblings if b["bytes"] > 0 and b["w"] > 8 and b["h"] > 8]
            if len(big) < 2:
                continue
            ratios = [area(b) / b["bytes"] for b in big]
            # Within a pixel's rounding on each side.
            for b, r in zip(big, ratios):
                slack = (b["w"] + b["h"]) / area(b) * 1.5
                self.assertAlmostEqual(r / ratios[0], 1, delta=slack + 0.01,
                                       msg="%s in %s" % (b["path"], parent))
        by_id = {b["box"]: b for b in boxes}
        for b in boxes:
            if b["parent"]:
                p = by_id[b["parent"]]
                self.assertGreaterEqual(b["x"], p["x"] - 0.5)
                self.assertGreaterEqual(b["y"], p["y"] - 0.5)
                self.assertLessEqual(b["x"] + b["w"], p["x"] + p["w"] + 0.5)
                self.assertLessEqual(b["y"] + b["h"], p["y"] + p["h"] + 0.5)
        return boxes

    def unit_of(self, tree):
        """The bytes the walk counts each folder for, from the page's root."""
        total = self.js("return JSON.parse(document.getElementById('vandu-data').textContent).roots[0].d.b[0]")
        folders = tree.folder_count("")
        unit = (total - tree.file_bytes("")) // max(folders, 1)
        self.assertEqual(total, tree.file_bytes("") + unit * folders)
        return unit


class Navigation(PageTestCase):

    def make_tree(self):
        # Sizes unique, so that every order is one order.
        size = iter(range(1000, 10 ** 9, 997))
        for i in range(5):
            self.make_file("big/f%d.mp4" % i, 400000 + next(size) * 30)
        for i in range(30):
            self.make_file("many/n%02d.txt" % i, 20000 + next(size))
        self.make_file("big/deeper/deepest/x.JPG", 90000)
        self.make_file("big/deeper/y.txt", 80000)
        self.make_file("small/s.c", 30000)
        self.make_file("top.zip", 250000)
        self.make_folder("empty")

    def test_treemap_table_and_moving_about(self):
        self.make_tree()
        page, _ = self.write_page(self.root)
        url = self.load(page)
        tree = Tree(self.root)
        unit = self.unit_of(tree)
        self.shot("root")
        self.assertEqual(self.crumbs(), [shown(native_path(self.root))])
        self.assert_rows_are_the_folder(tree, "", self.rows(), unit)
        boxes = self.assert_treemap_in_proportion()
        self.assertTrue(any(b["depth"] == 2 for b in boxes))

        # A click on a folder's rectangle goes in: on its label's strip.
        big = self.browser.find_element(By.CSS_SELECTOR, '#map .d1.folder[data-path$="big"]')
        ActionChains(self.browser).move_to_element_with_offset(
            big, 5 - big.size["width"] // 2, 5 - big.size["height"] // 2).click().perform()
        self.wait_drawn()
        self.assertTrue(self.browser.current_url.endswith("#0/big"), self.browser.current_url)
        self.assert_at(["big"])
        self.assert_rows_are_the_folder(tree, "big", self.rows(), unit)
        self.assert_treemap_in_proportion()
        # Deeper by a click in the table, then back up by the breadcrumb.
        self.browser.find_element(By.XPATH, '//table[@id="items"]//tr[td[1]="deeper%s"]/td[1]' % SEP).click()
        self.assert_at(["big", "deeper"])
        self.assert_rows_are_the_folder(tree, os.path.join("big", "deeper"), self.rows(), unit)
        self.shot("deeper")
        self.browser.find_elements(By.CSS_SELECTOR, "#crumbs a")[1].click()
        self.assert_at(["big"])
        # Back returns to where the page was, a reload and a bookmark keep it.
        self.browser.back()
        self.assert_at(["big", "deeper"])
        self.browser.back()
        self.assert_at(["big"])
        self.browser.refresh()
        self.wait_drawn()
        self.assert_at(["big"])
        self.load(page, "#0/big/deeper/deepest")
        self.assert_at(["big", "deeper", "deepest"])
        self.assertEqual([r["name"] for r in self.rows()], ["x.JPG"])

        # "many" holds 30 files: its 20 largest and one entry for the rest.
        self.load(page, "#0/many")
        rows = self.rows()
        self.assertEqual(len(rows), 21)
        self.assertEqual(rows[-1]["name"], "10 smaller items")
        self.assert_rows_are_the_folder(tree, "many", rows, unit)
        files = sorted(tree.files["many"], key=lambda f: -f[1])
        self.assertEqual([r["name"] for r in rows[:20]], [n for n, _ in files[:20]])

        # Every column sorts, both ways; the rest stays last.
        self.load(page)
        for key, column in (("name", 0), ("bytes", 1), ("est", 2), ("bytes", 3),
                            ("folders", 4), ("files", 5), ("time", 6)):
            for _ in range(2):
                self.browser.find_elements(By.CSS_SELECTOR, "#items th")[column].click()
                header = self.browser.find_elements(By.CSS_SELECTOR, "#items th")[column]
                up = "up" in header.get_attribute("class")
                named = [r[key] for r in self.rows() if r["kind"] != "rest"]
                self.assertEqual(named, sorted(named, reverse=not up), key)
                self.assertEqual(len(named) + 1, len(self.rows()))
        # Keys: down to the second row, Enter goes in, Backspace back up.
        self.load(page)
        second = self.rows()[1]
        self.assertEqual(second["kind"], "folder")
        body = self.browser.find_element(By.TAG_NAME, "body")
        body.send_keys(Keys.ARROW_DOWN)
        body.send_keys(Keys.ENTER)
        self.assert_at([second["name"][:-1]])
        body.send_keys(Keys.BACKSPACE)
        self.assert_at([])
        self.assert_clean(url)


class WhatThePageHolds(PageTestCase):

    def make_tree(self, names):
        size = iter(range(5000, 10 ** 9, 7919))
        for i, name in enumerate(names):
            self.make_file(os.path.join("named", name), 100000 + next(size))
            self.make_folder(os.path.join("folders", name))
            self.make_file(os.path.join("folders", name, "in%d.dat" % i), 50000 + next(size))
        for i in range(40):
            self.make_file("spread/%d/f%d.%s" % (i % 7, i, ("png", "TXT", "gz", "")[i % 4]),
                           next(size))
        if NATIVE:
            # No name holds a slash; a path does.
            self.make_file("end</script><script>alert(3)</script>/f", 3 * 10 ** 6)
        # Changed at known times: 2019 and 2021.
        for path, when in (("spread/0/f0.png", 1550000000), ("spread/1/f1.TXT", 1620000000)):
            os.utime(os.path.join(self.root, path), (when, when))

    def names(self):
        names = ["café", "中文名", "emoji😀", "\u202etxt.exe", "a\u2028b"]
        if NATIVE:
            names += ["<script>alert(1)<\\script>", "<img src=x onerror=alert(2)>",
                      "\"quoted\" & 'single'", "new\nline",
                      os.fsdecode(b"bad\xff\xfename")]
        return names

    def test_figures_largest_files_types_and_names(self):
        names = self.names()
        self.make_tree(names)
        page, result = self.write_page(self.root)
        url = self.load(page)
        tree = Tree(self.root)
        unit = self.unit_of(tree)
        self.shot("names")

        # Every name shows as its text, in the table and the treemap.
        self.load(page, "#0/named")
        self.assertEqual(sorted(r["name"] for r in self.rows()), sorted(shown(n) for n in names))
        self.load(page, "#0/folders")
        self.assertEqual(sorted(r["name"][:-1] for r in self.rows() if r["kind"] == "folder"),
                         sorted(shown(n) for n in names))
        self.assert_rows_are_the_folder(tree, "folders", self.rows(), unit)
        labels = self.js("return [...document.querySelectorAll('#map .d1.folder .label')].map(l => l.textContent)")
        self.assertTrue(set(labels) <= {shown(n) for n in names}, labels)
        for name in names:  # each of them a folder one can go into
            self.load(page, "#0/folders/" + urllib.parse.quote(shown(name)))
            self.assertEqual(self.crumbs()[-1], shown(name))
        self.assertEqual(self.js("return document.querySelectorAll('script').length"), 3)
        self.assertEqual(self.js("return document.querySelectorAll('img, iframe, object').length"), 0)

        # The largest files, in order, with their paths.
        self.load(page)
        everything = sorted(tree.all_files(), key=lambda f: -f[1])
        listed = self.js("""return [...document.querySelectorAll('#largest tr')].slice(1)
                            .map(tr => [tr.cells[0].textContent, tr.cells[1].title]);""")
        self.assertEqual(listed, [[shown(p).replace(os.sep, SEP), "%s bytes" % format(s, ",")]
                                  for p, s in everything[:len(listed)]])
        self.assertEqual(len(listed), min(100, len(everything)))
        # The file types: bytes and files by lower-case extension.
        types = {}
        for path, size in tree.all_files():
            base = os.path.basename(path)
            dot = base.rfind(".")
            ext = base[dot + 1:].lower() if dot > 0 and 0 < len(base) - dot - 1 <= 16 else ""
            entry = types.setdefault(ext, [0, 0])
            entry[0] += size
            entry[1] += 1
        shown_types = self.js("""return [...document.querySelectorAll('#types tr[data-type]')]
                                 .map(tr => [tr.cells[0].textContent, tr.cells[1].title, tr.cells[2].textContent]);""")
        self.assertEqual(sorted(shown_types), sorted(
            ["." + e if e else "(none)", "%s bytes" % format(b, ","), format(c, ",")]
            for e, (b, c) in types.items()))
        # Choosing one marks exactly its files in the treemap.
        self.load(page, "#0/spread")
        self.browser.find_element(By.XPATH, '//table[@id="types"]//tr[td[1]=".png"]').click()
        marked = [b for b in self.boxes() if b["mark"]]
        self.assertTrue(marked)
        self.assertTrue(all(b["kind"] == "file" and b["path"].endswith(".png") for b in marked))
        self.assertEqual(len(marked), len([b for b in self.boxes()
                                           if b["kind"] == "file" and b["path"].endswith(".png")
                                           and b["w"] >= 1]))
        self.shot("types")
        # Ages: the two years set, the rest this year's.
        years = self.js("return [...document.querySelectorAll('#ages tr')].slice(1).map(tr => tr.cells[0].textContent)")
        self.assertIn("2019", years)
        self.assertIn("2021", years)
        # The header's totals.
        facts = self.js("return document.getElementById('facts').textContent")
        self.assertIn("Files %s" % format(tree.file_count(""), ","), facts)
        self.assertIn("Folders %s" % format(tree.folder_count(""), ","), facts)
        self.assert_clean(url)

    @unittest.skipIf(NATIVE, "the Windows build's page, held to the Linux build's")
    def test_the_windows_page_holds_what_the_linux_page_does(self):
        linux = os.environ.get("VANDU_LINUX_EXE", "")
        if not os.path.isfile(linux):
            self.skipTest("the Linux build's program is not there")
        self.make_tree(self.names())
        windows_page, _ = self.write_page(self.root)
        copy = os.path.join(self.vandu.tmp, "linux")
        os.makedirs(copy)
        shutil.copy2(linux, copy)
        linux_page = os.path.join(self.vandu.tmp, "linux.html")
        done = subprocess.run([os.path.join(copy, "vandu"), "--no-open", "--html=" + linux_page,
                               self.root], cwd=self.vandu.tmp, stdout=subprocess.DEVNULL)
        self.assertEqual(done.returncode, 0)

        def data(page, sep):
            """The page's data but what must differ: the scan's time, the
            root's path and separator, the volume's figures."""
            d = page_data(page)
            del d["time"], d["sep"]
            root = d["roots"][0]
            root.pop("volume")
            root["d"]["n"][0] = "the root"
            for listed in (root["l"], root["u"], root["w"]):
                listed["n"] = [n.replace(sep, "/") for n in listed["n"]]
            return d
        windows, linux = data(windows_page, "\\"), data(linux_page, "/")
        self.assertGreater(len(linux["roots"][0]["d"]["n"]), 10)
        self.assertEqual(windows, linux)
        self.load(windows_page, "#0/folders")
        self.shot("windows-names")
        self.load(linux_page, "#0/folders")
        self.shot("linux-names")


class TheRun(PageTestCase):

    def test_several_roots_one_page_with_a_chooser(self):
        self.make_file("one/a.txt", 1000)
        self.make_file("two/b/c.txt", 2000)
        one, two = os.path.join(self.root, "one"), os.path.join(self.root, "two")
        page, result = self.write_page(one, two)
        url = self.load(page, "#1/b")
        self.assertEqual(self.crumbs(), [shown(native_path(two)), "b"])
        options = self.js("return [...document.querySelectorAll('#chooser option')].map(o => o.textContent)")
        self.assertEqual(options, [native_path(one), native_path(two)])
        self.assert_clean(url)

    def test_the_page_is_opened_and_the_lines_log_and_report_stay(self):
        self.make_file("a/b.txt", 3000)
        plain = self.vandu.run([native_path(self.root)])
        page, with_page = self.write_page(self.root)
        # stdout and log, but the volume's free space, which other programs
        # change between the runs.
        self.assertEqual(masked(with_page)[:2], masked(plain)[:2])
        self.assertEqual(len(with_page.opener_calls), 1)
        self.assertIn("page.html", with_page.opener_calls[0])
        self.assertEqual(sorted(n for n in os.listdir(self.vandu.tmp) if not n.startswith("opener")),
                         ["bin", "page.html", "stub", "tree"])

    def test_only_the_pages_own_script_and_style_run(self):
        self.make_file("a/b.txt", 3000)
        page, _ = self.write_page(self.root)
        url = self.load(page)
        self.assert_clean(url)  # drawn, and no violation logged
        policy = self.js("""return document.querySelector(
            'meta[http-equiv="Content-Security-Policy"]').content""")
        self.assertIn("default-src 'none'", policy)
        self.assertNotIn("unsafe", policy)
        # What the page did not bring is refused, and the refusal is logged.
        ran = self.js("""
            const s = document.createElement('script');
            s.textContent = 'window.injected = 1';
            document.body.appendChild(s);
            const style = document.createElement('style');
            style.textContent = 'body { margin-left: 77px }';
            document.head.appendChild(style);
            return [window.injected === 1, getComputedStyle(document.body).marginLeft];""")
        self.assertEqual(ran, [False, "0px"])
        refused = [e["message"] for e in self.browser.get_log("browser")
                   if "Content Security Policy" in e["message"]]
        self.assertEqual(len(refused), 2, refused)

    def test_sizes_are_written_as_the_console_writes_them(self):
        # Around each unit's threshold and its rounding, sparse where big;
        # each large enough to be a row of its own.
        sizes = {"kb": 1023949, "mb": 1048576, "odd": 121803699, "gb": 5368709120}
        for name, size in sizes.items():
            folder = os.path.join(self.root, name)
            os.makedirs(folder)
            with open(os.path.join(folder, "f"), "wb") as f:
                f.truncate(size)
        page, result = self.write_page(self.root)
        url = self.load(page)
        facts = dict(self.js("""return [...document.querySelectorAll('#facts > span')]
                                .map(s => [s.firstChild.textContent.trim(),
                                           s.querySelector('b').textContent]);"""))
        totals = next(l for l in result.lines if l.startswith("Totals, "))
        _, size, estimate, folders, files = totals.split(", ")[:5]
        self.assertEqual([facts[k] for k in ("Bytes", "Estimate", "Folders", "Files")],
                         [size, estimate, folders, files])
        drive = result.lines[result.lines.index(totals) + 1].rsplit(", ", 3)
        if "Volume" in facts:
            self.assertEqual(facts["Volume"], drive[1])
        shown_rows = {r[0][:-1]: r[1:] for r in self.js("""
            return [...document.querySelectorAll('#items tr[data-kind="folder"]')]
                   .map(tr => [...tr.cells].slice(0, 6).map(c => c.textContent));""")}
        for name in sizes:
            line = next(l for l in result.lines if l.startswith(name + ", "))
            _, size, rest = line.split(", ")
            estimate, folders, files = rest.split(",")
            row = shown_rows[name]
            self.assertEqual([row[0], row[1], row[3], row[4]], [size, estimate, folders, files], name)
        self.assert_clean(url)

    def test_a_comparison_gives_each_folder_its_change_and_its_places(self):
        for path, size in (("a/x.txt", 1000), ("a/deeper/deepest/old.txt", 3000),
                           ("a/gone/g.txt", 4000), ("b/y.txt", 2000), ("c/z.txt", 500)):
            self.make_file(path, size)
        earlier = os.path.join(self.vandu.tmp, "earlier.json")
        self.assertEqual(self.vandu.run(["--export=" + native_path(earlier),
                                         native_path(self.root)]).returncode, 0)
        before = Tree(self.root)
        self.make_file("a/deeper/new.txt", 5000)
        self.make_file("a/deeper/deepest/old.txt", 9000)
        shutil.rmtree(os.path.join(self.root, "a", "gone"))
        shutil.rmtree(os.path.join(self.root, "c"))
        self.make_file("d/w.txt", 700)
        page, result = self.write_page(self.root, extra=["--compare=" + native_path(earlier)])
        url = self.load(page)
        now = Tree(self.root)
        unit = self.unit_of(now)
        figure = lambda tree, rel: tree.file_bytes(rel) + unit * tree.folder_count(rel)

        def expect_changes(rel, places):
            """The rows of folder `rel` each with its subtree's change, and
            the places at or below it, largest first."""
            self.load(page, "#0" + "".join("/" + n for n in rel.split(os.sep) if n))
            rows = self.js('''
                return [...document.querySelectorAll('#items tr[data-kind="folder"]')].map(tr =>
                  [tr.cells[0].textContent.slice(0, -1), +tr.dataset.change,
                   tr.querySelector('td.change').textContent]);''')
            self.assertEqual(len(rows), len(now.folders[rel]))
            for name, change, text in rows:
                sub = os.path.join(rel, name) if rel else name
                if sub in before.folders:
                    self.assertEqual(change, figure(now, sub) - figure(before, sub), sub)
                    self.assertEqual(text == "", change == 0, (sub, text))
                else:  # with itself
                    self.assertEqual((change, text), (figure(now, sub) + unit, "new"), sub)
            shown_places = self.js('''return [...document.querySelectorAll(
                '#changes-places tr[data-kind]')].map(tr => [tr.cells[1].textContent, +tr.dataset.bytes]);''')
            places = sorted(places, key=lambda p: -abs(p[1]))
            self.assertEqual(shown_places, [[p.replace("/", SEP), b] for p, b in places], rel)

        gone = -(4000 + unit)
        everywhere = [("a/deeper/deepest/.", 6000), ("a/deeper/.", 5000), ("a/gone", gone),
                      ("c", -(500 + unit)), ("d", 700 + unit)]
        expect_changes("", everywhere)
        self.shot("compare")
        expect_changes("a", everywhere[:3])
        expect_changes(os.path.join("a", "deeper"), everywhere[:2])
        expect_changes(os.path.join("a", "deeper", "deepest"), everywhere[:1])
        self.load(page, "#0/b")
        self.assertEqual(self.js("return document.querySelector('#changes-places td.none').textContent"),
                         "No change")
        # The first level, removed folders too, as the console's block has it.
        first = self.js('''return [...document.querySelectorAll('#changes-first tr[data-kind]')]
                           .map(tr => [tr.cells[1].textContent, tr.cells[0].textContent]);''')
        self.assertEqual(sorted(first), [["a", "Changed"], ["c", "Removed"], ["d", "New"]])
        self.assert_clean(url)

    @unittest.skipUnless(NATIVE and shutil.which("ncdu"), "ncdu scans the Linux tree")
    def test_the_page_of_an_ncdu_export_is_the_page_of_the_tree(self):
        size = iter(range(3000, 10 ** 9, 7919))
        for path in ("a/x.txt", "a/b/y.png", "a/b/c/z.gz", "d/w", "top.c"):
            self.make_file(path, next(size))
        scanned, _ = self.write_page(self.root)
        export = os.path.join(self.vandu.tmp, "ncdu.json")
        subprocess.run(["ncdu", "-0", "-o", export, self.root], check=True)
        read = os.path.join(self.vandu.tmp, "from.html")
        result = self.vandu.run(["--from=" + export, "--html=" + read], stderr=subprocess.PIPE)
        self.assertEqual(result.returncode, 0, result.stderr)

        def data(page):
            self.load(page)
            root = self.js("return JSON.parse(document.getElementById('vandu-data').textContent).roots[0]")
            # The times of last change and the estimates are the disk's
            # alone; the rest is the tree's.
            return ([root["d"][k] for k in ("n", "p", "b", "fo", "fi", "i")],
                    [root["f"][k] for k in ("n", "d", "b", "x")],
                    [root["l"][k] for k in ("n", "b")], root["x"]["n"], root["x"]["b"])
        self.assertEqual(data(read), data(scanned))

    @unittest.skipUnless(NATIVE, "a device by its Linux name")
    def test_a_device_is_written_into_and_the_report_opened(self):
        self.make_file("a.txt", 10)
        result = self.vandu.run(["--html=/dev/null", self.root])
        self.assertEqual(result.returncode, 0)
        self.assert_opened_once(result, self.vandu)

    def test_a_command_line_that_cant_be_carried_out_does_nothing(self):
        self.make_folder("here")
        own = os.path.join(self.vandu.bin_dir, "tempquon.htm")
        for args in (["--html="], ["--html=" + native_path(self.root)],
                     ["--html=" + native_path(own)]):
            result = self.vandu.run(args + [native_path(self.root)], stderr=subprocess.PIPE)
            self.assertEqual(result.returncode, 2, args)
            self.assertEqual(result.lines, [])
            self.assertEqual(result.opener_calls, [])
            self.assertTrue(own_error(result.stderr), result.stderr)


def page_data(path):
    """The data block of a page, as the page reads it."""
    with open(path, encoding="utf-8") as f:
        html = f.read()
    start = html.index('<script type="application/json" id="vandu-data">')
    start = html.index(">", start) + 1
    return json.loads(html[start:html.index("</script>", start)])


@unittest.skipUnless(NATIVE, "the NTFS table is read by the Linux build")
class TableWalk(PageTestCase):

    def test_the_page_of_a_table_walk_has_the_ages_of_its_listing(self):
        why = ntfs_volume.unavailable()
        if why:
            self.skipTest(why)
        # Files changed in two years past and in the last months.
        now = int(time.time())
        times = {"old/a.bin": 1420000000, "old/deep/b.bin": 1560000000,
                 "new/c.bin": now - 40 * 86400, "new/d.txt": now - 3 * 86400,
                 "top.txt": 1560000000}
        with ntfs_volume.Volume(megabytes=32) as volume:
            for i, (path, when) in enumerate(sorted(times.items())):
                full = os.path.join(volume.mount, path)
                os.makedirs(os.path.dirname(full), exist_ok=True)
                with open(full, "wb") as f:
                    f.write(b"x" * (10000 * (i + 1)))
                os.utime(full, (when, when))
            volume.mount_again(read_only=True)
            pages = {}
            for source, env in (("table", {}), ("listing", {"VANDU_MFT": "0"})):
                page = os.path.join(self.vandu.tmp, source + ".html")
                result = self.vandu.run(["-v9", "--html=" + page, volume.mount],
                                        env=env, stderr=subprocess.PIPE)
                self.assertEqual(result.returncode, 0, result.tail())
                pages[source] = page, result
            self.assertIn("Source of the walk: the NTFS master file table of [%s]"
                          % volume.mount, pages["table"][1].lines)
            data = {source: page_data(page) for source, (page, _) in pages.items()}
            for d in data.values():
                del d["time"]
            # The same page, ages and times included, as the listing's.
            self.assertEqual(data["table"], data["listing"])
            url = self.load(pages["table"][0])
        years = dict(self.js("""return [...document.querySelectorAll('#ages tr')].slice(1)
                                .map(tr => [tr.cells[0].textContent, +tr.cells[2].textContent]);"""))
        expected = {}
        for when in times.values():
            year = str(time.gmtime(when).tm_year)
            expected[year] = expected.get(year, 0) + 1
        self.assertEqual(years, expected)  # none unknown
        months = self.js("""return [...document.querySelectorAll('#months tr')].slice(1)
                            .map(tr => +tr.cells[2].textContent);""")
        self.assertEqual(sum(months), 2)
        self.shot("table-walk")
        self.assert_clean(url)


if __name__ == "__main__":
    unittest.main()
