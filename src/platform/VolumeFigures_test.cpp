/*
 * Runs one table of answers through volumeFigures in both orders and compares size and free space
 * exactly. Rows for a failed call still carry plausible figures, so a result that used them would
 * show.
 */
#include "platform/VolumeFigures.h"

#include <gtest/gtest.h>

namespace vandu {
namespace {

TEST(VolumeFigures, BestAnswerThatCanBeUsedInEitherOrder) {
  struct Case {
    const char* what;
    // The cluster figures list free before total, the results total before free: 1000 free and
    // 2000 total at 8 × 512 give {8192000, 4096000}.
    VolumeAnswers answers;
    VolumeFigures leftToRight, clusterSizeFirst;
  };
  // 2^64 - 1, which becomes 2^64 as a double.
  constexpr std::uint64_t kAllOnes = ~std::uint64_t{0};
  const Case cases[] = {
      {"both calls worked",
       {true, {8, 512, 1000, 2000}, true, 80023715840, 10995116277},
       {80023715840.0, 10995116277.0},
       {80023715840.0, 10995116277.0}},
      {"extended call failed",
       {true, {8, 512, 1000, 2000}, false, 80023715840, 10995116277},
       {8192000.0, 4096000.0},
       {8192000.0, 4096000.0}},
      {"basic call failed",
       {false, {8, 512, 1000, 2000}, true, 80023715840, 10995116277},
       {0, 0},
       {0, 0}},
      {"neither worked",
       {false, {8, 512, 1000, 2000}, false, 80023715840, 10995116277},
       {0, 0},
       {0, 0}},
      {"64-bit figures past 2^53 round as they become doubles",
       {true,
        {8, 512, 1000, 2000},
        true,
        kAllOnes,
        (std::uint64_t{1} << 53) + 1},
       {18446744073709551616.0, 9007199254740992.0},
       {18446744073709551616.0, 9007199254740992.0}},
      {"the largest counts, products still exact",
       {true, {64, 4096, 4294967295u, 4294967295u}, false, 0, 0},
       {1125899906580480.0, 1125899906580480.0},
       {1125899906580480.0, 1125899906580480.0}},
      // 4000000001 × 3000001 × 3 is 36000012009000003 and 3999999999 ×
      // 3000001 × 3 is 36000011990999997: neither fits a double, and the
      // two orders round them to different neighbours.
      {"products past 2^53 round by the order",
       {true, {3000001, 3, 3999999999u, 4000000001u}, false, 0, 0},
       {36000012009000000.0, 36000011991000000.0},
       {36000012009000004.0, 36000011990999996.0}},
      {"all figures at their largest",
       {true,
        {4294967295u, 4294967295u, 4294967295u, 4294967295u},
        false,
        0,
        0},
       {0x1.fffffffa00000p+95, 0x1.fffffffa00000p+95},
       {0x1.fffffffa00000p+95, 0x1.fffffffa00000p+95}},
  };
  for (const Case& c : cases) {
    // The rows share the checks below, so a failure needs the row's name.
    SCOPED_TRACE(c.what);
    const VolumeFigures inOrder =
        volumeFigures(c.answers, ClusterProduct::LeftToRight);
    // Exact on purpose: EXPECT_DOUBLE_EQ allows four units in the last place, and the two orders
    // differ by just one in the row that tells them apart.
    EXPECT_EQ(inOrder.total, c.leftToRight.total);
    EXPECT_EQ(inOrder.free, c.leftToRight.free);
    // For 4000000001 clusters this order rounds once, from 36000012009000003 to …004; left to
    // right first rounds 12000004003000001 to …000 and so ends at 36000012009000000.
    const VolumeFigures clusterFirst =
        volumeFigures(c.answers, ClusterProduct::ClusterSizeFirst);
    EXPECT_EQ(clusterFirst.total, c.clusterSizeFirst.total);
    EXPECT_EQ(clusterFirst.free, c.clusterSizeFirst.free);
  }
}

}  // namespace
}  // namespace vandu
