"""The walk against the limits of the system and against a hostile tree:
few file descriptors for many threads, a folder swapped for a link to a big
tree while it is walked, a limit on the address space, a root reached
through a link to another volume, and Windows roots in extended-length
form. No limit loses a folder silently, no link leads the walk out of the
tree, and no run ends in an abort."""
import os
import subprocess
import threading
import unittest

from harness import MODE, SANITIZED, VanduTestCase, native_path
from test_export import tree_of
from test_scan import totals_of

WINE = MODE == "wine"
UNIT = 512
OUT_OF_MEMORY = "ERROR: Out of memory! The run ends here."
TOO_FEW = "ERROR: Too many open files to walk! "


def limited(*limit):
    """A wrapper that runs the program under the shell's `ulimit LIMIT`."""
    return ("sh", "-c", 'ulimit %s && exec "$@"' % " ".join(limit), "sh")


def scan_lines(result):
    """The lines of a run but for the drive line, whose free space other
    programs change."""
    return [line for before, line in zip([""] + result.lines, result.lines)
            if not before.startswith("Totals, ")]


class BinaryTree(VanduTestCase):
    """Folders eleven deep, two in each, a file in every one: a worker
    deep in it keeps a descriptor for each folder above it."""

    DEPTH = 11

    def setUp(self):
        super().setUp()
        self.build(self.root, 0)
        self.env = {}
        if SANITIZED:
            # The sanitizers' runtime needs descriptors of its own: the
            # undefined-behaviour checker proves an object's type through a
            # pipe (with every descriptor in use it takes sound objects for
            # bad ones) and reads its suppressions when it first needs them;
            # the leak checker lists the threads at exit. That type check
            # and the leak check are left out here.
            suppressions = os.path.join(self.vandu.tmp, "ubsan.supp")
            with open(suppressions, "w") as f:
                f.write("vptr:*\n")
            self.env["UBSAN_OPTIONS"] = "suppressions=" + suppressions
            self.env["ASAN_OPTIONS"] = "detect_leaks=0"

    def build(self, folder, depth):
        with open(os.path.join(folder, "f"), "wb") as f:
            f.truncate(depth * 100 + 1)
        if depth < self.DEPTH:
            for i in range(2):
                sub = os.path.join(folder, "s%d" % i)
                os.mkdir(sub)
                self.build(sub, depth + 1)

    def run_tree(self, wrapper=(), threads="64", args=()):
        return self.vandu.run(list(args) + [native_path(self.root)], wrapper=wrapper,
                              env=dict(self.env, VANDU_THREADS=threads))


@unittest.skipIf(WINE, "descriptor limits are the Linux build's")
class FewDescriptors(BinaryTree):

    def test_any_limit_gives_the_totals_of_an_unlimited_run(self):
        whole = self.run_tree()
        self.assertEqual(whole.returncode, 0, whole.tail())
        folders = 2 ** (self.DEPTH + 1) - 2
        self.assertEqual(totals_of(whole.lines)[2:], (folders, folders + 1))
        # Soft and hard limit, or the soft one alone, which the program
        # raises; 64 threads, and more threads than descriptors.
        for limit, threads in ((("-n", "16"), "64"), (("-n", "64"), "64"),
                               (("-n", "16"), "1"), (("-n", "24"), "200"),
                               (("-Sn", "16"), "64")):
            with self.subTest(limit=limit, threads=threads):
                run = self.run_tree(limited(*limit), threads)
                self.assertEqual(run.returncode, 0)
                self.assertEqual(scan_lines(run), scan_lines(whole))


    def test_a_limit_too_low_to_walk_is_said_before_and_no_other_loses_a_folder(self):
        # Every limit from one the standard descriptors and the run's own
        # files fill up: the whole tree, or that line and nothing walked;
        # with --export, the whole tree exported too. Any other outcome,
        # such as folders given up, fails.
        whole = self.run_tree()
        export = os.path.join(self.vandu.tmp, "export.json")
        exported = self.run_tree(args=["--export=" + export])
        self.assertEqual(exported.returncode, 0, exported.tail())
        whole_export = tree_of(export)
        walked = set()
        # Under the sanitizers, from a limit that leaves their runtime the
        # descriptors it opens before its first report.
        for limit in range(6 if SANITIZED else 4, 17):
            for threads in ("1", "4", "64"):
                for args in ((), ("--export=" + export,)):
                    with self.subTest(limit=limit, threads=threads, args=args):
                        if os.path.exists(export):
                            os.unlink(export)
                        run = self.run_tree(limited("-n", str(limit)), threads, args)
                        if run.returncode == 0:
                            self.assertEqual(scan_lines(run), scan_lines(whole))
                            if args:
                                self.assertEqual(tree_of(export), whole_export)
                            walked.add(limit)
                        elif run.returncode == 2 and args:
                            # No export file can be made: nothing scanned.
                            self.assertEqual(run.lines, [])
                        else:
                            self.assertEqual(run.returncode, 1, run.tail())
                            self.assertTrue(any(line.startswith(TOO_FEW) for line in run.lines),
                                            run.lines)
                            self.assertFalse(any(line.startswith(("Totals, ", "ERROR: Too many open files to list!"))
                                                 for line in run.lines), run.tail())
        # The walk needs three descriptors beyond the run's own.
        self.assertEqual(min(walked), min(walked | set(range(min(walked), 17))))
        self.assertLessEqual(min(walked), 10)


@unittest.skipIf(WINE or SANITIZED,
                 "the address-space limit is the Linux build's; the "
                 "sanitizers reserve terabytes of shadow memory")
