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
