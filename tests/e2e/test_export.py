"""--export=FILE end to end, against the real ncdu and gdu of this machine:
a tree of every kind of item and name, exported by vandu, read back by
ncdu and gdu and held against their own scans of the same tree; every
thread count gives the same tree; command lines that can't be carried out
and files that can't be written, each with its status and nothing left
behind; the Windows build's export of non-ASCII names."""
import json
import os
import shutil
import signal
import socket
import stat
import subprocess
import sys
import unittest

from harness import MODE, VanduTestCase, native_path, own_error, without_read_access

HAVE_TOOLS = shutil.which("ncdu") and shutil.which("gdu")
# The 5,000-level chain, read back by the json module and walked here.
sys.setrecursionlimit(50000)
NATIVE = MODE == "native"


def load(path):
    """An export as Python values; names that are not UTF-8 keep their
    bytes as surrogates."""
    with open(path, "rb") as f:
        return json.loads(f.read().decode("utf-8", "surrogateescape"))


def canonical(node):
    """An item, or a folder with its items sorted, as comparable text."""
    if isinstance(node, list):
        info, items = node[0], [canonical(item) for item in node[1:]]
        return json.dumps(info, sort_keys=True), sorted(items)
    return json.dumps(node, sort_keys=True), []


def tree_of(path):
    """The root of an export, metadata set aside."""
    data = load(path)
    assert data[:2] == [1, 2], data[:2]
    return canonical(data[3])


def times_of(path):
    """Each item's mtime in an export, by its path below the root ("" for
    the root itself)."""
    times = {}

    def walk(node, prefix):
        info = node[0] if isinstance(node, list) else node
        path = "" if prefix is None else (prefix + "/" if prefix else "") + info["name"]
        times[path] = info.get("mtime")
        for child in node[1:] if isinstance(node, list) else []:
            walk(child, path)
    walk(load(path)[3], None)
    return times


def count_items(node):
    return 1 + sum(count_items(child) for child in node[1])


def run_tool(command):
    done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    return done.returncode, done.stdout, done.stderr


class ExportTestCase(VanduTestCase):

    def export(self, *extra, env=None, wrapper=(), target=None):
        target = target or os.path.join(self.vandu.tmp, "export.json")
        result = self.vandu.run(list(extra) + ["--export=" + native_path(target),
                                               native_path(self.root)],
                                stderr=subprocess.PIPE, wrapper=wrapper, env=env)
        return result, target


