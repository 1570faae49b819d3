"""--count-links-once end to end: a tree with hard links across two
first-level folders, within one, and between the root's own files and a
first-level folder, at several thread counts; its export read back with
--from and --compare, and ncdu's export of it read with the option."""
import os
import re
import shutil
import subprocess
import unittest

from harness import MODE, VanduTestCase, native_path
from test_from import without_drive_line

NATIVE = MODE == "native"
UNIT = 512  # each folder's, and the files' estimate rounds up to it


def one_thread_figures(root):
    """Each first-level folder's (folders, files, bytes), in the order the
    system lists them, and the root's own, by the rule: a file's first
    name in a depth-first walk in listing order counts, the others not."""
    seen = set()

    def count(path, names):
        files = size = 0
        for name in names:
            st = os.lstat(os.path.join(path, name))
            if (st.st_dev, st.st_ino) not in seen:
                seen.add((st.st_dev, st.st_ino))
                files += 1
                size += st.st_size
        return files, size

    listed = os.listdir(root)
    folders = [n for n in listed if os.path.isdir(os.path.join(root, n))]
    files, size = count(root, [n for n in listed if n not in folders])
    own = (len(folders), files, size + UNIT * len(folders))
    lines = []
    for first in folders:
        below = files = size = 0
        for path, dirs, names in os.walk(os.path.join(root, first)):
            below += len(dirs)
            f, s = count(path, names)
            files += f
            size += s
        lines.append((first, below, files, size + UNIT * below))
    return own, lines


class CountLinksOnce(VanduTestCase):

    def make_linked_tree(self):
        self.make_file("p/deep/big.bin", 70000)
        self.make_file("p/plain.txt", 10)
        self.make_file("top.bin", 3000)
        self.make_folder("q/inner")
        self.make_folder("empty")
        big = os.path.join(self.root, "p/deep/big.bin")
        for name in ("p/again.bin", "q/big.bin", "q/inner/big.bin"):
            os.link(big, os.path.join(self.root, name))
        os.link(os.path.join(self.root, "top.bin"), os.path.join(self.root, "q/top.bin"))

    def lines(self, args, threads="1"):
        """The run's lines from the root's own on."""
        return self.lines_without(["--count-links-once"] + args, threads)

    def lines_without(self, args, threads="1"):
        """The same without the option, and without the volume's line,
        whose free space other processes change."""
        result = self.vandu.run(args, env={"VANDU_THREADS": threads})
        self.assertEqual(result.returncode, 0, result.tail())
        lines = result.lines[next(i for i, line in enumerate(result.lines)
                                  if line.startswith("., ")):]
        from_export = any(arg.startswith("--from=") for arg in args)
        return lines if from_export else without_drive_line(lines)

    @unittest.skipIf(NATIVE, "the Windows build's listing walk")
    def test_a_listing_walk_on_windows_counts_each_name(self):
        # It reads no link count, from a listing or the NTFS table.
        self.make_linked_tree()
        root = native_path(self.root)
        self.assertEqual(self.lines([root], "4"),
                         self.lines_without([root]))

    @unittest.skipUnless(NATIVE, "the Windows build reads no link count")
    def test_a_file_counts_once_where_the_one_thread_walk_meets_it_first(self):
        self.make_linked_tree()
        own, first_levels = one_thread_figures(self.root)
        by_threads = {t: self.lines([self.root], t) for t in ("1", "4", "64")}
        self.assertEqual(by_threads["4"], by_threads["1"])
        self.assertEqual(by_threads["64"], by_threads["1"])
        lines = by_threads["1"]
        self.assertTrue(lines[0].startswith("., ") and lines[0].endswith(
            ", %d, %d" % own[:2]), lines)
        for line, (name, folders, files, _) in zip(lines[1:], first_levels):
            self.assertTrue(line.startswith(name + ", ") and line.endswith(
                ",%d,%d" % (folders, files)), (line, name))
        total = own[2] + sum(size for *_, size in first_levels)
        totals = next(line for line in lines if line.startswith("Totals, "))
        self.assertIn(", {:,}, ".format(total), totals)
        # Without the option each name counts: three more of big.bin, one
        # more of top.bin.
        plain = self.vandu.run([self.root]).lines
        plain_totals = next(line for line in plain if line.startswith("Totals, "))
        self.assertIn(", {:,}, ".format(total + 3 * 70000 + 3000), plain_totals)

    @unittest.skipUnless(NATIVE, "the Windows build reads no link count")
    def test_its_export_and_ncdus_read_back_with_the_option(self):
        self.make_linked_tree()
        disk = self.lines([self.root])
        exported = os.path.join(self.vandu.tmp, "linked.json")
        self.lines(["--export=" + exported, self.root], "64")
        expected = disk
        self.assertEqual(self.lines(["--from=" + exported]), expected)
        # Both scans counted by the one rule: nothing changed.
        compared = self.lines(["--compare=" + exported, self.root], "64")
        self.assertTrue(compared[-1].startswith("No change since "), compared)
        if shutil.which("ncdu"):
            ncdu = os.path.join(self.vandu.tmp, "ncdu.json")
            subprocess.run(["ncdu", "-0", "-o", ncdu, self.root], check=True)
            self.assertEqual(self.lines(["--from=" + ncdu]), expected)
            # An older ncdu's: "hlnkc" without "nlink".
            with open(ncdu) as f:
                text = re.sub(r',"nlink":\d+', "", f.read())
            self.assertNotIn("nlink", text)
            with open(ncdu, "w") as f:
                f.write(text)
            self.assertEqual(self.lines(["--from=" + ncdu]), expected)


if __name__ == "__main__":
    unittest.main()
