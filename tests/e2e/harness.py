"""Runs the built vandu on real folders, natively or as vandu.exe under Wine.

Environment (set by CTest):
  VANDU_EXE   the built program
  VANDU_MODE  "native" or "wine"
  WINEPREFIX  the tests' private prefix (wine mode)
  VANDU_SANITIZED  set when the program is built with a sanitizer
  VANDU_PEAK_HEAP  the heap counter to preload into a native run
              (tests/heap), in builds without a sanitizer, which keeps a
              heap of its own
  VANDU_FOLDER_OPENS  the counter of folder opens to preload likewise
              (tests/opens)

Each run copies the program into a fresh folder of its own, so its log
"tempquon.txt" and report "tempquon.htm" land there, and catches the report
opener: natively an "xdg-open" script first on PATH, under Wine the stub
registered as the prefix's COMSPEC (`harness.py register-comspec STUB`).
Both record the command they got and a copy of the log as it stood then;
with VANDU_OPENER_RELEASE set, both then wait until that file exists, so a
test can keep a run in its opener, holding what a run holds.
"""
import errno
import fcntl
import os
import pty
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import termios
import unittest

MODE = os.environ.get("VANDU_MODE", "native")
EXE = os.environ.get("VANDU_EXE", "")
SANITIZED = bool(os.environ.get("VANDU_SANITIZED"))
PEAK_HEAP = os.environ.get("VANDU_PEAK_HEAP", "")
FOLDER_OPENS = os.environ.get("VANDU_FOLDER_OPENS", "")

OPENER_SCRIPT = """#!/bin/sh
printf '%s\\n' "$*" >> "$VANDU_OPENER_LOG"
cp "$(dirname "$1")/tempquon.txt" "$VANDU_OPENER_LOG.logcopy" 2>/dev/null
echo "the opener's output"
echo "the opener's error" >&2
while [ -n "$VANDU_OPENER_RELEASE" ] && [ ! -e "$VANDU_OPENER_RELEASE" ]; do
  sleep 0.02
done
exit 0
"""


# Wine without address space randomization. Debian's Wine has no
# preloader to keep the low addresses Windows programs need free, and the
# kernel puts a program's heap anywhere in a gigabyte that holds the one
# page every Windows process maps at a fixed address (0x7ffe0000): now and
# then a Wine process fails to start ("failed to map the shared user
# data"), ending with status 1 and no output. Without
# randomization the heap lies just after the loader, far below it.
NO_RANDOMIZATION = ["setarch", "-R"]
WINE_COMMAND = NO_RANDOMIZATION + ["wine"]

# Lines that Wine's own processes write. The server and the background
# processes a run starts keep that run's standard error as theirs, and
# write there what befalls them later, during other runs too.
WINE_LINE = re.compile(rb"^(?:wine|wineserver): ")


def own_error(data):
    """A run's standard error without Wine's own lines."""
    return b"".join(line for line in data.splitlines(keepends=True)
                    if not WINE_LINE.match(line))


def own_error_line(stream):
    """The next line the program itself writes to `stream`."""
    while True:
        line = stream.readline()
        if not WINE_LINE.match(line):
            return line


