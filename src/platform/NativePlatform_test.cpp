// The real platform of the build where the fake has nothing to compare:
// the file system's own figures, the executable and the console. The Windows
// build runs these under Wine; what only one system has is in
// LinuxPlatform_test.cpp and WindowsPlatform_test.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "platform/Platform.h"
#include "platform/PlatformTestSupport.h"
#include "platform/ReplacedFile.h"

namespace vandu {
namespace {

namespace fs = std::filesystem;

// Names come and go as UTF-8 (on Windows through the program's manifest),
// in a folder whose own name isn't ASCII either, and in a folder whose path
// is longer than 300 characters.
TEST_F(NativePlatformTest, NamesAreUtf8AtAnyPathLength) {
  EXPECT_EQ(native.activeCodePage(), kUtf8CodePage);
  // The runtime's own paths don't take UTF-8 bytes everywhere: the files
  // are made from UTF-8 paths.
  const auto utf8Path = [this](const std::string& relative) {
    return fs::path(path()) /
           fs::path(std::u8string(relative.begin(), relative.end()));
  };
  const std::string folder = "\xD0\x9F\xD1\x80\xD0\xB8 \xE4\xB8\xAD";
  const std::string deep = folder + sep + std::string(150, 'd') + sep +
                           std::string(150, 'e') + sep + folder;
  fs::create_directories(utf8Path(deep));
  const std::vector<std::string> names = {"Ax", "caf\xC3\xA9",
                                          "emoji\xF0\x9F\x98\x80", "\xC4\x80x",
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
}

TEST(NativePlatform, ModuleFileNameMustFitItsRoom) {
  Platform& native = nativePlatform();
  char buffer[kMaxPathRoom];
  const std::size_t length = native.getModuleFileName(buffer, sizeof buffer);
  ASSERT_GT(length, 0u);
  const std::string module(buffer);
  EXPECT_EQ(module.size(), length);
  EXPECT_TRUE(fs::path(module).is_absolute()) << module;
  EXPECT_EQ(fs::path(module).stem(), "platform_tests") << module;
  EXPECT_EQ(native.getModuleFileName(buffer, length + 1), length);
  EXPECT_EQ(native.getModuleFileName(buffer, length), 0u);
}

TEST_F(NativePlatformTest, NothingIsMadeOrLockedInAMissingFolder) {
  const std::string inMissing = path("missing") + sep + "f";
  std::string temp;
  EXPECT_EQ(native.createBeside(inMissing, temp), nullptr);
  EXPECT_EQ(native.lockFile(inMissing, false), Platform::LockResult::Failed);
}

// Names planted for this process's number, as the names of its files once
// were, stop none of them.
TEST_F(NativePlatformTest, NamesPlantedForTheProcessNumberStopNoFile) {
#ifdef _WIN32
  const unsigned long process = GetCurrentProcessId();
#else
  const unsigned long process = static_cast<unsigned long>(getpid());
#endif
  const std::string target = path("e.json");
  for (int i = 0; i < 300; ++i) {
    std::ofstream(target + "." + std::to_string(process) + "-" +
                  std::to_string(i));
  }
  for (int i = 0; i < 3; ++i) {
    FileReplacement file(target);
    ASSERT_TRUE(file.isOpen()) << i;
    EXPECT_TRUE(file.write("x"));
    EXPECT_TRUE(file.commit()) << i;
  }
  File* scratch = native.createScratch(target);
  ASSERT_NE(scratch, nullptr);
  native.closeFile(scratch);
}

// A lock is the open file's: a second one on the same file is refused, in
// this process as in any other.
TEST_F(NativePlatformTest, ALockHeldIsBusyForAnyOtherTaker) {
  const std::string lock = path("lock");
  ASSERT_EQ(native.lockFile(lock, false), Platform::LockResult::Taken);
  EXPECT_EQ(native.lockFile(lock, false), Platform::LockResult::Busy);
}

TEST(NativePlatform, ConsoleGetsTheBytesAsGiven) {
  ::testing::internal::CaptureStdout();
  EXPECT_TRUE(nativePlatform().writeConsole("one\ntwo", 7));
  // Read back as the runtime's text, so a "\r\n" that text mode writes on
  // Windows reads as "\n" again.
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "one\ntwo");
}

}  // namespace
}  // namespace vandu
