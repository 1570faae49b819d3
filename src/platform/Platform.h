// The operating-system services vandu needs, behind one small interface.
//
// Only src/platform knows which system it runs on. The rest of the program
// reaches folders, volumes, files, the console and its own location through
// platform(), which is the native implementation unless a test has put a
// fake (or a PlatformWrapper around one) in its place with ScopedPlatform.
//
// The calls keep the shape of the Win32 calls they stand for, so the callers
// keep their steps: a listing is started, stepped and closed; the extended
// free-space call is looked up by name in a module before it is called.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace vandu {

// The largest path room of any platform; fixed buffers are this big and
// are filled only up to the room the platform in use gives.
inline constexpr std::size_t kMaxPathRoom = 4096;

// The code page of UTF-8 texts.
inline constexpr std::uint32_t kUtf8CodePage = 65001;

// One listed item. `name` points into the listing and stays valid until the
// next call on the same listing.
struct FindData {
  const char* name = "";
  bool isDirectory = false;
  // A folder not to be walked (a junction, a link to a folder, a mounted
  // volume): counted as one folder, never listed.
  bool isFolderLink = false;
  std::uint64_t size = 0;  // nFileSizeHigh * 2^32 + nFileSizeLow
  // The time of the last change, in seconds since 1970 (UTC); 0 where the
  // lister doesn't tell.
  std::int64_t mtime = 0;
  // A file whose size is left to a SizeBatch (see Lister::deferSizes).
  bool sizeLater = false;
  // With this item a batch of such files is full: Lister::takeSizes.
  bool batchReady = false;
  // Neither a regular file nor a folder: a symbolic link, a device, a FIFO,
  // a socket.
  bool isOther = false;
  // Given only by a lister asked for them (Lister::giveDetails), folders
  // included: the bytes the item takes on disk, its device, inode and
  // number of links.
  std::uint64_t allocated = 0;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint32_t links = 0;
};

// The sizes of files a listing left to be looked up later, by any thread.
// It keeps what it needs of its folder, so it outlives the listing.
class SizeBatch {
 public:
  virtual ~SizeBatch() = default;
  // Each of its files, in listing order: its name (valid while the batch
  // lives), its size (0 for one that has vanished) and, from a lister
  // asked for them, its details.
  virtual void items(std::vector<FindData>& out) = 0;
};

// A listed folder kept open, so that the folders found in it are opened
// from it: a look-up of one name, with no path, and never through a link.
// Held by each folder still to be opened in it, on any thread; the last
// holder to let go closes it.
class OpenFolder {
 public:
  OpenFolder(const OpenFolder&) = delete;
  OpenFolder& operator=(const OpenFolder&) = delete;

