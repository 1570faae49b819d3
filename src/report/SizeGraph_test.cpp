/*
 * Checks the size graph's HTML: its layout, bar widths, percentages, picture order, escaping and
 * the case of no bytes. The fixture tallies the entries, writes the graph into a string and can
 * cut that string into one text per row, which most tests then compare piece by piece. The
 * expected picture numbers hold only when the global picture index is 0 as a test begins.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "report/ReportTestSupport.h"
#include "report/ReportWriter.h"

namespace vandu {
namespace {

class SizeGraphTest : public ReportTest {
 protected:
  // The graph of `entries` against their own total.
  std::string graph(const std::vector<FolderEntry>& entries) {
    // Must come first: the graph divides by the total that this tally leaves in the writer.
    reportWriter.tallyEntries(entries);
    std::string out;
    reportWriter.writeSizeGraph(out, entries);
    return out;
  }

  // The bar lines, between each row start and its end.
  static std::vector<std::string> bars(const std::string& out) {
    std::vector<std::string> lines;
    // The width is matched literally, so with a graph width other than 600 no row would be found.
    const std::string start = " <tr><td width=\"600\">\r\n";
    const std::string end = " </td></tr>\r\n";
    for (std::size_t at = out.find(start); at != std::string::npos;
         at = out.find(start, at + 1)) {
      const std::size_t from = at + start.size();
      // The second argument of substr is a length, hence the row's start is taken off the position
      // of its end.
      lines.push_back(out.substr(from, out.find(end, from) - from));
    }
    return lines;
  }
};

TEST_F(SizeGraphTest, SingleEntryHoldingEverything) {
  EXPECT_EQ(
      graph({entry(".", 4096)}),
      crlfLines({"<p>", "<TABLE class=sbfixed border=\"1\" width=\"600\">",
                 " <tr><td width=\"600\">",
                 "<p><img src=c:/HOMEPAGE/P26/pol2.jpg width=\"600\" "
                 "height=\"15\"> . 100%</p> </td></tr>",
                 "</TABLE>", "</p>"}));
}

TEST_F(SizeGraphTest, WidthsAndPercentages) {
  // One entry's bytes out of a total, with the bar width and label its row must show.
  struct Case {
    double bytes, total;
    std::string width, label;
  };
  // Widths are share times 600: 12399 of 100000 gives 74.394. The label cuts 123.99 tenths to 123,
  // hence 12.3%, where rounding would give 12.4%.
  const Case cases[] = {
      {1, 200, "3", " &lt;1%"},             // half a per cent
      {1, 100, "6", " 1%"},                 // exactly one per cent
      {12399, 100000, "74.394", " 12.3%"},  // truncated, not rounded
      {12345, 100000, "74.07", " 12.3%"},
      {999, 1000, "599.4", " 99.9%"},
      {1, 10000000, "6e-005", " &lt;1%"},  // a sliver of a bar
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes / c.total);
    // The second entry fills up the total, so the first one's share is exactly bytes / total.
    const std::vector<std::string> lines =
        bars(graph({entry("x", c.bytes), entry("rest", c.total - c.bytes)}));
    ASSERT_EQ(lines.size(), 2u);
    const std::string& line = lines[0];
    const std::string opening = "<p><img src=c:/HOMEPAGE/P26/pol";
    ASSERT_EQ(line.rfind(opening, 0), 0u);
    // Skips one character after the opening, the picture's digit, which differs from case to case
    // as the index moves on.
    EXPECT_EQ(
        line.substr(opening.size() + 1),
        ".jpg width=\"" + c.width + "\" height=\"15\"> x" + c.label + "</p>");
  }
}

TEST_F(SizeGraphTest, PicturesCycleFromTheSecond) {
  const std::string names[] = {"f0", "f1", "f2", "f3", "f4", "f5", "f6", "f7"};
  std::vector<FolderEntry> eight;
  for (const std::string& name : names) eight.push_back(entry(name, 1));
  const std::vector<std::string> lines = bars(graph(eight));
  ASSERT_EQ(lines.size(), 8u);
  // The index goes 1 to 6, wraps to 0 and reaches 1 again, and the file numbers are one higher
  // than the index.
  const int pictures[] = {2, 3, 4, 5, 6, 7, 1, 2};
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(lines[i].rfind("<p><img src=c:/HOMEPAGE/P26/pol" +
                                 std::to_string(pictures[i]) + ".jpg ",
                             0),
              0u)
        << lines[i];
    // Eight equal entries hold 1/8 each, which is 125 tenths.
    EXPECT_NE(lines[i].find("> " + names[i] + " 12.5%</p>"), std::string::npos);
  }
  // The cycle goes on in the next graph of the same run.
  EXPECT_EQ(bars(graph({entry(".", 1)}))[0].rfind(
                "<p><img src=c:/HOMEPAGE/P26/pol3.jpg ", 0),
            0u);
}

// A total of zero returns before the index is stepped, so the next graph still starts with the
// same picture.
TEST_F(SizeGraphTest, NoBytesNoGraph) {
  EXPECT_EQ(graph({}), "");
  EXPECT_EQ(graph({entry(".", 0), entry("empty", 0)}), "");
  EXPECT_EQ(graphImageIndex, 0);
}

// Markup characters and quotes become entities, while the two UTF-8 bytes of the accented letter
// pass through unchanged.
TEST_F(SizeGraphTest, NamesAreWrittenAsText) {
  const std::vector<std::string> lines =
      bars(graph({entry("a&b<c>", 1), entry("\"q\" \xC3\xA9", 1)}));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("height=\"15\"> a&amp;b&lt;c&gt; 50%</p>"),
            std::string::npos);
  EXPECT_NE(lines[1].find("height=\"15\"> &quot;q&quot; \xC3\xA9 50%</p>"),
            std::string::npos);
}

// Each third is cut to 333 tenths, so the labels add up to 99.9%, while the bars, not cut, are 200
// wide each.
TEST_F(SizeGraphTest, SharesMayAddUpToLessThanAHundred) {
  const std::vector<std::string> lines =
      bars(graph({entry("a", 1), entry("b", 1), entry("c", 1)}));
  ASSERT_EQ(lines.size(), 3u);
  for (const std::string& line : lines) {
    EXPECT_NE(line.find(" width=\"200\" "), std::string::npos) << line;
    EXPECT_NE(line.find(" 33.3%</p>"), std::string::npos) << line;
  }
}

}  // namespace
}  // namespace vandu