@unittest.skipUnless(NATIVE and HAVE_TOOLS, "ncdu's figures are the Linux build's")
class AgainstNcduAndGdu(ExportTestCase):

    def make_hostile_tree(self, chain=True):
        root = self.root
        self.make_file("plain/a.txt", 1234)
        self.make_folder("empty")
        self.make_folder("plain/empty_too")
        # Hard links within the tree and to a file outside it.
        self.make_file("links/one", 5000)
        os.link(os.path.join(root, "links/one"), os.path.join(root, "plain/one_again"))
        outside = os.path.join(self.vandu.tmp, "outside")
        with open(outside, "wb") as f:
            f.write(b"x" * 700)
        os.link(outside, os.path.join(root, "links/from_outside"))
        os.symlink("one", os.path.join(root, "links/to_file"))
        os.symlink("../plain", os.path.join(root, "links/to_folder"))
        os.symlink("nowhere", os.path.join(root, "links/dangling"))
        with open(os.path.join(root, "sparse"), "wb") as f:
            f.truncate(3 << 40)
        os.mkfifo(os.path.join(root, "fifo"))
        sock = socket.socket(socket.AF_UNIX)
        sock.bind(os.path.join(root, "sock"))
        self.addCleanup(sock.close)
        self.make_file("closed/hidden.txt", 10)
        os.chmod(os.path.join(root, "closed"), 0)
        self.addCleanup(lambda: os.path.isdir(os.path.join(root, "closed"))
                        and os.chmod(os.path.join(root, "closed"), 0o755))
        names = self.make_folder("names")
        for name in (b'quote"', b"back\\slash", b"new\nline", b"tab\there",
                     b"del\x7f", b"ctl\x01\x1f", b"bad\xff\xfeutf8", "Müsik 日本".encode(),
                     b"n" * 255):
            with open(os.path.join(os.fsencode(names), name), "wb") as f:
                f.write(b"12345")
        os.mkdir(os.path.join(os.fsencode(names), b"folder\n\xff\"\\"))
        if chain:
            self.make_chain()
        many = os.fsencode(self.make_folder("many"))
        for i in range(100000):
            os.close(os.open(b"%s/f%06d" % (many, i), os.O_WRONLY | os.O_CREAT, 0o644))

    def make_chain(self):
        """A chain of 5,000 folders, made one level at a time."""
        fd = os.open(self.make_folder("chain"), os.O_RDONLY)
        for _ in range(5000):
            os.mkdir("d", dir_fd=fd)
            deeper = os.open("d", os.O_RDONLY, dir_fd=fd)
            os.close(fd)
            fd = deeper
        with open(os.open("end", os.O_WRONLY | os.O_CREAT, dir_fd=fd), "wb") as f:
            f.write(b"deep")
        os.close(fd)

    def gdu_totals(self, *source, wrapper=()):
        return [run_tool(list(wrapper) + ["gdu", "-n", "-p"] + flags + list(source))[1]
                for flags in (["-s"], ["-s", "-a"])]

    def test_ncdu_reads_it_back_as_its_own_scan_of_the_tree(self):
        self.make_hostile_tree()
        wrapper = without_read_access()
        result, export = self.export(wrapper=wrapper)
        self.assertEqual(result.returncode, 0, result.lines)

        back = os.path.join(self.vandu.tmp, "back.json")
        code, _, err = run_tool(["ncdu", "-0", "-f", export, "-o", back])
        self.assertEqual((code, err), (0, b""))
        own = os.path.join(self.vandu.tmp, "own.json")
        code, _, _ = run_tool(list(wrapper) + ["ncdu", "-0", "-o", own, self.root])
        self.assertEqual(code, 0)
        theirs, ours = tree_of(own), tree_of(back)
        self.assertGreater(count_items(theirs), 105000)
        self.assertEqual(ours, theirs)
        # gdu's own walk stops some 2,000 levels down the chain; it reads
        # the whole of either export.
        self.assertEqual(self.gdu_totals("-f", export), self.gdu_totals("-f", own))

    def test_gdu_reads_it_as_its_own_scan_of_the_tree(self):
        self.make_hostile_tree(chain=False)
        wrapper = without_read_access()
        result, export = self.export(wrapper=wrapper)
        self.assertEqual(result.returncode, 0, result.lines)
        self.assertEqual(self.gdu_totals("-f", export),
                         self.gdu_totals(self.root, wrapper=wrapper))

    def test_each_items_time_of_last_change_is_ncdus_and_gdus(self):
        self.make_file("a/b/c.txt", 10)
        self.make_file("a/d.bin", 3000)
        self.make_folder("empty")
        os.symlink("a", os.path.join(self.root, "link"))
        for i, relative in enumerate(["a/b/c.txt", "a/b", "a/d.bin", "link", "a", "empty", ""]):
            os.utime(os.path.join(self.root, relative), (0, 1500000000 + i * 86400),
                     follow_symlinks=False)
        result, export = self.export()
        self.assertEqual(result.returncode, 0, result.tail())
        ours = times_of(export)
        self.assertEqual(ours["a/b/c.txt"], 1500000000)
        self.assertEqual(ours["link"], 1500000000 + 3 * 86400)
        # As ncdu -e and gdu write them, and ncdu reads them back.
        ncdu, gdu, back = (os.path.join(self.vandu.tmp, name)
                           for name in ("ncdu.json", "gdu.json", "back.json"))
        for command in (["ncdu", "-e", "-0", "-o", ncdu, self.root],
                        ["gdu", "-n", "-o", gdu, self.root],
                        ["ncdu", "-e", "-0", "-f", export, "-o", back]):
            self.assertEqual(run_tool(command)[0], 0, command)
        self.assertEqual(times_of(ncdu), ours)
        self.assertEqual(times_of(back), ours)
        self.assertEqual(times_of(gdu), ours)

    def test_every_thread_count_exports_the_same_tree(self):
        for i in range(40):
            self.make_file("d%d/e%d/f%d" % (i % 7, i % 5, i), i * 1000)
            self.make_file("d%d/g%d" % (i % 3, i), i)
        self.make_folder("d1/empty")
        for i in range(600):  # a folder whose sizes come in batches
            self.make_file("big/f%d" % i, i)
        trees = set()
        for threads in ("1", "2", "3", "16", "64"):
            result, export = self.export(env={"VANDU_THREADS": threads})
            self.assertEqual(result.returncode, 0, result.tail())
            trees.add(repr(tree_of(export)))
        self.assertEqual(len(trees), 1)

    @unittest.skipUnless(os.geteuid() == 0, "mounting needs root")
    def test_pseudo_file_systems_and_as_asked_other_mounts_are_not_walked(self):
        self.make_file("f", 10)
        for name, fs in (("proc", "proc"), ("mnt", "tmpfs")):
            point = self.make_folder(name)
            subprocess.run(["mount", "-t", fs, "none", point], check=True)
            self.addCleanup(subprocess.run, ["umount", point])
        self.make_file("mnt/inside", 4096)
        # ncdu -x calls every other mount othfs, a kernel's pseudo file
        # system too, which vandu still calls kernfs.
        for options, ncdu_options, other in (([], ["--exclude-kernfs"], False),
                                             (["--one-file-system"], ["-x"], True)):
            result, export = self.export(*options)
            self.assertEqual(result.returncode, 0, result.tail())
            with open(export, "rb") as f:
                text = f.read()
            self.assertIn(b'"name":"proc","dev":', text)
            self.assertIn(b'"excluded":"kernfs"', text)
            self.assertEqual(b'"excluded":"otherfs"' in text, other)
            back = os.path.join(self.vandu.tmp, "back.json")
            own = os.path.join(self.vandu.tmp, "own.json")
            self.assertEqual(run_tool(["ncdu", "-0", "-f", export, "-o", back])[0], 0)
            self.assertEqual(run_tool(["ncdu", "-0"] + ncdu_options
                                      + ["-o", own, self.root])[0], 0)
            ours = repr(tree_of(back))
            if other:
                ours = ours.replace('"excluded": "kernfs"', '"excluded": "othfs"')
            self.assertEqual(ours, repr(tree_of(own)), options)

    def test_its_own_files_inside_the_tree_are_not_counted(self):
        for i in range(3000):
            self.make_file("sub%d/f%d" % (i % 4, i), i)
        plain = self.vandu.run([native_path(self.root)])
        result, export = self.export(target=os.path.join(self.root, "sub0", "x.json"))
        self.assertEqual(result.returncode, 0, result.tail())
        # The lines but the drive line's free space.
        self.assertEqual(result.lines[:-1], plain.lines[:-1])
        names = [name for name in os.listdir(os.path.join(self.root, "sub0"))
                 if name.startswith("x.json")]
        self.assertEqual(names, ["x.json"])
        top = [folder for folder in load(export)[3][1:]
               if isinstance(folder, list) and folder[0]["name"] == "sub0"][0]
        self.assertEqual([item for item in top[1:] if item["name"].startswith("x.json")],
                         [])