class LittleAddressSpace(BinaryTree):

    def test_every_limit_ends_in_a_whole_run_or_one_clear_line(self):
        whole = self.run_tree()
        self.assertEqual(whole.returncode, 0, whole.tail())
        outcomes = []
        for kib in range(12000, 64001, 1000):
            with self.subTest(kib=kib):
                run = self.run_tree(limited("-v", str(kib)))
                outcomes.append(run.returncode)
                if run.returncode == 0:
                    self.assertEqual(scan_lines(run), scan_lines(whole))
                else:
                    self.assertEqual(run.returncode, 1)
                    self.assertEqual(run.lines[-1], OUT_OF_MEMORY)
                    # What came before is what a whole run prints first.
                    before = scan_lines(run)[:-1]
                    self.assertEqual(before, scan_lines(whole)[:len(before)])
        self.assertIn(0, outcomes)


@unittest.skipIf(WINE, "Wine shows a Linux link as a folder link, not walked")
class FolderSwappedForALink(VanduTestCase):
    """A thread renames one of 200 empty folders out of the tree and puts
    a link to a big tree in its place, then puts it back, over and over,
    while the tree is walked, by one thread and by many in turn."""

    FOLDERS = 200
    RUNS = 60 if SANITIZED else 300

    def race(self, stop, big, swaps):
        aside = os.path.join(self.vandu.tmp, "aside")
        names = sorted(os.listdir(self.root))
        while not stop.is_set():
            name = os.path.join(self.root, names[swaps[0] % len(names)])
            os.rename(name, aside)
            os.symlink(big, name)
            os.unlink(name)
            os.rename(aside, name)
            swaps[0] += 1

    def test_no_run_counts_more_than_the_tree_holds(self):
        for i in range(self.FOLDERS):
            os.mkdir(os.path.join(self.root, "d%03d" % i))
        big = os.path.join(self.vandu.tmp, "big")
        for i in range(20):
            sub = os.path.join(big, "sub%d" % i, "deeper")
            os.makedirs(sub)
            with open(os.path.join(sub, "huge"), "wb") as f:
                f.truncate(1 << 30)
        stop, swaps = threading.Event(), [0]
        racer = threading.Thread(target=self.race, args=(stop, big, swaps))
        racer.start()
        worst = (0, 0, 0, 0)
        before, run = swaps[0], 0
        try:
            # RUNS runs, and more until the racer has swapped while they
            # ran, however the threads are scheduled.
            while (run < self.RUNS or swaps[0] == before) and racer.is_alive():
                result = self.vandu.run(
                    [self.root], env={"VANDU_THREADS": "1" if run % 2 else "64"})
                self.assertEqual(result.returncode, 0, result.tail())
                totals = totals_of(result.lines)
                worst = max(worst, totals)
                bytes_, _, folders, files = totals
                # Each item is a folder, a link (a file of its own size)
                # or away; nothing of the big tree counts.
                self.assertLessEqual(folders + files, self.FOLDERS)
                self.assertLessEqual(bytes_, self.FOLDERS * UNIT)
                self.assertNotIn("huge", result.stdout.decode())
                run += 1
        finally:
            stop.set()
            racer.join()
        self.assertGreater(swaps[0], before)


@unittest.skipIf(WINE, "a colon names the drive on Windows")
class RootThroughALink(VanduTestCase):
    """A root given by a link to a folder on a tmpfs has the tmpfs's
    volume line, and its path printed as given."""

    def setUp(self):
        super().setUp()
        self.mount = os.path.join(self.vandu.tmp, "mnt")
        os.mkdir(self.mount)
        self.mounted = subprocess.run(
            ["mount", "-t", "tmpfs", "-o", "size=4m", "tmpfs", self.mount],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0
        if not self.mounted:
            self.skipTest("no tmpfs can be mounted here")

    def tearDown(self):
        if self.mounted:
            subprocess.run(["umount", self.mount], check=False)
        super().tearDown()

    def test_the_volume_is_the_one_the_link_leads_to(self):
        target = os.path.join(self.mount, "inside")
        os.makedirs(os.path.join(target, "sub"))
        with open(os.path.join(target, "sub", "f"), "wb") as f:
            f.write(b"x" * 1000)
        link = os.path.join(self.root, "link")
        os.symlink(target, link)
        for root, first_level in ((link, "sub, 1 KB, 1 KB,0,1"),
                                  (self.mount, "inside, 1.5 KB, 1.5 KB,1,1")):
            with self.subTest(root=root):
                result = self.vandu.run([root])
                self.assertEqual(result.returncode, 0, result.tail())
                self.assertEqual(result.lines[0], "Processing folder [%s] ..." % root)
                self.assertIn(first_level, result.lines)
                # 4 MiB in clusters of 4 KiB, as the mount was asked for.
                drive = result.lines[-1]
                self.assertTrue(drive.startswith(self.mount + ", 4.1 MB, "), drive)
                self.assertTrue(drive.endswith(", 8,512"), drive)


@unittest.skipUnless(WINE, "extended-length paths are Windows paths")
class ExtendedLengthRoot(VanduTestCase):

    def test_a_root_in_extended_length_form_is_walked_as_any_root(self):
        self.make_file("a/f", 1000)
        self.make_file("a/b/g", 10)
        self.make_file("h", 1)
        plain = self.vandu.run([native_path(self.root)])
        extended = self.vandu.run(["\\\\?\\" + native_path(self.root)])
        self.assertEqual((plain.returncode, extended.returncode), (0, 0))
        self.assertEqual(totals_of(extended.lines), totals_of(plain.lines))
        self.assertEqual(totals_of(plain.lines), (1011 + 2 * UNIT, 6 * UNIT, 2, 3))
        self.assertIn("a, 1.5 KB, 2 KB,1,2", extended.lines)
        self.assertEqual([l for l in extended.lines if l.startswith("ERROR")], [])


if __name__ == "__main__":
    unittest.main()
