"""Hostile trees, built here in a temporary folder and scanned end to end: a
nesting deeper than any path, a folder of 100,000 files, names nobody would
choose, files of several TiB, link loops, and a tree that another thread
keeps changing. Every run ends with exit 0, and its totals are exactly what
its entries add up to."""
import os
import subprocess
import sys
import threading
import time
import unittest

from checks import assert_entries_add_up, log_of
from harness import MODE, PEAK_HEAP, VanduTestCase, native_path
from test_scan import totals_of

WINE = MODE == "wine"
SEP = "\\" if WINE else "/"
UNIT = 512


def grouped(value):
    """A whole number as the Totals line writes it: at most three groups."""
    if value < 1000:
        return str(value)
    if value < 1000000:
        return "%d,%03d" % (value // 1000, value % 1000)
    return "%d,%03d,%03d" % (value // 1000000, value // 1000 % 1000, value % 1000)


def report(figure, what):
    """A measured figure, for the record of the run."""
    print("  %s: %s" % (what, figure), file=sys.stderr)


class DeepNesting(VanduTestCase):
    """5,000 nested folders below 20 of long names: far more than any one
    path can name."""

    # Wine resolves a path one component at a time, in its one server
    # process, for every folder it opens: long names at the top reach its
    # limit within 20 levels, where names of one character took 2,000
    # levels and minutes of that server's time.
    CHAIN = ["l%02d" % i + "o" * 197 for i in range(20)] + ["d"] * 5000

    def setUp(self):
        super().setUp()
        # Built by handle, one level below the other: no path to the deepest
        # folders fits the system's limit.
        fd = os.open(self.root, os.O_RDONLY | os.O_DIRECTORY)
        for name in self.CHAIN:
            os.mkdir(name, dir_fd=fd)
            inner = os.open(name, os.O_RDONLY | os.O_DIRECTORY, dir_fd=fd)
            os.close(fd)
            fd = inner
        os.close(fd)

    def tearDown(self):
        # Python's rmtree recurses once per level; rm does not.
        subprocess.run(["rm", "-rf", os.path.join(self.root, self.CHAIN[0])], check=True)
        super().tearDown()

    def listed_levels(self, result):
        """How many levels the run listed: all, or those above the one
        folder its error line names."""
        errors = [l for l in result.lines if l.startswith("ERROR")]
        if not WINE:
            self.assertEqual(errors, [])
            return len(self.CHAIN)
        # Past the ANSI calls' room the wide calls list on, until Wine
        # itself can't open a folder whose Linux path nears PATH_MAX.
        self.assertEqual(len(errors), 1, errors)
        head, tail = "ERROR: Not valid directory! [", "] Check!"
        self.assertTrue(errors[0].startswith(head) and errors[0].endswith(tail), errors[0])
        path = errors[0][len(head):-len(tail)]
        self.assertGreater(len(path), 4000)
        below = path[len(native_path(self.root)) + 1:].split(SEP)
        self.assertEqual(below, self.CHAIN[:len(below)])
        return len(below) - 1

    def test_the_whole_chain_is_walked(self):
        for threads in ("1", ""):
            with self.subTest(threads=threads):
                result = self.vandu.run([native_path(self.root)], stderr=subprocess.PIPE,
                                        env={"VANDU_THREADS": threads})
                # Whether the run ended as it should, before anything is
                # taken from its lines.
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertTrue(result.lines and result.lines[-2].startswith("Totals, "),
                                (result.lines[-3:], result.stderr))
                listed = self.listed_levels(result)
                # Every folder down to the last one seen counts, as one unit
                # each.
                folders = min(listed + 1, len(self.CHAIN))
                self.assertEqual(totals_of(result.lines),
                                 (UNIT * folders, UNIT * folders, folders, 0))
                self.assertEqual(result.lines[1], "., 0.5 KB, 0.5 KB, 1, 0")
                self.assertTrue(result.lines[-3].startswith(self.CHAIN[0] + ", ") and
                                result.lines[-3].endswith(",%s,0" % grouped(folders - 1)),
                                result.lines[-3])
                # The log keeps 1022 characters of a line and its line end.
                self.assertEqual(result.log, b"".join(
                    line.encode()[:1022] + b"\r\n" for line in result.lines))
        report(listed, "levels listed")


def peak_heap(vandu, args, threads):
    """The exit status and the most heap bytes one native run held at once,
    as the preloaded counter of tests/heap gives them."""
    figure = os.path.join(vandu.tmp, "peak-heap")
    result = vandu.run(args, env={"LD_PRELOAD": PEAK_HEAP, "PEAK_HEAP_FILE": figure,
                                  "VANDU_THREADS": threads})
    with open(figure) as f:
        return result.returncode, int(f.read())


class ManyFiles(VanduTestCase):
    """One folder of 100,000 empty files."""

    COUNT = 100000

    def fill(self, folder, count):
        os.makedirs(folder)
        for i in range(count):
            os.close(os.open(os.path.join(folder, "f%06d" % i), os.O_CREAT | os.O_WRONLY))

    def test_every_file_counts_and_memory_stays_flat(self):
        self.fill(os.path.join(self.root, "many"), self.COUNT)
        root = native_path(self.root)
        started = time.monotonic()
        result = self.vandu.run([root])
        seconds = time.monotonic() - started
        self.assertEqual(result.returncode, 0, result.lines)
        self.assertEqual(result.lines[1:4], [
            "., 0.5 KB, 0.5 KB, 1, 0",
            "many, 0 KB, 0 KB,0,%s" % grouped(self.COUNT),
            "Totals, 0.5 KB, 0.5 KB, 1, %s, 512, 512" % grouped(self.COUNT)])
        assert_entries_add_up(self, result)
        report("%.2f s" % seconds, "run over %d files" % self.COUNT)
        if not PEAK_HEAP:
            return  # Wine and the sanitizers have heaps of their own
        # The same folder with 10 files: the one-thread walk holds the same
        # heap, byte for byte, whatever the count. The parallel walk's
        # batches of sizes still to look up hold each file's name while
        # they wait: at most the whole folder's, some 16 bytes a file,
        # however the threads are scheduled, where keeping anything of
        # every file would cost more.
        small = os.path.join(self.vandu.tmp, "small")
        self.fill(os.path.join(small, "many"), 10)
        for threads, most in (("1", 4096), ("4", 20 * self.COUNT)):
            with self.subTest(threads=threads):
                status_many, many = peak_heap(self.vandu, [root], threads)
                status_few, few = peak_heap(self.vandu, [small], threads)
                self.assertEqual((status_many, status_few), (0, 0))
                report("%d bytes against %d" % (many, few),
                       "peak heap, %s threads, 100,000 files against 10" % threads)
                self.assertLess(many - few, most)


class HostileNames(VanduTestCase):
    """Names of 255 bytes, with line breaks, tabs, bytes that are no UTF-8,
    markup, quotes and "%": each a first-level folder holding one file of
    100 bytes, and, with an "F" in front, a file of 10 bytes in the root."""

    NAMES = [b"n" * 255, b"new\nline", b"cr\rreturn", b"tab\there", b"bad\xff\xfeutf",
             b"<script>", b"q'uote", b'd"quote', b"100% %s%n", b"&amp;"]
    # What Windows can name: no control character, none of <>"|?*, within
    # the path room.
    PORTABLE = [b"q'uote", b"100% %s%n", b"&amp;"]

    def setUp(self):
        super().setUp()
        top = os.fsencode(self.root)
        for name in self.NAMES:
            with open(top + b"/F" + name[:254], "wb") as f:
                f.write(b"x" * 10)
            os.mkdir(top + b"/" + name)
            with open(top + b"/" + name + b"/f", "wb") as f:
                f.write(b"y" * 100)

    @staticmethod
    def escaped(name):
        return (name.replace(b"&", b"&amp;").replace(b"<", b"&lt;")
                .replace(b">", b"&gt;").replace(b'"', b"&quot;"))

    def test_names_are_counted_logged_and_reported_as_text(self):
        root = native_path(self.root)
        result = self.vandu.run([root])
        self.assertEqual(result.returncode, 0, result.tail())
        n = len(self.NAMES)
        # The root's own line names every file and folder, whatever the names.
        self.assertEqual(result.lines[1], "., 5.1 KB, 10 KB, %d, %d" % (n, n))
        rows = assert_entries_add_up(self, result)
        page = result.report
        for name in self.PORTABLE:
            line = name + b", 0.1 KB, 0.5 KB,0,1\n"
            self.assertIn(b"\n" + line, result.stdout.replace(b"\r\n", b"\n"))
            self.assertIn([self.escaped(name), b"0.1 KB", b"0.5 KB", b"0", b"1"], rows)
        self.assertNotIn(b"<script>", page)
        bytes_, _, folders, files = totals_of(result.lines)
        errors = [l for l in result.lines if l.startswith("ERROR")]
        if WINE:
            # A folder that Windows can't name can't be listed: one line
            # each, and nothing in it counts.
            self.assertEqual(len(errors) + len(rows) - 1, n)
            self.assertEqual((folders, files), (n, n + len(rows) - 1))
            return
        self.assertEqual(result.log, log_of(result.stdout))
        self.assertEqual(errors, [])
        self.assertEqual((bytes_, folders, files), (n * (10 + 100 + UNIT), n, 2 * n))
        for name in self.NAMES:
            self.assertIn([self.escaped(name), b"0.1 KB", b"0.5 KB", b"0", b"1"], rows)


class HugeFiles(VanduTestCase):
    """Sparse files of 2 TiB (2^32 units of 512 bytes), 2 TiB and one byte
    (one unit more) and 3 TiB."""

    SIZES = [2 ** 41, 2 ** 41 + 1, 3 * 2 ** 40]

    def test_sizes_beyond_2_to_the_32_units_keep_every_byte(self):
        for i, size in enumerate(self.SIZES):
            try:
                self.make_file("big/f%d" % i, size)
            except OSError as error:
                self.skipTest("no sparse file of %d bytes here: %s" % (size, error))
        result = self.vandu.run([native_path(self.root)])
        self.assertEqual(result.returncode, 0, result.tail())
        files = sum(self.SIZES)
        units = sum(-(-size // UNIT) for size in self.SIZES)
        self.assertEqual(totals_of(result.lines),
                         (files + UNIT, units * UNIT + UNIT, 1, len(self.SIZES)))
        self.assertIn("big, 7.5 TB, 7.5 TB,0,3", result.lines)
        self.assertIn("Totals, 7.5 TB, 7.5 TB, 1, 3, %s, %s"
                      % (grouped(files + UNIT), grouped(units * UNIT + UNIT)), result.lines)
        assert_entries_add_up(self, result)


@unittest.skipUnless(WINE, "the Linux build never follows a link (see test_scan)")
class FolderLinksUnderWine(VanduTestCase):
    """Wine shows a Linux link to a folder as a folder that is a reparse
    point, as Windows shows a junction or a link to a folder: a link back
    up the tree and a link to a big folder elsewhere each count as one
    folder and are not walked."""

    def test_links_count_once_and_are_not_walked(self):
        elsewhere = os.path.join(self.vandu.tmp, "elsewhere")
        for i in range(50):
            self.make_file(os.path.join(elsewhere, "sub", "f%d" % i), 1000)
        self.make_file("a/inside", 7)
        os.symlink("..", os.path.join(self.root, "a", "up"))
        os.symlink(".", os.path.join(self.root, "a", "here"))
        os.symlink(elsewhere, os.path.join(self.root, "big"))
        self.make_file("plain", 3)
        result = self.vandu.run([native_path(self.root)])
        self.assertEqual(result.returncode, 0, result.tail())
        self.assertEqual([l for l in result.lines if l.startswith("ERROR")], [])
        # "a" holds its file and its two links; "big" counts in "." alone,
        # without an entry or a line of its own.
        self.assertEqual(result.lines[1:4], ["., 1 KB, 1.5 KB, 2, 1", "a, 1 KB, 1.5 KB,2,1",
                                             "Totals, 2 KB, 3 KB, 4, 2, 2,058, 3,072"])
        bytes_, _, folders, files = totals_of(result.lines)
        self.assertEqual((bytes_, folders, files), (10 + 4 * UNIT, 4, 2))
        self.assertEqual(result.log, self.expected_log(result.lines))
        assert_entries_add_up(self, result)


class ChangingTree(VanduTestCase):
    """A thread creates and deletes files and folders in the tree, and moves
    a folder back and forth, while it is scanned, over and over."""

    RUNS = 5 if WINE else 20
    STATIC = [("keep/a", 1000), ("keep/deep/b", 3000), ("c", 5)]

    def churn(self, stop, done):
        churn = self.make_folder("churn")
        moving = [os.path.join(churn, "here"), os.path.join(self.root, "there")]
        for j in range(3):
            os.makedirs(os.path.join(moving[0], "sub%d" % j))
        i = 0
        while not stop.is_set():
            folder = os.path.join(churn, "d%d" % (i % 50))
            if os.path.isdir(folder):
                for name in os.listdir(folder):
                    os.remove(os.path.join(folder, name))
                os.rmdir(folder)
            else:
                os.mkdir(folder)
                for j in range(5):
                    os.close(os.open(os.path.join(folder, "f%d" % j), os.O_CREAT | os.O_WRONLY))
            loose = os.path.join(self.root, "loose%d" % (i % 7))
            if os.path.exists(loose):
                os.remove(loose)
            else:
                os.close(os.open(loose, os.O_CREAT | os.O_WRONLY))
            os.rename(moving[i % 2], moving[(i + 1) % 2])
            i += 1
        done.append(i)

    def test_every_run_ends_and_adds_up(self):
        for path, size in self.STATIC:
            self.make_file(path, size)
        stop, done = threading.Event(), []
        vanished, seen = 0, set()
        worker = threading.Thread(target=self.churn, args=(stop, done))
        worker.start()
        try:
            for run in range(self.RUNS):
                # The one-thread walk and the parallel walk, in turn.
                threads = "1" if run % 2 else ""
                result = self.vandu.run([native_path(self.root)],
                                        env={"VANDU_THREADS": threads})
                self.assertEqual(result.returncode, 0, result.tail())
                # A folder that went between its listing and its own walk.
                vanished += any(l.startswith("ERROR") for l in result.lines)
                seen.add(totals_of(result.lines))
                bytes_, estimate, folders, files = totals_of(result.lines)
                # The churn's files are empty: only the kept ones add bytes.
                kept = sum(size for _, size in self.STATIC)
                kept_units = sum(-(-size // UNIT) for _, size in self.STATIC)
                self.assertEqual((bytes_, estimate),
                                 (kept + UNIT * folders, (kept_units + folders) * UNIT))
                self.assertGreaterEqual(files, len(self.STATIC))
                assert_entries_add_up(self, result)
        finally:
            stop.set()
            worker.join()
        report("%d runs, %d rounds of changes (a folder of 5 files made or removed, a file"
               " made or removed, a folder moved), %d different totals, %d runs saw a folder"
               " vanish" % (self.RUNS, done[0], len(seen), vanished), "scans of a changing tree")


if __name__ == "__main__":
    unittest.main()