class CommandLineAndFiles(ExportTestCase):

    def test_a_command_line_that_cant_be_carried_out_does_nothing(self):
        other = self.make_folder("other")
        target = native_path(os.path.join(self.vandu.tmp, "e.json"))
        for args in (["--export=" + target],
                     ["--export=" + target, native_path(self.root), native_path(other)],
                     ["--export=", native_path(self.root)]):
            result = self.vandu.run(args, stderr=subprocess.PIPE)
            self.assertEqual(result.returncode, 2, args)
            self.assertEqual(result.stdout, b"")
            self.assertIsNone(result.log)
            self.assertIsNone(result.report)
            self.assertEqual(os.listdir(self.vandu.tmp).count("e.json"), 0)

    def test_a_file_that_cant_be_made_is_named_and_nothing_is_scanned(self):
        missing = os.path.join(self.vandu.tmp, "no", "such", "e.json")
        folder = self.make_folder("e.json")
        for target in (missing, folder):
            done = subprocess.run(self.vandu.prepare(
                ["--export=" + native_path(target), native_path(self.root)])[0],
                stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                env=self.vandu.prepare([])[1])
            self.assertEqual(done.returncode, 2, target)
            self.assertEqual(done.stdout, b"")
            said = own_error(done.stderr)
            self.assertIn(os.path.basename(target).encode(), said)
            self.assertEqual(said.count(b"\n"), 1)
        self.assertEqual(os.listdir(self.root), ["e.json"])

    def test_a_failed_root_leaves_an_earlier_file_as_it_was(self):
        target = os.path.join(self.vandu.tmp, "e.json")
        with open(target, "w") as f:
            f.write("earlier")
        result = self.vandu.run(["--export=" + native_path(target),
                                 native_path(os.path.join(self.root, "missing"))],
                                stderr=subprocess.PIPE)
        self.assertEqual(result.returncode, 1, result.tail())
        with open(target) as f:
            self.assertEqual(f.read(), "earlier")
        self.assertEqual(sorted(n for n in os.listdir(self.vandu.tmp)
                                if n.startswith("e.json")), ["e.json"])

    @unittest.skipUnless(NATIVE and os.geteuid() == 0, "a full disk needs a tmpfs")
    def test_a_full_disk_fails_the_run_and_leaves_no_half_file(self):
        for i in range(20000):
            self.make_file("d%d/%s%d" % (i % 10, "n" * 100, i), i)
        disk = os.path.join(self.vandu.tmp, "disk")
        os.makedirs(disk)
        subprocess.run(["mount", "-t", "tmpfs", "-o", "size=256k", "none", disk], check=True)
        self.addCleanup(subprocess.run, ["umount", disk])
        target = os.path.join(disk, "e.json")
        with open(target, "w") as f:
            f.write("earlier")
        done = subprocess.run(self.vandu.prepare(
            ["--export=" + target, self.root])[0], stdout=subprocess.PIPE,
            stderr=subprocess.PIPE, env=self.vandu.prepare([])[1])
        self.assertEqual(done.returncode, 1)
        self.assertIn(target.encode(), done.stderr)
        self.assertEqual(done.stderr.count(b"\n"), 1)
        self.assertEqual(os.listdir(disk), ["e.json"])
        with open(target) as f:
            self.assertEqual(f.read(), "earlier")

    @unittest.skipUnless(shutil.which("gdu"), "gdu reads the names back")
    def test_non_ascii_names_are_written_as_utf8_that_gdu_reads(self):
        names = ["Müsik", "日本語", "ελληνικά", "emoji 🎵"]
        for i, name in enumerate(names):
            self.make_file(os.path.join(name, "ä%d.txt" % i), 100 * (i + 1))
        result, export = self.export(env={"LANG": "C.UTF-8"})
        self.assertEqual(result.returncode, 0, result.tail())
        with open(export, "rb") as f:
            text = f.read().decode("utf-8")  # valid UTF-8, or this raises
        for name in names:
            self.assertIn('"name":"%s"' % name, text)
        _, listed, _ = run_tool(["gdu", "-f", export, "-n", "-p", "-a"])
        for name in names:
            self.assertIn(("/" + name).encode(), listed)


