// An in-memory platform for tests: folder trees with any sizes, listings
// that fail, drive figures no real disk gives, a missing extended
// free-space call, any system version, files that refuse writes, and the
// console and report opener captured.
//
// It follows the Windows rules (backslash, paths of 260 characters, the drive
// up to the first colon, reparse points) or the Linux rules ("/", 4096, mount
// points), so the same program code is tested under both. Its drives and
// full paths come from the functions of PathRules.h that the real platforms
// call too.
#pragma once

#include <atomic>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/Platform.h"

namespace vandu {

class FakePlatform : public Platform {
 public:
  enum class Style { Windows, Linux };
  explicit FakePlatform(Style style = Style::Windows);
  ~FakePlatform() override;

  // --- Building the tree. Missing parent folders are made on the way.
  // Items are listed in the order they were added, after "." and "..".
  void addFolder(const std::string& path);
  // `mtime`: its last change, as FindData tells it.
  void addFile(const std::string& path, std::uint64_t size,
               std::int64_t mtime = 0);
  // The folder's listing can't be started once it has been started
  // `afterStarts` times (0: never), for the reason `why`.
  void failListing(const std::string& folder, int afterStarts = 0,
                   ListFailure why = ListFailure::refused);
  // The folder's listing ends early: findNext fails once `items` items
  // ("." and ".." included) have been returned.
  void failListingAfter(const std::string& folder, int items);
  // The item is a reparse point with this tag; a missing one is made as a
  // folder. Its listing shows it as the Windows platform would.
  void setReparsePoint(const std::string& path, std::uint32_t tag);

  // --- Drives, keyed by the drive root exactly as the program passes it.
  // The figures are written out even when `ok` is false, as a failing call
  // may leave values behind; an unknown drive fails and writes nothing.
  void setDiskFreeSpace(const std::string& driveRoot, DiskClusters figures,
                        bool ok = true);
  void setDiskFreeSpaceEx(const std::string& driveRoot, DiskBytes figures,
                          bool ok = true);
  void setVolume(const std::string& driveRoot, const std::string& name,
                 const std::string& fileSystem, bool ok = true);

  // --- Raw volumes: the bytes openVolume gives for a drive root; any
  // other drive root can't be opened.
  std::map<std::string, std::vector<std::uint8_t>> rawVolumes;
  std::atomic<int> rawReads = 0;  // reads of any raw volume
  // What their listsInterixLinksByTarget says.
  bool rawInterixByTarget = false;
  // What their rootFolder says, where not empty.
  std::map<std::string, std::string> rawRootFolders;

  // --- Plain settings a test may change directly.
  bool libraryLoads = true;    // LoadLibraryExA("KERNEL32.DLL") works
  bool hasFreeSpaceEx = true;  // GetProcAddress finds GetDiskFreeSpaceExA
  std::uint32_t codePage = kUtf8CodePage;
  // A listing's pattern must be shorter than this. No limit unless set, as
  // the systems list a folder at a path of any length (Windows by the wide
  // calls); a limit stands for a system that can't, such as Windows in a
  // code page other than UTF-8, whose ANSI calls stop at MAX_PATH.
  std::size_t listingRoom = std::numeric_limits<std::size_t>::max();
  // Windows 7's, or a Linux kernel's outside the Windows platforms.
  OsVersion version;
  bool versionOk = true;
  std::string moduleFileName;  // empty: GetModuleFileNameA fails
  std::string currentFolder;   // empty: the current folder can't be read
  bool fullPathFails = false;
  std::map<std::string, std::string> fullPaths;   // results that override
  std::vector<std::string> mountPoints{"/"};      // Linux style only
  std::map<std::string, std::string> mountTypes;  // by mount point; "ext4"
                                                  // for one not named
  // Files are keyed by the target they were made for, whatever name they
  // have meanwhile.
  std::set<std::string> unwritablePaths;  // nothing can be made beside
  std::set<std::string> unreadablePaths;  // reading fails
  std::string standardInput;  // read on from where the last reader stopped
  bool standardInputClosed = false;  // until fillClosedStandardFiles
  std::map<std::string, std::size_t> writeRoom;  // bytes a file takes before
                                                 // its writes fall short
  std::set<std::string> failingCloses;           // close reports a loss
  std::set<std::string> lockedElsewhere;         // another process holds them
  // Devices and pipes, written into where they stand, with what they were
  // given; the names that lead to standard output, written to `console`.
  std::map<std::string, std::string> devices;
  std::set<std::string> standardOutputNames;
  bool consoleFails = false;    // standard output takes nothing
  bool outputTerminal = false;  // standard output is a terminal
  bool errorTerminal = false;   // standard error is a terminal
  int columns = 80;             // its width, where standard error is one

