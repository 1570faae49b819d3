"""The command line's conventions end to end: --help and --version, the exit
status of runs that fail and runs that don't, and the status line that a
scan keeps on standard error when that is a terminal."""
import os
import re
import subprocess
import tempfile
import threading
import time
import unittest

from harness import MODE, VanduTestCase, native_path, own_error, without_read_access
from paced_tree import PacedTree

REPO = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
UPDATE = re.compile(rb"\r([0-9][^\r\n\x08]*?)( *)(\x08*)(?=\r)")
ERASE = re.compile(rb"\r +\r")
STATUS_TEXT = re.compile(r"[0-9,]+ folders, [0-9,]+ files, [0-9.]+ [KMGT]B(?:  in: (.*))?")


def read_text(*relative):
    with open(os.path.join(REPO, *relative), encoding="utf-8") as f:
        return f.read()


def screen_rows(data):
    """The rows a terminal shows after `data`, blanks at their ends left out."""
    rows, column = [bytearray()], 0
    for byte in data:
        if byte == 0x0D:
            column = 0
        elif byte == 0x08:
            column = max(0, column - 1)
        elif byte == 0x0A:
            rows.append(bytearray())
            column = 0
        else:
            row = rows[-1]
            row.extend(b" " * max(0, column + 1 - len(row)))
            row[column] = byte
            column += 1
    rows = [bytes(row).rstrip(b" ") for row in rows]
    return rows[:-1] if rows and rows[-1] == b"" else rows


class HelpAndVersion(VanduTestCase):

    def assert_nothing_else(self, result):
        self.assertEqual(result.returncode, 0, result.tail())
        self.assertIsNone(result.log)
        self.assertIsNone(result.report)
        self.assertEqual(result.opener_calls, [])

    def test_help_alone_or_among_roots_prints_the_usage(self):
        outputs = []
        for args in (["--help"], [self.root, "--version", "--help", "missing"]):
            result = self.vandu.run(args, stderr=subprocess.PIPE)
            self.assert_nothing_else(result)
            outputs.append(result.stdout)
        self.assertEqual(outputs[0], outputs[1])
        lines = outputs[0].decode().replace("\r\n", "\n")
        self.assertTrue(lines.startswith("Usage: vandu [OPTION...] [FOLDER...]\n"), lines)
        options = re.findall(r"(?m)^  (-[-\w]+|VANDU_\w+)", lines)
        for option in ("-vN", "--one-file-system", "--export", "--compare", "--no-open",
                       "--help", "--version", "VANDU_THREADS"):
            self.assertIn(option, options)
        self.assertLessEqual(len(lines.splitlines()), 40)
        self.assertTrue(all(len(line) < 80 for line in lines.splitlines()))
        # Only this build's folders.
        self.assertNotIn("$XDG" if MODE == "wine" else "%LOCALAPPDATA%", lines)
        # The README's table of options names each one.
        readme = read_text("README.md")
        for option in options:
            self.assertIn("`%s" % option, readme)

    def test_version_alone_or_among_roots_prints_the_projects_version(self):
        version = re.search(r"project\(vandu VERSION (\S+)", read_text("CMakeLists.txt"))
        for args in (["--version"], ["-v9", self.root, "--version"]):
            result = self.vandu.run(args)
            self.assert_nothing_else(result)
            self.assertEqual(result.lines, ["vandu " + version.group(1)])

    def test_texts_that_only_resemble_the_options_are_roots(self):
        for arg in ("-h", "--Help", "--version=1"):
            result = self.vandu.run([arg], cwd=self.root)
            self.assertEqual(result.returncode, 1, result.tail())
            self.assertEqual(result.lines[-1], "Directory %s FAILED! (%s)"
                             % (arg, native_path(os.path.join(self.root, arg))))


