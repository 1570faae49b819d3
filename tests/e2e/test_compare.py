"""--compare=FILE end to end: earlier scans exported by ncdu and gdu on this
machine, the tree then changed, and the block the program prints and the
table it adds; an unchanged tree; files that are no export, and command
lines that can't be carried out, each with its one line and status 2."""
import os
import re
import shutil
import subprocess
import unittest

from harness import MODE, VanduTestCase, make_chain, native_path, own_error

BLOCK_START = ("Changes since ", "No change since ")
EARLIER = re.compile(r"^(Changes|No change) since \d{4}-\d\d-\d\d \d\d:\d\d:\d\d UTC$")


def export_with(tool, root, path):
    """The earlier scan: ncdu's or gdu's export of `root`, written to `path`."""
    command = {"ncdu": ["ncdu", "-0", "-o", path, root],
               "gdu": ["gdu", "-n", "-o", path, root]}[tool]
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)


# The drive row: the row after a table's Total row.
DRIVE_ROW = re.compile(rb"(<b>Total \d+</b>.*? </TR>\r\n) <TR>\r\n.*? </TR>\r\n", re.S)


def without_free_space(lines):
    """The lines with the drive line's figures left out."""
    out = list(lines)
    at = next(i for i, line in enumerate(out) if line.startswith("Totals, "))
    out[at + 1] = out[at + 1].split(", ")[0]
    return out


def block_of(lines):
    """The comparison's lines: from the first "Changes since" or "No
    change since" line on."""
    start = next(i for i, line in enumerate(lines) if line.startswith(BLOCK_START))
    return lines[start:]