  // --- What the program did.
  std::string console;
  std::string error;     // standard error
  std::string terminal;  // standard output and error as one terminal shows
                         // both: the bytes in the order written
  std::map<std::string, std::string> files;  // written files, and to read
  std::vector<std::string> locksTaken;       // in order
  std::vector<std::string> locksWaitedFor;   // found busy, then waited for
  bool standardFilesFilled = false;
  void (*onInterrupt)() = nullptr;  // as catchInterrupts set it
  std::vector<std::string> openedReports;
  int openFilesWhenReportOpened = -1;
  int loadLibraryCalls = 0;
  int getProcAddressCalls = 0;
  std::vector<std::string> diskFreeSpaceCalls;    // drive roots, in order
  std::vector<std::string> diskFreeSpaceExCalls;  // drive roots, in order
  std::vector<std::string> listingsStarted;       // folders, in order
  std::atomic<int> openListings = 0;
  std::atomic<int> heldFolders = 0;  // handed out and not yet let go of
  unsigned cpus = 1;                 // availableCpus
  // diskReads: counted by the Linux style, from 0; not by the Windows one.
  std::atomic<std::uint64_t> readsFromDisk;
  // Linux style: how many more files the process may hold open during a
  // walk (holdDescriptors takes from it); Windows has no such limit.
  std::atomic<std::int64_t> descriptorsToSpare = 1000;
  std::int64_t lackingDescriptors = 0;  // descriptorsLacking
  std::size_t sizeBatch = 0;  // when set, the batch of deferred sizes,
                              // whatever size the walk asks for
  // Listers give the items' details, as Linux's do: what a file takes in
  // whole 4 KiB blocks, one device, an inode of each item's own, one link
  // for a file and two for a folder. Off, they give none, as Windows's.
  bool details = false;
  // The Linux style's holds DISPLAY, a graphical session's.
  std::map<std::string, std::string> environment;
  unsigned userId = 1000;  // the user of the Linux style's temporary folder
  // Folders in which nothing can be made: no folder, no file beside a
  // target, no lock (keys as canonical gives them).
  std::set<std::string> readOnlyFolders;
  // What checkPrivateFolder says of a folder, unless Own.
  std::map<std::string, FolderCheck> folderChecks;