  // `count` more holders.
  void hold(std::uint32_t count) {
    holders_.fetch_add(count, std::memory_order_relaxed);
  }
  void letGo() {
    if (holders_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
  }

 protected:
  OpenFolder() = default;  // held once
  virtual ~OpenFolder() = default;

 private:
  std::atomic<std::uint32_t> holders_{1};
};

using ModuleHandle = void*;  // null when the library did not load
using ProcAddress = void*;   // null when the name was not found

struct DiskClusters {
  std::uint32_t sectorsPerCluster = 0;
  std::uint32_t bytesPerSector = 0;
  std::uint32_t freeClusters = 0;
  std::uint32_t totalClusters = 0;
};

struct DiskBytes {
  std::uint64_t freeToCaller = 0;
  std::uint64_t totalBytes = 0;
  std::uint64_t totalFree = 0;
};

struct OsVersion {
  std::uint32_t major = 0;
  std::uint32_t minor = 0;
  std::uint32_t build = 0;
  std::uint32_t platformId = 0;
};

// Where a path's drive is: on Windows the path up to its first colon plus a
// backslash; on Linux the mount point that holds it.
struct DriveSplit {
  bool hasDrive = false;       // false: no drive query is made
  std::string driveRoot;       // "C:\\", or "/home"; empty without a drive
  std::string pathAfterDrive;  // the path after the drive's colon, or after
                               // the mount point ("/" for the mount itself)
  bool isDriveRoot = false;    // the path is the drive's root folder
};

// The folders for the program's files where its own folder takes none,
// best first; either is empty when the environment names none.
struct UserFolders {
  std::string perUser;    // $XDG_CACHE_HOME/vandu, ~/.cache/vandu;
                          // %LOCALAPPDATA%\vandu
  std::string temporary;  // a folder of the user's own in the temporary
                          // folder: $TMPDIR or /tmp, /vandu-UID; %TEMP%,
                          // \vandu-USERNAME
};

// What stands at a folder that the user alone must be able to open.
enum class FolderCheck {
  Own,           // a folder of the user's own, closed to others
  Missing,       // nothing
  NotAFolder,    // a file or some other item
  Link,          // a link (a reparse point on Windows), not followed
  OtherUser,     // a folder another user owns
  OpenToOthers,  // the user's own folder, which others may open too
};

struct File;  // opaque open file; null when it could not be opened

// A mount point below a folder: its path relative to the folder, names
// joined by the separator, and whether it holds one of the kernel's pseudo
// file systems (proc, sysfs, ...).
struct MountBelow {
  std::string path;
  bool kernelFileSystem = false;
  bool operator==(const MountBelow&) const = default;
};

// Why a listing could not be started.
enum class ListFailure {
  refused,      // the system refused it: missing, no access, too long ...
  notFolder,    // below the root, it is no longer a folder: a link now, or
                // a file, put in its place since its parent was listed
  descriptors,  // no file descriptor was to be had for it
};

// FindFirstFileA / FindNextFileA / FindClose, one listing at a time.
//
// One thread at a time; listers of different threads may run at once.
// A lister may keep folders it listed open, so that the folders below them
// open faster; destroying it lets go of every folder it kept.
class Lister {
 public:
  virtual ~Lister() = default;
  // `pattern` is a folder followed by "*.*" or "/*.*", as the callers build
  // it, of any length. False when the listing can't be started (also when
  // the system can't take a path that long); then no listing is open.
  // "." and ".." are listed like any item. `item.name` stays valid until
  // the next call on this lister.
  virtual bool findFirst(const std::string& pattern, FindData& item) = 0;
  // Why the last findFirst failed.
  virtual ListFailure failure() const { return ListFailure::refused; }
  // False when no item is left or the listing broke off.
  virtual bool findNext(FindData& item) = 0;
  // Ends the open listing.
  virtual void findClose() = 0;

  // Lets the lister hand out files of big folders before it knows their
  // sizes, where looking a size up is a call of its own: such an item has
  // sizeLater set, and every `batchSize` of them make a batch, which
  // takeSizes hands over once the item that fills it has batchReady set.
  // The lister looks up the rest itself. Once findNext has reported the
  // end, takeSizes hands over what is left of a batch, if anything.
  // Listers whose listing carries the sizes ignore all this.
  virtual void deferSizes(std::size_t /*batchSize*/) {}
  virtual std::unique_ptr<SizeBatch> takeSizes() { return nullptr; }

  // Asks for the details of every item (FindData::allocated and after) but
  // "." and "..", which may cost a look-up per folder; false when the lister
  // has none to give. Then listedFolder gives the open listing's folder's own.
  virtual bool giveDetails() { return false; }
  virtual void listedFolder(FindData& /*folder*/) {}
  // Folders below `root` are reached from it without following a link on
  // the way (the root's own path may hold links): a folder swapped for a
  // link since it was listed fails with ListFailure::notFolder, and the
  // walk never leaves the tree.
  virtual void stayBelow(const std::string& /*root*/) {}