class Compare(VanduTestCase):

    def export(self, tool="ncdu"):
        path = os.path.join(self.vandu.tmp, tool + ".json")
        export_with(tool, self.root, path)
        return path

    def compare(self, export, env=None):
        result = self.vandu.run(["--compare=" + native_path(export),
                                 native_path(self.root)], env=env)
        self.assertEqual(result.returncode, 0, result.tail())
        return result

    def earlier_root_line(self):
        """Under Wine the root is Z:\\...; the export names the Linux path."""
        return ["Earlier scan of [%s]" % self.root] if MODE == "wine" else []

    def make_tree(self):
        self.make_file("keep/a.bin", 1000)
        self.make_file("keep/grow.bin", 2000)
        self.make_file("keep/drop.bin", 1234)
        self.make_file("keep/deep/x/y/z.bin", 10)
        self.make_file("gone/g1", 5000)
        self.make_file("rename_me/r1", 700)
        self.make_file("Música/Ünï/日本.txt", 3)
        self.make_file("top.txt", 300)

    def change_tree(self):
        with open(os.path.join(self.root, "keep/grow.bin"), "r+b") as f:
            f.truncate(1000000)
        self.make_file("keep/deep/x/y/new.bin", 4096)
        os.remove(os.path.join(self.root, "keep/drop.bin"))
        shutil.rmtree(os.path.join(self.root, "gone"))
        os.rename(os.path.join(self.root, "rename_me"),
                  os.path.join(self.root, "renamed"))
        self.make_file("added/n1", 100)
        os.link(os.path.join(self.root, "top.txt"),
                os.path.join(self.root, "keep/link"))

    def expected_block(self, earlier_root):
        """The block after change_tree() and the rename of Música, the
        earlier scan's time aside; `earlier_root` when the export names
        the root otherwise than the program."""
        sep = "\\" if MODE == "wine" else "/"
        # Only the case of its letters changed: the same folder on Windows.
        # A folder added or removed has the same figures as a first-level
        # row and as a place.
        case = [] if MODE == "wine" else [
            "Removed, Música, -1 KB, -1.5 KB, -2, -1",
            "New, música, +1 KB, +1.5 KB, +2, +1"]
        moved = [
            "Removed, rename_me, -1.2 KB, -1.5 KB, -1, -1",
            "New, renamed, +1.2 KB, +1.5 KB, +1, +1",
        ]
        added = "New, added, +0.6 KB, +1 KB, +1, +1"
        return (["Earlier scan of [%s]" % self.root] if earlier_root else []) + [
            "Change, Folder, Bytes, Estimate, Folders, Files",
            "Total, %s, +972.9 KB, +973.5 KB, 0, +1" % native_path(self.root),
            "Changed, keep, +977.7 KB, +978 KB, 0, +1",
            "Removed, gone, -5.4 KB, -5.5 KB, -1, -1",
        ] + moved + case + [
            added,
            "Where it changed, largest first:",
            "Changed, keep%s., +973.7 KB, +974 KB, 0, 0" % sep,
            "Removed, gone, -5.4 KB, -5.5 KB, -1, -1",
            "Changed, keep%sdeep%sx%sy%s., +4 KB, +4 KB, 0, +1" % (sep, sep, sep, sep),
        ] + moved + case + [added]

    def change_all(self):
        self.change_tree()
        os.rename(os.path.join(self.root, "Música"),
                  os.path.join(self.root, "música"))

    def assert_block(self, lines, expected):
        block = block_of(lines)
        self.assertRegex(block[0], EARLIER)
        self.assertEqual(block[0].startswith("No change"),
                         not any(line.startswith("Total, ") for line in expected))
        self.assertEqual(block[1:], expected)
        return block

    def test_changes_since_an_ncdu_or_gdu_export(self):
        for tool in ("ncdu", "gdu"):
            with self.subTest(tool=tool):
                shutil.rmtree(self.root)
                os.makedirs(self.root)
                self.make_tree()
                export = self.export(tool)
                self.change_all()
                result = self.compare(export)
                # Under Wine the root is Z:\..., the export's the Linux path.
                block = self.assert_block(result.lines,
                                          self.expected_block(MODE == "wine"))
                # The log has the same lines after the root's; the report
                # one more table.
                self.assertTrue(result.log.endswith(
                    "".join(line + "\r\n" for line in block).encode()))
                self.assertEqual(result.report.count(b"<b>Change</b>"), 1)
                # The one-thread walk hands the comparison the same tree.
                single = self.compare(export, env={"VANDU_THREADS": "1"})
                self.assertEqual(block_of(single.lines)[1:], block[1:])

    def test_changes_since_its_own_export_while_writing_the_next(self):
        self.make_tree()
        first = os.path.join(self.vandu.tmp, "first.json")
        second = os.path.join(self.vandu.tmp, "second.json")
        root = native_path(self.root)
        self.assertEqual(self.vandu.run(["--export=" + native_path(first), root]).returncode, 0)
        self.change_all()
        result = self.vandu.run(["--compare=" + native_path(first),
                                 "--export=" + native_path(second), root])
        self.assertEqual(result.returncode, 0, result.tail())
        self.assert_block(result.lines, self.expected_block(False))
        # The export written alongside is of the tree as it is now.
        self.assert_block(self.compare(second).lines, [])

    def test_an_unchanged_tree_shows_no_change_and_the_rest_stays(self):
        self.make_tree()
        export = self.export()
        plain = self.vandu.run([native_path(self.root)])
        result = self.compare(export)
        # Other programs may change the volume's free space between runs.
        self.assertEqual(without_free_space(result.lines[:len(plain.lines)]),
                         without_free_space(plain.lines))
        self.assertEqual(result.lines[len(plain.lines):],
                         [result.lines[len(plain.lines)]] + self.earlier_root_line())
        self.assertRegex(result.lines[len(plain.lines)], EARLIER)
        self.assertTrue(result.lines[len(plain.lines)].startswith("No change since "))
        # The page is the plain one with the table added after the root's.
        table = re.search(rb"<p>\r\n<TABLE class=sbfixed border=\"1\">\r\n <TR>\r\n"
                          rb"  <TD>\r\n<b>Change</b>.*?</TABLE>\r\n</p>\r\n",
                          result.report, re.S)
        self.assertIsNotNone(table)
        page = result.report[:table.start()] + result.report[table.end():]
        self.assertIsNotNone(DRIVE_ROW.search(plain.report))
        self.assertEqual(DRIVE_ROW.sub(rb"\1", page), DRIVE_ROW.sub(rb"\1", plain.report))

    def test_a_root_at_another_path_is_compared_and_named(self):
        self.make_tree()
        export = self.export("gdu")
        moved = self.root + "-moved"
        os.rename(self.root, moved)
        earlier = self.root
        self.root = moved
        self.assert_block(self.compare(export).lines, ["Earlier scan of [%s]" % earlier])

    @unittest.skipIf(MODE == "wine", "Windows paths can't be 40,000 folders deep")
    def test_its_own_export_of_a_tree_40000_folders_deep(self):
        make_chain(self, self.root, 40000)
        export = os.path.join(self.vandu.tmp, "deep.json")
        root = native_path(self.root)
        self.assertEqual(self.vandu.run(["--export=" + export, root]).returncode, 0)
        self.assert_block(self.compare(export).lines, [])

    def test_an_export_piped_into_standard_input(self):
        self.make_tree()
        root = native_path(self.root)
        ncdu = subprocess.Popen(["ncdu", "-0", "-o-", self.root],
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        result = self.vandu.run(["--compare=-", root], stdin=ncdu.stdout)
        ncdu.stdout.close()
        self.assertEqual(ncdu.wait(), 0)
        self.assertEqual(result.returncode, 0, result.tail())
        self.assert_block(result.lines, self.earlier_root_line())
        with open(self.write("bad.json", b"[1,2,{}]"), "rb") as bad:
            command, env, _ = self.vandu.prepare(["--compare=-", root])
            done = subprocess.run(command, cwd=self.vandu.tmp, env=env, stdin=bad,
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.assertEqual(done.returncode, 2)
        self.assertEqual(own_error(done.stderr).decode().strip(),
                         "vandu: cannot compare with [standard input]: byte 7: "
                         "the export ends before its root folder")

    def write(self, name, content):
        path = os.path.join(self.vandu.tmp, name)
        with open(path, "wb") as f:
            f.write(content)
        return path

    def assert_refused(self, args, message):
        """Status 2 with `message` alone on standard error, and nothing
        scanned, written or opened."""
        command, env, opener_log = self.vandu.prepare(args)
        done = subprocess.run(command, cwd=self.vandu.tmp, env=env,
                              stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE)
        result = self.vandu.result(done.returncode, done.stdout, opener_log)
        self.assertEqual(own_error(done.stderr).decode().replace("\r\n", "\n"), message + "\n")
        self.assertEqual(result.returncode, 2, args)
        self.assertEqual(result.lines, [])
        self.assertIsNone(result.log)
        self.assertIsNone(result.report)
        self.assertEqual(result.opener_calls, [])
        return result

    def test_files_that_are_no_export_are_refused_before_the_scan(self):
        root = native_path(self.root)
        cases = [
            (b"", "byte 0: the file is empty"),
            (b'[1,2,{"progname":"ncdu"},[{"name":"/r"},{"name":"f","asize":',
             "byte 60: truncated: the file ends inside the export"),
            (b'[2,0,{},[{"name":"/r"}]]', "byte 2: export format version 2, not 1"),
            (b"<html></html>", "byte 0: not JSON: Invalid value."),
            (b'[1,2,{},[{"asize":1}]]', "byte 19: an item without a name"),
            (b'[1,2,{},[{"name":"/r"},{"name":"f","asize":1.5}]]',
             "byte 46: asize is not a whole number of bytes"),
            (b'[1,2,{},[{"name":"/r"},{"name":"' + b"a" * 30000,
             "byte 24609: a name longer than any file system allows"),
            (b'[1,2,{},[{"name":"/r"},{"name":"f","asize":9223372036854775808}]]',
             "byte 62: asize is larger than any file"),
            (b'[1,2,{"timestamp":18446744073709551615},[{"name":"/r"}]]',
             "byte 38: timestamp is no time between the years 1 and 9999"),
            (b'[1,2,{},[{"name":"/r"},{"name":"."}]]',
             'byte 34: an item named "." or ".."'),
            (b'[1,2,{},[{"name":"/r"},{"name":"a/b"}]]',
             "byte 36: a name holding a path separator"),
            (b'[1,2,{},[{"name":"/r"},{"name":"a\x01b"}]]',
             "byte 33: a name holding the control character 0x01 as it is, "
             "where an export writes it escaped"),
            (b"\0" * 4096, "byte 0: not an export: it holds the byte 0x00"),
        ]
        for content, what in cases:
            with self.subTest(what=what):
                path = native_path(self.write("bad.json", content))
                self.assert_refused(["--compare=" + path, root],
                                    "vandu: cannot compare with [%s]: %s" % (path, what))
        self.assert_refused(["--compare=" + root, root],
                            "vandu: cannot compare with [%s]: it is a folder, "
                            "not an export file" % root)
        missing = native_path(os.path.join(self.vandu.tmp, "missing.json"))
        self.assert_refused(["--compare=" + missing, root],
                            "vandu: cannot compare with [%s]: it can't be opened" % missing)

    def test_command_lines_that_cant_be_carried_out(self):
        export = native_path(self.export())
        root = native_path(self.root)
        one = "vandu: --compare= takes exactly one folder; see vandu --help"
        for args, message in (
                (["--compare=", root], "vandu: --compare= needs a file; see vandu --help"),
                (["--compare=" + export], one),
                (["--compare=" + export, root, root], one)):
            with self.subTest(args=args):
                self.assert_refused(args, message)


if __name__ == "__main__":
    unittest.main()
