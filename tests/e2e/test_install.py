"""Installed like other software: `cmake --install`, the Debian package
and the Windows zip that CPack makes of a build, and the manual page, which
must name every option, variable and exit status that --help names."""
import glob
import os
import re
import shutil
import subprocess
import tempfile
import unittest
import zipfile

from harness import EXE, MODE, SANITIZED

BUILD = os.environ.get("VANDU_BUILD_DIR", "")
CMAKE = os.environ.get("VANDU_CMAKE", "cmake")
CPACK = os.environ.get("VANDU_CPACK", "cpack")
# A sanitized program is no program to ship.
PACKAGED = bool(BUILD) and not SANITIZED


def installed_files(root):
    """Every file below `root`, relative, in sorted order."""
    found = []
    for folder, _, files in os.walk(root):
        found += [os.path.relpath(os.path.join(folder, f), root) for f in files]
    return sorted(found)


def pack(into):
    """The one package CPack makes of the build, in `into`."""
    subprocess.run([CPACK, "-B", into], cwd=BUILD, check=True,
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


@unittest.skipUnless(PACKAGED and MODE == "native", "the Debian package is the Linux build's")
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


@unittest.skipUnless(PACKAGED, "needs the build folder")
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


@unittest.skipUnless(PACKAGED and MODE == "wine", "the zip is the Windows build's")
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