  // For a walk below stayBelow's root that opens each folder from the one
  // it was found in: from now on, the folder of each listing that ends is
  // kept for keptFolder instead of by this lister.
  virtual void handOutFolders() {}
  // The folder of the listing that ended last, held once, or null when
  // none is kept (a lister that opens folders by their paths, or no
  // descriptor to spare). One not taken is closed as the next listing
  // starts.
  virtual OpenFolder* keptFolder() { return nullptr; }
  // The next findFirst, whose pattern is still the folder's path, opens
  // the folder `name` in `parent` (a kept folder of a lister of the same
  // walk), both valid until it returns.
  virtual void listIn(const OpenFolder& /*parent*/, const char* /*name*/) {}
};

// Forwards every call to another lister.
class ListerWrapper : public Lister {
 public:
  explicit ListerWrapper(std::unique_ptr<Lister> target)
      : target_(std::move(target)) {}
  bool findFirst(const std::string& pattern, FindData& item) override {
    return target_->findFirst(pattern, item);
  }
  ListFailure failure() const override { return target_->failure(); }
  bool findNext(FindData& item) override { return target_->findNext(item); }
  void findClose() override { target_->findClose(); }
  void deferSizes(std::size_t batchSize) override {
    target_->deferSizes(batchSize);
  }
  std::unique_ptr<SizeBatch> takeSizes() override {
    return target_->takeSizes();
  }
  bool giveDetails() override { return target_->giveDetails(); }
  void listedFolder(FindData& folder) override {
    target_->listedFolder(folder);
  }
  void stayBelow(const std::string& root) override { target_->stayBelow(root); }
  void handOutFolders() override { target_->handOutFolders(); }
  OpenFolder* keptFolder() override { return target_->keptFolder(); }
  void listIn(const OpenFolder& parent, const char* name) override {
    target_->listIn(parent, name);
  }

 private:
  std::unique_ptr<Lister> target_;
};

// Raw reads of a volume, opened for reading only; it is never written.
// Safe from several threads at once.
class RawVolume {
 public:
  virtual ~RawVolume() = default;
  // Fills `size` bytes at `into` from byte `offset` of the volume; false
  // when any of them can't be read (also past the volume's end).
  virtual bool read(std::uint64_t offset, void* into, std::size_t size) = 0;
  // True when the volume's listing shows a symbolic link of the Interix
  // kind (a system file holding a mark and its target, as ntfs-3g writes
  // them) whose target is all ASCII as a link of the target's length, as
  // ntfs-3g does; false when only the listing can tell.
  virtual bool listsInterixLinksByTarget() const = 0;
  // True when a listing of the volume is ntfs-3g's: the details it gives
  // (Lister::giveDetails) and the order of a folder whose index has blocks
  // are ntfs-3g's, which the table's records tell as well; false where
  // only the listing can tell them.
  virtual bool detailsAsNtfs3g() const = 0;
  // The folder of the volume that its drive root shows, as a path below
  // the volume's root with the platform's separator: a mount of a folder
  // (a bind mount) shows one below the root; empty for the root itself.
  virtual std::string rootFolder() const = 0;
};

inline constexpr std::uint64_t kUncountedReads = ~std::uint64_t{0};

// A thread started by Platform::startThread.
class Thread {
 public:
  virtual ~Thread() = default;
  // Waits for the thread's work to end; called once, before destruction.
  virtual void join() = 0;
};

// Every call of a Platform is safe from several threads at once, except
// where a call says otherwise; the walk's worker threads call newLister,
// separator and pathRoom.
class Platform {
 public:
  virtual ~Platform() = default;

  // The separator the program adds, strips and tests ("\\" or "/"), and the
  // room of a path buffer in bytes, terminator included (what MAX_PATH
  // characters take in UTF-8, or PATH_MAX).
  virtual char separator() = 0;
  virtual std::size_t pathRoom() = 0;

  // The code page of the names and texts the system gives (GetACP).
  virtual std::uint32_t activeCodePage() = 0;

  // The drive of a full path, by the system's rule.
  virtual DriveSplit splitDrive(const std::string& path) = 0;

  // A new lister, for one walk or one probe.
  virtual std::unique_ptr<Lister> newLister() = 0;

  // The mount points below `folder`, its links resolved (none on Windows,
  // where a mounted volume is a folder link).
  virtual std::vector<MountBelow> mountsBelow(const std::string& folder) = 0;

  // How many CPUs the process may run on (its affinity), at least 1.
  virtual unsigned availableCpus() = 0;

  // How much the process has read from its disks so far (blocks of 512
  // bytes, reads the page cache answered not among them), or
  // kUncountedReads where the system doesn't tell (Windows).
  virtual std::uint64_t diskReads() = 0;

