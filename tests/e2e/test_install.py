"""Installed like other software: `cmake --install`, the Debian package
and the Windows zip that CPack makes of a build, and the manual page, which
must name every option, variable and exit status that --help names. And the
installed program run where it may not write beside itself: as another
user from the package, and under Wine from a read-only copy of the zip, its
log and report go to the user's own folders."""
import glob
import os
import re
import shutil
import subprocess
import tempfile
import unittest
import stat
import zipfile

from harness import (EXE, MODE, NO_RANDOMIZATION, OPENER_SCRIPT, SANITIZED, WINE_COMMAND,
                     windows_path)

BUILD = os.environ.get("VANDU_BUILD_DIR", "")
CMAKE = os.environ.get("VANDU_CMAKE", "cmake")
CPACK = os.environ.get("VANDU_CPACK", "cpack")
# A sanitized program is no program to ship.
PACKAGED = bool(BUILD) and not SANITIZED
packaged = unittest.skipUnless(PACKAGED, "only the plain builds are packaged, not the sanitized ones")
linux_build = unittest.skipUnless(MODE == "native", "the Debian package is the Linux build's")
windows_build = unittest.skipUnless(MODE == "wine", "the zip is the Windows build's")


def installed_files(root):
    """Every file below `root`, relative, in sorted order."""
    found = []
    for folder, _, files in os.walk(root):
        found += [os.path.relpath(os.path.join(folder, f), root) for f in files]
    return sorted(found)


def packaged_build():
    """The build folder of the program as the Debian package has it (made
    beside the tests' build the first time, then brought up to date)."""
    folder = os.path.join(BUILD, "packaged")
    source = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
    subprocess.run([CMAKE, "-S", source, "-B", folder, "-DCMAKE_BUILD_TYPE=Release",
                    "-DVANDU_TESTS=OFF", "-DVANDU_PACKAGED=ON"],
                   check=True, stdout=subprocess.DEVNULL)
    subprocess.run([CMAKE, "--build", folder, "--target", "vandu", "-j", "4"],
                   check=True, stdout=subprocess.DEVNULL)
    return folder


def pack(into):
    """The one package CPack makes of the build, in `into`: the Debian
    package of the packaged build, the zip of the Windows one."""
    build = packaged_build() if MODE == "native" else BUILD
    subprocess.run([CPACK, "-B", into], cwd=build, check=True,
                   stdout=subprocess.DEVNULL)
    made = glob.glob(os.path.join(into, "*.deb")) + glob.glob(os.path.join(into, "*.zip"))
    assert len(made) == 1, made
    return made[0]


def help_items(text):
    """What --help lists under its headings: options, variables, statuses."""
    items, heading = {}, None
    for line in text.splitlines():
        if line.endswith(":") and not line.startswith(" "):
            heading = line[:-1]
        elif heading and re.match(r"  \S", line):
            items.setdefault(heading, []).append(line.split()[0])
    return items


def man_sections(text):
    """The rendered page's sections by their headings."""
    sections, name = {}, None
    for line in text.splitlines():
        if re.match(r"[A-Z][A-Z ]+$", line):
            name = line
            sections[name] = ""
        elif name:
            sections[name] += line + "\n"
    return sections


