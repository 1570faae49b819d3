/*
 * Checks writeReport from end to end on a fake platform, and htmlEscape by itself. The report
 * tests add scans to testScans, write to kPath and compare the bytes that the fake's file map then
 * holds; headOf and kFoot supply the fixed parts of the expected page. Two tests also look at the
 * fake's console, and the one for an unwritable path checks the picture index as well.
 */
#include "report/ReportWriter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "report/ReportTestSupport.h"

namespace vandu {
namespace {

const std::string kPath = "C:\\tools\\tempquon.htm";

// The head of a page whose names are in `charset` (none: no META line).
std::string headOf(const std::string& root,
                   const std::string& charset = "utf-8") {
  // The root goes in as given, so a test whose path holds markup characters must pass the escaped
  // form.
  std::string head = crlfLines(
      {"<HTML>", "<!-- title Folder List heading " + root + " -->", "<HEAD>"});
  if (!charset.empty())
    head += crlfLines({"<META charset=\"" + charset + "\">"});
  return head + crlfLines({"<title>Folder List : " + root + "</title>",
                           "<STYLE>",
                           "BODY.blueform",
                           "{",
                           "    BORDER-RIGHT: #4169e1 double;",
                           "    PADDING-RIGHT: 2px;",
                           "    BORDER-TOP: #4169e1 double;",
                           "    PADDING-LEFT: 2px;",
                           "    PADDING-BOTTOM: 2px;",
                           "    MARGIN: 3px;",
                           "    BORDER-LEFT: #4169e1 double;",
                           "    PADDING-TOP: 2px;",
                           "    BORDER-BOTTOM: #4169e1 double;",
                           "    BACKGROUND-COLOR: #add8e6",
                           "}",
                           ".sbfixed",
                           "{",
                           "    COLOR: #00008b;",
                           "    FONT-FAMILY: 'Courier New';",
                           "    BACKGROUND-COLOR: #afeeee",
                           "}",
                           "IMG",
                           "{",
                           "    BACKGROUND-COLOR: #4169e1",
                           "}",
                           "</STYLE>",
                           "</HEAD>",
                           "<body class=\"blueform\">",
                           "",
                           "<h1 align=\"center\">Folder List</h1>",
                           "",
                           "<p align=\"center\">",
                           "<a href=\"#\" onClick=\"history.go(-1)\">Back</a>",
                           "</p>"});
}

const std::string kFoot =
    crlfLines({"<p align=\"center\">",
               "<font face=\"arial\" size=\"-1\"><a "
               "href=\"javascript:self.close();\"><b>close window",
               "</b></a></font></p>", "</body>", "</HTML>"});

class WriteReportTest : public ReportTest {
 protected:
  WriteReportTest() { useDriveC(); }

  // Indexing the map creates an empty entry when the file is missing. A test that asks whether the
  // file exists must therefore use count(), and do so before it calls page().
  const std::string& page() { return fake_.files[kPath]; }

