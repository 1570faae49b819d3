"""A read-only tree on a file system of the test's own, whose every folder
listing waits until the test lets it go on: the kernel's FUSE protocol
answered from /dev/fuse by a thread of this process, so a test decides when
a walk moves on instead of hoping that the machine is fast or slow enough.

    tree = PacedTree({"a/b/f": 100, "c/g": 7}, pace)
    ... run the program on tree.root ...
    tree.close()

`pace(folder)` is called, in a thread of its own, each time a folder below
`tree.root` is opened ("" for tree.root itself, "a/b" for a subfolder); the
open returns when `pace` does. `tree.hold_for()` and `tree.hold_until()`
are the waits a pace is made of; both end at once when the tree closes.

Mounting takes root, as the tests' other runs without read access do.
"""
import ctypes
import errno
import os
import re
import select
import stat
import struct
import threading
import time

IN_HEADER = struct.Struct("<IIQQIIIHH")
OUT_HEADER = struct.Struct("<IiQ")
ATTR = struct.Struct("<QQQQQQIIIIIIIIII")
ENTRY_OUT = struct.Struct("<QQQQII")
ATTR_OUT = struct.Struct("<QII")
OPEN_OUT = struct.Struct("<QIi")
READ_IN = struct.Struct("<QQII")
DIRENT = struct.Struct("<QQII")
INIT_IN = struct.Struct("<IIII")
INIT_OUT = struct.Struct("<IIIIHHIIHHI28x")
STATFS_OUT = struct.Struct("<QQQQQIIII24x")

LOOKUP, FORGET, GETATTR, STATFS = 1, 2, 3, 17
GETXATTR, LISTXATTR, INIT = 22, 23, 26
OPENDIR, READDIR, RELEASEDIR, ACCESS = 27, 28, 29, 34
INTERRUPT, DESTROY, BATCH_FORGET = 36, 38, 42
NO_REPLY = (FORGET, INTERRUPT, BATCH_FORGET)

ROOT_ID = 1  # the mount point; the tree is its one folder "tree"
CACHE_SECONDS = 3600  # nothing changes: the kernel may keep every answer


class Node:
    def __init__(self, ident, name, parent, size=None):
        self.ident = ident
        self.name = name
        self.parent = parent
        self.size = size  # None for a folder
        self.children = {}

    @property
    def is_folder(self):
        return self.size is None

    def relative(self):
        """The path below the tree's root; None for the mount point."""
        if self.parent is None:
            return None
        above = self.parent.relative()
        if above is None:
            return ""
        return self.name if above == "" else above + "/" + self.name

    def attr(self):
        mode = (stat.S_IFDIR | 0o755) if self.is_folder else (stat.S_IFREG | 0o644)
        size = 0 if self.is_folder else self.size
        return ATTR.pack(self.ident, size, (size + 511) // 512, 0, 0, 0, 0, 0, 0,
                         mode, 2 if self.is_folder else 1, 0, 0, 0, 4096, 0)


def sweep_leftovers(folder):
    """Unmounts and removes the trees of test processes that were killed
    before they could close them (their connection is gone, the mount is
    not)."""
    libc = ctypes.CDLL(None, use_errno=True)
    for name in os.listdir(folder):
        match = re.fullmatch(r"vandu-paced-(\d+)-\d+", name)
        if match and not os.path.exists("/proc/" + match.group(1)):
            path = os.path.join(folder, name)
            libc.umount2(os.fsencode(path), 2)  # MNT_DETACH
            try:
                os.rmdir(path)
            except OSError:
                pass


