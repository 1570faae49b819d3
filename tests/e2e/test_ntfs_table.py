"""The NTFS table reader on volumes made by mkntfs and filled through
ntfs-3g: the tree it reads from the image is the tree the mount lists, and
damaged copies of the image are refused with a reason; vandu's walk from
the table prints, logs and reports what its listing walk of the mount
does, and falls back to it, with a line saying so, on a damaged copy.
Linux, as root."""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import ntfs_volume
from harness import MODE, Vandu, windows_path

# The 1,000-level chain, read back by the json module.
sys.setrecursionlimit(20000)

TREE = os.environ.get("NTFS_TREE_EXE", "")


def export_bytes(path):
    """An export's bytes but its time."""
    with open(path, "rb") as f:
        data = f.read()
    start = data.index(b'"timestamp":')
    end = data.index(b",", start)
    return data[:start] + data[end:]


def export_tree(path):
    """An export's header but its times, and its root with the items of each
    folder sorted, as comparable values: for the Windows build, which gives
    a folder's items in its index's sorted order as Windows lists them,
    where Wine lists a folder whose index has blocks in ntfs-3g's order."""
    def canonical(node):
        if isinstance(node, list):
            return (json.dumps(node[0], sort_keys=True),
                    sorted(canonical(item) for item in node[1:]))
        return json.dumps(node, sort_keys=True), []
    with open(path, "rb") as f:
        data = json.loads(f.read().decode("utf-8", "surrogateescape"))
    del data[2]["timestamp"]
    return data[:3], canonical(data[3])


def files_in(path, folder):
    """The names of the files of `folder` (a path below the root) in an
    export, in its order."""
    with open(path, "rb") as f:
        node = json.loads(f.read().decode("utf-8", "surrogateescape"))[3]
    for name in folder.split("/")[1:]:
        node = next(item for item in node[1:]
                    if isinstance(item, list) and item[0]["name"] == name)
    return [item["name"] for item in node[1:] if not isinstance(item, list)]


def items_of(path):
    """Every item of an export, by its path below the root."""
    with open(path, "rb") as f:
        data = json.loads(f.read().decode("utf-8", "surrogateescape"))
    out = {}
    pending = [("", data[3])]
    while pending:
        prefix, node = pending.pop()
        info = node[0] if isinstance(node, list) else node
        out[prefix] = info
        if isinstance(node, list):
            for item in node[1:]:
                name = (item[0] if isinstance(item, list) else item)["name"]
                pending.append((prefix + "/" + name, item))
    return out


def table_tree(image):
    return subprocess.run([TREE, image], capture_output=True)


def overwrite(image):
    """A record overwritten: no signature."""
    number, _ = image.find_name("small.txt")
    image.write(image.record_offset(number), b"\xA5" * image.record_size)


def torn(image):
    """A record's update sequence broken."""
    number, _ = image.find_name("big.bin")
    at = image.record_offset(number) + 510
    image.write(at, bytes([image.read(at, 1)[0] ^ 0xFF]))


def shrunk(image):
    """The volume ends a few clusters into its table."""
    sectors = image.table // image.sector + 8
    image.write(0x28, sectors.to_bytes(8, "little"))


def move(image, name, into):
    """The name `name` given the folder reference of record `into`."""
    _, parent_at = image.find_name(name)
    number, _ = image.find_name(into)
    image.write(parent_at, image.reference(number).to_bytes(8, "little"))


def cycle(image):
    """A folder placed in its own subfolder."""
    move(image, "loop", "loop inner")


def reuse(image):
    """A name's folder reference with a stale sequence number."""
    _, parent_at = image.find_name("big link.bin")
    reference = int.from_bytes(image.read(parent_at, 8), "little")
    image.write(parent_at, (reference + (1 << 48)).to_bytes(8, "little"))


def parent_a_file(image):
    """A folder's name whose folder reference names a file."""
    move(image, "loop inner", "inside")


def renamed(image):
    """A record's name other than the one its folder's index holds."""
    _, parent_at = image.find_name("inside")
    image.write(parent_at + 0x42, "I".encode("utf-16-le"))


