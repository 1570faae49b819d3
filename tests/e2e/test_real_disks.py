"""Real disks end to end: folders named in any script, typed as a root and
holding the program itself, and trees whose paths pass the 260 characters
of the Windows ANSI calls. Both builds must show the same names and counts;
the console, the log and the report are compared byte for byte."""
import math
import os
import re
import subprocess
import unittest

from harness import MODE, Vandu, VanduTestCase, native_path
from test_scan import totals_of

WINE = MODE == "wine"
UNIT = 512

# First-level folders, each holding a file of 1000 bytes and more (one more
# per place in this list, so the report's order by size is fixed) and a
# subfolder with a file of 100 bytes. "Āx" lies beside "Ax": a system that
# loses the macron lists the other folder twice.
NAMES = ["plain", "café", "Привет", "中文", "日本語フォルダ", "emoji😀", "Ax", "Āx"]
ROOT_NAME = "Корень 树"
BIN_NAME = "программа 程序"


def page_of(root, rows, total, drive_row, bars):
    """The report's bytes for one root: its folder rows (name, bytes,
    estimate, dirs, files) by size, its Total row, its drive row as the page
    has it, and its bars (name, share)."""
    eol = "\r\n"
    head = ["<HTML>", "<!-- title Folder List heading %s -->" % root, "<HEAD>",
            '<META charset="utf-8">', "<title>Folder List : %s</title>" % root,
            "<STYLE>", "BODY.blueform", "{"]
    head += ["    %s;" % d for d in [
        "BORDER-RIGHT: #4169e1 double", "PADDING-RIGHT: 2px",
        "BORDER-TOP: #4169e1 double", "PADDING-LEFT: 2px", "PADDING-BOTTOM: 2px",
        "MARGIN: 3px", "BORDER-LEFT: #4169e1 double", "PADDING-TOP: 2px",
        "BORDER-BOTTOM: #4169e1 double"]]
    head += ["    BACKGROUND-COLOR: #add8e6", "}", ".sbfixed", "{", "    COLOR: #00008b;",
             "    FONT-FAMILY: 'Courier New';", "    BACKGROUND-COLOR: #afeeee", "}",
             "IMG", "{", "    BACKGROUND-COLOR: #4169e1", "}", "</STYLE>", "</HEAD>",
             '<body class="blueform">', "", '<h1 align="center">Folder List</h1>', "",
             '<p align="center">', '<a href="#" onClick="history.go(-1)">Back</a>', "</p>",
             "<p>", '<TABLE class=sbfixed border="0" width="100%">', " <TR>", "  <TD>",
             "<b>Folder: %s</b>" % root,
             '  </TD> </TABLE><TABLE class=sbfixed border="1">']
    text = eol.join(head) + eol

    def row(cells, title=False):
        out = " <TR>" + eol
        for i, cell in enumerate(cells):
            out += ("  <TD>" if i == 0 or title else '  <TD align="right">') + eol
            out += cell + eol + "  </TD>" + eol
        return out + " </TR>" + eol

    text += row(["<b>%s</b>" % t for t in ["Folder", "Bytes", "Estimate", "Dirs", "Files"]],
                title=True)
    for cells in rows:
        text += row(cells)
    text += row(["<b>%s</b>" % cell for cell in total])
    text += drive_row
    text += "</TABLE>" + eol + "</p>" + eol
    text += "<p>" + eol + '<TABLE class=sbfixed border="1" width="600">' + eol
    for i, (name, share) in enumerate(bars):
        label = ("&lt;1%" if share < 0.01
                 else "%g%%" % (math.trunc(share * 1000) * 0.1))
        text += (' <tr><td width="600">' + eol +
                 '<p><img src=c:/HOMEPAGE/P26/pol%d.jpg width="%g" height="15"> %s %s</p>'
                 % ((i + 1) % 7 + 1, share * 600, name, label) +
                 " </td></tr>" + eol)
    text += "</TABLE>" + eol + "</p>" + eol
    text += eol.join(['<p align="center">',
                      '<font face="arial" size="-1"><a href="javascript:self.close();">'
                      "<b>close window", "</b></a></font></p>", "</body>", "</HTML>"]) + eol
    return text.encode("utf-8")


