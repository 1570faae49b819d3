// What only the fake has: its order of items, the failures it is told to
// give, its two styles' full paths and mount points, and files that refuse
// writes. What it shares with the real platforms is in
// PlatformContract_test.cpp.
#include "platform/FakePlatform.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/PlatformTestSupport.h"

namespace vandu {
namespace {

// The items are added neither by name nor folders first, so a fake that sorted them would fail
// here. The size is 5 GiB, which a cut to 32 bits would turn into 1 GiB.
TEST(FakePlatform, ListsDotsThenItemsInTheOrderAdded) {
  FakePlatform fake;
  fake.addFile("C:\\data\\z.txt", 5368709120ull);
  fake.addFolder("C:\\data\\sub");
  fake.addFile("C:\\data\\a.txt", 0);
  const std::vector<Item> expected = {{".", true, 0},
                                      {"..", true, 0},
                                      {"z.txt", false, 5368709120ull},
                                      {"sub", true, 0},
                                      {"a.txt", false, 0}};
  EXPECT_EQ(listInOrder(*fake.newLister(), "C:\\data\\*.*"), expected);
  // The probe's pattern and the walk's doubled backslash name the same folder.
  EXPECT_EQ(listInOrder(*fake.newLister(), "C:\\data/*.*"), expected);
  EXPECT_EQ(listInOrder(*fake.newLister(), "C:\\\\data\\*.*"), expected);
  // The root was never added itself: the first addFile made it and "data" on the way, so it lists
  // the two dots and "data".
  EXPECT_EQ(listInOrder(*fake.newLister(), "C:\\*.*").size(), 3u);
  // Each lister above was a temporary, gone at the end of its statement, so no listing may still
  // count as open.
  EXPECT_EQ(fake.openListings, 0);
}

TEST(FakePlatform, ListingsFailWhereTold) {
  FakePlatform fake;
  fake.addFile("C:\\a\\1", 1);
  fake.addFile("C:\\a\\2", 2);
  fake.addFile("C:\\b\\1", 1);
  fake.failListing("C:\\b", 1);
  // The dots count towards the limit: ".", ".." and "1" come back and "2" does not, where a full
  // listing would give 4 items.
  fake.failListingAfter("C:\\a", 3);
  bool started = false;
  EXPECT_EQ(listInOrder(*fake.newLister(), "C:\\a\\*.*").size(), 3u);
  EXPECT_EQ(listInOrder(*fake.newLister(), "C:\\b\\*.*", &started).size(), 3u);
  EXPECT_TRUE(started);
  // `started` is still true from the call before, so only this call can have made it false.
  listInOrder(*fake.newLister(), "C:\\b\\*.*", &started);
  EXPECT_FALSE(started);  // the second start fails
}

TEST(FakePlatform, FullPathsFollowTheStyle) {
  struct Case {
    FakePlatform::Style style;
    std::string cwd, path, expected;
  };
  using S = FakePlatform::Style;
  // In the "sub\..\..\x" row the first ".." leaves "sub" and the second leaves "work", so "x"
  // lands in the root. "../../.." from /home/user asks for one folder more than there is and stops
  // at "/".
  const Case cases[] = {
      {S::Windows, "C:\\work", ".", "C:\\work"},
      {S::Windows, "C:\\work", "C:\\", "C:\\"},
      {S::Windows, "C:\\work", "\\", "C:\\"},
      {S::Windows, "C:\\work", "sub\\..\\..\\x", "C:\\x"},
      {S::Windows, "C:\\work", "D:\\a\\.\\b", "D:\\a\\b"},
      {S::Windows, "C:\\work", "C:sub", "C:\\work\\sub"},
      {S::Windows, "C:\\work", "\\\\server\\share\\dir",
       "\\\\server\\share\\dir"},
      {S::Linux, "/home/user", ".", "/home/user"},
      {S::Linux, "/home/user", "../../..", "/"},
      {S::Linux, "/home/user", "a//b/./c/", "/home/user/a/b/c"},
      {S::Linux, "/home/user", "C:", "/home/user/C:"},  // a colon is a name
  };
  for (const Case& c : cases) {
    // The style is fixed at construction, so each case needs a fake of its own.
    FakePlatform fake(c.style);
    fake.currentFolder = c.cwd;
    char buffer[kMaxPathRoom];
    ASSERT_TRUE(fake.getFullPath(c.path, buffer, sizeof buffer)) << c.path;
    EXPECT_EQ(std::string(buffer), c.expected) << c.path;
  }
}

TEST(FakePlatform, LinuxDrivesAreTheLongestMountPoint) {
  FakePlatform fake(FakePlatform::Style::Linux);
  fake.mountPoints = {"/", "/home", "/home/user/mnt"};
  struct Case {
    std::string path, driveRoot, after;
    bool isDriveRoot;
  };
  // "/homework" begins with the letters of "/home" but belongs to "/", as a mount point matches
  // whole names only. "/home/user/mnt/x" lies below all three, and the longest wins. At a mount
  // point itself the rest is "/", not empty.
  const Case cases[] = {{"/", "/", "/", true},
                        {"/usr/lib", "/", "/usr/lib", false},
                        {"/home", "/home", "/", true},
                        {"/homework", "/", "/homework", false},
                        {"/home/user/mnt/x", "/home/user/mnt", "/x", false}};
  for (const Case& c : cases) {
    const DriveSplit split = fake.splitDrive(c.path);
    EXPECT_TRUE(split.hasDrive);
    EXPECT_EQ(split.driveRoot, c.driveRoot) << c.path;
    EXPECT_EQ(split.pathAfterDrive, c.after) << c.path;
    EXPECT_EQ(split.isDriveRoot, c.isDriveRoot) << c.path;
  }
}

TEST(FakePlatform, FilesCanRefuseWritesAndCloses) {
  FakePlatform fake;
  std::string temp;
  fake.unwritablePaths.insert("C:\\ro\\f");
  EXPECT_EQ(fake.createBeside("C:\\ro\\f", temp), nullptr);
  // The limits go with the target, whatever name the file has meanwhile.
  fake.writeRoom["C:\\f"] = 4;
  fake.failingCloses.insert("C:\\f");
  File* file = fake.createBeside("C:\\f", temp);
  ASSERT_NE(file, nullptr);
  // The file is renamed while still open, so the writes below go through a handle whose temporary
  // name is gone.
  ASSERT_TRUE(fake.replaceFile(temp, "C:\\f"));
  EXPECT_EQ(fake.writeFile(file, "abc", 3), 3u);
  // "abc" used 3 of the 4 bytes of room, so only the "d" fits.
  EXPECT_EQ(fake.writeFile(file, "def", 3), 1u);
  EXPECT_FALSE(fake.closeFile(file));
  // A failing close still leaves the bytes that were taken, under the target's name alone.
  EXPECT_EQ(fake.files,
            (std::map<std::string, std::string>{{"C:\\f", "abcd"}}));
}

// A wrapper that makes one call fail and forwards the rest.
TEST(PlatformWrapper, OverridesOneCallAndForwardsTheRest) {
  struct NoVolume : PlatformWrapper {
    using PlatformWrapper::PlatformWrapper;
    bool getVolumeInformation(const std::string&, char*, std::size_t, char*,
                              std::size_t) override {
      return false;
    }
  };
  FakePlatform fake;
  // The fake would answer for this volume, so the failure below can come only from the wrapper's
  // override.
  fake.setVolume("C:\\", "SYSTEM", "NTFS");
  fake.setDiskFreeSpace("C:\\", {8, 512, 10, 20});
  NoVolume wrapper(fake);
  ScopedPlatform scope(wrapper);
  char name[264], fs[264];
  EXPECT_FALSE(platform().getVolumeInformation("C:\\", name, 264, fs, 264));
  DiskClusters clusters;
  EXPECT_TRUE(platform().getDiskFreeSpace("C:\\", clusters));
  // The 20 set in the fake shows that the call passed through the wrapper.
  EXPECT_EQ(clusters.totalClusters, 20u);
  EXPECT_EQ(platform().separator(), '\\');
}

}  // namespace
}  // namespace vandu