def bitmap_clear(image):
    """A file in use whose bit is clear in the table's bitmap."""
    number, _ = image.find_name("inside")
    bitmap = image.first_cluster(image.attribute(0, 0xB0)) * image.cluster
    byte = image.read(bitmap + number // 8, 1)[0]
    image.write(bitmap + number // 8, bytes([byte & ~(1 << number % 8)]))


def unused_extension(image):
    """An extension record holding names of a many-named file not in use."""
    number, _ = image.find_name("small.txt")
    extension = image.extensions_of(number)[0]
    flags = image.record_offset(extension) + 0x16
    image.write(flags, bytes([image.read(flags, 1)[0] & ~1]))


def huge_size(image):
    """A data size of 2^63."""
    number, _ = image.find_name("big.bin")
    image.write_in_record(image.attribute(number, 0x80) + 0x30,
                          (1 << 63).to_bytes(8, "little"))


# Damage that leaves every record sound, and the reason the table gives.
UNLISTED = (reuse, parent_a_file, renamed, bitmap_clear, unused_extension)
TREES_OTHER_THAN_LISTED = tuple(
    (change, "index names what the table doesn't hold") for change in UNLISTED
) + ((huge_size, "attribute size out of range"),)


class NtfsTable(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        why = ntfs_volume.unavailable()
        if MODE != "native" or not TREE:
            why = "the table reader's tool is built natively"
        if why:
            raise unittest.SkipTest(why)
        cls.volume = ntfs_volume.Volume(megabytes=512)
        cls.volume.__enter__()
        try:
            ntfs_volume.fill(cls.volume.mount)
            cls.vandu = Vandu()
            # An earlier scan to compare with: before the big folder was
            # made and a file grew.
            cls.earlier = os.path.join(cls.vandu.tmp, "earlier.json")
            cls.vandu.run(["--export=" + cls.earlier, cls.volume.mount],
                          env={"VANDU_MFT": "0"})
            ntfs_volume.fill_many(cls.volume.mount)
            with open(os.path.join(cls.volume.mount, "plain", "small.txt"),
                      "ab") as f:
                f.write(b"grown" * 1000)
            # A time of last change with a part of a second.
            os.utime(os.path.join(cls.volume.mount, "plain", "big.bin"),
                     ns=(0, 1000000000700000000))
            cls.volume.mount_again(read_only=True)
            cls.mounted = ntfs_volume.listing(cls.volume.mount)
        except BaseException:
            cls.volume.__exit__(None, None, None)
            raise

    @classmethod
    def tearDownClass(cls):
        cls.vandu.cleanup()
        cls.volume.__exit__(None, None, None)

    def both_walks(self, args):
        """vandu's run from the table and its listing walk (VANDU_MFT=0)."""
        table = self.vandu.run(args)
        listing = self.vandu.run(args, env={"VANDU_MFT": "0"})
        return table, listing

    def test_the_table_gives_the_tree_the_mount_lists(self):
        result = table_tree(self.volume.image)
        self.assertEqual(result.returncode, 0, result.stderr)
        table = ntfs_volume.without_link_sizes(result.stdout)
        self.assertEqual(table, self.mounted)
        # The listing above is the reference; these make sure it holds what
        # the volume was filled with.
        lines = set(table.splitlines())
        for line in (b"/links/big link.bin\tf\t300000",
                     b"/plain/big.bin\tf\t300000",
                     b"/sparse\tf\t%d" % (5 << 30),
                     b"/fragmented\tf\t%d" % (2999 * 8192 + 4096),
                     b"/compressed/text\tf\t240000",
                     b"/streams\tf\t50",
                     b"/junction\tl\t0",
                     b"/folder link\tl\t0",
                     b"/symlink to file\tl\t0",
                     b"/names/" + ("\u65e5" * 255).encode() + b"\tf\t765",
                     b"/chain" + b"/d" * 1000 + b"\td\t0",
                     b"/short names/A Long File Name.txt\tf\t700",
                     b"/short names/A Long Folder Name/link\tf\t700"):
            self.assertIn(line, lines)
        self.assertFalse(any(b"~1" in l for l in lines))
        self.assertEqual(sum(l.startswith(b"/many/") for l in lines), 100000)
        self.assertEqual(sum(l.startswith(b"/links/name ") for l in lines), 60)
        self.assertFalse(any(l.startswith((b"/gone", b"/$")) for l in lines))
        self.assertNotIn(b"/plain/small again.txt\tf\t100", lines)

    def test_the_walk_from_the_table_prints_what_the_listing_walk_does(self):
        mount = self.volume.mount
        for args in ([mount], [os.path.join(mount, "plain"),
                               os.path.join(mount, "chain", "d")],
                     ["-v3", mount], ["--count-links-once", mount]):
            with self.subTest(args=args):
                table, listing = self.both_walks(args)
                self.assertEqual(table.returncode, 0, table.tail())
                self.assertEqual(table.stdout, listing.stdout)
                self.assertEqual(table.log, listing.log)
                self.assertEqual(table.report, listing.report)
                if args == [mount]:
                    # What was compared holds what the volume was filled with.
                    self.assertIn("many, 0 KB, 0 KB,0,100,000", listing.lines)

    def test_the_table_feeds_the_export_and_the_comparison_as_the_listing(self):
        mount = self.volume.mount
        runs = {}
        # One thread: the parallel walk writes the first-level folders as
        # they are done.
        for source, env in (("table", {}),
                            ("listing", {"VANDU_MFT": "0",
                                         "VANDU_THREADS": "1"})):
            export = os.path.join(self.vandu.tmp, source + ".json")
            result = self.vandu.run(["-v9", "--compare=" + self.earlier,
                                     "--export=" + export, mount], env=env)
            self.assertEqual(result.returncode, 0, result.lines[-5:])
            runs[source] = result, export
        (table, table_export), (listing, listing_export) = (
            runs["table"], runs["listing"])
        self.assertIn("Source of the walk: the NTFS master file table of "
                      "[%s]" % mount, table.lines)
        self.assertIn("Source of the walk: folder listing (VANDU_MFT is 0)",
                      listing.lines)
        # The same lines, comparison block included, and the same export
        # byte for byte: each folder's items in the order the mount lists
        # them, also where its index has blocks.
        drop = lambda lines: [l for l in lines if not l.startswith(
            ("Source", "Info ", "Total Size", "Got (X)", "/"))]
        self.assertEqual(drop(table.lines), drop(listing.lines))
        self.assertEqual(export_bytes(table_export),
                         export_bytes(listing_export))
        order = files_in(listing_export, "/order")
        self.assertEqual(order[:4], ["A", "a", "a b", "AB"])
        self.assertEqual(files_in(table_export, "/order"), order)
        # What was compared holds what the volume was filled with, each
        # detail as ntfs-3g shows it.
        self.assertIn("New, many, +0.5 KB, +0.5 KB, +1, +100,000", listing.lines)
        self.assertIn("Changed, plain, +4.9 KB, +4.5 KB, 0, 0", listing.lines)
        items = items_of(table_export)
        big, again = items["/plain/big.bin"], items["/links/big link.bin"]
        self.assertEqual((big["nlink"], big["hlnkc"], big["dsize"]),
                         (2, True, 303104))
        self.assertEqual(big["ino"], again["ino"])
        self.assertEqual(items["/plain/small.txt"]["nlink"], 61)
        # A record's 8.3 name is one of its names, as ntfs-3g counts them.
        short = "/short names/"
        self.assertEqual([items[short + name].get("nlink") for name in (
            "A Long File Name.txt", "Linked Long Name.txt",
            "A Long Folder Name/link")], [2, 3, 3])
        self.assertNotIn("dsize", items["/sparse"])
        self.assertEqual(items["/fragmented"]["dsize"], 3000 * 4096)
        self.assertLess(items["/compressed/text"]["dsize"], 240000)
        self.assertTrue(items["/symlink to file"]["notreg"])
        self.assertTrue(items["/junction"]["notreg"])
        self.assertGreater(items["/links"]["asize"], 0)
        self.assertIn("dev", items[""])
        self.assertIn("/chain" + "/d" * 1000, items)
        self.assertIn("/names/" + "\u65e5" * 255, items)
        # Each item's time of last change is ntfs-3g's st_mtime, below the
        # first level the table's own.
        self.assertEqual(big["mtime"], 1000000000)
        for path, info in items.items():
            st_mtime = os.lstat(mount + path).st_mtime_ns // 10**9
            self.assertEqual(info.get("mtime"), st_mtime, path)

    def test_at_v9_a_line_names_each_roots_source(self):
        other = tempfile.mkdtemp(prefix="vandu-not-ntfs-")
        self.addCleanup(shutil.rmtree, other)
        table, listing = self.both_walks(["-v9", self.volume.mount, other])
        source = [l for l in table.lines if l.startswith("Source of the walk")]
        self.assertEqual(source[0],
                         "Source of the walk: the NTFS master file table of "
                         "[%s]" % self.volume.mount)
        self.assertTrue(source[1].startswith(
            "Source of the walk: folder listing (a volume of type "))
        self.assertEqual(len(source), 2)
        self.assertIn("Source of the walk: folder listing (VANDU_MFT is 0)",
                      listing.lines)
        # Free space may change between the runs.
        drop = lambda lines: [l for l in lines if not l.startswith(
            ("Source", "Info ", "Total Size", "Got (X)", "/"))]
        self.assertEqual(drop(table.lines), drop(listing.lines))

    def test_a_bind_mount_of_a_folder_is_walked_from_that_folder(self):
        # The mount table's root field names the folder; the volume's root
        # holds none of its names, and its walk from there would not add up.
        bound = os.path.join(self.volume.folder, "bound")
        os.mkdir(bound)
        self.addCleanup(os.rmdir, bound)
        subprocess.run(["mount", "--bind",
                        os.path.join(self.volume.mount, "short names"), bound],
                       check=True)
        self.addCleanup(subprocess.run, ["umount", bound], check=True)
        for args in ([bound], [os.path.join(bound, "A Long Folder Name")]):
            with self.subTest(args=args):
                table, listing = self.both_walks(["-v9"] + args)
                self.assertEqual(table.returncode, 0, table.tail())
                self.assertIn("Source of the walk: the NTFS master file table "
                              "of [%s]" % bound, table.lines)
                drop = lambda lines: [l for l in lines if not l.startswith(
                    ("Source", "Info ", "Total Size", "Got (X)", "/"))]
                self.assertEqual(drop(table.lines), drop(listing.lines))
                self.assertFalse(any("doesn't add up" in l
                                     for l in table.lines))

    def test_a_damaged_copy_falls_back_to_the_listing_walk(self):
        def both_walks_mounted(copy):
            mount = os.path.join(self.volume.folder, "damaged")
            with ntfs_volume.Mounted(copy, mount) as damaged:
                if damaged.error:
                    self.skipTest("ntfs-3g refuses the copy: " + damaged.error)
                return self.both_walks([mount]), mount

        # ntfs-3g refuses a volume shrunk into its table, so that damage is
        # the table reader's alone (below).
        for change, reason in ((overwrite, "signature"), (cycle, "cycle"),
                               (torn, "update sequence")) + \
                TREES_OTHER_THAN_LISTED:
            with self.subTest(change.__name__):
                (table, listing), mount = self.damaged(change,
                                                       both_walks_mounted)
                warnings = [l for l in table.lines if "doesn't add up" in l]
                self.assertEqual(len(warnings), 1, table.lines[:3])
                self.assertIn(reason, warnings[0])
                self.assertTrue(warnings[0].startswith(
                    "Warning: the NTFS table of [%s] doesn't add up (" % mount))
                self.assertEqual([l for l in table.lines if l != warnings[0]],
                                 listing.lines)

    def damaged(self, change, use=table_tree):
        """What `use` makes of a copy of the image that `change` damaged."""
        copy = os.path.join(self.volume.folder, "damaged.img")
        subprocess.run(["cp", "--sparse=always", self.volume.image, copy],
                       check=True)
        try:
            change(ntfs_volume.Image(copy))
            return use(copy)
        finally:
            os.remove(copy)

    def test_damaged_copies_are_refused_with_the_reason(self):
        for change, reason in ((overwrite, "signature"),
                               (torn, "update sequence"),
                               (shrunk, "past the volume"),
                               (cycle, "cycle")) + TREES_OTHER_THAN_LISTED:
            with self.subTest(change.__name__):
                result = self.damaged(change)
                self.assertEqual(result.returncode, 3, result.stdout[-300:])
                self.assertIn(reason.encode(), result.stderr)


class NtfsUnderWine(unittest.TestCase):
    """vandu.exe on drive N:, which Wine maps to the volume's loop device
    (dosdevices/n::, for the raw reads of \\\\.\\N:) and to its mount
    (dosdevices/n:, for the listing)."""

    @classmethod
    def setUpClass(cls):
        why = ntfs_volume.unavailable()
        if MODE != "wine":
            why = "drive N: is the Windows build's"
        if why:
            raise unittest.SkipTest(why)
        cls.volume = ntfs_volume.Volume(megabytes=128, loop=True)
        cls.volume.__enter__()
        cls.links = []
        try:
            mount = cls.volume.mount
            # Links look different under Wine; the rest of the kinds here.
            os.makedirs(os.path.join(mount, "docs", "deeper"))
            # Made in an order that is not the index's.
            for name, size in (("a.txt", 100), ("caf\u00e9 \u65e5", 3000),
                               ("x" * 255, 7), ("Zeta", 1), ("\u00c9t\u00e9", 2),
                               ("alpha", 3)):
                with open(os.path.join(mount, "docs", name), "wb") as f:
                    f.write(b"v" * size)
            os.link(os.path.join(mount, "docs", "a.txt"),
                    os.path.join(mount, "docs", "deeper", "hard"))
            with open(os.path.join(mount, "top.bin"), "wb") as f:
                f.truncate(1 << 30)
            chain = os.path.join(mount, "chain", *["d"] * 40)
            os.makedirs(chain)
            # A folder whose index of names lies outside its record.
            ntfs_volume.fill_many(os.path.join(mount, "docs"), count=300)
            cls.volume.mount_again(read_only=True)
            devices = os.path.join(os.environ["WINEPREFIX"], "dosdevices")
            for link, target in (("n::", cls.volume.device), ("n:", mount)):
                path = os.path.join(devices, link)
                # The prefix is this test's own: a mapping left there by a
                # run that was killed is replaced.
                if os.path.lexists(path):
                    os.remove(path)
                os.symlink(target, path)
                cls.links.append(path)
            cls.vandu = Vandu()
        except BaseException:
            cls.tearDownClass()
            raise

    @classmethod
    def tearDownClass(cls):
        for link in cls.links:
            os.remove(link)
        if hasattr(cls, "vandu"):
            cls.vandu.cleanup()
        cls.volume.__exit__(None, None, None)

    def test_the_table_walk_of_drive_n_prints_what_its_listing_does(self):
        for args in (["N:\\"], ["-v3", "N:\\docs"]):
            with self.subTest(args=args):
                table = self.vandu.run(["-v9", args[-1]])
                self.assertIn(
                    "Source of the walk: the NTFS master file table of [N:\\]",
                    table.lines)
                table = self.vandu.run(args)
                listing = self.vandu.run(args, env={"VANDU_MFT": "0"})
                self.assertEqual(table.stdout, listing.stdout)
                self.assertEqual(table.log, listing.log)
                self.assertEqual(table.report, listing.report)
        # What was compared holds the volume's folders.
        whole = self.vandu.run(["N:\\"]).lines
        for name in ("docs, ", "chain, "):
            self.assertEqual(sum(l.startswith(name) for l in whole), 1, whole)

    def test_the_option_to_count_links_once_leaves_each_name_counted(self):
        # docs/a.txt has a second name in docs/deeper; the table's count of
        # names is not what a listing shows, and the build reads none.
        plain = self.vandu.run(["N:\\"]).stdout
        self.assertEqual(self.vandu.run(["--count-links-once", "N:\\"]).stdout, plain)

    def test_the_table_feeds_the_export_as_the_listing(self):
        exports = {}
        for source, env in (("table", {}), ("listing", {"VANDU_MFT": "0"})):
            export = os.path.join(self.vandu.tmp, source + ".json")
            result = self.vandu.run(
                ["-v9", "--export=" + windows_path(export), "N:\\"], env=env)
            self.assertEqual(result.returncode, 0, result.lines[-5:])
            exports[source] = export, result.lines
        self.assertIn("Source of the walk: the NTFS master file table of [N:\\]",
                      exports["table"][1])
        self.assertEqual(export_tree(exports["table"][0]),
                         export_tree(exports["listing"][0]))
        order = files_in(exports["listing"][0], "/docs")
        self.assertEqual(order[:2], ["a.txt", "alpha"])
        self.assertEqual(files_in(exports["table"][0], "/docs"), order)
        # What was compared holds the names and sizes as written.
        items = items_of(exports["table"][0])
        self.assertEqual(items["/docs/caf\u00e9 \u65e5"]["asize"], 3000)
        self.assertEqual(items["/docs/deeper/hard"]["asize"], 100)
        self.assertIn("/chain" + "/d" * 40, items)
        self.assertIn("/docs/many/file 000299", items)


if __name__ == "__main__":
    unittest.main()
