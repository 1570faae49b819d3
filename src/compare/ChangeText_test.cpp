/*
 * Checks the wording of a comparison, from single figures up to the whole block. The summaries are
 * filled in by hand, so no tree is compared here: changeLines() turns them into lines and
 * consoleText() makes each line a string to compare. The expected texts fix the order of the
 * lines, the signs and the rounding together.
 */
#include "compare/ChangeText.h"

#include <gtest/gtest.h>

namespace vandu::compare {
namespace {

TEST(ChangeText, SignedFiguresInTheConsolesTexts) {
  EXPECT_EQ(signedSize(0), "0 KB");
  EXPECT_EQ(signedSize(1536), "+1.5 KB");
  // A KB is 1024 bytes, but the units above it go in steps of 1000: 5368709120 bytes are 5242880
  // KB, so 5.2 GB and not 5.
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
  // A moment before 1970 has to count back into the day before, not towards zero.
  EXPECT_EQ(scanTimeText(-1), "1969-12-31 23:59:59 UTC");
}

std::vector<std::string> texts(const std::vector<ChangeLine>& lines) {
  std::vector<std::string> out;
  for (const ChangeLine& line : lines) out.push_back(consoleText(line));
  return out;
}

TEST(ChangeText, TheBlockLineByLine) {
  ChangeSummary summary;
  // The figures go in the order bytes, estimate, folders, files. 1048064 bytes are 1023.5 KB,
  // which already reads as +1 MB.
  summary.root = {1048064, 1048576, 0, 3};
  summary.firstLevel = {
      {ChangeKind::New, "videos", {2048512, 2048512, 1, 1}},
      {ChangeKind::Removed, "old", {-1000512, -999936, -2, -2}},
      {ChangeKind::Changed, ".", {64, 0, 0, 4}}};
  summary.places = {{ChangeKind::New, "videos", {2048512, 2048512, 1, 1}},
                    {ChangeKind::Removed, "old", {-1000512, -999936, -2, -2}},
                    {ChangeKind::Changed, "docs/2026/.", {-1, 0, 0, 0}}};
  const ExportInfo earlier{true, 1798121871, "/home/ann", "vandu"};
  EXPECT_EQ(texts(changeLines(summary, earlier, true, "/home/bob")),
            (std::vector<std::string>{
                "Changes since 2026-12-24 14:17:51 UTC",
                "Earlier scan of [/home/ann]",
                "Change, Folder, Bytes, Estimate, Folders, Files",
                "Total, /home/bob, +1 MB, +1 MB, 0, +3",
                "New, videos, +2 MB, +2 MB, +1, +1",
                "Removed, old, -977.1 KB, -976.5 KB, -2, -2",
                "Changed, ., +0.1 KB, 0 KB, 0, +4",
                "Where it changed, largest first:",
                "New, videos, +2 MB, +2 MB, +1, +1",
                "Removed, old, -977.1 KB, -976.5 KB, -2, -2",
                "Changed, docs/2026/., -0 KB, 0 KB, 0, 0",
            }));
}

TEST(ChangeText, NothingChangedIsOneLine) {
  ExportInfo earlier{true, 1798121871, "/home/ann", "vandu"};
  EXPECT_EQ(
      texts(changeLines(ChangeSummary{}, earlier, false, "/home/ann")),
      std::vector<std::string>{"No change since 2026-12-24 14:17:51 UTC"});
  earlier.hasTimestamp = false;
  // The line naming the other path stays even when no figure changed; without a timestamp the
  // first line uses words instead.
  EXPECT_EQ(texts(changeLines(ChangeSummary{}, earlier, true, "/srv/ann")),
            (std::vector<std::string>{"No change since the earlier scan",
                                      "Earlier scan of [/home/ann]"}));
  // Changes that cancel out are shown.
  ChangeSummary moved;
  moved.places = {{ChangeKind::Removed, "a/m", {-600, -1024, -1, -1}},
                  {ChangeKind::New, "b/m", {600, 1024, 1, 1}}};
  // The total is zero and the first level empty, so the places alone make this a change: heading,
  // columns, total, the places' heading and two places.
  EXPECT_EQ(texts(changeLines(moved, earlier, false, "/srv/ann")).size(), 6u);
}

}  // namespace
}  // namespace vandu::compare
