"""--from=FILE end to end: the lines, log and report of a tree read from
its export (vandu's, ncdu's with and without -e, gdu's, and a gdu 5.37
file built by hand) against those of the same tree on disk; with
--compare, two exports compared; with --export, the export written
again; from standard input, the pipe from one run into another; command
lines that can't be carried out and files that are no export."""
import json
import os
import shutil
import subprocess
import unittest

from harness import MODE, VanduTestCase, native_path, own_error, without_read_access
from test_compare import DRIVE_ROW, block_of
import test_export

NATIVE = MODE == "native"
HAVE_TOOLS = shutil.which("ncdu") and shutil.which("gdu")


def without_drive_line(lines):
    """The lines with the drive line after the Totals line left out."""
    at = next(i for i, line in enumerate(lines) if line.startswith("Totals, "))
    return lines[:at + 1] + lines[at + 2:]


def as_read(lines):
    """The lines with those of the first-level folders in any order: an
    export holds them in the order they were written, which a parallel walk
    does as each is done."""
    return lines[:2], sorted(lines[2:-1]), lines[-1:]


class From(VanduTestCase):

    def run_ok(self, args, wrapper=(), **kwargs):
        result = self.vandu.run(args, wrapper=wrapper, **kwargs)
        self.assertEqual(result.returncode, 0, result.tail())
        return result

    def vandu_export(self, name="vandu.json", wrapper=()):
        path = os.path.join(self.vandu.tmp, name)
        self.run_ok(["--export=" + native_path(path), native_path(self.root)],
                    wrapper=wrapper)
        return path

    def make_chain(self):
        test_export.AgainstNcduAndGdu.make_chain(self)

    def make_small_tree(self):
        self.make_file("a/one.bin", 1000)
        self.make_file("a/b/two.bin", 70000)
        self.make_folder("empty")
        self.make_file("top.txt", 300)

    @unittest.skipUnless(NATIVE and HAVE_TOOLS, "ncdu and gdu export Linux trees")
    def test_the_lines_of_a_hostile_tree_from_every_export(self):
        test_export.AgainstNcduAndGdu.make_hostile_tree(self)
        wrapper = without_read_access()

        def tool_export(name, command):
            path = os.path.join(self.vandu.tmp, name + ".json")
            subprocess.run(list(wrapper) + command + [path, self.root], check=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            return path

        def assert_lines(path, disk):
            result = self.run_ok(["--from=" + path])
            self.assertEqual(as_read(result.lines), as_read(without_drive_line(disk)))
            self.assertEqual(result.log.decode("utf-8", "surrogateescape").replace(
                "\r\n", "\n").splitlines(), result.lines)

        disk = self.run_ok([self.root], wrapper=wrapper).lines
        for name, path in (("vandu", self.vandu_export(wrapper=wrapper)),
                           ("ncdu -o", tool_export("ncdu", ["ncdu", "-0", "-o"])),
                           ("ncdu -e -o", tool_export("ncdu-e", ["ncdu", "-0", "-e", "-o"]))):
            with self.subTest(export=name):
                assert_lines(path, disk)
        # gdu's walk stops some 2,000 levels down the chain, and its export
        # holds a folder it could not read as an empty one.
        subprocess.run(["rm", "-rf", os.path.join(self.root, "chain")], check=True)
        disk = [line if "[%s/closed]" % self.root not in line else "closed, 0 KB, 0 KB,0,0"
                for line in self.run_ok([self.root], wrapper=wrapper).lines]
        with self.subTest(export="gdu"):
            assert_lines(tool_export("gdu", ["gdu", "-n", "-o"]), disk)

    def test_the_lines_and_report_of_its_own_export(self):
        self.make_small_tree()
        disk = self.run_ok([native_path(self.root)])
        result = self.run_ok(["--from=" + native_path(self.vandu_export())])
        self.assertEqual(as_read(result.lines), as_read(without_drive_line(disk.lines)))
        # The report's table ends with its Total row: the export names no drive.
        self.assertIsNotNone(DRIVE_ROW.search(disk.report))
        self.assertIn(b"<b>Total ", result.report)
        self.assertIsNone(DRIVE_ROW.search(result.report))

    def test_two_exports_compared_as_a_scan_compares_them(self):
        self.make_small_tree()
        earlier = self.vandu_export("earlier.json")
        self.make_file("a/b/three.bin", 5000)
        shutil.rmtree(os.path.join(self.root, "empty"))
        now = self.vandu_export("now.json")
        scan = self.run_ok(["--compare=" + native_path(earlier), native_path(self.root)])
        result = self.run_ok(["--from=" + native_path(now),
                              "--compare=" + native_path(earlier)])
        self.assertEqual(block_of(result.lines), block_of(scan.lines))

    def test_an_export_written_again_is_vandus_export_of_the_tree(self):
        self.make_small_tree()
        first = self.vandu_export()
        again = os.path.join(self.vandu.tmp, "again.json")
        self.run_ok(["--from=" + native_path(first), "--export=" + native_path(again)])
        self.assertEqual(test_export.tree_of(again), test_export.tree_of(first))

    def test_a_gdu_537_export_counts_no_folder_sizes(self):
        # gdu 5.37 and later write each folder's subtree totals as its own.
        self.make_small_tree()
        disk = self.run_ok([native_path(self.root)])
        root = native_path(self.root)
        gdu = [1, 2, {"progname": "gdu", "progver": "5.37.0", "timestamp": 1798121871},
               [{"name": root, "asize": 71300, "dsize": 86016, "items": 6},
                {"name": "top.txt", "asize": 300, "dsize": 4096},
                [{"name": "empty", "asize": 0, "dsize": 0, "items": 0}],
                [{"name": "a", "asize": 71000, "dsize": 81920, "items": 3},
                 {"name": "one.bin", "asize": 1000, "dsize": 4096},
                 [{"name": "b", "asize": 70000, "dsize": 73728, "items": 1},
                  {"name": "two.bin", "asize": 70000, "dsize": 73728}]]]]
        path = os.path.join(self.vandu.tmp, "gdu537.json")
        with open(path, "w") as f:
            json.dump(gdu, f)
        again = os.path.join(self.vandu.tmp, "again.json")
        result = self.run_ok(["--from=" + native_path(path), "--export=" + native_path(again)])
        self.assertEqual(as_read(result.lines), as_read(without_drive_line(disk.lines)))
        # Written again, a folder has no size of its own.
        folders = []
        def walk(node):
            if isinstance(node, list):
                folders.append(node[0])
                for item in node[1:]:
                    walk(item)
        walk(test_export.load(again)[3])
        self.assertEqual([(f.get("asize"), f.get("dsize")) for f in folders],
                         [(None, None)] * 4)

    def test_a_pipe_from_one_run_into_another(self):
        self.make_small_tree()
        # An export larger than a pipe holds, so that the first run waits
        # on the second while it still holds the lock of the output folder
        # both runs share.
        for i in range(600):
            self.make_file("many/%s%03d" % ("n" * 150, i), i)
        disk = self.run_ok([native_path(self.root)])
        command, env, _ = self.vandu.prepare(["--export=-", native_path(self.root)])
        first = subprocess.Popen(command, cwd=self.vandu.tmp, env=env,
                                 stdin=subprocess.DEVNULL, stdout=subprocess.PIPE)
        result = self.vandu.run(["--from=-"], stdin=first.stdout)
        first.stdout.close()
        self.assertEqual(first.wait(), 0)
        self.assertEqual(result.returncode, 0, result.tail())
        self.assertEqual(as_read(result.lines), as_read(without_drive_line(disk.lines)))

    def assert_refused(self, args, message, stdin=subprocess.DEVNULL):
        """Status 2 with `message` alone, and nothing written: the log and
        report of the runs before stay as they were."""
        command, env, opener_log = self.vandu.prepare(args)
        before = self.vandu.result(0, b"", opener_log)
        done = subprocess.run(command, cwd=self.vandu.tmp, env=env, stdin=stdin,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        result = self.vandu.result(done.returncode, done.stdout, opener_log)
        self.assertEqual(own_error(done.stderr).decode().replace("\r\n", "\n"),
                         message + "\n")
        self.assertEqual((result.returncode, result.lines, result.log, result.report),
                         (2, [], before.log, before.report))

    def test_what_cant_be_carried_out_or_read(self):
        self.make_small_tree()
        export = native_path(self.vandu_export())
        bad = os.path.join(self.vandu.tmp, "bad.json")
        with open(bad, "wb") as f:
            f.write(b'[1,2,{},[{"name":"/r"},[{"name":"a"},{"name":"."}]]]')
        out = native_path(os.path.join(self.vandu.tmp, "out.json"))
        for args, message in (
                (["--from=" + export, native_path(self.root)],
                 "vandu: --from= takes no folder; see vandu --help"),
                (["--from=" + export, "--from=" + export],
                 "vandu: --from= takes one file; see vandu --help"),
                (["--from="], "vandu: --from= needs a file; see vandu --help"),
                (["--from=" + native_path(bad), "--export=" + out],
                 "vandu: cannot read [%s]: byte 48: an item named \".\" or \"..\""
                 % native_path(bad)),
                (["--from=" + native_path(self.root)],
                 "vandu: cannot read [%s]: it is a folder, not an export file"
                 % native_path(self.root))):
            with self.subTest(args=args):
                self.assert_refused(args, message)
                self.assertFalse(os.path.exists(os.path.join(self.vandu.tmp, "out.json")))
        with open(bad, "rb") as f:
            self.assert_refused(["--from=-"], "vandu: cannot read [standard input]: "
                                "byte 48: an item named \".\" or \"..\"", stdin=f)


if __name__ == "__main__":
    unittest.main()
