#include "compare/ChangeText.h"

#include <gtest/gtest.h>

namespace vandu::compare {
namespace {

TEST(ChangeText, SignedFiguresInTheConsolesTexts) {
  EXPECT_EQ(signedSize(0), "0 KB");
  EXPECT_EQ(signedSize(1536), "+1.5 KB");
  EXPECT_EQ(signedSize(-5368709120), "-5.2 GB");
  EXPECT_EQ(signedSize(40), "+0 KB");  // a change too small to show a digit
  EXPECT_EQ(signedCount(0), "0");
  EXPECT_EQ(signedCount(1234567), "+1,234,567");
  EXPECT_EQ(signedCount(-3), "-3");
}

TEST(ChangeText, ScanTimesInUtc) {
  EXPECT_EQ(scanTimeText(0), "1970-01-01 00:00:00 UTC");
  EXPECT_EQ(scanTimeText(1798121871), "2026-12-24 14:17:51 UTC");
  EXPECT_EQ(scanTimeText(951782400), "2000-02-29 00:00:00 UTC");
  EXPECT_EQ(scanTimeText(-1), "1969-12-31 23:59:59 UTC");
}

TEST(ChangeText, TheBlockLineByLine) {
  ChangeSummary summary;
  summary.root = {1048576, 1049088, 1, 3};
  summary.firstLevel = {
      {ChangeKind::New, "videos", {2048000, 2048000, 0, 1}},
      {ChangeKind::Removed, "old", {-1000000, -999424, -1, -2}},
      {ChangeKind::Changed, ".", {512, 512, 1, 0}}};
  summary.places = {{ChangeKind::New, "videos", {2048512, 2048512, 1, 1}},
                    {ChangeKind::Removed, "old", {-1000512, -999936, -2, -2}},
                    {ChangeKind::Changed, "docs/2026", {-1, 0, 0, 0}}};
  ExportInfo earlier{true, 1798121871, "/home/ann", "vandu"};
  std::vector<std::string> texts;
  for (const ChangeLine& line : changeLines(summary, earlier, true))
    texts.push_back(consoleText(line));
  EXPECT_EQ(texts,
            (std::vector<std::string>{
                "Changes since 2026-12-24 14:17:51 UTC, +1 MB, +1 MB, +1, +3",
                "Earlier scan of [/home/ann]",
                "New, videos, +2 MB, +2 MB, 0, +1",
                "Removed, old, -976.6 KB, -976 KB, -1, -2",
                "Changed, ., +0.5 KB, +0.5 KB, +1, 0",
                "Where new, videos, +2 MB, +2 MB, +1, +1",
                "Where removed, old, -977.1 KB, -976.5 KB, -2, -2",
                "Where, docs/2026, -0 KB, 0 KB, 0, 0",
            }));
  earlier.hasTimestamp = false;
  const std::vector<ChangeLine> same =
      changeLines(ChangeSummary{}, earlier, false);
  ASSERT_EQ(same.size(), 1u);
  EXPECT_EQ(consoleText(same[0]),
            "Changes since the earlier scan, 0 KB, 0 KB, 0, 0");
}

}  // namespace
}  // namespace vandu::compare