class ExitStatus(VanduTestCase):

    def test_failed_roots_and_an_uncreated_report_fail_the_run(self):
        self.make_file("a/x", 100)
        self.make_file("locked/y", 7)
        good = native_path(self.root)
        missing = native_path(os.path.join(self.root, "missing"))
        a_file = native_path(os.path.join(self.root, "a", "x"))
        report = os.path.join(self.vandu.bin_dir, "tempquon.htm")
        locked = os.path.join(self.root, "locked")

        def report_is_a_folder():
            os.remove(report)  # the one an earlier case wrote
            os.mkdir(report)
            return lambda: os.rmdir(report)

        def locked_is_closed():
            os.chmod(locked, 0o000)
            return lambda: os.chmod(locked, 0o755)

        cases = [
            ("one good root", [good], None, 0),
            ("a missing root", [missing], None, 1),
            ("a missing root, then a good one", [missing, good], None, 1),
            ("a good root, then a missing one", [good, missing], None, 1),
            ("a file as the root", [a_file], None, 1),
            ("a report that can't be created", [good], report_is_a_folder, 1),
            ("a subfolder that can't be listed", [good], locked_is_closed, 0),
        ]
        for name, roots, fault, status in cases:
            with self.subTest(name):
                undo = fault() if fault else None
                try:
                    result = self.vandu.run(roots, wrapper=without_read_access())
                finally:
                    if undo:
                        undo()
                self.assertEqual(result.returncode, status, result.lines)
                errors = [l for l in result.lines if l.startswith("ERROR")]
                if fault is locked_is_closed:
                    self.assertEqual(errors, ["ERROR: Not valid directory! [%s] Check!"
                                              % native_path(locked)])
                if fault is report_is_a_folder:
                    self.assertEqual(errors, ["ERROR: Cannot create report file [%s]!"
                                              % native_path(report)])