@packaged
@linux_build
class DebianPackage(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="vandu-deb-")
        cls.deb = pack(os.path.join(cls.tmp, "out"))
        cls.root = os.path.join(cls.tmp, "root")
        subprocess.run(["dpkg-deb", "-x", cls.deb, cls.root], check=True)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def field(self, name):
        return subprocess.run(["dpkg-deb", "-f", self.deb, name], check=True,
                              stdout=subprocess.PIPE, text=True).stdout.strip()

    def test_the_package_holds_the_program_its_page_and_its_texts(self):
        version = subprocess.run([EXE, "--version"], stdout=subprocess.PIPE,
                                 text=True, check=True).stdout.split()[1]
        arch = subprocess.run(["dpkg", "--print-architecture"], stdout=subprocess.PIPE,
                              text=True, check=True).stdout.strip()
        self.assertEqual(os.path.basename(self.deb), "vandu_%s_%s.deb" % (version, arch))
        self.assertEqual(installed_files(self.root), [
            "usr/bin/vandu",
            "usr/share/doc/vandu/LICENSE",
            "usr/share/doc/vandu/README.md",
            "usr/share/doc/vandu/changelog.gz",
            "usr/share/doc/vandu/copyright",
            "usr/share/man/man1/vandu.1.gz",
        ])
        self.assertEqual(self.field("Version"), version)
        self.assertEqual((self.field("Section"), self.field("Priority")), ("utils", "optional"))
        # Computed from the program's libraries, not written by hand.
        self.assertRegex(self.field("Depends"), r"^libc6 \(>= [0-9.]+\)")
        done = subprocess.run([os.path.join(self.root, "usr/bin/vandu"), "--version"],
                              stdout=subprocess.PIPE, text=True)
        self.assertEqual(done.stdout, "vandu %s\n" % version)

    def test_lintian_finds_no_error_nor_warning(self):
        done = subprocess.run(["lintian", self.deb], stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, text=True)
        self.assertEqual(done.stdout, "")
        self.assertEqual(done.returncode, 0)

    def test_the_manual_page_names_everything_help_does(self):
        page = os.path.join(self.root, "usr/share/man/man1/vandu.1.gz")
        env = dict(os.environ, LC_ALL="C.UTF-8", MANWIDTH="200")
        done = subprocess.run(["man", "--warnings", "-E", "ascii", "-P", "cat", "-l", page],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                              env=env)
        self.assertEqual(done.stderr, "")
        self.assertEqual(done.returncode, 0)
        sections = man_sections(done.stdout)
        usage = subprocess.run([EXE, "--help"], stdout=subprocess.PIPE, text=True,
                               check=True).stdout
        items = help_items(usage)
        for heading, section in (("Options", "OPTIONS"), ("Environment", "ENVIRONMENT"),
                                 ("Exit status", "EXIT STATUS")):
            self.assertTrue(items.get(heading), heading)
            for item in items[heading]:
                # Each one is an entry of its section: its own tag, first on
                # its line.
                self.assertRegex(sections.get(section, ""),
                                 r"(?m)^ +%s( |$)" % re.escape(item), item)


NOBODY = 65534


