"""The command line's conventions end to end: --help and --version, the exit
status of runs that fail and runs that don't, and the status line that a
scan keeps on standard error when that is a terminal."""
import errno
import fcntl
import os
import pty
import re
import select
import signal
import struct
import subprocess
import tempfile
import termios
import threading
import time
import unittest

from harness import MODE, VanduTestCase, native_path, without_read_access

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
        self.assertEqual(result.returncode, 0)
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
        self.assertTrue(lines.startswith(
            "Usage: vandu [-vN] [--src-path=PATH] [FOLDER...]\n"), lines)
        for option in ("-vN", "--src-path=PATH", "--help", "--version", "VANDU_THREADS"):
            self.assertRegex(lines, r"\n  %s " % re.escape(option))
        self.assertTrue(all(len(line) < 80 for line in lines.splitlines()))
        # The README shows the text as it is.
        indented = "".join("    " + line + "\n" if line else "\n"
                           for line in lines.splitlines())
        self.assertIn(indented, read_text("README.md"))

    def test_version_alone_or_among_roots_prints_the_projects_version(self):
        version = re.search(r"project\(vandu VERSION (\S+)", read_text("CMakeLists.txt"))
        for args in (["--version"], ["-v9", self.root, "--version"]):
            result = self.vandu.run(args)
            self.assert_nothing_else(result)
            self.assertEqual(result.lines, ["vandu " + version.group(1)])

    def test_texts_that_only_resemble_the_options_are_roots(self):
        for arg in ("-h", "--Help", "--version=1"):
            result = self.vandu.run([arg], cwd=self.root)
            self.assertEqual(result.returncode, 1)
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
    """A tree of 40,000 files in 2,000 folders. Natively it takes a tenth
    of a second; stopped nine tenths of every tenth of a second, about two."""

    COLUMNS = 60
    FIRST_LEVEL = ["alpha", "beta", "gamma", "delta-" + "x" * 70]

    def setUp(self):
        super().setUp()
        for first in self.FIRST_LEVEL:
            for i in range(500):
                folder = self.make_folder(os.path.join(first, "s%03d" % i))
                for j in range(20):
                    os.close(os.open(os.path.join(folder, "f%02d" % j),
                                     os.O_CREAT | os.O_WRONLY))

    def start_throttled(self, args, stdout, stderr, env=None, share=0.1):
        """Starts a run that gets `share` of each tenth of a second, as on a
        slow disk; returns the process, its opener's file and the thread
        that stops and continues it."""
        command, env, opener_log = self.vandu.prepare(args, env=env)
        process = subprocess.Popen(command, cwd=self.vandu.tmp, env=env,
                                   stdin=subprocess.DEVNULL, stdout=stdout, stderr=stderr)

        def loop():
            while process.poll() is None:
                try:
                    os.kill(process.pid, signal.SIGSTOP)
                    time.sleep(0.1 * (1 - share))
                    os.kill(process.pid, signal.SIGCONT)
                except ProcessLookupError:
                    return
                time.sleep(0.1 * share)
        thread = threading.Thread(target=loop)
        thread.start()
        return process, opener_log, thread

    def run_on_terminal(self, args, env, share):
        """Runs with standard output and error on one pseudo-terminal of
        COLUMNS columns; returns the result and the bytes the terminal got."""
        master, slave = pty.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, self.COLUMNS, 0, 0))
        process, opener_log, thread = self.start_throttled(args, slave, slave, env,
                                                           share=share)
        os.close(slave)
        received = bytearray()
        while True:
            ready, _, _ = select.select([master], [], [], 60)
            self.assertTrue(ready, "the terminal got nothing for a minute")
            try:
                chunk = os.read(master, 65536)
            except OSError as e:  # every writer gone
                self.assertEqual(e.errno, errno.EIO)
                break
            if not chunk:
                break
            received += chunk
        os.close(master)
        process.wait(timeout=60)
        thread.join()
        return self.vandu.result(process.returncode, b"", opener_log), bytes(received)

    @unittest.skipIf(MODE == "wine", "the pseudo-terminal case is the Linux build's")
    def test_updates_on_a_terminal_between_whole_lines(self):
        # The one-thread walk, and the parallel walk slowed more, so that it
        # too takes long enough for updates. (Held to one CPU, a process
        # stopped and continued this often starves its waiting threads, so
        # the parallel walk is left its CPUs.)
        for threads, share in (("1", 0.1), ("2", 0.03)):
            with self.subTest(threads=threads):
                self.check_terminal(
                    *self.run_on_terminal([native_path(self.root)],
                                          {"VANDU_THREADS": threads}, share),
                    threads == "1")

    def check_terminal(self, result, received, one_thread):
        self.assertEqual(result.returncode, 0)
        updates = UPDATE.findall(received)
        self.assertGreaterEqual(len(updates), 3 if one_thread else 1, received)
        names = []
        for text, blanks, backspaces in updates:
            self.assertEqual(len(blanks), len(backspaces))
            self.assertLessEqual(len(text), self.COLUMNS - 1)
            match = STATUS_TEXT.fullmatch(text.decode())
            self.assertTrue(match, text)
            if match.group(1):
                names.append(match.group(1))
        # Each name is a first-level folder's, the long one cut to the width.
        for name in names:
            self.assertTrue(any(first.startswith(name) for first in self.FIRST_LEVEL), name)
        # The one-thread walk shows each folder while it walks it; the
        # parallel walk the first one not yet printed, which may be done
        # before its turn.
        if one_thread:
            self.assertTrue(any(len(text) == self.COLUMNS - 1 for text, _, _ in updates))

        # Without the updates and erases the terminal got the lines as they
        # are logged, whole and in order, and it shows them and nothing else.
        self.assertEqual(ERASE.sub(b"", UPDATE.sub(b"", received)), result.log)
        self.assertEqual(screen_rows(received), result.log.split(b"\r\n")[:-1])
        print("  status updates on the terminal: %d" % len(updates))

    def test_nothing_goes_to_standard_error_that_is_a_file(self):
        # Wine's own start, stopped and continued this often, can take
        # minutes on a busy machine; unslowed, the run is long enough there.
        share = 1.0 if MODE == "wine" else 0.1
        with tempfile.TemporaryFile() as output, tempfile.TemporaryFile() as error:
            process, opener_log, thread = self.start_throttled(
                [native_path(self.root)], output, error, share=share)
            process.wait(timeout=120)
            thread.join()
            output.seek(0)
            error.seek(0)
            result = self.vandu.result(process.returncode, output.read(), opener_log)
            # Wine says on standard error that it can't read the label of
            # the device under Z:; that line is Wine's, not the program's.
            self.assertEqual(re.sub(rb"(?m)^wine: .*\n", b"", error.read()), b"")
        self.assertEqual(result.returncode, 0)
        self.assertEqual(result.log, self.expected_log(result.lines))


if __name__ == "__main__":
    unittest.main()
