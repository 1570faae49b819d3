// The real platform of the build, on real folders and files in a temporary
// folder. The Windows build runs these under Wine.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/Platform.h"

#ifndef _WIN32
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/LinuxTables.h"
#endif

namespace vandu {
namespace {

namespace fs = std::filesystem;

struct Item {
  std::string name;
  bool isDirectory;
  std::uint64_t size;
  bool operator==(const Item&) const = default;
  bool operator<(const Item& other) const { return name < other.name; }
};

std::ostream& operator<<(std::ostream& out, const Item& item) {
  return out << item.name << (item.isDirectory ? "/" : "") << ":" << item.size;
}

// Every item of a listing, sorted by name, as the order is the system's.
std::vector<Item> listAll(Lister& lister, const std::string& pattern,
                          bool* started = nullptr) {
  std::vector<Item> items;
  FindData data;
  const bool ok = lister.findFirst(pattern, data);
  if (started) *started = ok;
  if (!ok) return items;
  do {
    items.push_back({data.name, data.isDirectory, data.size});
  } while (lister.findNext(data));
  lister.findClose();
  std::sort(items.begin(), items.end());
  return items;
}

std::vector<Item> listAll(const std::string& pattern, bool* started = nullptr) {
  return listAll(*nativePlatform().newLister(), pattern, started);
}

// A fresh folder under the system's temporary folder, removed afterwards.
class NativePlatformTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    do {
      root_ = fs::temp_directory_path() /
              ("vandu-native-" + std::to_string(random()));
    } while (!fs::create_directory(root_));
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  // The path of `name` in the temporary folder, with the system's separator.
  std::string path(const std::string& name = "") const {
    return name.empty() ? root_.string() : (root_ / name).string();
  }
  void writeFile(const std::string& name, const std::string& contents) const {
    std::ofstream(root_ / name, std::ios::binary) << contents;
  }
  static std::string readFile(const std::string& fullPath) {
    std::ifstream in(fullPath, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  Platform& native = nativePlatform();
  const std::string sep{nativePlatform().separator()};

 private:
  fs::path root_;
};

TEST_F(NativePlatformTest, ListsItemsWithSizesAndTheFolderFlag) {
  writeFile("empty", "");
  writeFile("small.txt", "abc");
  // Over 4 GiB, so the size's high half counts; sparse, so it takes no room.
  writeFile("big.bin", "");
  fs::resize_file(path("big.bin"), 5 * (std::uint64_t{1} << 30) + 7);
  fs::create_directory(path("sub"));
  writeFile("sub" + sep + "inner", "12345");
  std::vector<Item> expected = {{".", true, 0},
                                {"..", true, 0},
                                {"big.bin", false, 5368709127ull},
                                {"empty", false, 0},
                                {"small.txt", false, 3},
                                {"sub", true, 0}};
#ifndef _WIN32
  // Links are listed as themselves, never followed: each is a file of the
  // size of the path it holds.
  fs::create_directory_symlink(path("sub"), path("tosub"));
  fs::create_symlink(path("nowhere"), path("dangling"));
  expected.push_back({"dangling", false, path("nowhere").size()});
  expected.push_back({"tosub", false, path("sub").size()});
  std::sort(expected.begin(), expected.end());
#endif
  // The walk's pattern, the probe's "/*.*" and a doubled separator.
  EXPECT_EQ(listAll(path() + sep + "*.*"), expected);
  EXPECT_EQ(listAll(path() + "/*.*"), expected);
  EXPECT_EQ(listAll(path() + sep + sep + "*.*"), expected);
  const std::vector<Item> inner = {
      {".", true, 0}, {"..", true, 0}, {"inner", false, 5}};
  EXPECT_EQ(listAll(path("sub") + sep + "*.*"), inner);
}

TEST_F(NativePlatformTest, ListingFailsForMissingFoldersAndFiles) {
  writeFile("file", "x");
  bool started = true;
  listAll(path("missing") + sep + "*.*", &started);
  EXPECT_FALSE(started);
  listAll(path("file") + sep + "*.*", &started);
  EXPECT_FALSE(started);
  // An empty folder still lists "." and "..".
  fs::create_directory(path("hollow"));
  EXPECT_EQ(listAll(path("hollow") + sep + "*.*").size(), 2u);
}

TEST_F(NativePlatformTest, BarePatternListsTheCurrentFolder) {
  writeFile("here", "xy");
  const fs::path previous = fs::current_path();
  fs::current_path(path());
  const std::vector<Item> here = listAll("*.*");
  fs::current_path(previous);
  const std::vector<Item> expected = {
      {".", true, 0}, {"..", true, 0}, {"here", false, 2}};
  EXPECT_EQ(here, expected);
}

// Names come and go as UTF-8 (on Windows through the program's manifest),
// in a folder whose own name isn't ASCII either, and in a folder whose path
// is longer than 300 characters.
TEST_F(NativePlatformTest, NamesAreUtf8AtAnyPathLength) {
  EXPECT_EQ(native.activeCodePage(), kUtf8CodePage);
  // The runtime's own paths don't take UTF-8 bytes everywhere: the files
  // are made from UTF-8 paths.
  const auto utf8Path = [this](const std::string& relative) {
    return fs::path(path()) / fs::path(std::u8string(relative.begin(), relative.end()));
  };
  const std::string folder = "\xD0\x9F\xD1\x80\xD0\xB8 \xE4\xB8\xAD";
  const std::string deep = folder + sep + std::string(150, 'd') + sep +
                           std::string(150, 'e') + sep + folder;
  fs::create_directories(utf8Path(deep));
  const std::vector<std::string> names = {
      "Ax", "caf\xC3\xA9", "emoji\xF0\x9F\x98\x80", "\xC4\x80x",
      "\xE4\xB8\xAD\xE6\x96\x87"};
  std::vector<Item> expected = {{".", true, 0}, {"..", true, 0}};
  for (const std::string& name : names) {
    for (const std::string& at : {folder, deep}) {
      std::ofstream(utf8Path(at + sep + name), std::ios::binary) << name;
    }
    expected.push_back({name, false, name.size()});
  }
  std::sort(expected.begin(), expected.end());
  std::vector<Item> atTop = expected;
  atTop.push_back({std::string(150, 'd'), true, 0});
  std::sort(atTop.begin(), atTop.end());
  EXPECT_EQ(listAll(path() + sep + folder + sep + "*.*"), atTop);
  EXPECT_EQ(listAll(path() + sep + deep + sep + "*.*"), expected);
}

TEST(NativePlatform, SystemModuleAnswersOnlyTheExtendedFreeSpaceLookup) {
  Platform& native = nativePlatform();
  const ModuleHandle kernel = native.loadLibrary("kernel32.dll");
  ASSERT_NE(kernel, nullptr);
  EXPECT_EQ(native.loadLibrary("KERNEL32.DLL"), kernel);
  EXPECT_EQ(native.loadLibrary("no-such-library.dll"), nullptr);
  EXPECT_NE(native.getProcAddress(kernel, "GetDiskFreeSpaceExA"), nullptr);
  EXPECT_EQ(native.getProcAddress(kernel, "NoSuchFunctionAtAll"), nullptr);
}

TEST_F(NativePlatformTest, FreeSpaceMatchesTheFileSystemsOwnFigures) {
  const std::string driveRoot = native.splitDrive(path()).driveRoot;
  const ProcAddress entry = native.getProcAddress(
      native.loadLibrary("KERNEL32.DLL"), "GetDiskFreeSpaceExA");
  DiskBytes bytes;
  ASSERT_TRUE(native.callDiskFreeSpaceEx(entry, driveRoot, bytes));
  DiskClusters clusters;
  ASSERT_TRUE(native.getDiskFreeSpace(driveRoot, clusters));
  const fs::space_info space = fs::space(driveRoot);
  // Other programs may write meanwhile, so only the size is exact.
  EXPECT_EQ(bytes.totalBytes, space.capacity);
  EXPECT_LE(bytes.freeToCaller, bytes.totalFree);
  EXPECT_LE(bytes.totalFree, bytes.totalBytes);
  EXPECT_EQ(clusters.bytesPerSector, 512u);
  EXPECT_GE(clusters.sectorsPerCluster, 1u);
  EXPECT_LE(clusters.freeClusters, clusters.totalClusters);
  EXPECT_GT(clusters.totalClusters, 0u);
#ifdef _WIN32
  EXPECT_EQ(clusters.sectorsPerCluster, 8u);  // what Wine reports
#else
  const std::uint64_t cluster = clusters.sectorsPerCluster * 512ull;
  if (space.capacity / cluster < 0xFFFFFFFFull) {
    EXPECT_EQ(clusters.totalClusters, space.capacity / cluster);
  }
#endif
}

TEST_F(NativePlatformTest, FreeSpaceOfAMissingDriveFails) {
#ifdef _WIN32
  const std::string missing = "Q:\\";  // no such drive in the Wine prefix
#else
  const std::string missing = path("missing");
#endif
  DiskClusters clusters{1, 2, 3, 4};
  EXPECT_FALSE(native.getDiskFreeSpace(missing, clusters));
  DiskBytes bytes{5, 6, 7};
  const ProcAddress entry = native.getProcAddress(
      native.loadLibrary("KERNEL32.DLL"), "GetDiskFreeSpaceExA");
  EXPECT_FALSE(native.callDiskFreeSpaceEx(entry, missing, bytes));
#ifndef _WIN32
  // Nothing was written, so the caller's figures stay.
  EXPECT_EQ(clusters.totalClusters, 4u);
  EXPECT_EQ(clusters.bytesPerSector, 2u);
  EXPECT_EQ(bytes.totalBytes, 6u);
#endif
}

TEST(NativePlatform, DriveOfAPath) {
  struct Case {
    std::string path;
    bool hasDrive;
    std::string driveRoot, after;
    bool isDriveRoot;
  };
#ifdef _WIN32
  const Case cases[] = {
      {"C:\\", true, "C:\\", "\\", true},
      {"C:\\data", true, "C:\\", "\\data", false},
      {"C:", true, "C:\\", "", false},
      {"\\\\server\\share", false, "", "\\\\server\\share", false},
      {"a:b:c", true, "a:\\", "b:c", false},
  };
#else
  // /proc is a mount of its own wherever this program can read the table.
  const Case cases[] = {
      {"/", true, "/", "/", true},
      {"/proc", true, "/proc", "/", true},
      {"/proc/self/fd", true, "/proc", "/self/fd", false},
      {"/processes", true, "/", "/processes", false},
      {"/a:b", true, "/", "/a:b", false},
  };
#endif
  for (const Case& c : cases) {
    const DriveSplit split = nativePlatform().splitDrive(c.path);
    EXPECT_EQ(split.hasDrive, c.hasDrive) << c.path;
    EXPECT_EQ(split.driveRoot, c.driveRoot) << c.path;
    EXPECT_EQ(split.pathAfterDrive, c.after) << c.path;
    EXPECT_EQ(split.isDriveRoot, c.isDriveRoot) << c.path;
  }
}

TEST_F(NativePlatformTest, FullPathsAreMadeAbsoluteByName) {
  const std::string cwd = fs::current_path().string();
  const std::string parent = fs::current_path().parent_path().string();
  struct Case {
    std::string path, expected;
  };
#ifdef _WIN32
  const Case cases[] = {
      {"C:\\", "C:\\"},
      {"C:\\a\\..\\b", "C:\\b"},
      {"C:\\a\\.\\b", "C:\\a\\b"},
      {"C:/x/y", "C:\\x\\y"},
      {"sub", cwd + "\\sub"},
      {".", cwd},
  };
#else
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
#endif
  char buffer[kMaxPathRoom];
  for (const Case& c : cases) {
    ASSERT_TRUE(native.getFullPath(c.path, buffer, sizeof buffer)) << c.path;
    EXPECT_EQ(std::string(buffer), c.expected) << c.path;
  }
  // The room holds the terminator too.
  const std::string full = path();
  EXPECT_TRUE(native.getFullPath(full, buffer, full.size() + 1));
  EXPECT_EQ(std::string(buffer), full);
  EXPECT_FALSE(native.getFullPath(full, buffer, full.size()));
}

TEST(NativePlatform, CurrentFolderAndModuleFileNameMustFitTheirRoom) {
  Platform& native = nativePlatform();
  char buffer[kMaxPathRoom];
  const std::string cwd = fs::current_path().string();
  ASSERT_TRUE(native.getCurrentFolder(buffer, cwd.size() + 1));
  EXPECT_EQ(std::string(buffer), cwd);
  EXPECT_FALSE(native.getCurrentFolder(buffer, cwd.size()));

  const std::size_t length = native.getModuleFileName(buffer, sizeof buffer);
  ASSERT_GT(length, 0u);
  const std::string module(buffer);
  EXPECT_EQ(module.size(), length);
#ifdef _WIN32
  EXPECT_TRUE(module.ends_with("\\platform_tests.exe")) << module;
#else
  EXPECT_TRUE(module.ends_with("/platform_tests")) << module;
#endif
  EXPECT_EQ(native.getModuleFileName(buffer, length + 1), length);
  EXPECT_EQ(native.getModuleFileName(buffer, length), 0u);
}

TEST(NativePlatform, Version) {
  OsVersion version;
  ASSERT_TRUE(nativePlatform().getVersion(version));
#ifdef _WIN32
  EXPECT_EQ(version.major, 6u);  // Wine poses as Windows 7 SP1
  EXPECT_EQ(version.minor, 1u);
  EXPECT_EQ(version.build, 7601u);
  EXPECT_EQ(version.platformId, 2u);
#else
  EXPECT_GT(version.major, 0u);
  EXPECT_GT(version.platformId, 2u);  // outside the Windows platform ids
#endif
}

TEST_F(NativePlatformTest, FilesAreWrittenByteForByte) {
  const std::string name = path("out.bin");
  writeFile("out.bin", "old contents that must go");
  const std::string bytes("line\nnext\r\n\0\x1a" "end", 15);
  File* file = native.openFileForWriting(name);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(native.writeFile(file, bytes.data(), 5), 5u);
  EXPECT_EQ(native.writeFile(file, bytes.data() + 5, bytes.size() - 5),
            bytes.size() - 5);
  native.flushFile(file);
  EXPECT_EQ(readFile(name), bytes);  // flushed before the close
  native.closeFile(file);
  EXPECT_EQ(readFile(name), bytes);
  EXPECT_EQ(native.openFileForWriting(path("missing") + sep + "f"), nullptr);
#ifndef _WIN32
  const fs::perms perms = fs::status(name).permissions();
  EXPECT_EQ(perms & fs::perms::owner_write, fs::perms::owner_write);
  EXPECT_EQ(perms & (fs::perms::owner_exec | fs::perms::group_exec |
                     fs::perms::others_exec),
            fs::perms::none);
#endif
}

TEST(NativePlatform, ConsoleGetsTheBytesAsGiven) {
  ::testing::internal::CaptureStdout();
  nativePlatform().writeConsole("one\ntwo", 7);
  // Read back as the runtime's text, so a "\r\n" that text mode writes on
  // Windows reads as "\n" again.
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "one\ntwo");
}

#ifdef _WIN32

TEST_F(NativePlatformTest, TheVolumeOfADriveRoot) {
  char name[264] = "unset", fileSystem[264] = "unset";
  ASSERT_TRUE(native.getVolumeInformation("Z:\\", name, sizeof name,
                                          fileSystem, sizeof fileSystem));
  EXPECT_EQ(std::string(name), "");
  EXPECT_EQ(std::string(fileSystem), "NTFS");
  EXPECT_FALSE(native.getVolumeInformation("Q:\\", name, sizeof name,
                                           fileSystem, sizeof fileSystem));
}

// The report opener hands the path to cmd /c; a batch file as the "report"
// shows whether cmd received the whole path as one name.
TEST_F(NativePlatformTest, ReportPathReachesTheInterpreterWhole) {
  const std::string report = path("my report & (1) ^x.cmd");
  writeFile("my report & (1) ^x.cmd", "@echo ran>\"%~dp0marker.txt\"\r\n");
  native.openReport(report);
  EXPECT_EQ(readFile(path("marker.txt")), "ran\r\n");
  // With the path cut at the blank, "my" would have been run instead.
}

#else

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

TEST_F(NativePlatformTest, ListingsOpenAtOnceAndClosedInEitherOrder) {
  fs::create_directories(path("a/b"));
  writeFile("a/b/f", "123");
  const std::vector<Item> inA = {{".", true, 0}, {"..", true, 0}, {"b", true, 0}};
  const std::vector<Item> inB = {{".", true, 0}, {"..", true, 0}, {"f", false, 3}};
  for (const bool outerFirst : {true, false}) {
    FindData outerItem, innerItem;
    auto outer = native.newLister();
    auto inner = native.newLister();
    ASSERT_TRUE(outer->findFirst(path("a") + "/*.*", outerItem));
    ASSERT_TRUE(inner->findFirst(path("a/b") + "/*.*", innerItem));
    std::vector<Item> outerItems, innerItems;
    do {
      outerItems.push_back({outerItem.name, outerItem.isDirectory, outerItem.size});
    } while (outer->findNext(outerItem));
    do {
      innerItems.push_back({innerItem.name, innerItem.isDirectory, innerItem.size});
    } while (inner->findNext(innerItem));
    (outerFirst ? outer : inner)->findClose();
    (outerFirst ? inner : outer)->findClose();
    std::sort(outerItems.begin(), outerItems.end());
    std::sort(innerItems.begin(), innerItems.end());
    EXPECT_EQ(outerItems, inA);
    EXPECT_EQ(innerItems, inB);
    EXPECT_EQ(listAll(path("a/b") + "/*.*"), inB);
  }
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
  const std::vector<Item> expected = {{".", true, 0}, {"..", true, 0}, {"f", false, 0}};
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

TEST(NativePlatform, TheVolumeOfAMountPoint) {
  Platform& native = nativePlatform();
  char name[264] = "unset", fileSystem[264] = "unset";
  ASSERT_TRUE(native.getVolumeInformation("/proc", name, sizeof name,
                                          fileSystem, sizeof fileSystem));
  EXPECT_EQ(std::string(name), "");  // "proc" has no device, so no label
  EXPECT_EQ(std::string(fileSystem), "proc");
  ASSERT_TRUE(native.getVolumeInformation("/proc", name, sizeof name,
                                          fileSystem, 3));
  EXPECT_EQ(std::string(fileSystem), "pr");  // cut to the room, terminated
  EXPECT_TRUE(native.getVolumeInformation("/", name, sizeof name, fileSystem,
                                          sizeof fileSystem));
  EXPECT_NE(std::string(fileSystem), "");
  // A folder below a mount point is no drive root.
  EXPECT_FALSE(native.getVolumeInformation("/proc/self", name, sizeof name,
                                           fileSystem, sizeof fileSystem));
}

TEST(LinuxTables, MountTableLines) {
  const std::string table =
      "22 28 0:21 / /proc rw,relatime - proc proc rw\n"
      "28 1 254:0 / / rw,relatime shared:1 master:2 - ext4 /dev/vda rw\n"
      "40 28 8:17 / /media/my\\040disk\\134x rw - vfat /dev/sdb\\0401 rw\n"
      "not a mount line\n"
      "41 28 0:50 / /short rw -\n"
      "42 28 0:51 / /mnt/a\\0 rw - tmpfs tmpfs rw";
  const std::vector<linuxtables::Mount> mounts =
      linuxtables::parseMountInfo(table);
  ASSERT_EQ(mounts.size(), 4u);
  EXPECT_EQ(mounts[0].mountPoint, "/proc");
  EXPECT_EQ(mounts[0].fileSystem, "proc");
  EXPECT_EQ(mounts[1].mountPoint, "/");  // past the optional fields
  EXPECT_EQ(mounts[1].fileSystem, "ext4");
  EXPECT_EQ(mounts[1].source, "/dev/vda");
  EXPECT_EQ(mounts[2].mountPoint, "/media/my disk\\x");
  EXPECT_EQ(mounts[2].source, "/dev/sdb 1");
  EXPECT_EQ(mounts[3].mountPoint, "/mnt/a\\0");  // too short to be an escape
}

TEST(LinuxTables, KernelReleases) {
  struct Case {
    std::string release;
    std::uint32_t major, minor, build;
  };
  const Case cases[] = {{"6.1.0-18-amd64", 6, 1, 0},
                        {"6.18.44-fc-v4990", 6, 18, 44},
                        {"5.15.153.1-microsoft-standard-WSL2", 5, 15, 153},
                        {"10.2-rc3", 10, 2, 0},
                        {"4", 4, 0, 0},
                        {"", 0, 0, 0}};
  for (const Case& c : cases) {
    const OsVersion v = linuxtables::versionOfRelease(c.release);
    EXPECT_EQ(v.major, c.major) << c.release;
    EXPECT_EQ(v.minor, c.minor) << c.release;
    EXPECT_EQ(v.build, c.build) << c.release;
  }
}

TEST_F(NativePlatformTest, LabelsFromTheLinkThatLeadsToTheDevice) {
  writeFile("sda1", "");
  writeFile("sda2", "");
  fs::create_directory(path("by-label"));
  fs::create_symlink("../sda1", path("by-label/My\\x20Disk\\x2f1"));
  fs::create_symlink("../sda2", path("by-label/DATA"));
  fs::create_symlink("../gone", path("by-label/GONE"));
  const std::string labels = path("by-label");
  EXPECT_EQ(linuxtables::labelOf(path("sda1"), labels), "My Disk/1");
  EXPECT_EQ(linuxtables::labelOf(path("by-label") + "/../sda2", labels), "DATA");
  EXPECT_EQ(linuxtables::labelOf(path("sda3"), labels), "");
  EXPECT_EQ(linuxtables::labelOf(path("sda1"), path("no-labels")), "");
}

// A stand-in for xdg-open, first on the PATH, notes its arguments.
TEST_F(NativePlatformTest, ReportPathIsTheOpenersOnlyArgument) {
  const std::string opener = path("xdg-open");
  writeFile("xdg-open",
            "#!/bin/sh\nsleep 0.2\nprintf '%s|' \"$#\" \"$@\" > \"$0.args\"\n");
  fs::permissions(opener, fs::perms::owner_all);
  const char* oldPath = std::getenv("PATH");
  const std::string saved = oldPath ? oldPath : "";
  setenv("PATH", (path() + ":" + saved).c_str(), 1);
  const std::string report = path("my report; & $(touch x) 'q\".html");
  native.openReport(report);
  setenv("PATH", saved.c_str(), 1);
  // Read at once: the opener was waited for.
  EXPECT_EQ(readFile(opener + ".args"), "1|" + report + "|");
  EXPECT_FALSE(fs::exists(path("x")));
}

#endif

}  // namespace
}  // namespace vandu
