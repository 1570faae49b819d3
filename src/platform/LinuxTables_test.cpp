// What the Linux platform reads out of the kernel's texts, on tables and
// label links made up for the test.
#include "platform/LinuxTables.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/TestSupport.h"

namespace vandu {
namespace {

namespace fs = std::filesystem;

// Seven lines go in and five mounts come out: the line without the table's fields and the one that
// ends at its dash are dropped, and the mounts after them move up.
TEST(LinuxTables, MountTableLines) {
  // The doubled backslashes put the kernel's own four characters, such as \040, into the text. The
  // last line has no line feed and must be read all the same.
  const std::string table =
      "22 28 0:21 / /proc rw,relatime - proc proc rw\n"
      "28 1 254:0 / / rw,relatime shared:1 master:2 - ext4 /dev/vda rw\n"
      "40 28 8:17 / /media/my\\040disk\\134x rw - vfat /dev/sdb\\0401 rw\n"
      "not a mount line\n"
      "41 28 0:50 / /short rw -\n"
      "42 28 0:51 / /mnt/a\\0 rw - tmpfs tmpfs rw\n"
      "43 28 0:52 /sub\\040dir /bound rw - fuseblk /dev/loop0 rw";
  const std::vector<linuxtables::Mount> mounts =
      linuxtables::parseMountInfo(table);
  // An ASSERT, since the lines below index the vector and would read past its end if a mount were
  // missing.
  ASSERT_EQ(mounts.size(), 5u);
  EXPECT_EQ(mounts[0].mountPoint, "/proc");
  EXPECT_EQ(mounts[0].fileSystem, "proc");
  EXPECT_EQ(mounts[1].mountPoint, "/");  // past the optional fields
  EXPECT_EQ(mounts[1].fileSystem, "ext4");
  EXPECT_EQ(mounts[1].source, "/dev/vda");
  // Octal 134 is the backslash itself; the one it decodes to must not start a new escape with the
  // "x" behind it.
  EXPECT_EQ(mounts[2].mountPoint, "/media/my disk\\x");
  EXPECT_EQ(mounts[2].source, "/dev/sdb 1");
  EXPECT_EQ(mounts[3].mountPoint, "/mnt/a\\0");  // too short to be an escape
  EXPECT_EQ(mounts[3].root, "/");
  EXPECT_EQ(mounts[4].root, "/sub dir");  // a bind mount of a folder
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

TEST(LinuxTables, LabelsFromTheLinkThatLeadsToTheDevice) {
  const test::TempFolder folder;
  folder.writeFile("sda1", "");
  folder.writeFile("sda2", "");
  fs::create_directory(folder.path("by-label"));
  // A slash can't stand in a file name, so the label's own slash has to come as \x2f.
  fs::create_symlink("../sda1", folder.path("by-label/My\\x20Disk\\x2f1"));
  fs::create_symlink("../sda2", folder.path("by-label/DATA"));
  // A link that leads nowhere must not end the search for the others.
  fs::create_symlink("../gone", folder.path("by-label/GONE"));
  const std::string labels = folder.path("by-label");
  EXPECT_EQ(linuxtables::labelOf(folder.path("sda1"), labels), "My Disk/1");
  // The device is spelled by a detour through the label folder, so comparing the texts of the
  // paths would not find it.
  EXPECT_EQ(linuxtables::labelOf(folder.path("by-label") + "/../sda2", labels),
            "DATA");
  EXPECT_EQ(linuxtables::labelOf(folder.path("sda3"), labels), "");
  EXPECT_EQ(linuxtables::labelOf(folder.path("sda1"), folder.path("no-labels")),
            "");
}

}  // namespace
}  // namespace vandu