def windows_path(path):
    """The name Wine gives a Linux path: Z: and backslashes."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def native_path(path):
    """A path as the program under test writes it."""
    return windows_path(path) if MODE == "wine" else os.path.abspath(path)


def read(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except OSError:
        return None


def make_chain(test, folder, levels):
    """Folders "d" in "d" `levels` deep in `folder`, made a level at a time
    and removed by rm after the test (Python's tree removal recurses)."""
    test.addCleanup(subprocess.run, ["rm", "-rf", os.path.join(folder, "d")])
    fd = os.open(folder, os.O_RDONLY)
    for _ in range(levels):
        os.mkdir("d", dir_fd=fd)
        inner = os.open("d", os.O_RDONLY, dir_fd=fd)
        os.close(fd)
        fd = inner
    os.close(fd)


def without_read_access():
    """What runs the program where a folder of mode 000 can't be read, on
    either build: root keeps its user but loses the capabilities that
    override it."""
    if os.geteuid() != 0:
        return ()
    return ("setpriv", "--bounding-set=-dac_override,-dac_read_search", "--")


class Result:
    def __init__(self, returncode, stdout, bin_dir, opener_log, stderr=None):
        self.returncode = returncode
        self.stdout = stdout
        self.stderr = stderr  # when the run caught it
        text = stdout.decode("utf-8", "surrogateescape")
        self.lines = text.replace("\r\n", "\n").split("\n")
        if self.lines and self.lines[-1] == "":
            self.lines.pop()
        self.bin_dir = bin_dir
        self.log = read(os.path.join(bin_dir, "tempquon.txt"))
        self.report = read(os.path.join(bin_dir, "tempquon.htm"))
        calls = read(opener_log)
        self.opener_calls = [] if calls is None else calls.decode(
            "utf-8", "surrogateescape").splitlines()
        self.log_at_open = read(opener_log + ".logcopy")

    def tail(self):
        """The run's last lines, for a failure's message."""
        return "last lines: %r" % self.lines[-20:]


class Vandu:
    """One installed copy of the program in a temporary folder."""

    def __init__(self, bin_name="bin"):
        self.tmp = tempfile.mkdtemp(prefix="vandu-e2e-")
        self.bin_dir = os.path.join(self.tmp, bin_name)
        os.makedirs(self.bin_dir)
        self.exe = os.path.join(self.bin_dir, os.path.basename(EXE))
        shutil.copy2(EXE, self.exe)
        self.stub_dir = os.path.join(self.tmp, "stub")
        os.makedirs(self.stub_dir)
        opener = os.path.join(self.stub_dir, "xdg-open")
        with open(opener, "w") as f:
            f.write(OPENER_SCRIPT)
        os.chmod(opener, 0o755)

    def cleanup(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def prepare(self, args, as_user=None, env=None):
        """The command line and environment of a run, and the file where
        its opener writes; `as_user` (native only) runs it as that user;
        `env` adds to the environment (a value of None takes the variable
        away). Natively a graphical session's DISPLAY is set, so that the
        opener is started."""
        opener_log = os.path.join(self.tmp, "opener.log")
        for stale in (opener_log, opener_log + ".logcopy"):
            if os.path.exists(stale):
                os.remove(stale)
        extra = env or {}
        env = dict(os.environ)
        if MODE != "wine":
            env["DISPLAY"] = ":0"
        env.update(extra)
        env = {name: value for name, value in env.items() if value is not None}
        env["PATH"] = self.stub_dir + os.pathsep + env.get("PATH", "")
        if MODE == "wine":
            env["VANDU_OPENER_LOG"] = windows_path(opener_log)
            command = WINE_COMMAND + [self.exe] + list(args)
        else:
            env["VANDU_OPENER_LOG"] = opener_log
            command = [self.exe] + list(args)
            if as_user:
                # The user must reach the copy and write its log and report.
                for folder in (self.tmp, self.bin_dir, self.stub_dir):
                    os.chmod(folder, 0o777)
                command = ["setpriv", "--reuid=" + as_user, "--regid=nogroup",
                           "--clear-groups", "--"] + command
        return command, env, opener_log

    def run(self, args, cwd=None, as_user=None, stderr=None, wrapper=(), env=None,
            stdin=subprocess.DEVNULL):
        """Runs the copy, its standard error where `stderr` says (the
        test's own by default), its command after `wrapper`, with `env`
        added to its environment, its standard input `stdin`."""
        command, env, opener_log = self.prepare(args, as_user, env)
        done = subprocess.run(list(wrapper) + command, cwd=cwd or self.tmp,
                              env=env, stdout=subprocess.PIPE,
                              stdin=stdin, stderr=stderr)
        return self.result(done.returncode, done.stdout, opener_log, done.stderr)

    def result(self, returncode, stdout, opener_log, stderr=None):
        return Result(returncode, stdout, self.bin_dir, opener_log, stderr)


class VanduTestCase(unittest.TestCase):
    """A test with a fresh program copy and a scratch folder `self.root`."""

    def setUp(self):
        if not EXE:
            self.fail("VANDU_EXE is not set")
        self.vandu = Vandu()
        # The first cleanup runs last: after what a test mounted inside the
        # folder is unmounted by its own cleanups.
        self.addCleanup(self.vandu.cleanup)
        self.root = os.path.join(self.vandu.tmp, "tree")
        os.makedirs(self.root)

    def start(self, args, env=None, stdout=None, stderr=None):
        """Starts the program on `args` without waiting for it, `env` added
        to its environment; returns the process and the file its opener
        writes. A process still running when the test ends is killed."""
        command, env, opener_log = self.vandu.prepare(args, env=env)
        process = subprocess.Popen(command, cwd=self.vandu.tmp, env=env,
                                   stdin=subprocess.DEVNULL, stdout=stdout, stderr=stderr)
        self.addCleanup(lambda: process.poll() is None and process.kill())
        return process, opener_log

    def run_on_terminal(self, args, env=None, columns=None, seen=lambda received, process: None):
        """Runs the program with standard output and error on one pseudo-
        terminal (of `columns` columns when given), calling `seen` with the
        bytes so far and the process whenever more arrive. Returns the
        process's status, the bytes the terminal got and the file the
        opener writes. It reads until every writer is gone; a run that
        never ends is the test's time limit's to stop."""
        master, slave = pty.openpty()
        if columns:
            fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, columns, 0, 0))
        try:
            process, opener_log = self.start(args, env, slave, slave)
        finally:
            os.close(slave)
        received = bytearray()
        try:
            while True:
                try:
                    chunk = os.read(master, 65536)
                except OSError as e:  # every writer gone
                    self.assertEqual(e.errno, errno.EIO)
                    break
                if not chunk:
                    break
                received += chunk
                seen(bytes(received), process)
        finally:
            os.close(master)
        return process.wait(), bytes(received), opener_log

    def make_file(self, relative, size):
        path = os.path.join(self.root, relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.truncate(size)
        return path

    def make_folder(self, relative):
        path = os.path.join(self.root, relative)
        os.makedirs(path, exist_ok=True)
        return path

    def assert_opened_once(self, result, vandu):
        """The opener got the report's path alone, after the log was done."""
        report = os.path.join(vandu.bin_dir, "tempquon.htm")
        self.assertEqual(len(result.opener_calls), 1)
        if MODE == "wine":
            # cmd /c gets the path inside a second pair of quotes.
            self.assertRegex(result.opener_calls[0], r' /c ""[^"]+""$')
            self.assertTrue(result.opener_calls[0].endswith(
                '/c ""%s""' % windows_path(report)), result.opener_calls[0])
        else:
            self.assertEqual(result.opener_calls[0], report)
        self.assertEqual(result.log_at_open, result.log)

    def expected_log(self, lines):
        """The log's bytes for these console lines."""
        return b"".join(line.encode("utf-8", "surrogateescape") + b"\r\n"
                        for line in lines)


def register_comspec(stub):
    """Makes the prefix, with the stub as its command interpreter."""
    subprocess.run(NO_RANDOMIZATION + ["wineboot", "-i"], check=True)
    subprocess.run(WINE_COMMAND + ["reg", "add", "HKCU\\Environment", "/v", "COMSPEC",
                    "/d", windows_path(stub), "/f"], check=True,
                   stdout=subprocess.DEVNULL)
    subprocess.run(["wineserver", "-w"], check=False)


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "register-comspec":
        register_comspec(sys.argv[2])
    else:
        sys.exit("usage: harness.py register-comspec STUB")
