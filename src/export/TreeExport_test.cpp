/*
 * Builds a random tree in a fake system, exports it with one, two and eight threads, and checks
 * that the JSON parsed back equals the expected tree.
 */
#include "export/TreeExport.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "export/ExportTestSupport.h"
#include "support/TestSupport.h"

namespace vandu {
namespace {

using namespace exporttest;

TEST(TreeExport, AnyTreeOfTheFakeReadsBackAsItWasForEveryThreadCount) {
  for (const int files : {0, 1, 40, 3000}) {
    for (const unsigned threads : {1u, 2u, 8u}) {
      SCOPED_TRACE(testing::Message() << files << " items, " << threads);
      test::FakeSystem box;
      box.fake.sizeBatch = 3;
      // Seeded by the item count alone, so all three thread counts of a size draw the same random
      // sequence.
      std::mt19937 rng(static_cast<unsigned>(files));
      const Built built = randomTree(box.fake, rng, files);
      const std::string text = exportWith(box.fake, threads);
      ASSERT_TRUE(text.starts_with(
          R"([1,2,{"progname":"vandu","progver":"9.9","timestamp":1234})"));
      EXPECT_EQ(parse(text), built.expected);
    }
  }
}

}  // namespace
}  // namespace vandu