def make_tree(top):
    """A small tree anyone may read; its console lines' count of files."""
    for relative, size in (("a/one.bin", 1000), ("a/b/two.bin", 20), ("three.txt", 5)):
        path = os.path.join(top, relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.truncate(size)
    for folder, _, _ in os.walk(top):
        os.chmod(folder, 0o755)


def opener_calls(record):
    """What the opener stub was handed, one call a line."""
    if not os.path.exists(record):
        return []
    with open(record) as f:
        return f.read().splitlines()


def files_below(top, leave_out):
    """Every file, link and folder below `top`, relative, but those in
    `leave_out` and below it."""
    found = []
    for folder, folders, files in os.walk(top):
        for name in folders + files:
            relative = os.path.relpath(os.path.join(folder, name), top)
            if not (relative + "/").startswith(leave_out + "/"):
                found.append(relative)
    return sorted(found)


@packaged
@linux_build
@unittest.skipUnless(os.geteuid() == 0, "installing a package takes root")
class PackageInstalledAndPurged(unittest.TestCase):
    """The package installed by dpkg into a root folder of its own, its
    program run there by root, whose /usr/bin it may write in, and purged:
    the run writes in the user's cache alone, and the purge leaves nothing
    but dpkg's own records."""

    DPKG = "var/lib/dpkg"

    def test_root_writes_in_its_cache_and_the_purge_leaves_nothing(self):
        tmp = tempfile.mkdtemp(prefix="vandu-dpkg-")
        self.addCleanup(shutil.rmtree, tmp, True)
        deb = pack(os.path.join(tmp, "out"))
        root = os.path.join(tmp, "root")
        os.makedirs(os.path.join(root, self.DPKG, "info"))
        os.makedirs(os.path.join(root, self.DPKG, "updates"))
        open(os.path.join(root, self.DPKG, "status"), "w").close()
        dpkg = ["dpkg", "--root=" + root, "--force-depends"]
        subprocess.run(dpkg + ["-i", deb], check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        installed = files_below(root, self.DPKG)
        home, tree = os.path.join(tmp, "home"), os.path.join(tmp, "tree")
        os.makedirs(home)
        make_tree(tree)
        env = {"PATH": os.environ.get("PATH", ""), "HOME": home, "LANG": "C.UTF-8"}
        done = subprocess.run([os.path.join(root, "usr/bin/vandu"), "-v9", tree], env=env,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              stdin=subprocess.DEVNULL)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        cache = os.path.join(home, ".cache", "vandu")
        self.assertIn(("Output folder [%s] in place of the program's [%s]"
                       % (cache, os.path.join(root, "usr/bin"))).encode(),
                      done.stdout.splitlines())
        self.assertEqual(sorted(os.listdir(cache)),
                         ["tempquon.htm", "tempquon.lck", "tempquon.txt"])
        self.assertEqual(files_below(root, self.DPKG), installed)
        subprocess.run(dpkg + ["--purge", "vandu"], check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        self.assertEqual(files_below(root, self.DPKG), ["var", "var/lib"])


def console_log(stdout):
    """The log a console output must give: each line ended by CR LF."""
    text = stdout.replace(b"\r\n", b"\n")
    return b"".join(line + b"\r\n" for line in text.split(b"\n")[:-1])


@packaged
@linux_build
@unittest.skipUnless(os.geteuid() == 0, "running as another user takes root")
class PackageRunAsAnotherUser(unittest.TestCase):
    """The program as the package installs it, in a folder of root's, run
    by the unprivileged user 65534."""

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="vandu-user-")
        os.chmod(cls.tmp, 0o755)
        root = os.path.join(cls.tmp, "root")
        subprocess.run(["dpkg-deb", "-x", pack(os.path.join(cls.tmp, "out")), root],
                       check=True)
        cls.exe = os.path.join(root, "usr", "bin", "vandu")
        cls.program_folder = os.path.dirname(cls.exe)
        cls.tree = os.path.join(cls.tmp, "tree")
        make_tree(cls.tree)
        stub = os.path.join(cls.tmp, "stub")
        os.makedirs(stub)
        with open(os.path.join(stub, "xdg-open"), "w") as f:
            f.write(OPENER_SCRIPT)
        os.chmod(stub, 0o755)
        os.chmod(os.path.join(stub, "xdg-open"), 0o755)
        cls.stub = stub

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def setUp(self):
        # A fresh home, temporary folder and opener record for each test.
        self.case = tempfile.mkdtemp(dir=self.tmp)
        os.chmod(self.case, 0o755)
        self.home = os.path.join(self.case, "home")
        os.makedirs(self.home)
        os.chown(self.home, NOBODY, NOBODY)
        self.temp = os.path.join(self.case, "tmp")
        os.makedirs(self.temp)
        os.chmod(self.temp, 0o1777)
        self.records = os.path.join(self.case, "records")
        os.makedirs(self.records)
        os.chmod(self.records, 0o777)
        self.opener_log = os.path.join(self.records, "opener.log")

    def run_as_nobody(self, home):
        env = {"PATH": self.stub + os.pathsep + os.environ.get("PATH", ""),
               "TMPDIR": self.temp, "LANG": "C.UTF-8", "DISPLAY": ":0",
               "VANDU_OPENER_LOG": self.opener_log}
        if home:
            env["HOME"] = home
        return subprocess.run(
            ["setpriv", "--reuid=%d" % NOBODY, "--regid=%d" % NOBODY, "--clear-groups",
             "--", self.exe, self.tree],
            env=env, cwd=self.case, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
            stdin=subprocess.DEVNULL)

    def assert_written_in(self, folder, done):
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        with open(os.path.join(folder, "tempquon.txt"), "rb") as f:
            self.assertEqual(f.read(), console_log(done.stdout))
        with open(os.path.join(folder, "tempquon.htm"), "rb") as f:
            self.assertIn(b"<b>Folder: %s" % self.tree.encode(), f.read())
        self.assertEqual(opener_calls(self.opener_log), [os.path.join(folder, "tempquon.htm")])
        # Made for the user alone; nothing beside the program.
        info = os.lstat(folder)
        self.assertEqual((info.st_uid, stat.S_IMODE(info.st_mode)), (NOBODY, 0o700))
        self.assertEqual(sorted(os.listdir(self.program_folder)), ["vandu"])

    def test_with_a_home_the_files_go_to_its_cache(self):
        done = self.run_as_nobody(self.home)
        self.assert_written_in(os.path.join(self.home, ".cache", "vandu"), done)
        self.assertEqual(done.stderr, b"")

    def test_without_a_home_they_go_to_a_folder_of_the_users_own_in_the_temporary_folder(self):
        for home in (None, "/nonexistent"):
            with self.subTest(home=home):
                self.setUp()
                done = self.run_as_nobody(home)
                self.assert_written_in(os.path.join(self.temp, "vandu-%d" % NOBODY), done)

    def test_a_temporary_folder_another_user_took_or_made_a_link_is_refused(self):
        folder = os.path.join(self.temp, "vandu-%d" % NOBODY)
        elsewhere = os.path.join(self.case, "elsewhere")
        for taken, why in (("owned", "belongs to another user"), ("link", "is a link")):
            with self.subTest(taken=taken):
                if taken == "owned":
                    os.makedirs(folder, mode=0o700)  # root's
                else:
                    os.rmdir(folder)
                    os.makedirs(elsewhere)
                    os.chown(elsewhere, NOBODY, NOBODY)
                    os.chmod(elsewhere, 0o700)
                    os.symlink(elsewhere, folder)
                done = self.run_as_nobody(None)
                self.assertEqual(done.returncode, 1)
                self.assertIn(("ERROR: Output folder [%s] %s! No log and no report."
                               % (folder, why)).encode(), done.stdout.splitlines())
                # The scan still shows its lines; nothing is written or opened.
                self.assertIn(b"Processing folder [%s] ..." % self.tree.encode(),
                              done.stdout.splitlines())
                self.assertEqual(opener_calls(self.opener_log), [])
                self.assertEqual(os.listdir(os.path.realpath(folder)), [])


@packaged
@windows_build
@unittest.skipUnless(os.geteuid() == 0, "a read-only bind mount takes root")
class ZipInAReadOnlyFolder(unittest.TestCase):
    """The zip unpacked and mounted read-only, which not even root may
    write, run under Wine: the files go to %LOCALAPPDATA%\\vandu."""

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="vandu-zip-ro-")
        self.addCleanup(shutil.rmtree, self.tmp, True)
        archive = pack(os.path.join(self.tmp, "out"))
        unpacked, mounted = os.path.join(self.tmp, "unpacked"), os.path.join(self.tmp, "ro")
        with zipfile.ZipFile(archive) as z:
            z.extractall(unpacked)
        os.makedirs(mounted)
        if subprocess.run(["mount", "--bind", unpacked, mounted]).returncode != 0:
            self.skipTest("no bind mount here")
        # Lazily: the Wine server may still hold the folder open.
        self.addCleanup(subprocess.run, ["umount", "-l", mounted])
        subprocess.run(["mount", "-o", "remount,bind,ro", mounted], check=True)
        self.exe = os.path.join(mounted, os.path.basename(archive)[:-len(".zip")], "vandu.exe")
        self.assertFalse(os.access(os.path.dirname(self.exe), os.W_OK))
        self.tree = os.path.join(self.tmp, "tree")
        make_tree(self.tree)
        self.opener_log = os.path.join(self.tmp, "opener.log")

    def wine_folder(self, variable, name):
        """A folder in the one the Wine variable names: its Windows and Unix
        paths; whatever stands there is taken away, now and at the end."""
        done = subprocess.run(WINE_COMMAND + ["cmd", "/c", "echo", "%" + variable + "%"],
                              stdout=subprocess.PIPE, text=True, check=True)
        windows = done.stdout.strip() + "\\" + name
        unix = subprocess.run(NO_RANDOMIZATION + ["winepath", "-u", windows], stdout=subprocess.PIPE,
                              text=True, check=True).stdout.strip().rstrip("/")
        def remove():
            if os.path.islink(unix) or os.path.isfile(unix):
                os.remove(unix)
            else:
                shutil.rmtree(unix, ignore_errors=True)
        remove()
        self.addCleanup(remove)
        return windows, unix

    def run_zipped(self):
        env = dict(os.environ, VANDU_OPENER_LOG=windows_path(self.opener_log))
        return subprocess.run(WINE_COMMAND + [self.exe, windows_path(self.tree)], env=env,
                              cwd=self.tmp, stdout=subprocess.PIPE,
                              stdin=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def test_the_log_and_report_go_to_the_users_local_application_data(self):
        windows, output = self.wine_folder("LOCALAPPDATA", "vandu")
        done = self.run_zipped()
        self.assertEqual(done.returncode, 0, done.stdout)
        with open(os.path.join(output, "tempquon.txt"), "rb") as f:
            self.assertEqual(f.read(), console_log(done.stdout))
        self.assertTrue(os.path.exists(os.path.join(output, "tempquon.htm")))
        calls = opener_calls(self.opener_log)
        self.assertEqual(len(calls), 1)
        self.assertTrue(calls[0].endswith('/c ""%s\\tempquon.htm""' % windows), calls[0])
        self.assertEqual(sorted(os.listdir(os.path.dirname(self.exe))),
                         ["LICENSE", "README.md", "vandu.exe"])

    def test_a_link_in_place_of_the_temporary_folder_is_refused(self):
        # A file where the local folder would be made sends the run on to
        # the temporary folder, where a link stands.
        _, local = self.wine_folder("LOCALAPPDATA", "vandu")
        with open(local, "w"):
            pass
        user = subprocess.run(WINE_COMMAND + ["cmd", "/c", "echo", "%USERNAME%"],
                              stdout=subprocess.PIPE, text=True, check=True).stdout.strip()
        windows, temp = self.wine_folder("TEMP", "vandu-" + user)
        elsewhere = os.path.join(self.tmp, "elsewhere")
        os.makedirs(elsewhere)
        os.symlink(elsewhere, temp)
        done = self.run_zipped()
        self.assertEqual(done.returncode, 1)
        self.assertIn(("ERROR: Output folder [%s] is a link! No log and no report." % windows)
                      .encode(), done.stdout.replace(b"\r\n", b"\n").split(b"\n"))
        self.assertEqual(opener_calls(self.opener_log), [])
        self.assertEqual(os.listdir(elsewhere), [])


@packaged
class CmakeInstall(unittest.TestCase):

    def test_install_puts_each_file_in_its_place(self):
        with tempfile.TemporaryDirectory(prefix="vandu-install-") as prefix:
            subprocess.run([CMAKE, "--install", BUILD, "--prefix", prefix], check=True,
                           stdout=subprocess.DEVNULL)
            if MODE == "wine":
                expected = ["LICENSE", "README.md", "vandu.exe"]
            else:
                expected = ["bin/vandu", "share/doc/vandu/LICENSE",
                            "share/doc/vandu/README.md", "share/man/man1/vandu.1"]
            self.assertEqual(installed_files(prefix), expected)


@packaged
@windows_build
class WindowsZip(unittest.TestCase):

    def test_the_zip_holds_the_program_and_its_texts_in_one_folder(self):
        with tempfile.TemporaryDirectory(prefix="vandu-zip-") as tmp:
            archive = pack(tmp)
            folder = os.path.basename(archive)[:-len(".zip")]
            self.assertRegex(folder, r"^vandu-[0-9.]+-win64$")
            with zipfile.ZipFile(archive) as z:
                names = sorted(i.filename for i in z.infolist() if not i.is_dir())
                self.assertEqual(names, [folder + "/LICENSE", folder + "/README.md",
                                         folder + "/vandu.exe"])


if __name__ == "__main__":
    unittest.main()