  // Where the system limits the files a process holds open (Linux): files
  // the program keeps open during a walk are held here, `count` more, so
  // the walk leaves them room; false, and none held, when it can't spare
  // them. Each is let go once closed.
  virtual bool holdDescriptors(std::int64_t /*count*/) { return true; }
  virtual void letGoOfDescriptors(std::int64_t /*count*/) {}
  // How many more files a walk must be allowed to open than the limit
  // leaves it, beyond those open when first asked (0: enough).
  virtual std::int64_t descriptorsLacking() { return 0; }
  // How many folders' listings were given up so far because the process
  // held as many files as it may.
  virtual std::uint64_t listingsGivenUp() { return 0; }

  // The volume whose root folder is `driveRoot` (as splitDrive gives it),
  // opened for raw reads only: on Windows "\\.\X:", on Linux the device or
  // image file that the mount table names as the source of a fuseblk,
  // fuse, ntfs3 or ntfs mount. Null, with the reason in `why`, when it
  // can't be: another file system, no right to open it, or (Linux)
  // another volume mounted inside it, which its listing would walk into.
  virtual std::unique_ptr<RawVolume> openVolume(const std::string& driveRoot,
                                                std::string& why) = 0;
  // The item at full path `path` as a listing of its folder shows it (its
  // name left as it is); false when there is none.
  virtual bool describeItem(const std::string& path, FindData& out) = 0;

  // Runs `body` on a new thread with a stack of at least `stackBytes`;
  // null when no thread can be started.
  virtual std::unique_ptr<Thread> startThread(std::function<void()> body,
                                              std::size_t stackBytes) = 0;

  // The value of an environment variable; false when it is not set.
  virtual bool getEnvironment(const std::string& name, std::string& value) = 0;

  // Where the program's files go when its own folder takes none, as the
  // environment names them.
  virtual UserFolders userFolders() = 0;
  // Makes the folder and every missing one above it, each open to the user
  // alone (mode 0700 on Linux; inheriting its parent's access on Windows).
  // True when a folder stands there afterwards, also one made before.
  virtual bool makeFolders(const std::string& path) = 0;
  // What stands at `path`; a link is judged itself, never followed.
  virtual FolderCheck checkPrivateFolder(const std::string& path) = 0;

  // GetDiskFreeSpaceA: on failure `out` holds whatever the call left in it.
  virtual bool getDiskFreeSpace(const std::string& driveRoot,
                                DiskClusters& out) = 0;

  // LoadLibraryExA(name, no file, 0) and GetProcAddress(module, name).
  // Module handles are never released.
  virtual ModuleHandle loadLibrary(const std::string& name) = 0;
  virtual ProcAddress getProcAddress(ModuleHandle module,
                                     const std::string& name) = 0;
  // Calls the GetDiskFreeSpaceExA entry point that getProcAddress returned.
  // On failure `out` holds whatever the call left in it.
  virtual bool callDiskFreeSpaceEx(ProcAddress entry,
                                   const std::string& driveRoot,
                                   DiskBytes& out) = 0;

  // GetVolumeInformationA: volume label and file-system name, each
  // terminated within its room.
  virtual bool getVolumeInformation(const std::string& driveRoot,
                                    char* volumeName, std::size_t volumeRoom,
                                    char* fileSystem,
                                    std::size_t fileSystemRoom) = 0;

  // GetVersionExA on a record whose size field is 148.
  virtual bool getVersion(OsVersion& out) = 0;

  // GetModuleFileNameA(no module): the length written, 0 on failure (also
  // when the path does not fit `room`, terminator included).
  virtual std::size_t getModuleFileName(char* buffer, std::size_t room) = 0;

  // The runtime's current folder and full-path conversion, each limited to
  // `room` characters, terminator included; false on failure.
  virtual bool getCurrentFolder(char* buffer, std::size_t room) = 0;
  virtual bool getFullPath(const std::string& path, char* buffer,
                           std::size_t room) = 0;

