#include "platform/LinuxDescriptors.h"

#include <gtest/gtest.h>

#include <thread>

namespace vandu::linuxfd {
namespace {

TEST(LinuxDescriptors, TheSharesStayWithinTheLimit) {
  const struct {
    std::uint64_t limit;
    std::int64_t kept, listings;
  } cases[] = {
      {0, 0, 1},
      {4, 1, 1},
      {16, 4, 2},
      {64, 24, 12},
      {1024, 504, 252},
      {1048576, 524280, 262140},
      {~std::uint64_t{0}, (std::int64_t{1} << 29) - 8,
       (std::int64_t{1} << 28) - 4},
  };
  for (const auto& c : cases) {
    const Shares shares = sharesOf(c.limit);
    EXPECT_EQ(shares.kept, c.kept) << c.limit;
    EXPECT_EQ(shares.listings, c.listings) << c.limit;
  }
}

// Files open already are left out when they are more than the room left
// for them; a walk lacks what it takes beyond the rest.
TEST(LinuxDescriptors, TheOpenFilesAreLeftOutAndWhatAWalkLacksIsSaid) {
  const struct {
    std::uint64_t limit, open;
    std::int64_t kept, listings, lacking;
  } cases[] = {
      {8, 0, 2, 1, 0},    {8, 5, 1, 1, 0},        {8, 6, 1, 1, 1},
      {7, 6, 0, 1, 2},    {4, 9, 0, 1, 3},        {20, 6, 5, 2, 0},
      {64, 40, 12, 6, 0}, {1024, 5, 504, 252, 0},
  };
  for (const auto& c : cases) {
    const Shares shares = sharesOf(c.limit, c.open);
    EXPECT_EQ(shares.kept, c.kept) << c.limit << " " << c.open;
    EXPECT_EQ(shares.listings, c.listings) << c.limit << " " << c.open;
    EXPECT_EQ(shares.lacking, c.lacking) << c.limit << " " << c.open;
  }
}

// Files held outside the walk take from the kept share, all or none.
TEST(LinuxDescriptors, OtherFilesAreHeldFromTheKeptShare) {
  Descriptors fds({3, 1});
  EXPECT_TRUE(fds.holdOthers(2));
  EXPECT_FALSE(fds.holdOthers(2));
  EXPECT_TRUE(fds.takeKept());
  EXPECT_FALSE(fds.takeKept());
  fds.letGoOfOthers(2);
  EXPECT_TRUE(fds.holdOthers(1));
  EXPECT_TRUE(fds.takeKept());
  EXPECT_FALSE(fds.takeKept());
}

TEST(LinuxDescriptors, TheKeptShareIsLentAndGivenBack) {
  Descriptors fds({2, 1});
  EXPECT_TRUE(fds.takeKept());
  EXPECT_TRUE(fds.takeKept());
  EXPECT_FALSE(fds.takeKept());
  fds.returnKept();
  EXPECT_TRUE(fds.takeKept());
}

// A listing at the limit waits for another to let go, and gives up when
// no other listing is left to do so.
TEST(LinuxDescriptors, AListingAtTheLimitWaitsOnlyForOthersThatCanLetGo) {
  Descriptors fds({0, 2});
  fds.enterListing();
  EXPECT_FALSE(fds.waitForRelease(fds.releases()));

  fds.enterListing();  // a second listing, which lets go below
  // As a listing counts the releases before its attempt.
  const std::uint64_t seen = fds.releases();
  bool again = false;
  std::thread stuck([&] { again = fds.waitForRelease(seen); });
  fds.leaveListing();
  stuck.join();
  EXPECT_TRUE(again);
  fds.leaveListing();
}

}  // namespace
}  // namespace vandu::linuxfd