  // The root "C:\data" and three folders, completed in another order than
  // their sizes.
  void addDataRoot() {
    // The figures are chosen to give round results: the sizes add up to 10240 bytes (10 KB), the
    // estimates to 40960 (40 KB), and the last two columns to 10 and 32.
    addScan("C:\\data",
            {entry(".", 512, 4096, 3, 2), entry("src", 3072, 12288, 4, 20),
             entry("docs", 5120, 16384, 2, 7), entry("bin", 1536, 8192, 1, 3)});
  }
};

TEST_F(WriteReportTest, OneRootMakesTheWholePage) {
  addDataRoot();
  // The flag word includes kRightBytes, kRightEstimateDirs and kRightFiles but not kRightFolder.
  // None of the low kNo bits is set, so no column or row is left out, and without kRecordedOrder
  // the rows come in order of size.
  ASSERT_TRUE(writeReport(kPath, 0x78000000, testScans));

  std::string expected = headOf("C:\\data");
  expected +=
      crlfLines({"<p>", "<TABLE class=sbfixed border=\"0\" width=\"100%\">",
                 " <TR>", "  <TD>", "<b>Folder: C:\\data</b>",
                 "  </TD> </TABLE><TABLE class=sbfixed border=\"1\">"});
  expected += titleRow();
  expected += defaultRow({".", "0.5 KB", "4 KB", "3", "2"});
  expected += defaultRow({"bin", "1.5 KB", "8 KB", "1", "3"});
  expected += defaultRow({"src", "3 KB", "12 KB", "4", "20"});
  expected += defaultRow({"docs", "5 KB", "16 KB", "2", "7"});
  expected += defaultRow({"<b>Total 4</b>", "<b>10 KB</b>", "<b>40 KB</b>",
                          "<b>10</b>", "<b>32</b>"});
  expected += defaultRow({"C:\\", "2 GB", "1 GB", "8", "512"});
  // Each bar is its folder's share of the 600 pixels: "." has 512 of 10240 bytes, which is 5% and
  // 30 pixels, and docs has 5120, which is 50% and 300. The pictures start at pol2 because the
  // index moves from 0 to 1 before the first bar is drawn.
  expected += crlfLines(
      {"</TABLE>", "</p>", "<p>",
       "<TABLE class=sbfixed border=\"1\" width=\"600\">",
       " <tr><td width=\"600\">",
       "<p><img src=c:/HOMEPAGE/P26/pol2.jpg width=\"30\" height=\"15\"> . "
       "5%</p> </td></tr>",
       " <tr><td width=\"600\">",
       "<p><img src=c:/HOMEPAGE/P26/pol3.jpg width=\"90\" height=\"15\"> bin "
       "15%</p> </td></tr>",
       " <tr><td width=\"600\">",
       "<p><img src=c:/HOMEPAGE/P26/pol4.jpg width=\"180\" height=\"15\"> src "
       "30%</p> </td></tr>",
       " <tr><td width=\"600\">",
       "<p><img src=c:/HOMEPAGE/P26/pol5.jpg width=\"300\" height=\"15\"> "
       "docs 50%</p> </td></tr>",
       "</TABLE>", "</p>"});
  expected += kFoot;
  EXPECT_EQ(page(), expected);
}

TEST_F(WriteReportTest, ThreeRootsShareOneHeadGraphAndFoot) {
  addScan("C:\\one", {entry(".", 100), entry("a1", 300)});
  addScan("C:\\two", {entry(".", 200)});
  addScan("C:\\three", {entry(".", 10), entry("c1", 30), entry("c2", 60)});
  ASSERT_TRUE(writeReport(kPath, 0x78000000, testScans));
  const std::string& text = page();

  // A backward search from position 0 can match only there, so this tests that the page starts
  // with the head of the first root.
  EXPECT_EQ(text.rfind(headOf("C:\\one"), 0), 0u);
  EXPECT_EQ(countOf(text, "<HTML>"), 1u);
  EXPECT_EQ(countOf(text, "</HTML>"), 1u);
  const std::size_t one = text.find("<b>Folder: C:\\one</b>");
  const std::size_t two = text.find("<b>Folder: C:\\two</b>");
  const std::size_t three = text.find("<b>Folder: C:\\three</b>");
  // The folder banners use a width of 100%, so the first width of 600 belongs to the graph's
  // table.
  const std::size_t graph = text.find("width=\"600\">");
  // npos is the largest position, so once this one is known to be found, the two comparisons that
  // follow fail if either of the other banners is missing.
  ASSERT_NE(three, std::string::npos);
  EXPECT_LT(one, two);
  EXPECT_LT(two, three);
  EXPECT_LT(three, graph);
  EXPECT_EQ(text.find("<b>Folder: ", three + 1), std::string::npos);

  // Each table totals its own rows; the graph draws the third root alone.
  EXPECT_NE(text.find("<b>Total 2</b>"), std::string::npos);
  EXPECT_NE(text.find("<b>Total 1</b>"), std::string::npos);
  EXPECT_NE(text.find("<b>Total 3</b>"), std::string::npos);
  const std::string bars = text.substr(graph);
  EXPECT_EQ(countOf(bars, "<img src="), 3u);
  // The third root holds 10 + 30 + 60 = 100 bytes, so c2 with 60 gets 60%. Bytes of the other
  // roots in the sum would lower that share.
  EXPECT_NE(bars.find("height=\"15\"> c2 60%</p>"), std::string::npos);
  EXPECT_EQ(bars.find(" a1 "), std::string::npos);
  EXPECT_EQ(text.substr(text.size() - kFoot.size()), kFoot);
}

TEST_F(WriteReportTest, RecordedOrderInTablesSortedOrderInGraph) {
  addDataRoot();
  // 0x20 is kRecordedOrder, the only change from the flags of the other tests. It must reorder the
  // table rows and leave the bars sorted by size.
  ASSERT_TRUE(writeReport(kPath, 0x78000000 | 0x20, testScans));
  const std::string& text = page();
  const std::size_t graph = text.find("width=\"600\">");
  ASSERT_NE(graph, std::string::npos);
  const std::string tables = text.substr(0, graph);
  const std::string bars = text.substr(graph);

  // Tells whether the names first occur in the given order. A missing name gives npos, which
  // breaks the sorting unless it comes last, so the last position is checked on its own.
  auto order = [](const std::string& part, std::vector<std::string> names) {
    std::vector<std::size_t> at;
    for (const std::string& name : names) at.push_back(part.find(name));
    return std::is_sorted(at.begin(), at.end()) &&
           at.back() != std::string::npos;
  };
  // A cell's text stands on a line of its own, so the line ends around each name make it match a
  // whole cell. A bare "." would already be found in the style sheet.
  EXPECT_TRUE(order(
      tables, {"\r\n.\r\n", "\r\nsrc\r\n", "\r\ndocs\r\n", "\r\nbin\r\n"}));
  EXPECT_TRUE(order(bars, {"> . ", "> bin ", "> src ", "> docs "}));
  // The totals do not depend on the order.
  EXPECT_NE(tables.find("<b>10 KB</b>"), std::string::npos);
}

TEST_F(WriteReportTest, EveryLineEndIsCrLf) {
  addDataRoot();
  // Only the last root decides about the graph: C:\data has bytes to draw, but this one comes
  // after it.
  addScan("C:\\more", {entry(".", 0)});  // no bytes: no graph
  ASSERT_TRUE(writeReport(kPath, 0x78000000, testScans));
  const std::string& text = page();
  ASSERT_FALSE(text.empty());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') {
      // Stops the test before the next line could read in front of the first character.
      ASSERT_GT(i, 0u);
      EXPECT_EQ(text[i - 1], '\r') << "bare line feed at " << i;
    }
  }
  EXPECT_EQ(text.substr(text.size() - 9), "</HTML>\r\n");
  // The last root holds nothing: its section runs straight into the foot.
  EXPECT_EQ(countOf(text, "<img"), 0u);
  EXPECT_NE(text.find("</TABLE>\r\n</p>\r\n" + kFoot), std::string::npos);
}