DRIVE_ROW = re.compile(rb' <TR>\r\n  <TD>\r\n[^\r]*\r\n  </TD>\r\n'
                       rb'(?:  <TD align="right">\r\n[0-9.,]+(?: [KMGT]B)?\r\n  </TD>\r\n){4}'
                       rb' </TR>\r\n(?=</TABLE>)')


def counts_by_find(root):
    """bytes, folders and files of a tree as find sees it without following
    links: every folder and every link to a folder is one unit."""
    def find(*args):
        return subprocess.run(["find", root, "-mindepth", "1"] + list(args) + ["-printf", "%s\\n"],
                              check=True, capture_output=True).stdout.split()
    files = find("-type", "f")
    folders = find("-type", "d") + find("-type", "l", "-xtype", "d")
    return sum(int(s) for s in files) + UNIT * len(folders), len(folders), len(files)


class NamesInAnyScript(VanduTestCase):
    """The tree lies in a folder with a Cyrillic and Chinese name, which is
    typed as the root, and the program lies in one too."""

    def test_names_counts_console_log_and_report(self):
        top = os.path.join(self.vandu.tmp, ROOT_NAME)
        for i, name in enumerate(NAMES):
            folder = os.path.join(top, name)
            os.makedirs(os.path.join(folder, "sub"))
            with open(os.path.join(folder, "f"), "wb") as f:
                f.write(b"x" * (1000 + i))
            with open(os.path.join(folder, "sub", "g"), "wb") as f:
                f.write(b"y" * 100)
        vandu = Vandu(bin_name=BIN_NAME)
        try:
            result = vandu.run([ROOT_NAME], cwd=self.vandu.tmp)
            self.assert_opened_once(result, vandu)
        finally:
            vandu.cleanup()
        root = native_path(top)
        self.assertEqual(result.returncode, 0, result.tail())
        lines = result.lines
        self.assertEqual(lines[:2], ["Processing folder [%s] ... from [%s] ..." % (root, ROOT_NAME),
                                     "., 4 KB, 4 KB, 8, 0"])
        # Wine lists by name, Linux in the order of the folder's entries.
        self.assertEqual(sorted(lines[2:-2]), sorted(n + ", 1.6 KB, 2 KB,1,2" for n in NAMES))
        self.assertEqual(lines[-2], "Totals, 16.6 KB, 20 KB, 16, 16, 17,020, 20,480")
        self.assertEqual(len(lines), 12)
        self.assertEqual(result.log, self.expected_log(lines))

        drive_row = DRIVE_ROW.search(result.report)
        self.assertIsNotNone(drive_row, result.report)
        sizes = [1612 + i for i in range(len(NAMES))]
        total = sum(sizes) + 8 * UNIT
        rows = [[n, "1.6 KB", "2 KB", "1", "2"] for n in NAMES] + [[".", "4 KB", "4 KB", "8", "0"]]
        bars = [(n, s / total) for n, s in zip(NAMES, sizes)] + [(".", 8 * UNIT / total)]
        expected = page_of(root, rows, ["Total 9", "16.6 KB", "20 KB", "16", "16"],
                           drive_row.group(0).decode("utf-8"), bars)
        self.assertEqual(result.report, expected)


class PathsPastTheAnsiRoom(VanduTestCase):
    """Eight folders deep, each level a name of 40 characters and a file:
    ASCII names pass 260 and then 300 characters at the sixth and seventh
    level, Chinese names pass 260 bytes long before 260 characters."""

    def build_chain(self, letter):
        folder = self.root
        for level in range(8):
            folder = os.path.join(folder, letter * 40)
            os.makedirs(folder)
            with open(os.path.join(folder, "f"), "wb") as f:
                f.write(b"z" * (level + 1))
        return native_path(folder)

    def test_every_folder_and_file_counts(self):
        deepest = [self.build_chain(letter) for letter in ["L", "长"]]
        lengths = [len(p) for p in deepest]
        self.assertGreater(min(lengths), 300)
        result = self.vandu.run([native_path(self.root)])
        self.assertEqual(result.returncode, 0, result.tail())
        self.assertEqual([l for l in result.lines if l.startswith("ERROR")], [])
        bytes_, _, folders, files = totals_of(result.lines)
        self.assertEqual((bytes_, folders, files), counts_by_find(self.root))
        self.assertEqual((folders, files), (16, 16))
        self.assertEqual(result.log, self.expected_log(result.lines))


if __name__ == "__main__":
    unittest.main()
