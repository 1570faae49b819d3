#!/usr/bin/env python3
"""The report as a browser sees it.

Writes the sample report (report_sample), loads it in headless Chromium,
and checks the document the browser built from it: one table per root with
its rows, the Total and drive rows, the bars of the graph, names with
markup shown as text and names in other scripts read as the characters they
are. A screenshot of the page, kept beside the report, shows every bar
painted at its width though its picture is nowhere.

usage: report_browser_test.py REPORT_SAMPLE_EXE OUTPUT_FOLDER
"""

import functools
import html.parser
import http.server
import math
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import unittest
import zlib

SAMPLE_EXE = None
OUTPUT_FOLDER = None

# What report_sample writes: each root, its folders by size (name, bytes),
# and the cells of its Total and drive rows.
ROOTS = [
    {
        "root": "C:\\data",
        "folders": [(".", 512), ("bin", 1536), ("src", 3072), ("docs", 5120)],
        "total": ["Total 4", "10 KB", "40 KB", "10", "32"],
        "drive": ["C:\\", "2 GB", "1 GB", "8", "512"],
    },
    {
        "root": "D:\\R&D <lab>",
        "folders": [(".", 1024), ("<script>alert(1)</script>", 2048),
                    ("\"quoted\" & 'single'", 4096), ("café", 8192),
                    ("</TD></TR></TABLE>", 16384), ("a<b>c", 32768),
                    ("中文", 65536), ("emoji😀", 131072)],
        "total": ["Total 8", "255 KB", "264 KB", "7", "36"],
        "drive": ["D:\\", "800 MB", "400 MB", "16", "512"],
    },
]
# The bars' colour where their pictures are missing: #4169e1.
BAR_COLOUR = (0x41, 0x69, 0xE1)

VOID_TAGS = {"area", "base", "br", "col", "embed", "hr", "img", "input",
             "link", "meta", "source", "track", "wbr"}


class Node:
    def __init__(self, tag, attrs, parent=None):
        self.tag, self.attrs, self.parent = tag, dict(attrs), parent
        self.children = []  # Nodes and strings

    def find_all(self, tag):
        for child in self.children:
            if isinstance(child, Node):
                if child.tag == tag:
                    yield child
                yield from child.find_all(tag)

    def text(self):
        parts = [c if isinstance(c, str) else c.text() for c in self.children]
        return " ".join("".join(parts).split())


