"""What the program writes, under a hostile disk, user or terminal: a full
disk, links planted where its files go, runs at once from one program
folder, interrupts on a terminal, standard output closed or full, names
that are escape sequences, and a program folder whose name the command
interpreter would expand. Nothing is torn, forged or followed."""
import errno
import os
import re
import shutil
import signal
import subprocess
import threading
import time
import unittest

from harness import (EXE, MODE, VanduTestCase, native_path, own_error, own_error_line, read,
                     windows_path)
from paced_tree import PacedTree
from test_cli import ERASE, UPDATE, screen_rows

WINE = MODE == "wine"
OLD_PAGE = b"<HTML>an earlier run's page</HTML>\r\n"
ROOT_ONLY = os.geteuid() == 0
# The terminal's last bytes are a status line that names the folder b,
# whose listing is followed only by the held one's.
SHOWN_IN_B = re.compile(rb"\r[0-9][^\r\n]*  in: b[ \x08]*\Z")


def leftovers(folder):
    """Files of the program's folder that no run should leave: anything but
    the program, its log, report and lock."""
    kept = {os.path.basename(EXE), "tempquon.txt", "tempquon.htm", "tempquon.lck"}
    return sorted(set(os.listdir(folder)) - kept)


@unittest.skipUnless(ROOT_ONLY, "mounting a small file system needs root")
class FullDisk(VanduTestCase):
    """The program folder on a tmpfs with an earlier page and a few bytes
    free, or none."""

    def setUp(self):
        super().setUp()
        # Forty first-level folders make a page of some 20 KB.
        for i in range(40):
            self.make_file("folder%02d/f" % i, 100 + i)
        os.remove(self.vandu.exe)
        size = os.path.getsize(EXE) // 1024 + 512
        subprocess.run(["mount", "-t", "tmpfs", "-o", "size=%dk" % size, "tmpfs",
                        self.vandu.bin_dir], check=True)
        self.addCleanup(subprocess.run, ["umount", "-l", self.vandu.bin_dir], check=True)
        shutil.copy2(EXE, self.vandu.exe)
        self.page_path = os.path.join(self.vandu.bin_dir, "tempquon.htm")
        with open(self.page_path, "wb") as f:
            f.write(OLD_PAGE)

    def fill_leaving(self, free):
        """Fills the disk, then gives `free` bytes back."""
        fd = os.open(os.path.join(self.vandu.bin_dir, "filler"), os.O_WRONLY | os.O_CREAT)
        try:
            while True:
                os.write(fd, b"\0" * 65536)
        except OSError as e:
            self.assertEqual(e.errno, errno.ENOSPC)
        os.ftruncate(fd, max(0, os.lseek(fd, 0, os.SEEK_CUR) - free))
        os.close(fd)

    def test_no_torn_page_and_no_opener(self):
        # No byte free: the log is made but takes nothing. 8 KiB: the log
        # fits, the page doesn't.
        for free, log_whole in ((0, False), (8192, True)):
            with self.subTest(free=free):
                self.fill_leaving(free)
                result = self.vandu.run([native_path(self.root)])
                report = native_path(self.page_path)
                self.assertEqual(result.returncode, 1, result.tail())
                self.assertEqual(result.lines[-1],
                                 "ERROR: Cannot create report file [%s]!" % report)
                self.assertEqual(result.opener_calls, [])
                self.assertEqual(read(self.page_path), OLD_PAGE)
                warning = ("Warning: Write to DEBUG file [%s] ***FAILED***!"
                           % native_path(os.path.join(self.vandu.bin_dir, "tempquon.txt")))
                if log_whole:
                    self.assertEqual(result.log, self.expected_log(result.lines))
                else:
                    self.assertEqual(result.lines.count(warning), 1)
                    self.assertEqual(result.log, b"")
                self.assertEqual(leftovers(self.vandu.bin_dir), ["filler"])
                os.remove(os.path.join(self.vandu.bin_dir, "filler"))


