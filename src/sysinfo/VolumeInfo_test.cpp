/*
 * Checks which folder the program takes for its output and what a root resolves to, by giving a
 * fake platform paths, volumes and disk figures and comparing returned paths, recorded calls and
 * printed lines. The identification and driveInfo outlive a call, so tests that need a fresh start
 * call resetRunState, and the drive tests identify the system before they resolve a root.
 * takeLines empties what it returns, which is why set-up lines are taken and dropped before the
 * step under test. Windows and Linux styles have separate cases, because a drive is found by its
 * colon in one and by its mount point in the other.
 */
#include "sysinfo/VolumeInfo.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sysinfo/SysinfoTestSupport.h"

namespace vandu {
namespace {

// The brackets are empty because the names are cleared for each root, even when the root before
// had a label.
const std::string kVolumeWarning = "WARNING: Get Volume Info [] [] FAILED!";

class LinuxSysinfoTest : public SysinfoTest {
 protected:
  LinuxSysinfoTest() : SysinfoTest(FakePlatform::Style::Linux) {}
};

using OutputFolderTest = SysinfoTest;

TEST_F(OutputFolderTest, TheExecutablesFolder) {
  struct Case {
    std::string moduleFileName, folder;
  };
  // The folder is what stands before the last backslash, without it, so C:\x.exe gives C: and not
  // C:\. A bare file name has nothing to cut and falls back to the dot.
  const Case cases[] = {
      {"C:\\tools\\vandu.exe", "C:\\tools"},
      {"C:\\x.exe", "C:"},
      {"\\\\server\\share\\bin\\vandu.exe", "\\\\server\\share\\bin"},
      {"", "."},  // the executable's path can't be had
      {"C:\\" + std::string(800, 'a') + "\\vandu.exe", "."},  // nor fits
      {"vandu.exe", "."},
  };
  for (const Case& c : cases) {
    resetRunState();
    fake_.moduleFileName = c.moduleFileName;
    EXPECT_EQ(findOutputFolder(Verbosity), c.folder) << c.moduleFileName;
  }
}

TEST_F(LinuxSysinfoTest, TheExecutablesFolderOnLinux) {
  // The only slash of /vandu is cut off too, which leaves an empty text; a path that can't be had
  // gives the dot instead.
  const std::string cases[][2] = {
      {"/opt/vandu/vandu", "/opt/vandu"}, {"/vandu", ""}, {"", "."}};
  for (const auto& c : cases) {
    resetRunState();
    fake_.moduleFileName = c[0];
    EXPECT_EQ(findOutputFolder(Verbosity), c[1]) << c[0];
  }
}

TEST_F(OutputFolderTest, CurrentFolderLineAfterTheIdentification) {
  const std::string error = "ERROR: FAILED! _getcwd error ...";
  struct Case {
    std::string currentFolder;
    int verbosity;
    Lines lines;
  };
  // The cwd line needs Verbosity 9 or more, while the error line comes even at 0. Where the
  // identification prints its lines, they stand before either one.
  const Case cases[] = {
      {"C:\\work", 1, {}},
      {"C:\\work", 8, {}},
      {"C:\\work", 9, {kGotLine, kVersionLine, kNamesLine, "cwd=[C:\\work]"}},
      {"", 0, {error}},
      {"", 9, {kGotLine, kVersionLine, kNamesLine, error}},
      {"C:\\" + std::string(800, 'w'), 1, {error}},  // longer than the room
  };
  for (const Case& c : cases) {
    resetRunState();
    fake_.currentFolder = c.currentFolder;
    Verbosity = c.verbosity;
    findOutputFolder(Verbosity);
    EXPECT_EQ(takeLines(), c.lines) << c.currentFolder << " v" << c.verbosity;
  }
}

// Drive C: is healthy; D: has no extended figures, so its extended call
// fails without writing anything; E: answers nothing at all.
class ResolveRootTest : public SysinfoTest {
 protected:
  ResolveRootTest() {
    fake_.setVolume("C:\\", "SYSTEM", "NTFS");
    fake_.setDiskFreeSpace("C:\\", kClustersC);
    fake_.setDiskFreeSpaceEx("C:\\", kBytesC);
    fake_.setVolume("D:\\", "DATA", "FAT32");
    fake_.setDiskFreeSpace("D:\\", {4, 512, 100, 200});
    // The identification settles whether the extended call can be used, so it has to run before
    // the first resolveRoot.
    identifySystem(Verbosity);
  }

