/*
 * Runs whole scans through runScan on a simulated system and checks the drive split, the volume's
 * size and free space, the printed totals and the order of the entries. Each test builds a small
 * tree with build, scripts the answers to the disk calls where it needs them, runs one scan, then
 * reads the results from the FolderScan, the fake's call counters and the printed lines. The
 * counters and the scan carry state from a run, so every case in a loop gets a fresh FakeSystem
 * and FolderScan. The drive's line is printed last and the totals line just before it.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "scan/FolderScan.h"
#include "scan/ScanTestSupport.h"

namespace vandu {
namespace {

using namespace scantest;

TEST(Run, SplitsTheDriveAtTheFirstColon) {
  struct Case {
    std::string root, driveRoot, pathAfterDrive;
    bool isDriveRoot;
    // Holds the drive root, size, free space, sectors per cluster and bytes per sector. Sizes are
    // divided by 1024 once and by 1000 after that: 80023715840 bytes are 78148160 KB, shown as
    // 78.1 GB. A root without a drive keeps runScan's presets, hence the 0 sectors and 512 bytes.
    std::string driveLine;
  };
  const Case cases[] = {
      {"C:\\", "C:\\", "\\", true, "C:\\, 78.1 GB, 10.7 GB, 8,512"},
      {"C:\\data", "C:\\", "\\data", false, "C:\\, 78.1 GB, 10.7 GB, 8,512"},
      {"C:\\a:b", "C:\\", "\\a:b", false, "C:\\, 78.1 GB, 10.7 GB, 8,512"},
      {"\\\\server\\share\\dir", "", "\\\\server\\share\\dir", false,
       ", 0 KB, 0 KB, 0,512"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.root);
    FakeSystem box;
    build(box.fake, c.root, {});
    // These clusters give only 8 * 512 * 200 = 819200 bytes, so the 78.1 GB expected below can
    // come only from the extended call.
    box.fake.setDiskFreeSpace("C:\\", {8, 512, 100, 200});
    box.fake.setDiskFreeSpaceEx("C:\\", {1, 80023715840, 10995116277});
    FolderScan scan;
    runScan(scan, c.root);
    EXPECT_EQ(scan.rootPath, c.root);
    EXPECT_EQ(scan.driveRoot, c.driveRoot);
    EXPECT_EQ(scan.pathAfterDrive, c.pathAfterDrive);
    EXPECT_EQ(scan.isDriveRoot, c.isDriveRoot);
    // Without a drive, runScan skips readDriveFigures altogether, so neither disk call is made and
    // the kernel library isn't loaded.
    const bool queried = !c.driveRoot.empty();
    EXPECT_EQ(box.fake.diskFreeSpaceCalls,
              queried ? std::vector<std::string>{c.driveRoot}
                      : std::vector<std::string>{});
    EXPECT_EQ(box.fake.diskFreeSpaceExCalls.size(), queried ? 1u : 0u);
    EXPECT_EQ(box.fake.loadLibraryCalls, queried ? 1 : 0);
    EXPECT_EQ(box.lines().back(), c.driveLine);
  }
}

TEST(Run, VolumeFiguresComeFromTheBestCallThatWorked) {
  struct Answer {
    DiskClusters clusters;
    bool ok;
  };
  struct ExAnswer {
    DiskBytes bytes;
    bool ok;
  };
  struct Case {
    const char* what;
    // Empty when the fake is given no answer for the call, which differs from an answer marked as
    // failed: that one still carries figures.
    std::optional<Answer> basic;
    std::optional<ExAnswer> extended;
    // If either is false, no extended function is found and the sizes must come from the cluster
    // product.
    bool libraryLoads, hasFreeSpaceEx;
    double volumeSize, volumeFree;
    std::string driveLine;
  };
  // The total is 8 * 512 * 20000000 = 81920000000 bytes and the free space 8 * 512 * 2000000 =
  // 8192000000; a 32-bit product would wrap.
  const DiskClusters big{8, 512, 2000000, 20000000};  // over 4 GB in products
  const ExAnswer exGood{{1, 80023715840, 10995116277}, true};
  const Case cases[] = {
      {"extended figures", Answer{{8, 512, 100, 200}, true}, exGood, true, true,
       80023715840.0, 10995116277.0, "C:\\, 78.1 GB, 10.7 GB, 8,512"},
      {"no extended call", Answer{big, true}, exGood, true, false,
       81920000000.0, 8192000000.0, "C:\\, 80 GB, 8 GB, 8,512"},
      {"kernel library doesn't load", Answer{big, true}, exGood, false, true,
       81920000000.0, 8192000000.0, "C:\\, 80 GB, 8 GB, 8,512"},
      {"extended call fails", Answer{big, true}, ExAnswer{{1, 5, 5}, false},
       true, true, 81920000000.0, 8192000000.0, "C:\\, 80 GB, 8 GB, 8,512"},
      // What the failed call left behind stays; the sizes don't.
      {"basic call fails", Answer{{4, 1024, 5, 6}, false}, exGood, true, true,
       0, 0, "C:\\, 0 KB, 0 KB, 4,1,024"},
      {"basic call writes nothing", std::nullopt, exGood, true, true, 0, 0,
       "C:\\, 0 KB, 0 KB, 0,512"},
      {"one sector of 4096 bytes", Answer{{1, 4096, 1000, 2000}, true},
       std::nullopt, true, true, 8192000.0, 4096000.0,
       "C:\\, 8 MB, 4 MB, 1,4,096"},
      // Past 2^53 the products round; the scan takes the cluster size first.
      {"products that round",
       Answer{{3000001, 3, 3999999999u, 4000000001u}, true}, std::nullopt, true,
       true, 36000012009000004.0, 36000011990999996.0,
       "C:\\, 35156.3 TB, 35156.3 TB, 3,000,001,3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeSystem box;
    build(box.fake, "C:\\data", {});
    if (c.basic)
      box.fake.setDiskFreeSpace("C:\\", c.basic->clusters, c.basic->ok);
    if (c.extended) {
      box.fake.setDiskFreeSpaceEx("C:\\", c.extended->bytes, c.extended->ok);
    }
    box.fake.libraryLoads = c.libraryLoads;
    box.fake.hasFreeSpaceEx = c.hasFreeSpaceEx;
    // A fresh scan has no extended function yet. One that had kept it from an earlier run would
    // skip the lookup, and the call counts below would be 0.
    FolderScan scan;
    runScan(scan, "C:\\data");
    // The comparison is exact, which the rounding case relies on: 3000001 * 3 * 4000000001 is
    // 36000012009000003, but doubles of that size lie 4 apart, so ...004 is expected.
    EXPECT_EQ(scan.volumeSize, c.volumeSize);
    EXPECT_EQ(scan.volumeFree, c.volumeFree);
    EXPECT_EQ(box.lines().back(), c.driveLine);
    // Looked up once, and called whatever the basic call gave.
    const bool found = c.libraryLoads && c.hasFreeSpaceEx;
    EXPECT_EQ(box.fake.loadLibraryCalls, 1);
    EXPECT_EQ(box.fake.getProcAddressCalls, c.libraryLoads ? 1 : 0);
    EXPECT_EQ(scan.getDiskFreeSpaceExFn != nullptr, found);
    EXPECT_EQ(box.fake.diskFreeSpaceExCalls.size(), found ? 1u : 0u);
  }
}

TEST(Run, PrintsTheTotalsLineAndReturnsTheCount) {
  struct Case {
    const char* what;
    std::vector<Item> items;
    std::uint32_t bytesPerSector;
    std::string totalsLine;
    int result;
  };
  // 57 folders and 1,234 files that take 30,663 units of 4096 bytes.
  std::vector<Item> worked;
  // The sizes add up to 4384311 + 1233 * 96382 = 123223317 bytes. Each of the 57 folders adds one
  // unit of 4096, which gives the 123,456,789 expected. In units, the files take 1071 + 1233 * 24
  // = 30663, and with the folders 30720, or 125,829,120 bytes.
  for (int i = 0; i < 1234; ++i) {
    const std::string folder = "C:\\r\\f" + std::to_string(i % 57);
    worked.push_back(
        {folder + "\\" + std::to_string(i), i == 0 ? 4384311 : 96382});
  }
  const Case cases[] = {
      {"worked example", worked, 4096,
       "Totals, 120.6 MB, 122.9 MB, 57, 1,234, 123,456,789, 125,829,120", 1291},
      {"empty root", {}, 512, "Totals, 0 KB, 0 KB, 0, 0, 0, 0", 0},
      // At most three groups: the thousand millions stay in the first.
      {"over a thousand million bytes",
       {{"C:\\r\\big", 1262485504}},
       512,
       "Totals, 1.2 GB, 1.2 GB, 0, 1, 1262,485,504, 1262,485,504",
       1},
      {"folders and files",
       {{"C:\\r\\a\\b\\f", 1}, {"C:\\r\\g", 1}},
       512,
       "Totals, 1 KB, 2 KB, 2, 2, 1,026, 2,048",
       4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeSystem box;
    build(box.fake, "C:\\r", c.items);
    // The sector size given here replaces runScan's preset of 512 before the walk starts, and the
    // walk derives its allocation unit from it.
    box.fake.setDiskFreeSpace("C:\\", {1, c.bytesPerSector, 1000, 2000});
    FolderScan scan;
    EXPECT_EQ(runScan(scan, "C:\\r"), c.result);
    EXPECT_EQ(scan.totalFiles + scan.totalFolders, c.result);
    const std::vector<std::string> lines = box.lines();
    // Stops the test here if lines are lacking, since size() - 2 is unsigned and would wrap to a
    // huge index.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], c.totalsLine);
    expectConsistent(scan);
  }
}

TEST(Run, SortsEntriesByBytesAndLeavesTheRecordedOrder) {
  FakeSystem box;
  std::vector<Item> items = {
      {"C:\\r\\five\\f", 5}, {"C:\\r\\one\\f", 1}, {"C:\\r\\three\\f", 3}};
  // Enough ties that an unstable sort would shuffle them.
  for (int i = 0; i < 40; ++i) {
    items.push_back({"C:\\r\\tie" + std::to_string(i) + "\\f", 7});
  }
  build(box.fake, "C:\\r", items);
  FolderScan scan;
  runScan(scan, "C:\\r");

  std::vector<std::string> sorted, recorded;
  // The sort moves the elements of entries, while entryRefs must still lead to the names in the
  // order they were recorded.
  for (const FolderEntry& e : scan.entries) sorted.push_back(e.name);
  for (const FolderEntry* e : scan.entryRefs) recorded.push_back(e->name);
  std::vector<std::string> expectSorted = {"one", "three", "five"};
  std::vector<std::string> expectRecorded = {".", "five", "one", "three"};
  for (int i = 0; i < 40; ++i) {
    expectSorted.push_back("tie" + std::to_string(i));
    expectRecorded.push_back("tie" + std::to_string(i));
  }
  // Each first-level folder counts as one unit in the root's own bytes, so "." holds 43 * 512 =
  // 22016 and sorts behind the folders of at most 7 bytes.
  expectSorted.push_back(".");  // 43 folders of 512 bytes
  EXPECT_EQ(sorted, expectSorted);
  EXPECT_EQ(recorded, expectRecorded);
  // The last folder recorded, not the last after sorting, which is ".".
  EXPECT_EQ(scan.lastEntry.name, "tie39");
}

// The same program on Linux: the mount point that holds the root is its
// drive, and a root that is a mount point is a drive root.
TEST(Run, OnLinuxTheMountPointIsTheDrive) {
  struct Case {
    std::string root, driveRoot, pathAfterDrive;
    bool isDriveRoot;
    // "System Volume Information" is left out directly below a drive root, so it is missing for
    // "/" and "/home" but present for "/home/user". The others follow the order in which build
    // adds them, hence usr before home.
    std::vector<std::string> names;  // of the entries, in recorded order
  };
  const Case cases[] = {
      {"/", "/", "/", true, {".", "usr", "home"}},
      {"/home", "/home", "/", true, {".", "user"}},
      {"/home/user",
       "/home",
       "/user",
       false,
       {".", "data", "System Volume Information"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.root);
    FakeSystem box(FakePlatform::Style::Linux);
    box.fake.mountPoints = {"/", "/home"};
    build(box.fake, "/",
          {{"/System Volume Information/f", 1},
           {"/usr/f", 1},
           {"/home/user/data/f", 1},
           {"/home/user/System Volume Information", kFolder},
           {"/home/System Volume Information", kFolder}});
    // Only the expected mount point gets answers, so a query for another path wouldn't find these
    // figures.
    box.fake.setDiskFreeSpace(c.driveRoot, {8, 512, 100, 200});
    box.fake.setDiskFreeSpaceEx(c.driveRoot, {1, 80023715840, 10995116277});
    FolderScan scan;
    runScan(scan, c.root);
    EXPECT_EQ(scan.driveRoot, c.driveRoot);
    EXPECT_EQ(scan.pathAfterDrive, c.pathAfterDrive);
    EXPECT_EQ(scan.isDriveRoot, c.isDriveRoot);
    std::vector<std::string> names;
    for (const FolderEntry* e : scan.entryRefs) names.push_back(e->name);
    EXPECT_EQ(names, c.names);
    EXPECT_EQ(box.lines().back(), c.driveRoot + ", 78.1 GB, 10.7 GB, 8,512");
  }
}

}  // namespace
}  // namespace vandu