class PlantedLinks(VanduTestCase):
    """Links in the program folder where its files go: each is replaced by
    the program's own file, and what it points to stays as it was."""

    def plant(self, name, target):
        os.symlink(target, os.path.join(self.vandu.bin_dir, name))

    def victim(self, name, text):
        path = os.path.join(self.victims, name)
        with open(path, "w") as f:
            f.write(text)
        return path

    def setUp(self):
        super().setUp()
        self.make_file("a/x", 100)
        self.victims = os.path.join(self.vandu.tmp, "victims")
        os.makedirs(self.victims)

    def test_links_are_replaced_never_followed(self):
        cases = [("tempquon.txt", "log victim"), ("tempquon.htm", "page victim")]
        for name, text in cases:
            self.plant(name, self.victim(name, text))
        result = self.vandu.run([native_path(self.root)])
        self.assertEqual(result.returncode, 0, result.tail())
        for name, text in cases:
            with open(os.path.join(self.victims, name)) as f:
                self.assertEqual(f.read(), text, name)
            self.assertFalse(os.path.islink(os.path.join(self.vandu.bin_dir, name)), name)
        self.assertEqual(result.log, self.expected_log(result.lines))
        self.assertTrue(result.report.endswith(b"</HTML>\r\n"))
        self.assertEqual(leftovers(self.vandu.bin_dir), [])

        # A dangling link makes nothing where it points.
        for name, _ in cases:
            os.remove(os.path.join(self.vandu.bin_dir, name))
            self.plant(name, os.path.join(self.victims, "made-" + name))
        result = self.vandu.run([native_path(self.root)])
        self.assertEqual(result.returncode, 0, result.tail())
        self.assertEqual(sorted(os.listdir(self.victims)), sorted(n for n, _ in cases))
        self.assertEqual(result.log, self.expected_log(result.lines))

    def test_a_lock_that_is_a_link_is_not_taken(self):
        # The program's folder then counts as one it may not write in.
        victim = self.victim("tempquon.lck", "lock victim")
        self.plant("tempquon.lck", victim)
        cache = os.path.join(self.vandu.tmp, "cache")
        result = self.vandu.run([native_path(self.root)], env={"XDG_CACHE_HOME": cache})
        self.assertEqual(result.returncode, 0, result.tail())
        with open(victim) as f:
            self.assertEqual(f.read(), "lock victim")
        self.assertTrue(os.path.islink(os.path.join(self.vandu.bin_dir, "tempquon.lck")))
        if not WINE:  # Wine opens a link to a file as that file, for reading
            self.assertIsNone(result.log)
            self.assertIsNone(result.report)