  // --- Files the program writes. None is ever opened through a link: a
  // new file is made only where nothing of its name exists, and a rename
  // replaces what stands at its target (a file, a link) itself, never what
  // a link points to. FileReplacement (ReplacedFile.h) puts these together.
  //
  // Creates a new, empty file beside `target`, in its folder, to take its
  // place. Where the system can, it has no name yet (Linux: O_TMPFILE), so
  // that nothing of it is left however the process ends, and `tempPath` is
  // empty; else its name goes to `tempPath`: ownPrefix(target) and a count
  // (an existing item is never opened). Null when no such file can be made
  // (a missing or read-only folder, a full disk).
  virtual File* createBeside(const std::string& target,
                             std::string& tempPath) = 0;
  // Gives a file of createBeside that has no name one of that kind beside
  // `target`, in `tempPath`, for replaceFile; true at once when it has one.
  virtual bool nameBeside(File* file, const std::string& target,
                          std::string& tempPath) = 0;
  // The start of the name of every file this process makes beside
  // `target` (createBeside, nameBeside, createScratch): no other file's
  // name starts so, as it holds a number drawn at random when the process
  // started. A walk leaves such files out.
  virtual std::string ownPrefix(const std::string& target) = 0;
  // Removes the files beside `target` that processes of this user made
  // with createBeside and left when they ended (killed before they could
  // remove them); the files of another user or of a process still running,
  // and anything but a file, stay.
  virtual void removeLeftovers(const std::string& target) = 0;
  // A file to write and read back, in the folder of `beside`, that no one
  // can open by a name (Linux: no name; Windows: a name no other handle
  // may open, the file deleted when closed), and that is gone once closed,
  // however the process ends. Null when none can be made there.
  virtual File* createScratch(const std::string& beside) = 0;
  // What stands at `target` when it is written into rather than replaced:
  // an existing character device, FIFO or terminal (Windows: a device such
  // as NUL or CON, a pipe), also reached through a link of the system's or
  // the user's own, is opened for writing into `file` (Direct); so is a
  // name for the file that standard output writes to (/dev/stdout): then
  // StandardOutput. A block device or a socket is Refused. Anything else
  // (nothing, a file, a folder, another user's link) is None and is
  // replaced as ever.
  enum class DirectTarget { None, Direct, StandardOutput, Refused };
  virtual DirectTarget openDirect(const std::string& target, File*& file) = 0;
  // Standard output as a file of its own, byte for byte (no console
  // conversion, no buffer); closing it leaves standard output open.
  virtual File* openStandardOutput() = 0;
  // Writes the bytes straight to the system (no buffer of the program's
  // own); returns how many went out, fewer on a full disk, a failing
  // device or a closed pipe.
  virtual std::size_t writeFile(File* file, const char* data,
                                std::size_t size) = 0;
  // Closes the file; false when the system may not have kept every byte
  // that was written.
  virtual bool closeFile(File* file) = 0;
  // Renames `from` to `to` in one step, replacing a file or a link at `to`
  // (a folder there is not replaced). An open file may be renamed and then
  // written on.
  virtual bool replaceFile(const std::string& from, const std::string& to) = 0;
  // Removes a file, or a link itself.
  virtual bool removeFile(const std::string& path) = 0;
  // A file to read from its start; null when it can't be opened. Read
  // gives up to `room` bytes: how many, 0 at the end, -1 when reading
  // failed. Closed by closeFile.
  virtual File* openFileForReading(const std::string& path) = 0;
  // Standard input as such a file, byte for byte (a pipe's end is its
  // end); closing it leaves standard input open.
  virtual File* openStandardInput() = 0;
  virtual long long readFile(File* file, char* buffer, std::size_t room) = 0;
  // Reads as readFile does, from byte `offset` of a file opened for
  // reading or made by createScratch, whose next write still goes to its
  // end. One thread at a time on a file.
  virtual long long readFileAt(File* file, std::uint64_t offset, char* buffer,
                               std::size_t room) = 0;

  // Takes an exclusive lock on the file `path`, made when it is missing and
  // never through a link, for the rest of the process: the system lets go
  // of it when the process ends, however it ends. Without `wait`, Busy when
  // another process holds it; with `wait`, waits until it is let go.
  enum class LockResult { Taken, Busy, Failed };
  virtual LockResult lockFile(const std::string& path, bool wait) = 0;