class PacedTree:
    def __init__(self, files, pace, folders=()):
        """`files` maps relative paths to sizes; `folders` names empty ones."""
        self._nodes = {ROOT_ID: Node(ROOT_ID, "", None)}
        top = self._add(self._nodes[ROOT_ID], "tree")
        for path in folders:
            self._place(top, path.split("/"))
        for path, size in files.items():
            parts = path.split("/")
            parent = self._place(top, parts[:-1])
            self._add(parent, parts[-1], size)
        self._pace = pace
        self._closing = threading.Event()
        # The folder openings being paced, by request: set when the kernel
        # interrupts one, as it does for a process that is killed.
        self._held = {}
        self._held_lock = threading.Lock()
        self._opening = threading.local()
        self._stop_read, self._stop_write = os.pipe()
        folder = os.path.realpath(os.environ.get("TMPDIR", "/tmp"))
        sweep_leftovers(folder)
        self.mountpoint = os.path.join(folder, "vandu-paced-%d-%d" % (os.getpid(), id(self)))
        os.mkdir(self.mountpoint)
        self.root = os.path.join(self.mountpoint, "tree")
        try:
            self._fd = self._mount()
        except OSError:
            os.rmdir(self.mountpoint)
            raise
        self._reader = threading.Thread(target=self._serve, daemon=True)
        self._reader.start()

    # What a pace is made of.

    def hold_for(self, seconds):
        """Waits at least `seconds`, by the monotonic clock every process
        shares (a busy machine can only make it longer)."""
        end = time.monotonic() + seconds
        while not self._ended():
            left = end - time.monotonic()
            if left <= 0:
                return
            self._closing.wait(left)

    def hold_until(self, event):
        """Waits until `event` is set, or the tree closes."""
        while not self._ended() and not event.wait(0.05):
            pass

    def _ended(self):
        """The tree closes, or the opening being paced was interrupted: its
        process was killed, and the kernel waits for the answer before the
        process may end."""
        interrupted = getattr(self._opening, "interrupted", None)
        return self._closing.is_set() or (interrupted is not None and interrupted.is_set())

    def close(self):
        """Lets every held listing go, unmounts and stops serving."""
        self._closing.set()
        libc = ctypes.CDLL(None, use_errno=True)
        libc.umount2(os.fsencode(self.mountpoint), 2)  # MNT_DETACH
        os.write(self._stop_write, b"x")
        self._reader.join()
        os.close(self._fd)
        os.close(self._stop_read)
        os.close(self._stop_write)
        os.rmdir(self.mountpoint)

    # The tree.

    def _add(self, parent, name, size=None):
        node = Node(len(self._nodes) + 1, name, parent, size)
        self._nodes[node.ident] = node
        parent.children[name] = node
        return node

    def _place(self, top, parts):
        node = top
        for part in parts:
            node = node.children.get(part) or self._add(node, part)
        return node

    # Mounting.

    def _mount(self):
        fd = os.open("/dev/fuse", os.O_RDWR)
        options = "fd=%d,rootmode=40000,user_id=0,group_id=0,allow_other" % fd
        libc = ctypes.CDLL(None, use_errno=True)
        if libc.mount(b"vandu-paced", os.fsencode(self.mountpoint), b"fuse.vandu-paced",
                      0, options.encode()) != 0:
            error = ctypes.get_errno()
            os.close(fd)
            raise OSError(error, "mount of the paced tree: " + os.strerror(error))
        return fd

    # Serving.

    def _serve(self):
        poller = select.poll()
        poller.register(self._fd, select.POLLIN)
        poller.register(self._stop_read, select.POLLIN)
        while True:
            ready = dict(poller.poll())
            if self._stop_read in ready:
                return
            try:
                request = os.read(self._fd, 1 << 20)
            except OSError as error:
                if error.errno in (errno.EINTR, errno.EAGAIN, errno.ENOENT):
                    continue
                return  # unmounted
            length, opcode, unique, node, _, _, _, _, _ = IN_HEADER.unpack_from(request)
            body = request[IN_HEADER.size:length]
            if opcode == INTERRUPT:
                # Comes only for a request read before, so it is known here.
                (target,) = struct.unpack_from("<Q", body)
                with self._held_lock:
                    interrupted = self._held.get(target)
                if interrupted:
                    interrupted.set()
                continue
            if opcode in NO_REPLY:
                continue
            if opcode == OPENDIR and self._nodes[node].relative() is not None:
                interrupted = threading.Event()
                with self._held_lock:
                    self._held[unique] = interrupted
                threading.Thread(target=self._open_paced, args=(unique, node, interrupted),
                                 daemon=True).start()
                continue
            self._answer(unique, *self._handle(opcode, node, body))

    def _open_paced(self, unique, node, interrupted):
        self._opening.interrupted = interrupted
        try:
            self._pace(self._nodes[node].relative())
        finally:
            with self._held_lock:
                del self._held[unique]
            if interrupted.is_set():
                self._answer(unique, errno.EINTR)
            else:
                self._answer(unique, 0, OPEN_OUT.pack(node, 0, 0))

    def _answer(self, unique, error, payload=b""):
        try:
            os.write(self._fd, OUT_HEADER.pack(OUT_HEADER.size + len(payload), -error, unique)
                     + payload)
        except OSError:
            pass  # the request was interrupted, or the tree is gone

    def _handle(self, opcode, ident, body):
        """The error and the payload of the answer to one request."""
        node = self._nodes.get(ident)
        if opcode == INIT:
            _, _, readahead, _ = INIT_IN.unpack_from(body)
            return 0, INIT_OUT.pack(7, 31, readahead, 0, 16, 12, 4096, 1, 0, 0, 0)
        if node is None:
            return errno.ENOENT, b""
        if opcode == LOOKUP:
            child = node.children.get(os.fsdecode(body.rstrip(b"\0")))
            if child is None:
                return errno.ENOENT, b""
            return 0, ENTRY_OUT.pack(child.ident, 0, CACHE_SECONDS, CACHE_SECONDS, 0, 0) + child.attr()
        if opcode == GETATTR:
            return 0, ATTR_OUT.pack(CACHE_SECONDS, 0, 0) + node.attr()
        if opcode == OPENDIR:
            return 0, OPEN_OUT.pack(ident, 0, 0)
        if opcode == READDIR:
            _, offset, size, _ = READ_IN.unpack_from(body)
            return 0, self._listing(node, offset, size)
        if opcode in (RELEASEDIR, ACCESS, DESTROY):
            return 0, b""
        if opcode == STATFS:
            return 0, STATFS_OUT.pack(1 << 20, 1 << 19, 1 << 19, 1 << 16, 1 << 15,
                                      4096, 255, 4096, 0)
        return errno.ENOSYS, b""

    def _listing(self, node, offset, size):
        """Directory entries from the `offset`th on, "." and ".." first, as
        many as fit in `size` bytes; each names the offset of the next."""
        parent = node.parent or node
        items = [(node.ident, ".", stat.S_IFDIR), (parent.ident, "..", stat.S_IFDIR)]
        items += [(child.ident, name, stat.S_IFDIR if child.is_folder else stat.S_IFREG)
                  for name, child in node.children.items()]
        out = b""
        for index in range(offset, len(items)):
            ident, name, kind = items[index]
            encoded = os.fsencode(name)
            record = DIRENT.pack(ident, index + 1, len(encoded), kind >> 12) + encoded
            record += b"\0" * (-len(record) % 8)
            if len(out) + len(record) > size:
                break
            out += record
        return out
