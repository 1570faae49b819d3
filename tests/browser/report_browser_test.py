#!/usr/bin/env python3
"""The report as a browser sees it.

Writes the sample report (report_sample), loads it in headless Chromium,
and checks the document the browser built from it: one table per root with
its rows, the Total and drive rows, the bars of the graph, and names with
markup shown as text. A screenshot of the page is kept beside the report.

usage: report_browser_test.py REPORT_SAMPLE_EXE OUTPUT_FOLDER
"""

import html.parser
import math
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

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
                    ("\"quoted\" & 'single'", 4096), (None, 8192),
                    ("</TD></TR></TABLE>", 16384), ("a<b>c", 32768),
                    ("plain", 65536), ("big", 131072)],
        "total": ["Total 8", "255 KB", "264 KB", "7", "36"],
        "drive": ["D:\\", "800 MB", "400 MB", "16", "512"],
    },
]
# The folder whose name has non-ASCII bytes: the page names no character
# set, so only its ASCII part is certain.
NON_ASCII_PREFIX = "caf"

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
                              stderr=subprocess.PIPE, timeout=180)
    if done.returncode != 0:
        raise AssertionError("chromium failed (%d): %s" % (
            done.returncode, done.stderr.decode(errors="replace")[-2000:]))
    return done.stdout.decode("utf-8", errors="replace")


def cells(row):
    return [td.text() for td in row.find_all("td")]


class ReportInBrowser(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.report = os.path.join(OUTPUT_FOLDER, "report_sample.htm")
        if os.path.exists(cls.report):
            os.remove(cls.report)
        subprocess.run([SAMPLE_EXE, cls.report], check=True, timeout=60)
        cls.url = "file://" + os.path.abspath(cls.report)
        builder = TreeBuilder()
        builder.feed(run_chromium("--dump-dom", cls.url))
        builder.close()
        cls.document = builder.root
        tables = list(cls.document.find_all("table"))
        cls.banners = [t for t in tables if t.attrs.get("border") == "0"]
        cls.tables = [t for t in tables if t.attrs.get("border") == "1"
                      and "width" not in t.attrs]
        cls.graphs = [t for t in tables if t.attrs.get("width") == "600"]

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
                    if name is None:
                        self.assertTrue(cells(row)[0].startswith(
                            NON_ASCII_PREFIX), cells(row)[0])
                    else:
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
                if name is None:
                    self.assertTrue(row.text().startswith(NON_ASCII_PREFIX))
                    self.assertTrue(row.text().endswith(" " + label))
                else:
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

    def test_screenshot(self):
        shot = os.path.join(OUTPUT_FOLDER, "report_screenshot.png")
        if os.path.exists(shot):
            os.remove(shot)
        run_chromium("--screenshot=" + shot, "--window-size=1000,1400",
                     self.url)
        with open(shot, "rb") as f:
            head = f.read(24)
        self.assertEqual(head[:8], b"\x89PNG\r\n\x1a\n")
        width, height = struct.unpack(">II", head[16:24])
        self.assertEqual((width, height), (1000, 1400))


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    SAMPLE_EXE, OUTPUT_FOLDER = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1], verbosity=2)