  // Identifies a system that has, or lacks, the extended call.
  void identifyWith(bool hasFreeSpaceEx) {
    // Without the reset, the identification made in the constructor could stand and the changed
    // flag would go unseen.
    resetRunState();
    fake_.hasFreeSpaceEx = hasFreeSpaceEx;
    identifySystem(Verbosity);
    takeLines();
  }

  // 8,192,000 bytes (8MB), 4,096,000 free (4MB).
  static constexpr DiskClusters kClustersC{8, 512, 1000, 2000};
  // 1GB, 500MB free in all, 250MB free to the caller.
  static constexpr DiskBytes kBytesC{256000000, 1024000000, 512000000};
};

TEST_F(ResolveRootTest, FullPathsAndDriveRoots) {
  struct Case {
    std::string root;
    bool fullPathFails;
    std::string path;
    std::string driveRoot;  // empty: no drive query, no line
  };
  // The drive root is the text up to the first colon plus a backslash; without a colon, as in a
  // share's path, no drive is queried. The path itself gains a backslash when it is empty or when
  // its first colon is its last character but not its first. So C: becomes C:\, while a:b: stays
  // as it is yet asks for a:\.
  const Case cases[] = {
      {"C:", false, "C:\\", "C:\\"},  // drive C's root, not its current folder
      {".", false, "C:\\work", "C:\\"},
      {"", false, "C:\\", "C:\\"},
      {"sub\\..\\other", false, "C:\\work\\other", "C:\\"},
      {"D:", false, "D:\\", "D:\\"},
      {"D:\\data\\", false, "D:\\data\\",
       "D:\\"},  // the system keeps the backslash
      {"\\\\server\\share\\dir", false, "\\\\server\\share\\dir", ""},
      // As typed when the full path can't be made, after the backslash rule.
      {"C:", true, "C:\\", "C:\\"},
      {"ab:", true, "ab:\\", "ab:\\"},
      {"C:\\dir", true, "C:\\dir", "C:\\"},
      {"", true, "\\", ""},
      {"relative", true, "relative", ""},
      {":", true, ":", ":\\"},         // first colon first: no backslash
      {"a:b:", true, "a:b:", "a:\\"},  // first colon not last: none either
      {":::", true, ":::", ":\\"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("[" + c.root + "] fails=" + std::to_string(c.fullPathFails));
    fake_.fullPathFails = c.fullPathFails;
    fake_.diskFreeSpaceCalls.clear();
    fake_.diskFreeSpaceExCalls.clear();
    Verbosity = 9;
    EXPECT_EQ(resolveRoot(c.root, Verbosity), c.path);
    const Lines expectedCalls =
        c.driveRoot.empty() ? Lines{} : Lines{c.driveRoot};
    EXPECT_EQ(fake_.diskFreeSpaceCalls, expectedCalls);
    EXPECT_EQ(fake_.diskFreeSpaceExCalls, expectedCalls);
    // The five lines are one for the volume, two for the extended call, one for the clusters and
    // one for the sizes. A failed volume query still counts, as its warning takes the place of the
    // names.
    EXPECT_EQ(takeLines().size(), c.driveRoot.empty() ? 0u : 5u);
  }
}

TEST_F(ResolveRootTest, DetailLinesInOrderAndExtendedOutputsCarryOver) {
  Verbosity = 9;
  EXPECT_EQ(resolveRoot("C:\\work", Verbosity), "C:\\work");
  EXPECT_EQ(
      takeLines(),
      (Lines{"Got Volume Info [SYSTEM] [NTFS]",
             "Getting free (X) of [C:\\] ...",
             "Got (X) size 1GB, and free 500MB (T)",
             "Info SecPerClus = 8, BytesPerSec = 512, NumFreeClus = 1000.",
             "Total Size = 1GB, free = 500MB bytes ... "}));

  // The failed call shows what the last good one left; the sizes then come
  // from the clusters.
  EXPECT_EQ(resolveRoot("D:", Verbosity), "D:\\");
  // D: has 4 * 512 * 200 = 409,600 bytes, or 400KB, and half of that free. The 1GB and 500MB above
  // it are still C's and don't reach the last line.
  EXPECT_EQ(
      takeLines(),
      (Lines{"Got Volume Info [DATA] [FAT32]", "Getting free (X) of [D:\\] ...",
             "Got (X) size 1GB, and free 500MB (F)",
             "Info SecPerClus = 4, BytesPerSec = 512, NumFreeClus = 100.",
             "Total Size = 400KB, free = 200KB bytes ... "}));
}

TEST_F(ResolveRootTest, DriveThatAnswersNothing) {
  Verbosity = 9;
  EXPECT_EQ(resolveRoot("E:\\", Verbosity), "E:\\");
  // No extended call has succeeded earlier in this test, so there are no older figures to show and
  // the failed call prints zeros.
  EXPECT_EQ(takeLines(),
            (Lines{kVolumeWarning, "Getting free (X) of [E:\\] ...",
                   "Got (X) size 0KB, and free 0KB (F)",
                   "Info SecPerClus = 0, BytesPerSec = 0, NumFreeClus = 0.",
                   "Total Size = 0KB, free = 0KB bytes ... "}));
}

TEST_F(ResolveRootTest, WithoutTheExtendedCall) {
  identifyWith(false);
  Verbosity = 9;
  resolveRoot("C:\\", Verbosity);
  // Both lines about the extended call are gone, and the sizes are worked out from the clusters.
  EXPECT_EQ(
      takeLines(),
      (Lines{"Got Volume Info [SYSTEM] [NTFS]",
             "Info SecPerClus = 8, BytesPerSec = 512, NumFreeClus = 1000.",
             "Total Size = 8MB, free = 4MB bytes ... "}));
  EXPECT_TRUE(fake_.diskFreeSpaceExCalls.empty());
}

TEST_F(ResolveRootTest, VolumeWarningByVerbosity) {
  struct Case {
    std::string root;
    int verbosity;
    Lines lines;
  };
  const Case cases[] = {
      {"E:\\", 1, {kVolumeWarning}},
      {"E:\\", 8, {kVolumeWarning}},
      {"E:\\", 0, {}},
      {"E:\\", -1, {}},
      {"C:\\", 1, {}},
      {"D:\\", 8, {}},
  };
  for (const Case& c : cases) {
    // The healthy drive before: the warning must not show its names.
    Verbosity = c.verbosity;
    resolveRoot("C:\\", Verbosity);
    takeLines();
    resolveRoot(c.root, Verbosity);
    EXPECT_EQ(takeLines(), c.lines) << c.root << " v" << c.verbosity;
  }
}

TEST_F(ResolveRootTest, SizesFromTheFiguresThatCanBeUsed) {
  struct Case {
    bool hasFreeSpaceEx, extendedOk, spaceOk;
    double total, free;
  };
  // The extended figures count only when both calls succeed. If the cluster call fails, the sizes
  // are 0 even though extendedOk is true; if just the extended call fails or is absent, the
  // clusters give the sizes.
  const Case cases[] = {
      {true, true, true, 1024000000, 512000000},
      {true, false, true, 8192000, 4096000},
      {false, true, true, 8192000, 4096000},
      {true, true, false, 0, 0},
      {false, false, false, 0, 0},
  };
  for (const Case& c : cases) {
    identifyWith(c.hasFreeSpaceEx);
    fake_.setDiskFreeSpaceEx("C:\\", kBytesC, c.extendedOk);
    fake_.setDiskFreeSpace("C:\\", kClustersC, c.spaceOk);
    resolveRoot("C:\\", Verbosity);
    SCOPED_TRACE(testing::Message()
                 << c.hasFreeSpaceEx << c.extendedOk << c.spaceOk);
    EXPECT_EQ(driveInfo.totalSize, c.total);
    EXPECT_EQ(driveInfo.freeSize, c.free);
    EXPECT_EQ(driveInfo.spaceOk, c.spaceOk);
    EXPECT_EQ(driveInfo.extendedOk, c.hasFreeSpaceEx && c.extendedOk);
  }
}

TEST_F(ResolveRootTest, LargeClusterCountsAreNotCutTo32Bits) {
  fake_.setDiskFreeSpace("C:\\", {64, 4096, 4294967295u, 4294967295u});
  identifyWith(false);
  resolveRoot("C:\\", Verbosity);
  // The product is 2^50 - 2^18, below 2^53, so a double holds it exactly and the comparison can be
  // strict.
  EXPECT_EQ(driveInfo.totalSize, 4294967295.0 * 64 * 4096);
  EXPECT_EQ(driveInfo.freeSize, 4294967295.0 * 64 * 4096);

  // Past 2^53 the products round; they are taken left to right.
  fake_.setDiskFreeSpace("C:\\", {3000001, 3, 3999999999u, 4000000001u});
  resolveRoot("C:\\", Verbosity);
  // The cluster count is multiplied first: 4000000001 * 3000001 = 12000004003000001 is odd and
  // rounds to 12000004003000000, and times 3 that gives the figure here. Starting with 3000001 * 3
  // would end in 004 instead, so reordering the factors breaks this check.
  EXPECT_EQ(driveInfo.totalSize, 36000012009000000.0);
  EXPECT_EQ(driveInfo.freeSize, 36000011991000000.0);
}

TEST_F(ResolveRootTest, RootsLongerThanThePathRoom) {
  Verbosity = 9;
  // Leaves C's extended figures behind, which the skipped call below then shows with its (F).
  resolveRoot("C:\\", Verbosity);
  takeLines();
  fake_.diskFreeSpaceExCalls.clear();

  // Too long for the full path, so kept as typed; its drive root doesn't
  // fit the extended call's buffer, so that call is skipped and failed.
  const std::string farDrive = std::string(fake_.pathRoom() + 40, 'x') + ":";
  const std::string root = farDrive + "\\dir";
  EXPECT_EQ(resolveRoot(root, Verbosity), root);
  EXPECT_EQ(
      takeLines(),
      (Lines{kVolumeWarning, "Getting free (X) of [" + farDrive + "\\] ...",
             "Got (X) size 1GB, and free 500MB (F)",
             "Info SecPerClus = 0, BytesPerSec = 0, NumFreeClus = 0.",
             "Total Size = 0KB, free = 0KB bytes ... "}));
  EXPECT_TRUE(fake_.diskFreeSpaceExCalls.empty());

  // A drive root that just fits is still asked.
  const std::string fits = std::string(fake_.pathRoom() - 3, 'f') + ":";
  EXPECT_EQ(resolveRoot(fits, Verbosity), fits + "\\");
  EXPECT_EQ(fake_.diskFreeSpaceExCalls, Lines{fits + "\\"});
  takeLines();

  // There is no colon, so length alone brings no query and no warning.
  const std::string noDrive(5000, 'y');
  EXPECT_EQ(resolveRoot(noDrive, Verbosity), noDrive);
  EXPECT_EQ(takeLines(), Lines{});
}

TEST_F(LinuxSysinfoTest, MountPointIsTheDrive) {
  fake_.mountPoints = {"/", "/home"};
  struct Case {
    std::string root;
    bool fullPathFails;
    std::string path, driveRoot;
  };
  // The deepest mount point that matches whole folder names wins: /homework merely starts with the
  // letters of /home and belongs to /. A path that doesn't start with a slash, like the unresolved
  // C:, falls to / as well, so each case here makes one query.
  const Case cases[] = {
      {"", false, "/", "/"},
      {".", false, "/home/user", "/home"},
      {"/", false, "/", "/"},
      {"/home", false, "/home", "/home"},
      {"/homework", false, "/homework", "/"},
      {"C:", true, "C:", "/"},  // a colon means nothing: no separator added
      {"", true, "/", "/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("[" + c.root + "] fails=" + std::to_string(c.fullPathFails));
    fake_.fullPathFails = c.fullPathFails;
    fake_.diskFreeSpaceCalls.clear();
    EXPECT_EQ(resolveRoot(c.root, Verbosity), c.path);
    EXPECT_EQ(fake_.diskFreeSpaceCalls, Lines{c.driveRoot});
  }
}

TEST_F(LinuxSysinfoTest, DetailLinesNameTheMountPoint) {
  fake_.mountPoints = {"/", "/home"};
  fake_.setVolume("/home", "", "ext4");
  fake_.setDiskFreeSpace("/home", {8, 512, 1000, 2000});
  // The figures are the caller's free bytes, the total and the total free. The clusters would give
  // 8MB, so the 4MB and 3MB in the last line show that the extended figures were used, and not the
  // caller's 2MB.
  fake_.setDiskFreeSpaceEx("/home", {2048000, 4096000, 3072000});
  identifySystem(Verbosity);
  Verbosity = 9;
  EXPECT_EQ(resolveRoot("docs", Verbosity), "/home/user/docs");
  EXPECT_EQ(
      takeLines(),
      (Lines{"Got Volume Info [] [ext4]", "Getting free (X) of [/home] ...",
             "Got (X) size 4MB, and free 3MB (T)",
             "Info SecPerClus = 8, BytesPerSec = 512, NumFreeClus = 1000.",
             "Total Size = 4MB, free = 3MB bytes ... "}));
}

}  // namespace
}  // namespace vandu