class TreeBuilder(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.root = Node("#document", {})
        self.current = self.root

    def handle_starttag(self, tag, attrs):
        node = Node(tag, attrs, self.current)
        self.current.children.append(node)
        if tag not in VOID_TAGS:
            self.current = node

    def handle_endtag(self, tag):
        node = self.current
        while node is not self.root and node.tag != tag:
            node = node.parent
        if node is not self.root:
            self.current = node.parent

    def handle_data(self, data):
        self.current.children.append(data)


def chromium():
    for name in ("chromium", "chromium-browser"):
        path = shutil.which(name)
        if path:
            return path
    return None


def run_chromium(*args):
    exe = chromium()
    if exe is None:
        raise AssertionError("chromium is not installed (Debian package "
                             "'chromium'); the browser check can't run")
    with tempfile.TemporaryDirectory() as profile:
        command = [exe, "--headless", "--disable-gpu", "--no-first-run",
                   "--disable-background-networking",
                   "--disable-component-update", "--disable-sync",
                   "--user-data-dir=" + profile]
        if os.geteuid() == 0:
            command.append("--no-sandbox")
        command += list(args)
        done = subprocess.run(command, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE)
    if done.returncode != 0:
        raise AssertionError("chromium failed (%d): %s" % (
            done.returncode, done.stderr.decode(errors="replace")[-2000:]))
    return done.stdout.decode("utf-8", errors="replace")


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


def cells(row):
    return [td.text() for td in row.find_all("td")]


class ReportInBrowser(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.report = os.path.join(OUTPUT_FOLDER, "report_sample.htm")
        if os.path.exists(cls.report):
            os.remove(cls.report)
        subprocess.run([SAMPLE_EXE, cls.report], check=True)
        # Served as a web server would, as "text/html" with no character
        # set, so the page's own head tells the browser how to read it (a
        # file: URL is read by guessing).
        handler = functools.partial(QuietHandler, directory=OUTPUT_FOLDER)
        cls.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        threading.Thread(target=cls.server.serve_forever, daemon=True).start()
        cls.url = "http://127.0.0.1:%d/%s" % (cls.server.server_address[1],
                                               os.path.basename(cls.report))
        builder = TreeBuilder()
        builder.feed(run_chromium("--dump-dom", cls.url))
        builder.close()
        cls.document = builder.root
        tables = list(cls.document.find_all("table"))
        cls.banners = [t for t in tables if t.attrs.get("border") == "0"]
        cls.tables = [t for t in tables if t.attrs.get("border") == "1"
                      and "width" not in t.attrs]
        cls.graphs = [t for t in tables if t.attrs.get("width") == "600"]

    @classmethod
    def tearDownClass(cls):
        cls.server.shutdown()
        cls.server.server_close()

    def test_page_frame(self):
        title = next(self.document.find_all("title")).text()
        self.assertEqual(title, "Folder List : C:\\data")
        self.assertEqual([h.text() for h in self.document.find_all("h1")],
                         ["Folder List"])
        body = next(self.document.find_all("body"))
        self.assertEqual(body.attrs.get("class"), "blueform")
        self.assertIn("close window", body.text())

    def test_one_table_per_root(self):
        self.assertEqual([b.text() for b in self.banners],
                         ["Folder: " + r["root"] for r in ROOTS])
        self.assertEqual(len(self.tables), len(ROOTS))
        for table, root in zip(self.tables, ROOTS):
            with self.subTest(root=root["root"]):
                rows = list(table.find_all("tr"))
                # Title row, one row per folder, Total row, drive row.
                self.assertEqual(len(rows), len(root["folders"]) + 3)
                self.assertEqual(cells(rows[0]), ["Folder", "Bytes",
                                                  "Estimate", "Dirs", "Files"])
                for row, (name, _) in zip(rows[1:-2], root["folders"]):
                    self.assertEqual(len(cells(row)), 5)
                    self.assertEqual(cells(row)[0], name)
                self.assertEqual(cells(rows[-2]), root["total"])
                self.assertEqual(
                    [len(list(td.find_all("b"))) for td in rows[-2].find_all("td")],
                    [1] * 5)
                self.assertEqual(cells(rows[-1]), root["drive"])
                aligned = [td.attrs.get("align") for td in rows[-1].find_all("td")]
                self.assertEqual(aligned, [None] + ["right"] * 4)

    def test_graph_of_the_last_root(self):
        self.assertEqual(len(self.graphs), 1)
        folders = ROOTS[-1]["folders"]
        total = sum(size for _, size in folders)
        rows = list(self.graphs[0].find_all("tr"))
        self.assertEqual(len(rows), len(folders))
        for i, (row, (name, size)) in enumerate(zip(rows, folders)):
            with self.subTest(bar=i):
                share = size / total
                images = list(row.find_all("img"))
                self.assertEqual(len(images), 1)
                self.assertEqual(images[0].attrs["src"],
                                 "c:/HOMEPAGE/P26/pol%d.jpg" % ((i + 1) % 7 + 1))
                self.assertEqual(images[0].attrs["width"], "%g" % (share * 600))
                self.assertEqual(images[0].attrs["height"], "15")
                label = ("<1%" if share < 0.01
                         else "%g%%" % (math.trunc(share * 1000) * 0.1))
                self.assertEqual(row.text(), name + " " + label)

    def test_names_stay_text(self):
        self.assertEqual(list(self.document.find_all("script")), [])
        # Bold texts are the report's own: the banner and the title and
        # Total rows of each root, and the foot's link. A name with "<b>"
        # adds none.
        bold = list(self.document.find_all("b"))
        self.assertEqual(len(bold), len(ROOTS) * 11 + 1)
        for table in self.tables:
            for row in table.find_all("tr"):
                self.assertEqual(len(list(row.find_all("td"))), 5)

    def test_screenshot_shows_every_bar(self):
        shot = os.path.join(OUTPUT_FOLDER, "report_screenshot.png")
        if os.path.exists(shot):
            os.remove(shot)
        run_chromium("--screenshot=" + shot, "--window-size=1000,1400",
                     self.url)
        with open(shot, "rb") as f:
            width, height, pixels = decode_png(f.read())
        self.assertEqual((width, height), (1000, 1400))
        # The page's frame has the bars' colour too, in lines one pixel
        # thick: a bar is a block of that colour 15 pixels high.
        bars = [(x, length, rows) for x, length, rows in colour_blocks(pixels, BAR_COLOUR)
                if 12 <= rows <= 18]
        folders = ROOTS[-1]["folders"]
        total = sum(size for _, size in folders)
        self.assertEqual(len(bars), len(folders), bars)
        for (x, length, rows), (name, size) in zip(bars, folders):
            with self.subTest(bar=name):
                self.assertEqual(x, bars[0][0])
                self.assertAlmostEqual(length, size / total * 600, delta=1)
                self.assertEqual(rows, 15)


def decode_png(data):
    """Width, height and rows of (r, g, b) of an 8-bit RGB or RGBA PNG."""
    width, height, depth, kind, _, _, interlace = struct.unpack(">IIBBBBB", data[16:29])
    assert depth == 8 and kind in (2, 6) and not interlace, (depth, kind, interlace)
    stream, at = b"", 8
    while at < len(data):
        length, tag = struct.unpack(">I4s", data[at:at + 8])
        if tag == b"IDAT":
            stream += data[at + 8:at + 8 + length]
        at += 12 + length
    raw = zlib.decompress(stream)
    step = 3 if kind == 2 else 4
    stride = width * step
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind_of_filter = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            left = line[i - step] if i >= step else 0
            up = previous[i]
            corner = previous[i - step] if i >= step else 0
            if kind_of_filter == 1:
                line[i] = (line[i] + left) & 0xFF
            elif kind_of_filter == 2:
                line[i] = (line[i] + up) & 0xFF
            elif kind_of_filter == 3:
                line[i] = (line[i] + (left + up) // 2) & 0xFF
            elif kind_of_filter == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                guess = left if pa <= pb and pa <= pc else up if pb <= pc else corner
                line[i] = (line[i] + guess) & 0xFF
        rows.append([tuple(line[x * step:x * step + 3]) for x in range(width)])
        previous = line
    return width, height, rows


def colour_blocks(pixels, colour):
    """Blocks of one colour, top to bottom: (left x, width, rows) of each
    run of rows that have the same run of that colour at the same place."""
    open_blocks, blocks = {}, []
    for y, row in enumerate(pixels + [[]]):
        runs, x = set(), 0
        while x < len(row):
            if row[x] != colour:
                x += 1
                continue
            start = x
            while x < len(row) and row[x] == colour:
                x += 1
            runs.add((start, x - start))
        for run in [r for r in open_blocks if r not in runs]:
            top = open_blocks.pop(run)
            blocks.append((top, run[0], run[1], y - top))
        for run in runs:
            open_blocks.setdefault(run, y)
    return [(x, length, rows) for _, x, length, rows in sorted(blocks)]


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    SAMPLE_EXE, OUTPUT_FOLDER = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1], verbosity=2)