  // Standard output: the bytes as given, flushed; false when they could not
  // all be written (a full device). Called by one thread. A Windows console
  // is given the text as UTF-16, so it shows the names whatever its code
  // page. Whether standard output is a terminal (a console on Windows).
  virtual bool writeConsole(const char* data, std::size_t size) = 0;
  virtual bool outputIsTerminal() = 0;

  // Standard error: whether it is a terminal (a console on Windows), the
  // terminal's width in columns (0 when it can't be told), and the bytes as
  // given, written at once.
  virtual bool errorIsTerminal() = 0;
  virtual int terminalColumns() = 0;
  virtual void writeError(const char* data, std::size_t size) = 0;

  // Opens the null device in place of standard input, output or error
  // where one is closed, so that no file the program opens takes its
  // place.
  virtual void fillClosedStandardFiles() = 0;

  // From now on an interrupt (Ctrl-C or Ctrl-Break on a Windows console;
  // SIGINT, SIGTERM or SIGHUP on Linux) calls `onInterrupt` once, on a
  // thread of its own, and then ends the process as the system has it
  // (killed by that signal; STATUS_CONTROL_C_EXIT). A second interrupt
  // while `onInterrupt` runs ends the process at once. Called once, before
  // any other thread is started: on Linux the threads started later keep
  // these signals blocked.
  virtual void catchInterrupts(void (*onInterrupt)()) = 0;

  // Hands the report to the system so the program associated with HTML
  // opens it, the opener's standard input, output and error on the null
  // device; waits for the opener to end and ignores its result. On Linux
  // nothing is started without a graphical session (neither DISPLAY nor
  // WAYLAND_DISPLAY set).
  virtual void openReport(const std::string& reportPath) = 0;
};

// Forwards every call to another platform, so a test can override just the
// one call it wants to fail.
class PlatformWrapper : public Platform {
 public:
  explicit PlatformWrapper(Platform& target) : target_(target) {}

