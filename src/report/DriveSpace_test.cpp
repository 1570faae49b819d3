/*
 * Checks how the report writer gets a drive's sizes: from the extended call when it works,
 * otherwise from the cluster figures, and as zero when the cluster query fails. The fake platform
 * supplies the figures and records the calls. The writer keeps its figures and the looked-up entry
 * from one query to the next, so the order of queries within a test matters, and a case that needs
 * a fresh start resets the writer first.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "report/ReportTestSupport.h"
#include "report/ReportWriter.h"

namespace vandu {
namespace {

using Calls = std::vector<std::string>;

// The writer is a shared object under a shorter name and not a fresh one, so what one query leaves
// in it is there for the next.
class DriveSpaceTest : public ReportTest {
 protected:
  DriveSpaceTest() { useDriveC(); }
  ReportWriter& writer = reportWriter;
};

TEST_F(DriveSpaceTest, ExtendedCallGivesTheSizes) {
  writer.queryDriveSpace("C:\\data\\src");
  EXPECT_EQ(writer.driveRoot, "C:\\");
  // The two sources differ on purpose: the clusters would give 2000 * 8 * 512 = 8192000, so this
  // value can only come from the extended call.
  EXPECT_EQ(writer.driveTotalBytes, 2048000000.0);
  EXPECT_EQ(writer.driveFreeBytes, 1024000000.0);  // all free, not the caller's
  EXPECT_EQ(writer.sectorsPerCluster, 8u);
  EXPECT_EQ(writer.bytesPerSector, 512u);
  EXPECT_EQ(writer.freeClusters, 1000u);
  EXPECT_EQ(writer.totalClusters, 2000u);
  EXPECT_EQ(fake_.diskFreeSpaceCalls, Calls{"C:\\"});
  EXPECT_EQ(fake_.diskFreeSpaceExCalls, Calls{"C:\\"});
}

// Each row breaks one link of the chain: loading the library, finding the entry, or the call
// itself.
TEST_F(DriveSpaceTest, WithoutTheExtendedCallTheClustersGiveTheSizes) {
  struct Case {
    const char* what;
    bool libraryLoads, hasFreeSpaceEx, extendedOk;
  };
  const Case cases[] = {
      {"library missing", false, true, true},
      {"entry missing", true, false, true},
      {"extended call fails", true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    resetReportWriter();
    fake_.libraryLoads = c.libraryLoads;
    fake_.hasFreeSpaceEx = c.hasFreeSpaceEx;
    // Tiny sizes that can't be mistaken for the cluster products if they were used after a
    // failure.
    fake_.setDiskFreeSpaceEx("C:\\", {1, 2, 3}, c.extendedOk);
    writer.queryDriveSpace("C:\\data");
    EXPECT_EQ(writer.driveTotalBytes, 2000.0 * 8 * 512);
    EXPECT_EQ(writer.driveFreeBytes, 1000.0 * 8 * 512);
  }
}

TEST_F(DriveSpaceTest, ClusterProductsDoNotWrap) {
  fake_.hasFreeSpaceEx = false;
  // Clusters times sectors is already 256000000000, beyond 32 bits, yet the full product stays
  // below 2^53 and is exact as a double.
  fake_.setDiskFreeSpace("E:\\", {64, 4096, 3000000000u, 4000000000u});
  writer.queryDriveSpace("E:\\");
  EXPECT_EQ(writer.driveTotalBytes, 4000000000.0 * 64 * 4096);
  EXPECT_EQ(writer.driveFreeBytes, 3000000000.0 * 64 * 4096);

  // Past 2^53 the products round; the report multiplies left to right.
  fake_.setDiskFreeSpace("F:\\", {3000001, 3, 3999999999u, 4000000001u});
  writer.queryDriveSpace("F:\\");
  // Clusters times sectors is 12000004003000001, which rounds to the even neighbour ending in 000,
  // and three times that is this value. Multiplying sectors by bytes first would end in 004, so
  // the order of the factors shows in the result.
  EXPECT_EQ(writer.driveTotalBytes, 36000012009000000.0);
  EXPECT_EQ(writer.driveFreeBytes, 36000011991000000.0);
}

TEST_F(DriveSpaceTest, PathWithoutColonMakesNoCall) {
  // The sizes are cleared, but the cluster size stays that of the query
  // before, if any.
  struct Case {
    const char* before;
    const char* path;
    std::uint32_t sectorsPerCluster;
  };
  // The first row starts from a reset writer and so expects 0; the second keeps the 8 from drive
  // C:. Its path has no separators either.
  const Case cases[] = {
      {nullptr, "\\\\server\\share", 0},
      {"C:\\data", "server-share", 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    resetReportWriter();
    if (c.before) writer.queryDriveSpace(c.before);
    // Taken after the preparing query, so only calls made for the path under test would change the
    // counts.
    const std::size_t calls = fake_.diskFreeSpaceCalls.size();
    const int lookups = fake_.loadLibraryCalls;
    writer.queryDriveSpace(c.path);
    EXPECT_EQ(writer.driveRoot, "");
    EXPECT_EQ(writer.driveTotalBytes, 0);
    EXPECT_EQ(writer.driveFreeBytes, 0);
    EXPECT_EQ(writer.bytesPerSector, 512u);
    EXPECT_EQ(writer.sectorsPerCluster, c.sectorsPerCluster);
    EXPECT_EQ(fake_.diskFreeSpaceCalls.size(), calls);
    EXPECT_EQ(fake_.loadLibraryCalls, lookups);
  }
}

TEST_F(DriveSpaceTest, FailingClusterQueryGivesNoSizes) {
  // The failing call leaves figures behind; the extended one succeeds.
  fake_.setDiskFreeSpace("D:\\", {4, 2048, 7, 9}, false);
  // The order is free to the caller, total, total free.
  fake_.setDiskFreeSpaceEx("D:\\", {1, 5000000000, 3000000000});
  writer.queryDriveSpace("D:\\games");
  EXPECT_EQ(writer.driveRoot, "D:\\");
  // The extended call's 5000000000 is not used: without a working cluster query both sizes are
  // zero.
  EXPECT_EQ(writer.driveTotalBytes, 0);
  EXPECT_EQ(writer.driveFreeBytes, 0);
  EXPECT_EQ(writer.sectorsPerCluster, 4u);
  EXPECT_EQ(writer.bytesPerSector, 2048u);
  // The extended call is still made after the cluster query has failed.
  EXPECT_EQ(fake_.diskFreeSpaceExCalls, Calls{"D:\\"});

  // An unknown drive writes nothing: the earlier figures stay, the bytes
  // per sector as preset.
  writer.queryDriveSpace("Q:\\");
  EXPECT_EQ(writer.sectorsPerCluster, 4u);
  EXPECT_EQ(writer.bytesPerSector, 512u);
  // Left from drive D:, whose failing call had set it.
  EXPECT_EQ(writer.totalClusters, 9u);
  EXPECT_EQ(writer.driveTotalBytes, 0);
}

TEST_F(DriveSpaceTest, LookupIsRetriedUntilFoundThenKept) {
  fake_.hasFreeSpaceEx = false;
  writer.queryDriveSpace("C:\\a");
  writer.queryDriveSpace("C:\\b");
  // One lookup for each of the two queries, as neither found the entry.
  EXPECT_EQ(fake_.loadLibraryCalls, 2);
  EXPECT_EQ(fake_.getProcAddressCalls, 2);
  EXPECT_EQ(writer.getDiskFreeSpaceExFn, nullptr);

  fake_.hasFreeSpaceEx = true;
  writer.queryDriveSpace("C:\\c");
  EXPECT_NE(writer.getDiskFreeSpaceExFn, nullptr);
  EXPECT_EQ(writer.driveTotalBytes, 2048000000.0);
  writer.queryDriveSpace("C:\\d");
  // The third query finds the entry and the fourth reuses it, so the counts stop at 3.
  EXPECT_EQ(fake_.loadLibraryCalls, 3);
  EXPECT_EQ(fake_.getProcAddressCalls, 3);
  // The parentheses are needed: the macro would otherwise split its arguments at the comma inside
  // the braces.
  EXPECT_EQ(fake_.diskFreeSpaceExCalls, (Calls{"C:\\", "C:\\"}));

  // A library that does not load is not asked for the entry.
  resetReportWriter();
  fake_.libraryLoads = false;
  writer.queryDriveSpace("C:\\e");
  // The reset dropped the kept entry, so the library is loaded once more, while the entry count
  // stays at 3.
  EXPECT_EQ(fake_.loadLibraryCalls, 4);
  EXPECT_EQ(fake_.getProcAddressCalls, 3);
}

// Both mount points contain the path, and the longer one is expected. The query asks for the
// current platform each time, so the second fake takes over while the scope lives. Its cluster
// figures, 20 * 8 * 512, agree with the extended total of 81920.
TEST_F(DriveSpaceTest, LinuxDriveIsTheMountPoint) {
  FakePlatform mounts(FakePlatform::Style::Linux);
  mounts.mountPoints = {"/", "/home"};
  mounts.setDiskFreeSpace("/home", {8, 512, 10, 20});
  mounts.setDiskFreeSpaceEx("/home", {40960, 81920, 40960});
  ScopedPlatform scope(mounts);
  writer.queryDriveSpace("/home/user/data");
  EXPECT_EQ(writer.driveRoot, "/home");
  EXPECT_EQ(writer.driveTotalBytes, 81920.0);
  EXPECT_EQ(mounts.diskFreeSpaceCalls, Calls{"/home"});
}

}  // namespace
}  // namespace vandu