class WhereTheExportGoes(ExportTestCase):
    """Devices, pipes and standard output are written into, never replaced;
    a killed export leaves nothing."""

    def setUp(self):
        super().setUp()
        for i in range(30):
            self.make_file("d%d/f%d" % (i % 3, i), i)

    def assert_export(self, data):
        text = data.decode("utf-8")
        self.assertTrue(text.startswith('[1,2,{"progname":"vandu"'), text[:80])
        self.assertEqual(count_items(canonical(json.loads(text)[3])), 34)

    def test_a_fifo_is_written_into_and_stays_a_fifo(self):
        fifo = os.path.join(self.vandu.tmp, "pipe")
        os.mkfifo(fifo)
        reader = subprocess.Popen(["cat", fifo], stdout=subprocess.PIPE)
        self.addCleanup(lambda: reader.poll() is None and reader.kill())
        result, _ = self.export(target=fifo)
        fifo_kept = stat.S_ISFIFO(os.lstat(fifo).st_mode)
        if not fifo_kept:
            reader.kill()
        self.assertTrue(fifo_kept)
        self.assertEqual(result.returncode, 0, result.tail())
        self.assert_export(reader.communicate()[0])

    @unittest.skipUnless(NATIVE, "Linux's devices")
    def test_a_device_is_written_into_and_stays_a_device(self):
        for device in ("/dev/null", "/dev/zero"):
            result, _ = self.export(target=device)
            self.assertEqual(result.returncode, 0, result.tail())
            self.assertTrue(stat.S_ISCHR(os.lstat(device).st_mode))
        # A full device is a full disk.
        result, _ = self.export(target="/dev/full")
        self.assertEqual(result.returncode, 1, result.tail())
        self.assertIn(b"/dev/full", result.stderr)
        self.assertTrue(stat.S_ISCHR(os.lstat("/dev/full").st_mode))

    @unittest.skipIf(NATIVE, "Windows's devices")
    def test_the_null_device_is_written_into(self):
        result, _ = self.export(target="NUL")
        self.assertEqual(result.returncode, 0, result.tail())
        self.assertEqual([n for n in os.listdir(self.vandu.tmp)
                          if n.upper().startswith("NUL")], [])

    def test_standard_output_carries_the_export_and_the_log_the_lines(self):
        targets = ["-"] + (["/dev/stdout"] if NATIVE else [])
        for target in targets:
            result = self.vandu.run(["--export=" + target, native_path(self.root)],
                                    stderr=subprocess.PIPE)
            self.assertEqual(result.returncode, 0, target)
            self.assert_export(result.stdout)
            self.assertIn(b"Processing folder [", result.log)
        self.assertFalse(os.path.exists(os.path.join(self.vandu.tmp, "-")))
        if NATIVE:
            self.assertTrue(os.path.islink("/dev/stdout"))

    def test_a_closed_or_full_pipe_fails_the_run(self):
        read_end, write_end = os.pipe()
        os.close(read_end)
        outputs = [write_end] + (["/dev/full"] if NATIVE else [])
        for output in outputs:
            command, env, _ = self.vandu.prepare(["--export=-", native_path(self.root)])
            with open(output, "wb") if isinstance(output, str) else open(output, "wb", closefd=False) as out:
                done = subprocess.run(command, cwd=self.vandu.tmp, env=env, stdout=out,
                                      stdin=subprocess.DEVNULL, stderr=subprocess.PIPE)
            self.assertEqual(done.returncode, 1, output)
            self.assertIn(b"cannot export to [-]", own_error(done.stderr))
        os.close(write_end)

    def test_the_runs_own_files_are_refused_as_its_export(self):
        first = self.vandu.run([native_path(self.root)])
        self.assertEqual(first.returncode, 0, first.tail())
        for name in ("tempquon.txt", "tempquon.lck", "tempquon.htm"):
            target = os.path.join(self.vandu.bin_dir, name)
            before = os.stat(target)
            result, _ = self.export(target=target)
            self.assertEqual(result.returncode, 2, name)
            self.assertEqual(result.stdout, b"")
            self.assertIn(b"one of this run's own files", own_error(result.stderr))
            self.assertEqual(result.log, first.log)
            after = os.stat(target)
            self.assertEqual((after.st_ino, after.st_size), (before.st_ino, before.st_size))

    @unittest.skipUnless(NATIVE, "unnamed files are Linux's")
    def test_a_killed_export_leaves_nothing_beside_its_target(self):
        for i in range(20000):
            self.make_file("big%d/%s%d" % (i % 10, "n" * 100, i), i)
        out = os.path.join(self.vandu.tmp, "out")
        os.makedirs(out)
        process, _ = self.start(["--export=" + os.path.join(out, "e.json"), self.root],
                                stdout=subprocess.PIPE)
        process.stdout.readline()  # the export is open by the first line
        process.send_signal(signal.SIGKILL)
        process.wait()
        process.stdout.close()
        self.assertLessEqual(set(os.listdir(out)), {"e.json"})


if __name__ == "__main__":
    unittest.main()