class RunsAtOnce(VanduTestCase):
    """Runs from one program folder while another run holds it: the first is
    kept in its opener, after its log is closed and before its run ends."""

    def start_run(self, root, release=None):
        env = {"VANDU_OPENER_RELEASE": windows_path(release) if WINE else release} \
            if release else None
        return self.start([native_path(root)], env, subprocess.PIPE, subprocess.PIPE)[0]

    def test_each_run_waits_its_turn_and_writes_whole_files(self):
        for waiting in (1, 2):
            with self.subTest(waiting=waiting):
                self.check_runs(waiting)

    def check_runs(self, waiting):
        roots = []
        for n in range(waiting + 1):
            root = os.path.join(self.vandu.tmp, "tree%d-%d" % (waiting, n))
            for i in range(n + 2):
                path = os.path.join(root, "f%d" % i, "x")
                os.makedirs(os.path.dirname(path))
                with open(path, "wb") as f:
                    f.truncate(100 * (i + 1))
            roots.append(root)
        release = os.path.join(self.vandu.tmp, "release%d" % waiting)
        first = self.start_run(roots[0], release)
        try:
            self.check_turns(first, roots, release)
        finally:
            # A failed check must not leave the first run in its opener,
            # holding the folder the next case's runs wait for.
            open(release, "a").close()

    def check_turns(self, first, roots, release):
        # Its lines are out once its opener holds it.
        first_out = first.stdout.readline()
        self.assertTrue(first_out.startswith(b"Processing folder ["), first_out)
        later = [self.start_run(root) for root in roots[1:]]
        message = "waiting for another vandu run to finish with %s" % native_path(
            self.vandu.bin_dir)
        for process in later:
            self.assertEqual(own_error_line(process.stderr).decode().rstrip("\r\n"), message)
        with open(release, "w"):
            pass
        # The rest through the reader that took the first line, which may
        # hold more.
        outputs = [first_out + first.stdout.read()]
        self.assertEqual(first.wait(), 0)
        for process in later:
            out, err = process.communicate()
            self.assertEqual(process.returncode, 0, err)
            outputs.append(out)
        results = [self.vandu.result(0, out, "") for out in outputs]
        for result, root in zip(results, roots):
            self.assertEqual(result.lines[0], "Processing folder [%s] ..." % native_path(root))
        # The last run's log, whole; no two runs' lines in it.
        log = read(os.path.join(self.vandu.bin_dir, "tempquon.txt"))
        self.assertIn(log, [self.expected_log(r.lines) for r in results[1:]])
        page = read(os.path.join(self.vandu.bin_dir, "tempquon.htm"))
        self.assertTrue(page.endswith(b"</HTML>\r\n"))
        self.assertEqual(leftovers(self.vandu.bin_dir), [])


    def test_an_interrupt_ends_a_waiting_run(self):
        for name in ("a", "b"):
            self.make_file(os.path.join(name, "f"), 100)
        release = os.path.join(self.vandu.tmp, "release")
        first = self.start_run(self.root, release)
        first_out = first.stdout.readline()
        second = self.start_run(self.root)
        self.assertTrue(own_error_line(second.stderr).startswith(b"waiting for another vandu run"))
        second.send_signal(signal.SIGINT)
        # Killed by it; under Wine, STATUS_CONTROL_C_EXIT's low byte.
        self.assertEqual(second.wait(), 0x3A if WINE else -signal.SIGINT)
        self.assertEqual(second.stdout.read(), b"")
        with open(release, "w"):
            pass
        out = first_out + first.stdout.read()
        self.assertEqual(first.wait(), 0)
        lines = self.vandu.result(0, out, "").lines
        self.assertEqual(read(os.path.join(self.vandu.bin_dir, "tempquon.txt")),
                         self.expected_log(lines))
        self.assertEqual(leftovers(self.vandu.bin_dir), [])


class StandardOutput(VanduTestCase):

    def setUp(self):
        super().setUp()
        self.make_file("a/x", 100)
        self.make_file("b", 10)

    def test_closed_output_takes_no_file_of_the_program(self):
        plain = self.vandu.run([native_path(self.root)])
        command, env, opener_log = self.vandu.prepare([native_path(self.root)])
        done = subprocess.run(command, cwd=self.vandu.tmp, env=env,
                              stdin=subprocess.DEVNULL,
                              preexec_fn=lambda: os.close(1))
        closed = self.vandu.result(done.returncode, b"", opener_log)
        self.assertEqual(closed.returncode, 0)
        # The same lines, but the drive's free space, which other programs
        # change meanwhile.
        self.assertEqual(closed.log.split(b"\r\n")[:-2], plain.log.split(b"\r\n")[:-2])
        self.assertTrue(closed.log.endswith(b"\r\n"))
        self.assertTrue(closed.report.endswith(b"</HTML>\r\n"))

    @unittest.skipUnless(os.path.exists("/dev/full"), "no full device")
    def test_a_full_output_ends_with_status_1(self):
        command, env, opener_log = self.vandu.prepare([native_path(self.root)])
        with open("/dev/full", "wb") as full:
            done = subprocess.run(command, cwd=self.vandu.tmp, env=env,
                                  stdin=subprocess.DEVNULL, stdout=full,
                                  stderr=subprocess.PIPE)
        result = self.vandu.result(done.returncode, b"", opener_log)
        self.assertEqual(done.returncode, 1)
        said = own_error(done.stderr).decode().splitlines()
        self.assertEqual(said, ["Warning: Write to standard output ***FAILED***!"])
        # The log has every line, with its own line ends only.
        lines = result.log.decode().split("\r\n")
        self.assertTrue(lines[0].startswith("Processing folder ["), lines)
        self.assertEqual(lines[-1], "")
        self.assertFalse(any("\n" in line for line in lines))
        self.assertEqual(len(result.opener_calls), 1)


