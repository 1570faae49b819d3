"""What a root's lines are made of: the listing's kinds, whatever else the
run makes (an export's look-ups change nothing), and sums that stay exact
beside a file of exabytes."""
import os
import subprocess
import unittest

from harness import MODE, VanduTestCase, native_path, without_read_access

NATIVE = MODE == "native"


def root_lines(result):
    """The lines of the walk: after the progress line, up to the totals."""
    lines = [line for line in result.lines if line]
    start = next(i for i, line in enumerate(lines) if line.startswith("Processing folder"))
    end = next(i for i, line in enumerate(lines) if line.startswith("Totals, "))
    return lines[start + 1:end + 1]


class Kinds(VanduTestCase):

    @unittest.skipUnless(NATIVE, "folder modes are the Linux build's")
    def test_a_folder_that_can_be_read_and_not_searched_stays_a_folder(self):
        # The folder's names can be listed, the items in it not looked up.
        self.make_file("open/inner/f", 100)
        self.make_file("open/g", 700)
        self.make_file("plain/h", 50)
        closed = os.path.join(self.root, "open")
        os.chmod(closed, 0o666)
        self.addCleanup(os.chmod, closed, 0o755)
        wrapper = without_read_access()
        export = os.path.join(self.vandu.tmp, "out.json")
        for threads in ("1", "4"):
            env = {"VANDU_THREADS": threads}
            plain = self.vandu.run([native_path(self.root)], env=env, wrapper=wrapper)
            exported = self.vandu.run(["--export=" + export, native_path(self.root)],
                                      env=env, wrapper=wrapper)
            with self.subTest(threads=threads):
                self.assertEqual(root_lines(exported), root_lines(plain))
                if wrapper:
                    # The inner folder counts as a folder, and its listing fails.
                    self.assertIn("open, 0.5 KB, 0.5 KB,1,1", root_lines(plain))


class ExactSums(VanduTestCase):

    def test_an_exabyte_file_leaves_the_other_lines_as_they_are(self):
        if os.geteuid() == 0:
            # A tmpfs takes sparse files of up to 8 EiB.
            subprocess.run(["mount", "-t", "tmpfs", "none", self.root], check=True)
            self.addCleanup(subprocess.run, ["umount", self.root])
        self.make_file("a/f", 100)
        self.make_file("b/f", 500)
        before = self.vandu.run([native_path(self.root)])
        big = os.path.join(self.root, "big")
        try:
            with open(big, "wb") as f:
                f.truncate(4 << 60)
        except OSError:
            self.skipTest("the file system takes no file of 4 EiB")
        after = self.vandu.run([native_path(self.root)])
        self.assertEqual(after.returncode, 0)
        # The root's own line and the totals hold the file; the others not,
        # and the totals count what they did.
        self.assertEqual(root_lines(after)[1:-1], root_lines(before)[1:-1])
        self.assertTrue(root_lines(after)[-1].startswith("Totals, "))
        self.assertIn(", 2, 3, ", root_lines(after)[-1])


if __name__ == "__main__":
    unittest.main()