  // --- Platform
  char separator() override;
  std::size_t pathRoom() override;
  std::uint32_t activeCodePage() override;
  DriveSplit splitDrive(const std::string& path) override;
  // Listers are safe on several threads at once while the tree is not
  // changed; listingsStarted then records the starts of all of them.
  std::unique_ptr<Lister> newLister() override;
  std::vector<MountBelow> mountsBelow(const std::string& folder) override;
  unsigned availableCpus() override;
  std::uint64_t diskReads() override;
  bool holdDescriptors(std::int64_t count) override;
  void letGoOfDescriptors(std::int64_t count) override;
  std::int64_t descriptorsLacking() override;
  // The listings refused with ListFailure::descriptors.
  std::uint64_t listingsGivenUp() override;
  std::unique_ptr<RawVolume> openVolume(const std::string& driveRoot,
                                        std::string& why) override;
  bool describeItem(const std::string& path, FindData& out) override;
  // A thread of the running system's, with the stack asked for.
  std::unique_ptr<Thread> startThread(std::function<void()> body,
                                      std::size_t stackBytes) override;
  bool getEnvironment(const std::string& name, std::string& value) override;
  // From the environment map: XDG_CACHE_HOME, HOME and TMPDIR, or
  // LOCALAPPDATA, TMP (else TEMP) and USERNAME.
  UserFolders userFolders() override;
  bool makeFolders(const std::string& path) override;
  FolderCheck checkPrivateFolder(const std::string& path) override;
  bool getDiskFreeSpace(const std::string& driveRoot,
                        DiskClusters& out) override;
  ModuleHandle loadLibrary(const std::string& name) override;
  ProcAddress getProcAddress(ModuleHandle module,
                             const std::string& name) override;
  bool callDiskFreeSpaceEx(ProcAddress entry, const std::string& driveRoot,
                           DiskBytes& out) override;
  bool getVolumeInformation(const std::string& driveRoot, char* volumeName,
                            std::size_t volumeRoom, char* fileSystem,
                            std::size_t fileSystemRoom) override;
  bool getVersion(OsVersion& out) override;
  std::size_t getModuleFileName(char* buffer, std::size_t room) override;
  bool getCurrentFolder(char* buffer, std::size_t room) override;
  bool getFullPath(const std::string& path, char* buffer,
                   std::size_t room) override;
  // Named files only, as on Windows, under the names of process 4242,
  // every other process of the user's having ended.
  File* createBeside(const std::string& target, std::string& tempPath) override;
  bool nameBeside(File* file, const std::string& target,
                  std::string& tempPath) override;
  std::string ownPrefix(const std::string& target) override;
  void removeLeftovers(const std::string& target) override;
  // Without a name: kept in the open file alone.
  File* createScratch(const std::string& beside) override;
  DirectTarget openDirect(const std::string& target, File*& file) override;
  File* openStandardOutput() override;
  std::size_t writeFile(File* file, const char* data,
                        std::size_t size) override;
  bool closeFile(File* file) override;
  bool replaceFile(const std::string& from, const std::string& to) override;
  bool removeFile(const std::string& path) override;
  LockResult lockFile(const std::string& path, bool wait) override;
  // Reads what `files` holds; `unreadablePaths` fail at their first read.
  File* openFileForReading(const std::string& path) override;
  // Reads `standardInput`.
  File* openStandardInput() override;
  long long readFile(File* file, char* buffer, std::size_t room) override;
  long long readFileAt(File* file, std::uint64_t offset, char* buffer,
                       std::size_t room) override;
  bool writeConsole(const char* data, std::size_t size) override;
  bool outputIsTerminal() override;
  bool errorIsTerminal() override;
  int terminalColumns() override;
  void writeError(const char* data, std::size_t size) override;
  void fillClosedStandardFiles() override;
  void catchInterrupts(void (*onInterrupt)()) override;
  void openReport(const std::string& reportPath) override;

  // The files open now, by the target they were made for.
  std::vector<std::string> openFileTargets() const;

  // The rows a terminal shows after `terminal`: a carriage return goes to
  // the start of the row, a backspace one column back, a line feed to the
  // next row; blanks at the ends of rows are left out.
  std::vector<std::string> screenRows() const;

  // The folder key a path names: separators folded, no trailing one.
  std::string canonical(const std::string& path) const;

 private:
  friend class FakeLister;
  struct Node {
    bool isFolder = false;
    std::uint64_t size = 0;
    std::int64_t mtime = 0;
    std::vector<std::string> children;  // names, in the order added
    int failAfterStarts = -1;
    ListFailure failure = ListFailure::refused;
    int starts = 0;
    int itemLimit = -1;
    bool isReparsePoint = false;
    std::uint32_t reparseTag = 0;
    std::uint64_t inode = 0;  // its own, from 1 on
  };
  template <typename T>
  struct Answer {
    T figures;
    bool ok;
  };

  Node& makeFolder(const std::string& key);
  bool inReadOnlyFolder(const std::string& path) const;
  // Where a file's bytes are: a named file's in `files`, a scratch file's
  // in itself, a device's in `devices`.
  std::string& contentsOf(File* file);
  std::string absolute(const std::string& path) const;

  Style style_;
  std::uint64_t lastInode_ = 0;
  std::mutex listingMutex_;  // a node's starts, listingsStarted
  std::map<std::string, Node> nodes_;
  std::map<std::string, Answer<DiskClusters>> disks_;
  std::map<std::string, Answer<DiskBytes>> disksEx_;
  struct Volume {
    std::string name, fileSystem;
    bool ok;
  };
  std::map<std::string, Volume> volumes_;
  std::atomic<std::uint64_t> givenUp_ = 0;
  std::size_t inputRead_ = 0;  // of standardInput
  std::vector<std::unique_ptr<File>> openFiles_;
  int tempCounter_ = 0;
};

}  // namespace vandu
