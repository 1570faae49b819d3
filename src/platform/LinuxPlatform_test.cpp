// The Linux platform on real folders and files in a temporary folder: what
// the Windows build has no counterpart for, and the answers only this
// system gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <limits.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/Platform.h"
#include "platform/PlatformTestSupport.h"
#include "platform/ReplacedFile.h"

namespace vandu {
namespace {

namespace fs = std::filesystem;

TEST_F(NativePlatformTest, LinksAreListedAsThemselves) {
  // Never followed: each is a file of the size of the path it holds.
  fs::create_directory(path("sub"));
  fs::create_directory_symlink(path("sub"), path("tosub"));
  fs::create_symlink(path("nowhere"), path("dangling"));
  const std::vector<Item> expected = {
      {".", true, 0},
      {"..", true, 0},
      {"dangling", false, path("nowhere").size()},
      {"sub", true, 0},
      {"tosub", false, path("sub").size()}};
  EXPECT_EQ(listAll(path() + "/*.*"), expected);
}

TEST_F(NativePlatformTest,
       APrivateFolderIsAPlainFolderOfTheUsersOwnClosedToOthers) {
  // Made for the user alone, whatever the umask lets through.
  const mode_t umaskBefore = umask(0);
  ASSERT_TRUE(native.makeFolders(path("made/below")));
  umask(umaskBefore);
  for (const char* made : {"made", "made/below"}) {
    struct stat item;
    ASSERT_EQ(stat(path(made).c_str(), &item), 0);
    EXPECT_EQ(item.st_mode & 0777, 0700u) << made;
  }
  fs::create_directory_symlink(path("made"), path("link"));
  EXPECT_EQ(native.checkPrivateFolder(path("link")), FolderCheck::Link);
  fs::create_directory(path("open"));
  chmod(path("open").c_str(), 0750);
  EXPECT_EQ(native.checkPrivateFolder(path("open")), FolderCheck::OpenToOthers);
  if (geteuid() == 0) {
    ASSERT_EQ(chown(path("made").c_str(), 65534, 65534), 0);
    EXPECT_EQ(native.checkPrivateFolder(path("made")), FolderCheck::OtherUser);
  }
}

TEST_F(NativePlatformTest, ListingGoesOnPastManyItems) {
  // More entries than one read of the folder returns.
  std::vector<Item> expected = {{".", true, 0}, {"..", true, 0}};
  for (int i = 0; i < 3000; ++i) {
    const std::string name = "a-rather-long-file-name-" + std::to_string(i);
    writeFile(name, std::string(static_cast<std::size_t>(i % 7), 'x'));
    expected.push_back({name, false, static_cast<std::uint64_t>(i % 7)});
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(listAll(path() + "/*.*"), expected);
}

TEST_F(NativePlatformTest, ItemsThatVanishDuringTheListingCountAsEmptyFiles) {
  for (const char* name : {"a", "b", "c", "d"}) writeFile(name, "12345");
  fs::create_directory(path("sub"));
  FindData data;
  const std::unique_ptr<Lister> lister = native.newLister();
  ASSERT_TRUE(lister->findFirst(path() + "/*.*", data));
  std::vector<Item> items = {{data.name, data.isDirectory, data.size}};
  const std::string first = data.name;
  // The folder has been read in one go; its items are looked at one by one.
  for (const char* name : {"a", "b", "c", "d"}) fs::remove(path(name));
  fs::remove(path("sub"));
  while (lister->findNext(data)) {
    items.push_back({data.name, data.isDirectory, data.size});
  }
  lister->findClose();
  ASSERT_EQ(items.size(), 7u);
  for (const Item& item : items) {
    if (item.name == first || item.name == "." || item.name == "..") continue;
    const bool isFolder = item.name == "sub";  // known a folder without a look
    EXPECT_EQ(item, (Item{item.name, isFolder, 0})) << item;
  }
}

// Descriptors this process has open.
std::ptrdiff_t openDescriptors() {
  return std::distance(fs::directory_iterator("/proc/self/fd"),
                       fs::directory_iterator());
}

TEST_F(NativePlatformTest, ListingDownADeepTreeAsTheWalkDoes) {
  // Each folder is listed and closed before the one inside it, as the walk
  // does, down a tree deeper than it is worth keeping descriptors for.
  constexpr int kDepth = 100;
  std::vector<std::string> folders;
  const auto makeTree = [&](int sizeShift) {
    folders.clear();
    std::string folder = path();
    for (int level = 0; level < kDepth; ++level) {
      folder += "/d";
      fs::create_directory(folder);
      std::ofstream(folder + "/f") << std::string(level + sizeShift, 'x');
      folders.push_back(folder);
    }
  };
  const auto expected = [&](int level, int sizeShift) {
    std::vector<Item> items = {{".", true, 0},
                               {"..", true, 0},
                               {"f", false, std::uint64_t(level + sizeShift)}};
    if (level + 1 < kDepth) items.push_back({"d", true, 0});
    std::sort(items.begin(), items.end());
    return items;
  };
  makeTree(0);
  const std::ptrdiff_t before = openDescriptors();
  auto lister = native.newLister();
  for (int level = 0; level < kDepth; ++level) {
    EXPECT_EQ(listAll(*lister, folders[level] + "/*.*"), expected(level, 0))
        << level;
  }
  EXPECT_LT(openDescriptors(), before + kDepth);

  // The same paths made anew: what is there now is listed, not the removed
  // folders that were listed before.
  fs::remove_all(folders[0]);
  makeTree(1);
  for (int level = kDepth - 1; level >= 0; level -= 7) {
    EXPECT_EQ(listAll(*lister, folders[level] + "/*.*"), expected(level, 1))
        << level;
  }
  // The lister lets every folder it kept go.
  lister.reset();
  EXPECT_EQ(openDescriptors(), before);
}

TEST_F(NativePlatformTest, FoldersPastThePathLimitAreListed) {
  // 25 folders of 200-character names: the deepest path is 5,000 bytes
  // long, past what one system call takes.
  const std::string name(200, 'n');
  std::string deep = path();
  int fd = open(deep.c_str(), O_RDONLY | O_DIRECTORY);
  for (int level = 0; level < 25; ++level) {
    ASSERT_EQ(mkdirat(fd, name.c_str(), 0755), 0);
    const int inner = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
    close(fd);
    fd = inner;
    deep += "/" + name;
  }
  close(openat(fd, "f", O_CREAT | O_WRONLY, 0644));
  close(fd);
  ASSERT_GT(deep.size(), std::size_t{PATH_MAX});
  const std::vector<Item> expected = {
      {".", true, 0}, {"..", true, 0}, {"f", false, 0}};
  // By its full path alone, and below the folders a lister kept.
  EXPECT_EQ(listAll(deep + "/*.*"), expected);
  auto lister = native.newLister();
  listAll(*lister, path() + "/" + name + "/*.*");
  EXPECT_EQ(listAll(*lister, deep + "/*.*"), expected);
  // A name longer than any the system takes can't be listed.
  bool started = true;
  EXPECT_EQ(listAll(path() + "/" + std::string(5000, 'x') + "/*.*", &started),
            std::vector<Item>{});
  EXPECT_FALSE(started);
  // The test folder's own removal goes by full paths, which stop here.
  EXPECT_EQ(std::system(("rm -rf '" + path() + "/" + name + "'").c_str()), 0);
}

TEST_F(NativePlatformTest, BigFoldersLeaveFileSizesToBatches) {
  // 10 files and a folder: with batches of 4, two batches take 8 files and
  // the lister looks up the last 2 itself.
  for (int i = 0; i < 10; ++i)
    writeFile("f" + std::to_string(i), std::string(i, 'x'));
  fs::create_directory(path("sub"));
  auto lister = native.newLister();
  lister->deferSizes(4);
  FindData item;
  ASSERT_TRUE(lister->findFirst(path() + "/*.*", item));
  std::vector<std::unique_ptr<SizeBatch>> batches;
  std::uint64_t listed = 0, later = 0, ready = 0;
  do {
    if (item.sizeLater) {
      ++later;
      EXPECT_FALSE(item.isDirectory);
      EXPECT_EQ(item.size, 0u);
    } else if (!item.isDirectory) {
      listed += item.size;
    }
    if (item.batchReady) {
      ++ready;
      batches.push_back(lister->takeSizes());
      ASSERT_NE(batches.back(), nullptr);
    }
  } while (lister->findNext(item));
  EXPECT_EQ(lister->takeSizes(), nullptr);  // nothing left over
  lister->findClose();
  EXPECT_EQ(later, 8u);
  EXPECT_EQ(ready, 2u);
  // The batches outlive the listing, and their folder's descriptor with it.
  lister.reset();
  std::uint64_t sized = 0;
  std::vector<FindData> items;
  for (const auto& batch : batches) {
    batch->items(items);
    EXPECT_EQ(items.size(), 4u);
    for (const FindData& file : items) {
      sized += file.size;
      // Named as listed: "f" and the size.
      EXPECT_EQ(file.name, "f" + std::to_string(file.size));
    }
  }
  EXPECT_EQ(listed + sized, 45u);  // 0 + 1 + ... + 9
}

TEST_F(NativePlatformTest, TheClustersAreTheFileSystemsBlocks) {
  const std::string driveRoot = native.splitDrive(path()).driveRoot;
  DiskClusters clusters;
  ASSERT_TRUE(native.getDiskFreeSpace(driveRoot, clusters));
  const std::uint64_t cluster = clusters.sectorsPerCluster * 512ull;
  const std::uint64_t capacity = fs::space(driveRoot).capacity;
  if (capacity / cluster < 0xFFFFFFFFull) {
    EXPECT_EQ(clusters.totalClusters, capacity / cluster);
  } else {
    EXPECT_EQ(clusters.totalClusters, 0xFFFFFFFFu);  // capped
  }
}

TEST_F(NativePlatformTest, FreeSpaceOfAFolderThatIsNotThereFails) {
  const std::string missing = path("missing");
  DiskClusters clusters{1, 2, 3, 4};
  EXPECT_FALSE(native.getDiskFreeSpace(missing, clusters));
  DiskBytes bytes{5, 6, 7};
  const ProcAddress entry = native.getProcAddress(
      native.loadLibrary("KERNEL32.DLL"), "GetDiskFreeSpaceExA");
  EXPECT_FALSE(native.callDiskFreeSpaceEx(entry, missing, bytes));
  // Nothing was written, so the caller's figures stay.
  EXPECT_EQ(clusters.totalClusters, 4u);
  EXPECT_EQ(clusters.bytesPerSector, 2u);
  EXPECT_EQ(bytes.totalBytes, 6u);
}

TEST(LinuxPlatform, TheDriveOfAPathIsTheMountPointThatHoldsIt) {
  // /proc is a mount of its own wherever this program can read the table.
  const SplitCase cases[] = {
      {"/", true, "/", "/", true},
      {"/proc", true, "/proc", "/", true},
      {"/proc/sys/kernel", true, "/proc", "/sys/kernel", false},
      {"/processes", true, "/", "/processes", false},
      {"/a:b", true, "/", "/a:b", false},
  };
  for (const SplitCase& c : cases)
    expectSplit(nativePlatform().splitDrive(c.path), c);
}

// The drive is the mount of the folder a path leads to, through links
// anywhere in it.
TEST_F(NativePlatformTest, TheDriveOfAPathThroughLinksIsTheTargetsMount) {
  fs::create_directory_symlink("/proc", path("proc"));
  fs::create_directory_symlink("/proc/sys", path("sys"));
  const SplitCase cases[] = {
      {path("proc"), true, "/proc", "/", true},
      {path("proc") + "/sys", true, "/proc", "/sys", false},
      {path("sys") + "/kernel", true, "/proc", "/sys/kernel", false},
  };
  for (const SplitCase& c : cases)
    expectSplit(nativePlatform().splitDrive(c.path), c);
}

// Below the root of a walk a lister follows no link: a folder put in place
// as a link (or a file) after its parent was listed is not listed, whether
// the lister reaches it from the root, from a kept parent or from a kept
// folder higher up, and neither is anything below it; the root's own path
// runs through a link all the same.
TEST_F(NativePlatformTest, BelowARootAListerFollowsNoLink) {
  fs::create_directories(path("elsewhere/b/c"));
  fs::create_directory_symlink(path("real"), path("root"));
  const std::string root = path("root");
  const struct {
    const char* listedBefore;  // by the same lister, before the swap
    const char* swapped;
    bool byFile;  // a file in its place, not a link
    const char* listed;
  } cases[] = {
      {nullptr, "a", false, "a"},   {nullptr, "a", false, "a/b"},
      {"", "a", false, "a"},        {"", "a", false, "a/b/c"},
      {"x", "a/b", false, "a/b/c"}, {"a", "a/b", false, "a/b"},
      {"a", "a/b", true, "a/b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.swapped) + " " + c.listed);
    fs::remove_all(path("real"));
    fs::remove_all(path("aside"));
    fs::create_directories(path("real/a/b/c"));
    fs::create_directories(path("real/x"));
    const std::unique_ptr<Lister> lister = native.newLister();
    lister->stayBelow(root);
    FindData item;
    if (c.listedBefore) {
      const std::string before =
          *c.listedBefore ? root + "/" + c.listedBefore : root;
      ASSERT_TRUE(lister->findFirst(before + "/*.*", item));
      lister->findClose();
    }
    const std::string swapped = path("real/") + c.swapped;
    fs::rename(swapped, path("aside"));
    if (c.byFile) {
      writeFile("real/" + std::string(c.swapped), "x");
    } else {
      fs::create_directory_symlink(path("elsewhere"), swapped);
    }
    EXPECT_FALSE(lister->findFirst(root + "/" + c.listed + "/*.*", item));
    EXPECT_EQ(lister->failure(), ListFailure::notFolder);
    // The same lister goes on where nothing was swapped.
    EXPECT_TRUE(lister->findFirst(root + "/x/*.*", item));
    lister->findClose();
  }
}

TEST_F(NativePlatformTest, FullPathsAreMadeAbsoluteByName) {
  const std::string cwd = fs::current_path().string();
  const std::string parent = fs::current_path().parent_path().string();
  struct Case {
    std::string path, expected;
  };
  fs::create_directory(path("target"));
  fs::create_directory_symlink(path("target"), path("link"));
  const Case cases[] = {
      {"/", "/"},
      {"/..", "/"},
      {"/../../x", "/x"},
      {"//a///b/", "/a/b"},
      {"/a/./b/../c", "/a/c"},
      {"/a/..", "/"},
      {"/a/.../..b/b..", "/a/.../..b/b.."},
      {".", cwd},
      {"..", parent},
      {"x//y/.", cwd + "/x/y"},
      // A link is not looked through: its ".." is the folder holding it.
      {path("link") + "/..", path()},
  };
  for (const Case& c : cases)
    EXPECT_EQ(fullPathOf(native, c.path), c.expected) << c.path;
}

TEST(LinuxPlatform, VersionIsTheKernelsOutsideTheWindowsPlatforms) {
  OsVersion version;
  ASSERT_TRUE(nativePlatform().getVersion(version));
  EXPECT_GT(version.major, 0u);
  EXPECT_GT(version.platformId, 2u);  // outside the Windows platform ids
}

// Links planted where the program writes are replaced or refused, and
// what they point to stays as it was.
TEST_F(NativePlatformTest, FilesAreMadeAndLockedWithoutFollowingLinks) {
  writeFile("victim", "keep");
  for (const char* name : {"page.htm", "log.txt", "lock"}) {
    fs::create_symlink(path("victim"), path(name));
  }
  fs::create_symlink(path("made-through-link"), path("dangling.txt"));
  FileReplacement page(path("page.htm"));
  ASSERT_TRUE(page.isOpen());
  EXPECT_TRUE(page.write("page"));
  EXPECT_TRUE(page.commit());
  for (const char* name : {"log.txt", "dangling.txt"}) {
    File* log = createInPlace(path(name));
    ASSERT_NE(log, nullptr) << name;
    EXPECT_EQ(native.writeFile(log, "log", 3), 3u);
    EXPECT_TRUE(native.closeFile(log));
  }
  EXPECT_EQ(native.lockFile(path("lock"), false), Platform::LockResult::Failed);
  EXPECT_EQ(readFile(path("victim")), "keep");
  EXPECT_FALSE(fs::exists(path("made-through-link")));
  for (const char* name : {"page.htm", "log.txt", "dangling.txt"}) {
    EXPECT_EQ(fs::symlink_status(path(name)).type(), fs::file_type::regular)
        << name;
  }
  EXPECT_EQ(readFile(path("page.htm")), "page");
  EXPECT_EQ(readFile(path("log.txt")), "log");
  // Written files are not executable.
  EXPECT_EQ(fs::status(path("page.htm")).permissions() &
                (fs::perms::owner_exec | fs::perms::group_exec |
                 fs::perms::others_exec),
            fs::perms::none);
}

TEST(LinuxPlatform, TheVolumeOfAMountPoint) {
  Platform& native = nativePlatform();
  char name[264] = "unset", fileSystem[264] = "unset";
  ASSERT_TRUE(native.getVolumeInformation("/proc", name, sizeof name,
                                          fileSystem, sizeof fileSystem));
  EXPECT_EQ(std::string(name), "");  // "proc" has no device, so no label
  EXPECT_EQ(std::string(fileSystem), "proc");
  ASSERT_TRUE(
      native.getVolumeInformation("/proc", name, sizeof name, fileSystem, 3));
  EXPECT_EQ(std::string(fileSystem), "pr");  // cut to the room, terminated
  EXPECT_TRUE(native.getVolumeInformation("/", name, sizeof name, fileSystem,
                                          sizeof fileSystem));
  EXPECT_NE(std::string(fileSystem), "");
  // A folder below a mount point is no drive root.
  EXPECT_FALSE(native.getVolumeInformation("/proc/self", name, sizeof name,
                                           fileSystem, sizeof fileSystem));
}

// A stand-in for xdg-open, first on the PATH, notes its arguments and
// what its standard input is.
TEST_F(NativePlatformTest, ReportPathIsTheOpenersOnlyArgument) {
  const std::string opener = path("xdg-open");
  writeFile(
      "xdg-open",
      "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" \"$(readlink /proc/$$/fd/0)\" "
      "> \"$0.args\"\n");
  fs::permissions(opener, fs::perms::owner_all);
  const char* oldPath = std::getenv("PATH");
  const std::string saved = oldPath ? oldPath : "";
  const char* oldDisplay = std::getenv("DISPLAY");
  const std::string display = oldDisplay ? oldDisplay : "";
  setenv("PATH", (path() + ":" + saved).c_str(), 1);
  setenv("DISPLAY", ":0", 1);
  const std::string report = path("my report; & $(touch x) 'q\".html");
  native.openReport(report);
  setenv("PATH", saved.c_str(), 1);
  if (oldDisplay) {
    setenv("DISPLAY", display.c_str(), 1);
  } else {
    unsetenv("DISPLAY");
  }
  // The opener was waited for: it has run to its end and no child is left,
  // neither running nor unreaped.
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
  EXPECT_EQ(readFile(opener + ".args"), "1|" + report + "|/dev/null|");
  EXPECT_FALSE(fs::exists(path("x")));
}

// What stands at an export's target: written into, replaced or refused.
TEST_F(NativePlatformTest, DevicesAndPipesAreWrittenIntoAndNothingElse) {
  const std::string fifo = path("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // A reader, so that opening the FIFO to write does not wait.
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  std::filesystem::create_symlink("/dev/null", path("null"));
  const std::string socketPath = path("socket");
  const int server = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socketPath.c_str(),
               sizeof address.sun_path - 1);
  ASSERT_EQ(bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address),
            0);
  struct Case {
    std::string target;
    Platform::DirectTarget expected;
  };
  std::vector<Case> cases = {
      {fifo, Platform::DirectTarget::Direct},
      {"/dev/null", Platform::DirectTarget::Direct},
      {path("null"), Platform::DirectTarget::Direct},  // the user's own link
      {"/dev/stdout", Platform::DirectTarget::StandardOutput},
      {socketPath, Platform::DirectTarget::Refused},
  };
  if (geteuid() == 0) {
    // Another user's link is a link like any other; a disk is no target.
    std::filesystem::create_symlink("/dev/null", path("planted"));
    ASSERT_EQ(lchown(path("planted").c_str(), 65534, 65534), 0);
    ASSERT_EQ(mknod(path("disk").c_str(), S_IFBLK | 0600, makedev(7, 200)), 0);
    cases.push_back({path("planted"), Platform::DirectTarget::None});
    cases.push_back({path("disk"), Platform::DirectTarget::Refused});
  }
  for (const Case& c : cases) {
    File* file = nullptr;
    EXPECT_EQ(native.openDirect(c.target, file), c.expected) << c.target;
    const bool opened = c.expected == Platform::DirectTarget::Direct ||
                        c.expected == Platform::DirectTarget::StandardOutput;
    EXPECT_EQ(file != nullptr, opened) << c.target;
    if (file) native.closeFile(file);
  }
  close(server);
  close(reader);
}

}  // namespace
}  // namespace vandu
