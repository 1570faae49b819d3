"""NTFS volumes made by the tests: an image made by mkntfs in a temporary
folder, mounted through ntfs-3g (FUSE), filled through the mount. Every
mount is unmounted and every file removed when the `with` block ends, also
when it fails.

Also the few structures of the image a test changes to damage a copy:
the boot sector's fields and the records of the master file table.
"""
import os
import shutil
import struct
import subprocess
import tempfile
import time

SURROGATE_TAG = 0xA0000003  # a junction (mount point)
SYMLINK_TAG = 0xA000000C


def unavailable():
    """Why volumes can't be made here, or None."""
    if os.geteuid() != 0:
        return "mounting needs root"
    for tool in ("mkntfs", "ntfs-3g"):
        if shutil.which(tool) is None:
            return tool + " is not installed"
    if not os.path.exists("/dev/fuse"):
        return "no /dev/fuse"
    return None


class Volume:
    """An NTFS image of `megabytes` in a temporary folder, mounted."""

    def __init__(self, megabytes=256, options="compression", loop=False):
        self.megabytes = megabytes
        self.options = options
        self.folder = None
        self.mounted = False
        # Through a loop device, the volume has a device a Wine drive can
        # name; otherwise ntfs-3g mounts the image file itself.
        self.loop = loop
        self.device = None

    def __enter__(self):
        self.folder = tempfile.mkdtemp(prefix="vandu-ntfs-")
        try:
            self.image = os.path.join(self.folder, "volume.img")
            self.mount = os.path.join(self.folder, "mount")
            os.mkdir(self.mount)
            with open(self.image, "wb") as f:
                f.truncate(self.megabytes << 20)
            subprocess.run(["mkntfs", "-F", "-f", "-q", self.image],
                           check=True, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
            if self.loop:
                self.device = subprocess.run(
                    ["losetup", "-f", "--show", self.image], check=True,
                    capture_output=True, text=True).stdout.strip()
            self.mount_again()
        except BaseException:
            self.__exit__(None, None, None)
            raise
        return self

    def mount_again(self, read_only=False):
        if self.mounted:
            self.unmount()
        options = self.options + (",ro" if read_only else "")
        subprocess.run(["ntfs-3g", "-o", options, self.device or self.image,
                        self.mount], check=True)
        self.mounted = True

    def unmount(self):
        if self.mounted:
            # Another process that happens to be in the mount (a scan of
            # the temporary folder) holds it busy until it leaves: wait for
            # that, a minute at the most.
            for _ in range(600):
                result = subprocess.run(["umount", self.mount], capture_output=True)
                if result.returncode == 0 or b"busy" not in result.stderr:
                    break
                time.sleep(0.1)
            if result.returncode != 0:
                raise subprocess.CalledProcessError(result.returncode, result.args,
                                                    result.stdout, result.stderr)
            self.mounted = False

    def __exit__(self, *exc):
        try:
            if self.mounted:
                result = subprocess.run(["umount", self.mount])
                if result.returncode != 0:
                    subprocess.run(["umount", "-l", self.mount])
                self.mounted = False
        finally:
            if self.device:
                subprocess.run(["losetup", "-d", self.device])
                self.device = None
            shutil.rmtree(self.folder, ignore_errors=True)
        return False


class Mounted:
    """An existing image mounted read-only at `mount` for a `with` block;
    `error` holds ntfs-3g's complaint when it refuses the image."""

    def __init__(self, image, mount):
        self.image = image
        self.mount = mount
        self.error = None

    def __enter__(self):
        os.makedirs(self.mount, exist_ok=True)
        result = subprocess.run(["ntfs-3g", "-o", "ro", self.image, self.mount],
                                capture_output=True)
        if result.returncode != 0:
            self.error = result.stderr.decode(errors="replace")
        return self

    def __exit__(self, *exc):
        if self.error is None:
            if subprocess.run(["umount", self.mount]).returncode != 0:
                subprocess.run(["umount", "-l", self.mount])
        os.rmdir(self.mount)
        return False


def reparse_data(tag, target):
    """A reparse point's bytes: a junction or a symbolic link to `target`."""
    name = target.encode("utf-16-le")
    if tag == SURROGATE_TAG:
        substitute = ("\\??\\" + target).encode("utf-16-le")
        head = struct.pack("<HHHH", 0, len(substitute), len(substitute) + 2,
                           len(name))
    else:
        substitute = name
        head = struct.pack("<HHHHI", 0, len(name), len(name) + 2, len(name), 1)
    body = head + substitute + b"\0\0" + name + b"\0\0"
    return struct.pack("<IHH", tag, len(body), 0) + body


def fill(mount):
    """Every kind of thing the table must get right, made through the
    mount. Returns nothing; the mount's own listing is the reference."""
    def path(*names):
        return os.path.join(mount, *names)

    os.mkdir(path("plain"))
    with open(path("plain", "small.txt"), "wb") as f:
        f.write(b"x" * 100)
    with open(path("plain", "big.bin"), "wb") as f:
        f.write(os.urandom(300000))
    # Hard links, in the same folder and in another.
    os.link(path("plain", "small.txt"), path("plain", "small again.txt"))
    os.mkdir(path("links"))
    os.link(path("plain", "big.bin"), path("links", "big link.bin"))
    # Many names need an attribute list.
    for i in range(60):
        os.link(path("plain", "small.txt"),
                path("links", "name %02d " % i + "n" * 180))
    # Symbolic links (ntfs-3g keeps them as Interix files) and reparse
    # points: a junction, a link to a folder and one to a file. ntfs-3g
    # resolves a junction's drive through .NTFS-3G/C:.
    os.symlink("plain/small.txt", path("symlink to file"))
    os.symlink("/nowhere", path("dangling"))
    # Below the first level the table gives an ASCII target's length.
    os.symlink("../plain/big.bin", path("links", "to big"))
    os.symlink("caf\u00e9", path("links", "non-ASCII target"))
    os.mkdir(path(".NTFS-3G"))
    os.symlink(mount, path(".NTFS-3G", "C:"))
    os.mkdir(path("target"))
    with open(path("target", "inside"), "wb") as f:
        f.write(b"y" * 10)
    for name, tag, target in (("junction", SURROGATE_TAG, "C:\\target"),
                              ("folder link", SYMLINK_TAG, "target")):
        os.mkdir(path(name))
        os.setxattr(path(name), "system.ntfs_reparse_data",
                    reparse_data(tag, target))
    with open(path("file link"), "wb"):
        pass
    os.setxattr(path("file link"), "system.ntfs_reparse_data",
                reparse_data(SYMLINK_TAG, "target\\inside"))
    # Alternate data streams, which no listing counts.
    with open(path("streams"), "wb") as f:
        f.write(b"z" * 50)
    os.setxattr(path("streams"), "user.second", b"s" * 5000)
    os.setxattr(path("streams"), "user.third", b"t")
    # Sparse files and a fragmented one whose runs need an attribute list.
    with open(path("sparse"), "wb") as f:
        f.truncate(5 << 30)
    with open(path("fragmented"), "wb") as f:
        for i in range(3000):
            f.seek(i * 8192)
            f.write(b"f" * 4096)
    # A compressed folder and what is written in it.
    os.mkdir(path("compressed"))
    os.setxattr(path("compressed"), "system.ntfs_attrib_be",
                struct.pack(">I", 0x10 | 0x800))
    with open(path("compressed", "text"), "wb") as f:
        f.write(b"compress me " * 20000)
    # Deleted files and folders leave free records behind.
    os.makedirs(path("gone", "deeper"))
    for i in range(20):
        with open(path("gone", "deeper", "f%d" % i), "wb") as f:
            f.write(b"g" * i)
    shutil.rmtree(path("gone"))
    os.remove(path("plain", "small again.txt"))
    # Names: non-ASCII, 255 characters, 255 characters of three bytes.
    os.mkdir(path("names"))
    for name in ("caf\u00e9", "\u65e5\u672c\u8a9e", "emoji \U0001F600",
                 "a" * 255, "\u00e9" * 255, "\u65e5" * 255):
        with open(path("names", name), "wb") as f:
            f.write(name.encode())
    # Names whose index order is not the order they were made in: case
    # (names that differ only in it too), letters past ASCII, a character
    # past the first plane (two UTF-16 units, before U+E000 and above),
    # made in reverse.
    os.mkdir(path("order"))
    for name in reversed(("A", "a", "a b", "AB", "Ab", "ab", "abc", "a_",
                          "B", "b", "Z", "z", "\u00c9", "\u00e9", "\u00df",
                          "\u03a9", "\u03c9", "\u042f", "\u044f",
                          "\U0001D11E", "\uff5a")):
        with open(path("order", name), "wb") as f:
            f.write(b"o")
    os.mkdir(path("order", "Sub"))
    os.mkdir(path("order", "sub"))
    # 8.3 names, as Windows gives long names: a second name the listing
    # never shows, which the record's count of names counts (ntfs-3g's
    # links too); one file has a hard link as well, made after it.
    os.mkdir(path("short names"))
    for name, short in (("A Long File Name.txt", b"ALONGF~1.TXT"),
                        ("Linked Long Name.txt", b"LINKED~1.TXT"),
                        ("A Long Folder Name", b"ALONGF~1")):
        made = path("short names", name)
        if name.endswith(".txt"):
            with open(made, "wb") as f:
                f.write(b"s" * 700)
        else:
            os.mkdir(made)
        os.setxattr(made, "system.ntfs_dos_name", short)
    os.link(path("short names", "Linked Long Name.txt"),
            path("short names", "A Long Folder Name", "link"))
    # Two folders, which a damaged copy makes a cycle of.
    os.makedirs(path("loop", "loop inner"))
    # A chain of 1,000 folders.
    os.mkdir(path("chain"))
    fd = os.open(path("chain"), os.O_RDONLY)
    try:
        for _ in range(1000):
            os.mkdir("d", dir_fd=fd)
            inner = os.open("d", os.O_RDONLY, dir_fd=fd)
            os.close(fd)
            fd = inner
    finally:
        os.close(fd)


def fill_many(mount, count=100000):
    os.mkdir(os.path.join(mount, "many"))
    fd = os.open(os.path.join(mount, "many"), os.O_RDONLY)
    try:
        for i in range(count):
            os.close(os.open("file %06d" % i, os.O_CREAT | os.O_WRONLY,
                             dir_fd=fd))
    finally:
        os.close(fd)


def listing(mount):
    """The mount's tree as the table's listing writes it: "path\\tkind\\tsize"
    lines sorted by path, links as "l" with their size left out."""
    lines = []
    pending = [b""]
    while pending:
        relative = pending.pop()
        with os.scandir(os.fsencode(mount) + relative) as entries:
            for entry in entries:
                child = relative + b"/" + entry.name
                st = entry.stat(follow_symlinks=False)
                if entry.is_symlink():
                    lines.append(child + b"\tl\t0")
                elif entry.is_dir(follow_symlinks=False):
                    lines.append(child + b"\td\t0")
                    pending.append(child)
                else:
                    lines.append(child + b"\tf\t" + str(st.st_size).encode())
    return b"".join(line + b"\n" for line in sorted(lines))


def without_link_sizes(table_listing):
    """A table listing with the sizes of links set to 0, as listing() has
    them (the mount shows a link's target length)."""
    out = []
    for line in table_listing.splitlines():
        name, kind, size = line.rsplit(b"\t", 2)
        out.append(name + b"\t" + kind + b"\t" + (b"0" if kind == b"l" else size))
    return b"".join(line + b"\n" for line in out)


class Image:
    """The bytes of an image file, with the table's geometry: enough to
    find records and damage them."""

    def __init__(self, path):
        self.path = path
        with open(path, "rb") as f:
            boot = f.read(512)
        self.sector = struct.unpack_from("<H", boot, 0x0B)[0]
        self.cluster = self.sector * boot[0x0D]
        self.table = struct.unpack_from("<Q", boot, 0x30)[0] * self.cluster
        code = struct.unpack_from("<b", boot, 0x40)[0]
        self.record_size = code * self.cluster if code > 0 else 1 << -code

    def record_offset(self, number):
        # The first records lie in the table's first run on any volume
        # mkntfs makes.
        return self.table + number * self.record_size

    def read(self, offset, length):
        with open(self.path, "rb") as f:
            f.seek(offset)
            return f.read(length)

    def write(self, offset, data):
        with open(self.path, "r+b") as f:
            f.seek(offset)
            f.write(data)

    def find_name(self, name, first=16, last=4096):
        """The record number and the offset in the image of the parent
        reference of the file name `name`, searched in records first to
        last (the first ones of a small volume)."""
        wanted = name.encode("utf-16-le")
        for number in range(first, last):
            offset = self.record_offset(number)
            record = self.read(offset, self.record_size)
            if record[:4] != b"FILE":
                continue
            at = struct.unpack_from("<H", record, 0x14)[0]
            while at + 8 <= len(record):
                kind, length = struct.unpack_from("<II", record, at)
                if kind == 0xFFFFFFFF or length == 0:
                    break
                if kind == 0x30:
                    value = at + struct.unpack_from("<H", record, at + 0x14)[0]
                    units = record[value + 0x40]
                    if record[value + 0x42:value + 0x42 + 2 * units] == wanted:
                        return number, offset + value
                at += length
        raise LookupError(name)

    def write_in_record(self, offset, data):
        """Writes bytes of a record in the table's first run, each of the
        last two bytes of a sector to the record's update sequence, which
        holds them on the volume."""
        record = self.table + (offset - self.table) // self.record_size * \
            self.record_size
        array = record + struct.unpack_from("<H", self.read(record, 6), 4)[0]
        for i, byte in enumerate(data):
            at = offset + i - record
            if at % self.sector >= self.sector - 2:
                at = array - record + 2 * (at // self.sector + 1) + \
                    at % self.sector - (self.sector - 2)
            self.write(record + at, bytes([byte]))

    def attribute(self, number, kind):
        """The offset in the image of record `number`'s first unnamed
        attribute of type `kind`."""
        offset = self.record_offset(number)
        record = self.read(offset, self.record_size)
        at = struct.unpack_from("<H", record, 0x14)[0]
        while at + 8 <= len(record):
            found, length = struct.unpack_from("<II", record, at)
            if found == 0xFFFFFFFF or length == 0:
                break
            if found == kind and record[at + 9] == 0:
                return offset + at
            at += length
        raise LookupError(kind)

    def first_cluster(self, attribute):
        """The first cluster of a non-resident attribute's first run."""
        header = self.read(attribute, 0x48)
        runs = attribute + struct.unpack_from("<H", header, 0x20)[0]
        lead = self.read(runs, 1)[0]
        length, offset = lead & 0xF, lead >> 4
        return int.from_bytes(self.read(runs + 1 + length, offset), "little",
                              signed=True)

    def extensions_of(self, number, last=4096):
        """The extension records of base record `number`."""
        base = self.reference(number)
        return [n for n in range(16, last)
                if self.read(self.record_offset(n), 4) == b"FILE" and
                int.from_bytes(self.read(self.record_offset(n) + 0x20, 8),
                               "little") == base]

    def reference(self, number):
        """The reference a name in folder `number` holds: its number and
        sequence."""
        sequence = struct.unpack_from(
            "<H", self.read(self.record_offset(number), 0x12), 0x10)[0]
        return number | sequence << 48