class StatusLine(VanduTestCase):
    """The status line of walks over a tree whose listings the test paces,
    so what the line must show follows from waits the test makes, however
    fast or busy the machine: four first-level folders, each with two paced
    folders of three files and 40 quick ones of one file."""

    COLUMNS = 60
    FIRST_LEVEL = ["alpha", "beta", "gamma", "delta-" + "x" * 70]
    # Longer than the program's half a second before the first update and
    # its tenth of a second between two.
    FIRST_WAIT = 0.55
    WAIT = 0.15

    def setUp(self):
        super().setUp()
        if os.geteuid() != 0:
            self.skipTest("mounting the paced tree takes root")
        files = {}
        for first in self.FIRST_LEVEL:
            for i in range(2):
                for j in range(3):
                    files["%s/p%d/f%d" % (first, i, j)] = 100
            for i in range(40):
                files["%s/q%02d/f" % (first, i)] = 10
        self.pace = lambda folder: None
        self.tree = PacedTree(files, lambda folder: self.pace(folder))
        self.addCleanup(self.tree.close)

    def paced(self, folder):
        """Whether each listing of `folder` takes its wait."""
        return folder.count("/") < 1 or folder.split("/")[1].startswith("p")

    def pace_every_listing(self, folder):
        """The root and every paced folder take their waits: each paced
        listing ends an interval in which an update is due."""
        if folder == "":
            self.tree.hold_for(self.FIRST_WAIT)
        elif self.paced(folder):
            self.tree.hold_for(self.WAIT)

    def run_paced_on_terminal(self, env, seen=lambda updates: None):
        """Runs on the paced tree with standard output and error on one
        pseudo-terminal of COLUMNS columns, calling `seen` with the updates
        so far whenever more arrive; returns the result, the bytes the
        terminal got and the seconds from start to end."""
        started = time.monotonic()
        status, received, opener_log = self.run_on_terminal(
            [native_path(self.tree.root)], env, self.COLUMNS,
            lambda received, process: seen(UPDATE.findall(received)))
        seconds = time.monotonic() - started
        return self.vandu.result(status, b"", opener_log), received, seconds

    @unittest.skipIf(MODE == "wine", "the pseudo-terminal case is the Linux build's")
    def test_one_thread_walk_updates_after_every_wait(self):
        self.pace = self.pace_every_listing
        result, received, seconds = self.run_paced_on_terminal({"VANDU_THREADS": "1"})
        updates = self.check_terminal(result, received)
        # The one-thread walk tries an update after each listing: every
        # paced one gives one, and the quick ones no more than ten a second.
        paced = 1 + sum(len(self.FIRST_LEVEL) * n for n in (1, 2))
        self.assertGreaterEqual(len(updates), paced)
        self.assertLessEqual(len(updates), 1 + (seconds - 0.5) / 0.1)
        # It shows the folder it is in, the long name cut to the width.
        self.assertTrue(any(len(text) == self.COLUMNS - 1 for text, _, _ in updates))
        print("  %d status updates in %.2f s" % (len(updates), seconds))

    @unittest.skipIf(MODE == "wine", "the pseudo-terminal case is the Linux build's")
    def test_parallel_walk_updates_while_a_folder_is_listed(self):
        # A folder in alpha is held until three updates have shown alpha,
        # one in the long-named folder until an update has shown its name:
        # the first folder not yet printed, cut to the width.
        alpha_shown, delta_shown = threading.Event(), threading.Event()

        def seen(updates):
            if sum(text.endswith(b"in: alpha") for text, _, _ in updates) >= 3:
                alpha_shown.set()
            if any(len(text) == self.COLUMNS - 1 for text, _, _ in updates):
                delta_shown.set()

        def pace(folder):
            if folder == "alpha/p0":
                self.tree.hold_until(alpha_shown)
            elif folder == self.FIRST_LEVEL[3] + "/p1":
                self.tree.hold_until(delta_shown)
        self.pace = pace
        result, received, _ = self.run_paced_on_terminal({"VANDU_THREADS": "2"}, seen)
        self.check_terminal(result, received)
        self.assertTrue(alpha_shown.is_set() and delta_shown.is_set())

    def check_terminal(self, result, received):
        """The updates between the lines; returns them."""
        self.assertEqual(result.returncode, 0, result.tail())
        updates = UPDATE.findall(received)
        for text, blanks, backspaces in updates:
            self.assertEqual(len(blanks), len(backspaces))
            self.assertLessEqual(len(text), self.COLUMNS - 1)
            match = STATUS_TEXT.fullmatch(text.decode())
            self.assertTrue(match, text)
            # Each name is a first-level folder's, the long one cut.
            if match.group(1):
                self.assertTrue(any(first.startswith(match.group(1))
                                    for first in self.FIRST_LEVEL), text)
        # Without the updates and erases the terminal got the lines as they
        # are logged, whole and in order, then the line naming the files
        # written, and it shows them and nothing else.
        written = ("Written: report %s, log %s\r\n" % tuple(
            os.path.join(self.vandu.bin_dir, name) for name in ("tempquon.htm", "tempquon.txt")))
        shown = result.log + written.encode()
        self.assertEqual(ERASE.sub(b"", UPDATE.sub(b"", received)), shown)
        self.assertEqual(screen_rows(received), shown.split(b"\r\n")[:-1])
        return updates

    def test_nothing_goes_to_standard_error_that_is_a_file(self):
        # Paced as on a terminal, where the one-thread walk would update
        # after every paced listing and the parallel walk while alpha/p0,
        # held for a second, is listed.
        def pace(folder):
            self.pace_every_listing(folder)
            if folder == "alpha/p0":
                self.tree.hold_for(1)
        self.pace = pace
        for threads in ("1", "2"):
            with self.subTest(threads=threads), tempfile.TemporaryFile() as output, \
                    tempfile.TemporaryFile() as error:
                process, opener_log = self.start([native_path(self.tree.root)],
                                                 {"VANDU_THREADS": threads}, output, error)
                process.wait()
                output.seek(0)
                error.seek(0)
                result = self.vandu.result(process.returncode, output.read(), opener_log)
                self.assertEqual(own_error(error.read()), b"")
                self.assertEqual(result.returncode, 0, result.tail())
                self.assertEqual(result.log, self.expected_log(result.lines))


if __name__ == "__main__":
    unittest.main()
