"""The walk end to end on real trees: the lines and the log of a small tree,
and on Linux byte totals that agree with find and du."""
import os
import re
import subprocess
import unittest

from harness import MODE, VanduTestCase, native_path

UNIT = 512  # both builds report 512-byte sectors here


def totals_of(lines):
    """bytes, estimate, folders, files from the Totals line."""
    line = next(l for l in lines if l.startswith("Totals, "))
    fields = line[len("Totals, "):].split(", ")
    number = lambda text: int(text.replace(",", ""))
    return number(fields[4]), number(fields[5]), number(fields[2]), number(fields[3])


class SmallTree(VanduTestCase):

    def build(self):
        self.make_file("a.txt", 1000)
        self.make_file("b.txt", 0)
        self.make_file("alpha/x.bin", 513)
        self.make_file("alpha/deep/y.bin", 512)
        self.make_file("alpha/deep/deeper/z", 100)
        self.make_folder("beta")
        self.make_file("gamma & 100%/q", 2048)

    def test_lines_and_log(self):
        self.build()
        root = native_path(self.root)
        result = self.vandu.run([root])
        self.assertEqual(result.returncode, 0, result.tail())
        lines = result.lines
        self.assertEqual(lines[0], "Processing folder [%s] ..." % root)
        self.assertEqual(lines[1], "., 2.5 KB, 2.5 KB, 3, 2")
        first_level = lines[2:5]
        expected = ["alpha, 2.1 KB, 3 KB,2,3", "beta, 0 KB, 0 KB,0,0",
                    "gamma & 100%, 2 KB, 2 KB,0,1"]
        if MODE == "wine":
            self.assertEqual(first_level, expected)  # Wine lists by name
        else:
            self.assertEqual(sorted(first_level), expected)
        self.assertEqual(lines[5], "Totals, 6.6 KB, 7.5 KB, 5, 6, 6,733, 7,680")
        drive = r"^Z:\\, " if MODE == "wine" else r"^/\S*, "
        self.assertRegex(lines[6], drive + r"[0-9.]+ [KMGT]B, [0-9.]+ [KMGT]B, [0-9,]+,512$")
        self.assertEqual(len(lines), 7)
        self.assertEqual(result.log, self.expected_log(lines))

    def test_sub_total_form_at_verbosity_3(self):
        self.build()
        result = self.vandu.run(["-v3", native_path(self.root)])
        self.assertEqual(sorted(l for l in result.lines if l.startswith("Sub-total, ")),
                         ["Sub-total, 0 KB, 0 KB,0,0", "Sub-total, 2 KB, 2 KB,0,1",
                          "Sub-total, 2.1 KB, 3 KB,2,3"])


@unittest.skipIf(MODE == "wine", "symbolic links and find are the Linux build's")
class LinuxTotals(VanduTestCase):

    def expected_from_find(self, root):
        """Sizes of every non-folder item as find gives them (links at their
        own size), plus one unit per folder below the root."""
        sizes = subprocess.run(["find", root, "!", "-type", "d", "-printf", "%s\\n"],
                               check=True, capture_output=True).stdout.split()
        folders = subprocess.run(["find", root, "-mindepth", "1", "-type", "d", "-printf", "x"],
                                 check=True, capture_output=True).stdout
        return sum(int(s) for s in sizes) + UNIT * len(folders), len(folders), len(sizes)

    def test_links_are_counted_at_their_own_size_and_never_followed(self):
        self.make_file("data/f1", 12345)
        self.make_file("data/sub/f2", 1)
        os.symlink("data", os.path.join(self.root, "to-data"))
        os.symlink(".", os.path.join(self.root, "data", "sub", "loop"))
        os.symlink("/", os.path.join(self.root, "to-root"))
        os.symlink("missing", os.path.join(self.root, "dangling"))
        for name in ["with space", "amp&", "100%", "q'uote\"", "caf\xe9",
                     "new\nline", "tab\there"]:
            self.make_file(os.path.join("odd", name), len(name))
        result = self.vandu.run([self.root])
        self.assertEqual(result.returncode, 0, result.tail())
        self.assertFalse([l for l in result.lines if l.startswith("ERROR")])
        bytes_, _, folders, files = totals_of(result.lines)
        self.assertEqual((bytes_, folders, files), self.expected_from_find(self.root))

    def test_a_folder_without_read_access_gives_one_error_line(self):
        self.make_file("open/f", 100)
        self.make_file("closed/inner/g", 5000)
        self.make_file("closed/h", 7)
        closed = os.path.join(self.root, "closed")
        os.chmod(self.root, 0o755)
        os.chmod(os.path.join(self.root, "open"), 0o755)
        os.chmod(closed, 0o000)
        try:
            result = self.vandu.run([self.root], as_user="nobody")
        finally:
            os.chmod(closed, 0o755)
        self.assertEqual(result.returncode, 0, result.tail())
        errors = [l for l in result.lines if l.startswith("ERROR")]
        self.assertEqual(errors, ["ERROR: Not valid directory! [%s] Check!" % closed])
        # The closed folder is one folder and one unit in "."; nothing in it counts.
        self.assertIn("., 1 KB, 1 KB, 2, 0", result.lines)
        self.assertIn("open, 0.1 KB, 0.5 KB,0,1", result.lines)
        self.assertFalse([l for l in result.lines if l.startswith("closed,")])
        self.assertEqual(totals_of(result.lines), (1124, 1536, 2, 1))
        self.assertEqual(result.log, self.expected_log(result.lines))

    def test_usr_agrees_with_du(self):
        """du -sbl counts every item's apparent size, folders included."""
        usr = "/usr"

        def du():
            total = int(subprocess.run(["du", "-sbl", usr], check=True, capture_output=True,
                                       text=True).stdout.split()[0])
            sizes = subprocess.run(["find", usr, "-type", "d", "-printf", "%s\\n"],
                                   check=True, capture_output=True).stdout.split()
            return (total - sum(int(s) for s in sizes) + UNIT * (len(sizes) - 1),
                    len(sizes) - 1)

        # Other programs may install into /usr meanwhile: a scan counts
        # when du gives the same before and after it.
        for _ in range(5):
            before = du()
            result = self.vandu.run([usr])
            if du() == before:
                break
        else:
            self.fail("/usr kept changing during every scan")
        self.assertEqual(result.returncode, 0, result.tail())
        totals = totals_of(result.lines)
        self.assertEqual((totals[0], totals[2]), before)


if __name__ == "__main__":
    unittest.main()
