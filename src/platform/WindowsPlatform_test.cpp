// The Windows platform under Wine, on real folders and files in a temporary
// folder: the answers only this system gives.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/Platform.h"
#include "platform/PlatformTestSupport.h"

namespace vandu {
namespace {

TEST_F(NativePlatformTest, TheClustersAreWinesEightSectors) {
  DiskClusters clusters;
  ASSERT_TRUE(
      native.getDiskFreeSpace(native.splitDrive(path()).driveRoot, clusters));
  EXPECT_EQ(clusters.sectorsPerCluster, 8u);
}

TEST(WindowsPlatform, FreeSpaceOfADriveThatIsNotThereFails) {
  Platform& native = nativePlatform();
  const std::string missing = "Q:\\";  // no such drive in the Wine prefix
  DiskClusters clusters;
  EXPECT_FALSE(native.getDiskFreeSpace(missing, clusters));
  DiskBytes bytes;
  const ProcAddress entry = native.getProcAddress(
      native.loadLibrary("KERNEL32.DLL"), "GetDiskFreeSpaceExA");
  EXPECT_FALSE(native.callDiskFreeSpaceEx(entry, missing, bytes));
}

TEST(WindowsPlatform, TheDriveOfAPathEndsAtItsFirstColon) {
  const SplitCase cases[] = {
      {"C:\\", true, "C:\\", "\\", true},
      {"C:\\data", true, "C:\\", "\\data", false},
      {"C:", true, "C:\\", "", false},
      {"\\\\server\\share", false, "", "\\\\server\\share", false},
      {"a:b:c", true, "a:\\", "b:c", false},
  };
  for (const SplitCase& c : cases)
    expectSplit(nativePlatform().splitDrive(c.path), c);
}

TEST(WindowsPlatform, FullPathsAreMadeAbsoluteByName) {
  const std::string cwd = std::filesystem::current_path().string();
  struct Case {
    std::string path, expected;
  };
  const Case cases[] = {
      {"C:\\", "C:\\"},
      {"C:\\a\\..\\b", "C:\\b"},
      {"C:\\a\\.\\b", "C:\\a\\b"},
      {"C:/x/y", "C:\\x\\y"},
      {"sub", cwd + "\\sub"},
      {".", cwd},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fullPathOf(nativePlatform(), c.path), c.expected) << c.path;
  }
}

TEST(WindowsPlatform, VersionIsWinesWindows7) {
  OsVersion version;
  ASSERT_TRUE(nativePlatform().getVersion(version));
  EXPECT_EQ(version.major, 6u);  // Wine poses as Windows 7 SP1
  EXPECT_EQ(version.minor, 1u);
  EXPECT_EQ(version.build, 7601u);
  EXPECT_EQ(version.platformId, 2u);
}

TEST_F(NativePlatformTest, TheVolumeOfADriveRoot) {
  char name[264] = "unset", fileSystem[264] = "unset";
  ASSERT_TRUE(native.getVolumeInformation("Z:\\", name, sizeof name, fileSystem,
                                          sizeof fileSystem));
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

}  // namespace
}  // namespace vandu