  char separator() override { return target_.separator(); }
  std::size_t pathRoom() override { return target_.pathRoom(); }
  std::uint32_t activeCodePage() override { return target_.activeCodePage(); }
  DriveSplit splitDrive(const std::string& path) override {
    return target_.splitDrive(path);
  }
  std::unique_ptr<Lister> newLister() override { return target_.newLister(); }
  std::vector<MountBelow> mountsBelow(const std::string& folder) override {
    return target_.mountsBelow(folder);
  }
  unsigned availableCpus() override { return target_.availableCpus(); }
  std::uint64_t diskReads() override { return target_.diskReads(); }
  bool holdDescriptors(std::int64_t count) override {
    return target_.holdDescriptors(count);
  }
  void letGoOfDescriptors(std::int64_t count) override {
    target_.letGoOfDescriptors(count);
  }
  std::int64_t descriptorsLacking() override {
    return target_.descriptorsLacking();
  }
  std::uint64_t listingsGivenUp() override { return target_.listingsGivenUp(); }
  std::unique_ptr<RawVolume> openVolume(const std::string& driveRoot,
                                        std::string& why) override {
    return target_.openVolume(driveRoot, why);
  }
  bool describeItem(const std::string& path, FindData& out) override {
    return target_.describeItem(path, out);
  }
  std::unique_ptr<Thread> startThread(std::function<void()> body,
                                      std::size_t stackBytes) override {
    return target_.startThread(std::move(body), stackBytes);
  }
  bool getEnvironment(const std::string& name, std::string& value) override {
    return target_.getEnvironment(name, value);
  }
  UserFolders userFolders() override { return target_.userFolders(); }
  bool makeFolders(const std::string& path) override {
    return target_.makeFolders(path);
  }
  FolderCheck checkPrivateFolder(const std::string& path) override {
    return target_.checkPrivateFolder(path);
  }
  bool getDiskFreeSpace(const std::string& driveRoot,
                        DiskClusters& out) override {
    return target_.getDiskFreeSpace(driveRoot, out);
  }
  ModuleHandle loadLibrary(const std::string& name) override {
    return target_.loadLibrary(name);
  }
  ProcAddress getProcAddress(ModuleHandle module,
                             const std::string& name) override {
    return target_.getProcAddress(module, name);
  }
  bool callDiskFreeSpaceEx(ProcAddress entry, const std::string& driveRoot,
                           DiskBytes& out) override {
    return target_.callDiskFreeSpaceEx(entry, driveRoot, out);
  }
  bool getVolumeInformation(const std::string& driveRoot, char* volumeName,
                            std::size_t volumeRoom, char* fileSystem,
                            std::size_t fileSystemRoom) override {
    return target_.getVolumeInformation(driveRoot, volumeName, volumeRoom,
                                        fileSystem, fileSystemRoom);
  }
  bool getVersion(OsVersion& out) override { return target_.getVersion(out); }
  std::size_t getModuleFileName(char* buffer, std::size_t room) override {
    return target_.getModuleFileName(buffer, room);
  }
  bool getCurrentFolder(char* buffer, std::size_t room) override {
    return target_.getCurrentFolder(buffer, room);
  }
  bool getFullPath(const std::string& path, char* buffer,
                   std::size_t room) override {
    return target_.getFullPath(path, buffer, room);
  }
  File* createBeside(const std::string& target,
                     std::string& tempPath) override {
    return target_.createBeside(target, tempPath);
  }
  bool nameBeside(File* file, const std::string& target,
                  std::string& tempPath) override {
    return target_.nameBeside(file, target, tempPath);
  }
  std::string ownPrefix(const std::string& target) override {
    return target_.ownPrefix(target);
  }
  void removeLeftovers(const std::string& target) override {
    target_.removeLeftovers(target);
  }
  File* createScratch(const std::string& beside) override {
    return target_.createScratch(beside);
  }
  DirectTarget openDirect(const std::string& target, File*& file) override {
    return target_.openDirect(target, file);
  }
  File* openStandardOutput() override { return target_.openStandardOutput(); }
  std::size_t writeFile(File* file, const char* data,
                        std::size_t size) override {
    return target_.writeFile(file, data, size);
  }
  bool closeFile(File* file) override { return target_.closeFile(file); }
  File* openFileForReading(const std::string& path) override {
    return target_.openFileForReading(path);
  }
  File* openStandardInput() override { return target_.openStandardInput(); }
  long long readFile(File* file, char* buffer, std::size_t room) override {
    return target_.readFile(file, buffer, room);
  }
  long long readFileAt(File* file, std::uint64_t offset, char* buffer,
                       std::size_t room) override {
    return target_.readFileAt(file, offset, buffer, room);
  }
  bool replaceFile(const std::string& from, const std::string& to) override {
    return target_.replaceFile(from, to);
  }
  bool removeFile(const std::string& path) override {
    return target_.removeFile(path);
  }
  LockResult lockFile(const std::string& path, bool wait) override {
    return target_.lockFile(path, wait);
  }
  bool writeConsole(const char* data, std::size_t size) override {
    return target_.writeConsole(data, size);
  }
  bool outputIsTerminal() override { return target_.outputIsTerminal(); }
  bool errorIsTerminal() override { return target_.errorIsTerminal(); }
  int terminalColumns() override { return target_.terminalColumns(); }
  void writeError(const char* data, std::size_t size) override {
    target_.writeError(data, size);
  }
  void fillClosedStandardFiles() override { target_.fillClosedStandardFiles(); }
  void catchInterrupts(void (*onInterrupt)()) override {
    target_.catchInterrupts(onInterrupt);
  }
  void openReport(const std::string& reportPath) override {
    target_.openReport(reportPath);
  }

 private:
  Platform& target_;
};

// The platform of the running system.
Platform& nativePlatform();

// The platform the program uses: nativePlatform() unless a test set another.
Platform& platform();

// Puts a platform in place for the lifetime of the object (tests).
class ScopedPlatform {
 public:
  explicit ScopedPlatform(Platform& replacement);
  ~ScopedPlatform();
  ScopedPlatform(const ScopedPlatform&) = delete;
  ScopedPlatform& operator=(const ScopedPlatform&) = delete;

 private:
  Platform* previous_;
};

}  // namespace vandu
