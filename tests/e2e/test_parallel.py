"""The parallel walk against the one-thread walk: the same console bytes,
log and report for every thread count, on a wide tree with folders that
can't be listed at depths 1 to 4, a deep chain, several roots and the
detailed verbosities."""
import os
import random
import unittest

from checks import masked
from harness import (FOLDER_OPENS, MODE, VanduTestCase, make_chain, native_path,
                     without_read_access)

WINE = MODE == "wine"
THREADS = ["1", "2", "7", "64", None]  # None: VANDU_THREADS unset
# Under Wine, whose every start is slow, the two detailed ones.
VERBOSITIES = ("-v3", "-v9") if WINE else ("-v1", "-v3", "-v9")


class SameBytesForEveryThreadCount(VanduTestCase):

    def build(self, top, rng, depth):
        """A random subtree: files of any size and subfolders."""
        for i in range(rng.randrange(0, 6)):
            self.make_file(os.path.join(top, "f%d.bin" % i), rng.choice(
                [0, 1, 511, 512, 513, 4096, 100000, 5 << 30]))
        if depth < 5:
            for i in range(rng.randrange(0, 4 if depth > 1 else 6)):
                self.make_folder(os.path.join(top, "s%d" % i))
                self.build(os.path.join(top, "s%d" % i), rng, depth + 1)

    def setUp(self):
        super().setUp()
        rng = random.Random(7)
        for i in range(12):
            self.make_folder("w%02d" % i)
            self.build("w%02d" % i, rng, 1)
        # Folders that can't be listed, at depths 1 to 4, each holding more.
        self.closed = ["w01", "w03/x", "w05/a/b", "w07/a/b/c"]
        for folder in self.closed:
            self.make_file(os.path.join(folder, "inner", "g"), 5000)
        chain = os.path.join("w09", *["c"] * 150)
        self.make_file(os.path.join(chain, "end"), 3)
        self.second = os.path.join(self.vandu.tmp, "second")
        for name in ("p", "q", "r"):
            os.makedirs(os.path.join(self.second, name, "deeper"))
            with open(os.path.join(self.second, name, "deeper", "f"), "wb") as f:
                f.truncate(700)

    def runs(self, args, wrapper):
        """Each thread count's masked bytes, and the one-thread run."""
        out = {}
        for threads in THREADS:
            env = {} if threads is None else {"VANDU_THREADS": threads}
            result = self.vandu.run(args, env=env, wrapper=wrapper)
            self.assertEqual(result.returncode, 0, result.tail())
            out[threads] = masked(result)
            if threads == "1":
                first = result
        return out, first

    def test_every_thread_count_gives_the_same_bytes(self):
        # Folders of mode 000, which a program without the capabilities
        # that override access can't list (when the tests run as root).
        wrapper = without_read_access()
        if wrapper:
            for folder in self.closed:
                os.chmod(os.path.join(self.root, folder), 0)
        try:
            for verbosity in VERBOSITIES:
                args = [verbosity, native_path(self.root), native_path(self.second)]
                with self.subTest(verbosity=verbosity):
                    out, first = self.runs(args, wrapper)
                    for threads in THREADS[1:]:
                        self.assertEqual(out[threads], out["1"], "VANDU_THREADS=%s" % threads)
                    errors = [l for l in first.lines if l.startswith("ERROR")]
                    if wrapper:
                        # In the order the system lists the folders.
                        self.assertEqual(sorted(errors), sorted(
                            "ERROR: Not valid directory! [%s] Check!" %
                            native_path(os.path.join(self.root, folder))
                            for folder in self.closed))
        finally:
            for folder in self.closed:
                os.chmod(os.path.join(self.root, folder), 0o755)


if __name__ == "__main__":
    unittest.main()


@unittest.skipUnless(FOLDER_OPENS, "the counter of opens is preloaded into native runs "
                     "without a sanitizer")
class EachFolderOpenedOnce(VanduTestCase):
    """A wide tree four levels deep and a chain of 3,000 folders: every
    thread count opens as many folders as the one-thread walk, each once,
    whichever thread lists it and however the work is shared out."""

    def folder_opens(self, threads):
        count = os.path.join(self.vandu.tmp, "opens")
        result = self.vandu.run([native_path(self.root)], env={
            "LD_PRELOAD": FOLDER_OPENS, "FOLDER_OPENS_FILE": count,
            "VANDU_THREADS": threads})
        self.assertEqual(result.returncode, 0, result.tail())
        with open(count) as f:
            return int(f.read())

    def test_every_thread_count_opens_each_folder_once(self):
        for a in range(12):
            for b in range(12):
                for c in range(6):
                    os.makedirs(os.path.join(self.root, "a%d" % a, "b%d" % b, "c%d" % c))
        make_chain(self, self.root, 3000)
        folders = 12 + 12 * 12 + 12 * 12 * 6 + 3000
        one = self.folder_opens("1")
        # The root and every folder below it, and a few of the program's own.
        self.assertGreaterEqual(one, folders + 1)
        self.assertLessEqual(one, folders + 10)
        for threads in ("4", "15", "64", "1024"):
            with self.subTest(threads=threads):
                self.assertEqual(self.folder_opens(threads), one)