def waits_in(pid, task):
    """The kernel function the thread sleeps in, "0" when it runs."""
    try:
        with open("/proc/%d/task/%s/wchan" % (pid, task)) as f:
            return f.read()
    except OSError:
        return ""


def handling(pid, task, number):
    """Whether the thread sleeps on a lock with the signal let in: the
    interrupt's thread once it took the signal (threads block it until
    then, and while it waits for one it sleeps in that wait)."""
    try:
        with open("/proc/%d/task/%s/status" % (pid, task)) as f:
            blocked = next(int(line.split()[1], 16) for line in f
                           if line.startswith("SigBlk:"))
    except (OSError, StopIteration):
        return False
    return not blocked >> (number - 1) & 1 and "futex" in waits_in(pid, task)


@unittest.skipIf(WINE, "signals on a pseudo-terminal are the Linux build's")
class Interrupts(VanduTestCase):
    """A run held in a folder's listing, its status line on the terminal,
    gets a signal."""

    def setUp(self):
        super().setUp()
        self.release = threading.Event()

        # Past the status line's first half second, and its tenth of a
        # second between two: b's listing is followed by an update, which
        # stays on the terminal while b/held is held.
        def pace(folder):
            if folder == "":
                self.tree.hold_for(0.55)
            elif folder == "b":
                self.tree.hold_for(0.15)
            elif folder == "b/held":
                self.tree.hold_until(self.release)
        self.tree = PacedTree({"a/x": 100, "b/held/y": 10, "c/z": 1}, pace)
        self.addCleanup(self.tree.close)
        self.addCleanup(self.release.set)
        with open(os.path.join(self.vandu.bin_dir, "tempquon.htm"), "wb") as f:
            f.write(OLD_PAGE)

    def test_the_run_ends_by_the_signal_with_a_clean_terminal(self):
        for name in ("SIGINT", "SIGTERM", "SIGHUP"):
            with self.subTest(name):
                number = getattr(signal, name)
                sent = []

                def interrupt_once_b_is_shown(got, process):
                    if not sent and SHOWN_IN_B.search(got):
                        sent.append(number)
                        process.send_signal(number)
                status, received, opener_log = self.run_on_terminal(
                    [native_path(self.tree.root)], seen=interrupt_once_b_is_shown)
                result = self.vandu.result(status, b"", opener_log)
                self.assertEqual(status, -number)
                # The status line was on the terminal, then taken away; the
                # terminal shows the logged lines and nothing else.
                self.assertTrue(received.endswith(b"\r"), received)
                self.assertEqual(ERASE.sub(b"", UPDATE.sub(b"", received)), result.log)
                self.assertEqual(screen_rows(received), result.log.split(b"\r\n")[:-1])
                self.assertTrue(result.log.startswith(b"Processing folder ["))
                self.assertEqual(result.report, OLD_PAGE)
                self.assertEqual(result.opener_calls, [])
                self.assertEqual(leftovers(self.vandu.bin_dir), [])

    def test_a_second_interrupt_ends_a_run_stuck_in_a_write(self):
        # Lines enough to fill a pipe that nobody reads: the run stops in a
        # console line's write, which the first interrupt then waits for.
        self.release.set()
        for i in range(400):
            self.make_file("%03d-%s/f" % (i, "n" * 200), 1)
        read_end, write_end = os.pipe()
        try:
            process, opener_log = self.start([native_path(self.root)], {"VANDU_THREADS": "1"},
                                             write_end, subprocess.DEVNULL)
        finally:
            os.close(write_end)
        while "pipe_write" not in waits_in(process.pid, process.pid):
            self.assertIsNone(process.poll())
            time.sleep(0.01)
        process.send_signal(signal.SIGINT)
        # Taken: the thread that took it lets the signal in again and
        # sleeps on the console's lock.
        while not any(handling(process.pid, task, signal.SIGINT)
                      for task in os.listdir("/proc/%d/task" % process.pid)):
            time.sleep(0.01)
        self.assertIsNone(process.poll())
        process.send_signal(signal.SIGINT)
        self.assertEqual(process.wait(), -signal.SIGINT)
        with os.fdopen(read_end, "rb") as pipe:
            shown = pipe.read().split(b"\n")
        log = read(os.path.join(self.vandu.bin_dir, "tempquon.txt"))
        logged = log.split(b"\r\n")
        self.assertEqual(logged[-1], b"")
        self.assertEqual(logged[:-1], shown[:len(logged) - 1])
        self.assertEqual(self.vandu.result(0, b"", opener_log).report, OLD_PAGE)

    def test_a_closed_pipe_ends_it_quietly(self):
        # An export under way is taken away with the run.
        exports = os.path.join(self.vandu.tmp, "exports")
        os.mkdir(exports)
        reader = subprocess.Popen(["head", "-c", "1"], stdin=subprocess.PIPE,
                                  stdout=subprocess.DEVNULL)
        process, _ = self.start(["--export=" + native_path(os.path.join(exports, "scan.json")),
                                 native_path(self.tree.root)], stdout=reader.stdin,
                                stderr=subprocess.PIPE)
        reader.stdin.close()
        reader.wait()
        self.release.set()
        _, err = process.communicate()
        self.assertEqual(process.returncode, -signal.SIGPIPE)
        self.assertEqual(err, b"")
        self.assertEqual(os.listdir(exports), [])
        self.assertEqual(leftovers(self.vandu.bin_dir), [])