// Without a root there is no heading, so neither head nor foot is written. The run still counts as
// a success and the old text must be gone.
TEST_F(WriteReportTest, EmptyScanListGivesAnEmptyFile) {
  fake_.files[kPath] = "old report";
  ASSERT_TRUE(writeReport(kPath, 0x78000000, testScans));
  ASSERT_EQ(fake_.files.count(kPath), 1u);
  EXPECT_EQ(page(), "");
  EXPECT_EQ(fake_.console, "");
}

TEST_F(WriteReportTest, UnwritablePathGivesOneLineAndNoFile) {
  addDataRoot();
  // The file is refused when it is opened, before the page is built, which is why the picture
  // index must still be 0 below.
  fake_.unwritablePaths.insert(kPath);
  EXPECT_FALSE(writeReport(kPath, 0x78000000, testScans));
  EXPECT_EQ(fake_.console,
            "ERROR: Cannot create report file [C:\\tools\\tempquon.htm]!\n");
  EXPECT_EQ(fake_.files.count(kPath), 0u);
  // Nothing was composed: the next report still starts with the second
  // picture.
  EXPECT_EQ(graphImageIndex, 0);
}

TEST_F(WriteReportTest, RootPathIsEscapedInTheHeadAndBanner) {
  addScan("C:\\a&b <i>\"x\"</i>", {entry(".", 1)});
  ASSERT_TRUE(writeReport(kPath, 0x78000000, testScans));
  const std::string escaped = "C:\\a&amp;b &lt;i&gt;&quot;x&quot;&lt;/i&gt;";
  EXPECT_EQ(page().rfind(headOf(escaped), 0), 0u);
  EXPECT_NE(page().find("<b>Folder: " + escaped + "</b>"), std::string::npos);
  // The page has no such tag of its own, so a single hit would mean that the path got in unescaped
  // somewhere.
  EXPECT_EQ(page().find("<i>"), std::string::npos);
}

// The names' bytes are in the system's code page; the page names it as
// browsers know it, or not at all.
TEST_F(WriteReportTest, TheHeadNamesTheCodePageOfTheNames) {
  // Covers both ends of the 1250 to 1258 range and the numbers just outside it. An empty name
  // means that the head must have no META line at all.
  const std::pair<std::uint32_t, std::string> cases[] = {
      {65001, "utf-8"},
      {1252, "windows-1252"},
      {1250, "windows-1250"},
      {1258, "windows-1258"},
      {874, "windows-874"},
      {932, "shift_jis"},
      {936, "gbk"},
      {949, "euc-kr"},
      {950, "big5"},
      {1249, ""},
      {1259, ""},
      {437, ""},
      {0, ""},
  };
  for (const auto& [codePage, charset] : cases) {
    SCOPED_TRACE(codePage);
    // Each pass adds a root of its own, so the scans of the pass before have to go first. The code
    // page is set after this, so that the reset can't undo it.
    resetRunState();
    addScan("C:\\data", {entry(".", 1)});
    fake_.codePage = codePage;
    ASSERT_TRUE(writeReport(kPath, 0x78000000, testScans));
    EXPECT_EQ(page().rfind(headOf("C:\\data", charset), 0), 0u);
    EXPECT_EQ(countOf(page(), "<META"), charset.empty() ? 0u : 1u);
  }
}

TEST(HtmlEscape, MarkupCharactersBecomeEntities) {
  // The entity in the list shows that existing entities are escaped again, not recognised. The
  // last case mixes a UTF-8 sequence with bytes that aren't valid UTF-8; both must come through
  // byte for byte.
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"plain name", "plain name"},
      {"a&b", "a&amp;b"},
      {"<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
      {"say \"hi\"", "say &quot;hi&quot;"},
      {"it's", "it's"},
      {"&amp;", "&amp;amp;"},
      {"caf\xC3\xA9 \xE4\xF6", "caf\xC3\xA9 \xE4\xF6"},
  };
  for (const auto& [text, escaped] : cases) {
    EXPECT_EQ(htmlEscape(text), escaped) << text;
  }
}

}  // namespace
}  // namespace vandu
