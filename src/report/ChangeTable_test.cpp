/*
 * Writes a report on two scans into the fake system and compares the table of changes with the
 * exact text expected. The fixture supplies the drive figures, addScan fills the list of scans,
 * and the page is read back from the fake files under the path it was written to. The table is
 * searched for as one block, and the text around it then shows where it stands.
 */
#include <gtest/gtest.h>

#include <string>

#include "report/ReportTestSupport.h"
#include "report/ReportWriter.h"

namespace vandu {
namespace {

const std::string kPath = "C:\\tools\\tempquon.htm";

// A row of the table: what it is and the folder on the left, the figures on
// the right.
std::string changeRow(const std::vector<std::string>& cells) {
  std::string row = " <TR>\r\n";
  for (std::size_t i = 0; i < cells.size(); ++i) {
    // Right alignment starts at the third cell here, at the second in defaultRow. Rows without
    // figures follow the same rule, so their four empty cells are right-aligned too.
    row += i < 2 ? "  <TD>\r\n" : "  <TD align=\"right\">\r\n";
    row += cells[i] + "\r\n  </TD>\r\n";
  }
  return row + " </TR>\r\n";
}

class ChangeTableTest : public ReportTest {
 protected:
  // The figures must be set before the report is written, as the drive row checked below is made
  // from them.
  ChangeTableTest() { useDriveC(); }
};

TEST_F(ChangeTableTest, FollowsItsRootsTableWithOneRowPerLine) {
  addScan("C:\\one", {entry(".", 512)});
  FolderScan& compared =
      addScan("C:\\data", {entry(".", 512), entry("a&b", 2048)});
  // The Columns line must give no row, since the table has already opened with its titles. Figures
  // stand as bytes, estimate, folders, files: -1536 bytes is -1.5 KB, a gain gets a plus sign and
  // 0 no sign. Names are given raw, so the page has to escape "&" and "<".
  ChangeSection changes{
      &compared,
      {{compare::LineKind::Text,
        "Changes since 2026-12-24 14:17:51 UTC",
        "",
        {}},
       {compare::LineKind::Text, "Earlier scan of", "D:\\<old>", {}},
       {compare::LineKind::Columns, "", "", {}},
       {compare::LineKind::Figures, "Total", "C:\\data", {2048, 2048, 1, 1}},
       {compare::LineKind::Figures, "New", "a&b", {2048, 2048, 0, 1}},
       {compare::LineKind::Text, "Where it changed, largest first:", "", {}},
       {compare::LineKind::Figures, "Removed", "x", {-1536, -1024, -1, 0}}}};
  ASSERT_TRUE(writeReport(kPath, 0x78000000, testScans, &changes));
  const std::string& page = fake_.files[kPath];

  const std::string table =
      crlfLines({"<p>",
                 "<TABLE class=sbfixed border=\"1\">",
                 " <TR>",
                 "  <TD>",
                 "<b>Change</b>",
                 "  </TD>",
                 "  <TD>",
                 "<b>Folder</b>",
                 "  </TD>",
                 "  <TD>",
                 "<b>Bytes</b>",
                 "  </TD>",
                 "  <TD>",
                 "<b>Estimate</b>",
                 "  </TD>",
                 "  <TD>",
                 "<b>Folders</b>",
                 "  </TD>",
                 "  <TD>",
                 "<b>Files</b>",
                 "  </TD>",
                 " </TR>"}) +
      changeRow({"Changes since 2026-12-24 14:17:51 UTC", "", "", "", "", ""}) +
      changeRow({"Earlier scan of", "D:\\&lt;old&gt;", "", "", "", ""}) +
      changeRow({"Total", "C:\\data", "+2 KB", "+2 KB", "+1", "+1"}) +
      changeRow({"New", "a&amp;b", "+2 KB", "+2 KB", "0", "+1"}) +
      changeRow({"Where it changed, largest first:", "", "", "", "", ""}) +
      changeRow({"Removed", "x", "-1.5 KB", "-1 KB", "-1", "0"}) +
      crlfLines({"</TABLE>", "</p>"});
  const std::size_t at = page.find(table);
  ASSERT_NE(at, std::string::npos) << page;
  // There are two roots, but only the compared one may have the table.
  EXPECT_EQ(countOf(page, table), 1u);
  // After the compared root's drive row, before the graph.
  const std::string before = page.substr(0, at);
  // Comparing the very end of the text before the table shows that nothing comes between the two.
  const std::string rootEnd = defaultRow({"C:\\", "2 GB", "1 GB", "8", "512"}) +
                              crlfLines({"</TABLE>", "</p>"});
  EXPECT_EQ(before.substr(before.size() - rootEnd.size()), rootEnd);
  // Both roots are on drive C, so the drive row alone wouldn't tell which root the table follows.
  EXPECT_NE(before.find("<b>Folder: C:\\data</b>"), std::string::npos);
  // Searching from the top and from the table must find the same place, so no graph comes earlier.
  EXPECT_EQ(page.find("width=\"600\">"), page.find("width=\"600\">", at));
}

}  // namespace
}  // namespace vandu