@unittest.skipIf(WINE, "control characters are not allowed in Windows names")
class NamesOnATerminal(VanduTestCase):

    NAMES = ["\x1b]0;TITLE\x07", "\x1b[31mred", "c1\u009bx", "plain"]

    def test_control_characters_show_as_question_marks_on_a_terminal_only(self):
        for name in self.NAMES:
            self.make_file(os.path.join(name, "f"), 10)
        status, received, _ = self.run_on_terminal([native_path(self.root)])
        self.assertEqual(status, 0)
        for shown in (b"?]0;TITLE?, ", b"?[31mred, ", b"c1?x, ", b"plain, "):
            self.assertIn(b"\r\n" + shown, received)
        self.assertNotIn(b"\x1b", received)
        self.assertNotIn(b"\x07", received)
        self.assertNotIn("\u009b".encode(), received)
        # The log, and output to a pipe, keep the bytes.
        log = read(os.path.join(self.vandu.bin_dir, "tempquon.txt"))
        piped = self.vandu.run([native_path(self.root)])
        # The same but the drive's free space, which other programs change.
        self.assertEqual(piped.log.split(b"\r\n")[:-2], log.split(b"\r\n")[:-2])
        for name in self.NAMES:
            self.assertIn(b"\r\n" + name.encode() + b", ", log)
            self.assertTrue(any(line.startswith(name + ", ") for line in piped.lines))


@unittest.skipUnless(WINE, "the command interpreter is the Windows build's")
class OpenerOfAFolderWithSpecialCharacters(VanduTestCase):
    """The report's path reaches the interpreter unexpanded, whatever the
    program folder's name."""

    def test_nothing_in_the_path_is_expanded(self):
        self.make_file("a/x", 100)
        for name in ("p%OS%q", "a ^& b!x!", "%PATH%"):
            with self.subTest(name):
                vandu_dir = os.path.join(self.vandu.tmp, name)
                os.makedirs(vandu_dir)
                exe = os.path.join(vandu_dir, os.path.basename(EXE))
                shutil.copy2(EXE, exe)
                self.vandu.exe, self.vandu.bin_dir = exe, vandu_dir
                result = self.vandu.run([native_path(self.root)])
                self.assertEqual(result.returncode, 0, result.tail())
                self.assert_opened_once(result, self.vandu)


if __name__ == "__main__":
    unittest.main()
