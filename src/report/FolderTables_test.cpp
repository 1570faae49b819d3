/*
 * Checks the HTML table sections that the report writer makes for one root: the exact text of
 * rows, the effect of each flag bit, the sums in the Total row, the escaping of names and the
 * contents of the drive row. The tests call the process-wide reportWriter and mostly cut the
 * resulting text into rows with tableRows, which leaves the banner out. A section's rows then come
 * as title, folders, Total and drive. Because the writer keeps its totals and drive fields between
 * calls, tests that loop over cases reset it first.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "report/ReportTestSupport.h"
#include "report/ReportWriter.h"

namespace vandu {
namespace {

// Sets the right-alignment bits of Bytes, Estimate with Dirs, and Files, while Folder stays
// left-aligned and no column, drive row or paragraph is left out.
constexpr int kDefaultFlags = 0x78000000;

// A word such as 0x80000000 is too large for a positive int; the cast gives the negative int with
// the same bits, which hasFlag turns back to unsigned.
int flagWord(std::uint32_t bits) { return static_cast<int>(bits); }

// The cell starts of one row, in order: true for a right-aligned one.
std::vector<bool> alignments(const std::string& row) {
  std::vector<bool> right;
  // The closing tag has a slash after "<", so the search meets opening tags alone and yields one
  // entry per cell.
  for (std::size_t at = row.find("  <TD"); at != std::string::npos;
       at = row.find("  <TD", at + 1)) {
    // The right-aligned opening tag is exactly 20 characters long, two leading spaces included.
    right.push_back(row.compare(at, 20, "  <TD align=\"right\">") == 0);
  }
  return right;
}

class FolderTablesTest : public ReportTest {
 protected:
  FolderTablesTest() { useDriveC(); }

  // The heading serves two ends: it is the banner's text and the path whose drive the last row
  // shows.
  std::string section(int flags, const std::vector<FolderEntry>& entries,
                      const std::string& heading = "C:\\data") {
    std::string out;
    reportWriter.writeRootTable(out, heading, flags, entries);
    return out;
  }

  // Together these make 3,584 bytes (3.5 KB), an estimate of 12,288 (12 KB), 3 folders and 10
  // files.
  const std::vector<FolderEntry> two_ = {entry(".", 1536, 4096, 0, 1),
                                         entry("src", 2048, 8192, 3, 9)};
};

TEST_F(FolderTablesTest, FolderRowWithDefaultFlags) {
  reportWriter.setCells(".", "1.5 KB", "4 KB", "0", "1");
  std::string out;
  reportWriter.writeRow(out, reportWriter.cells, kDefaultFlags);
  EXPECT_EQ(
      out,
      crlfLines({" <TR>", "  <TD>", ".", "  </TD>", "  <TD align=\"right\">",
                 "1.5 KB", "  </TD>", "  <TD align=\"right\">", "4 KB",
                 "  </TD>", "  <TD align=\"right\">", "0", "  </TD>",
                 "  <TD align=\"right\">", "1", "  </TD>", " </TR>"}));
  // The helper the other tests use lays a row out the same way.
  EXPECT_EQ(out, defaultRow({".", "1.5 KB", "4 KB", "0", "1"}));
  // The table writer fills the same row from the record.
  const std::vector<std::string> rows =
      tableRows(section(kDefaultFlags, {entry(".", 1536, 4096, 0, 1)}));
  // Title, one folder, Total and drive; the folder row is therefore at index 1.
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[1], out);
}

// With no records the sums stay at the zeros the tally starts from, and the table still gets its
// title, Total and drive rows.
TEST_F(FolderTablesTest, EmptyListGivesTitleTotalAndDriveRows) {
  EXPECT_EQ(
      section(kDefaultFlags, {}),
      crlfLines({"<p>", "<TABLE class=sbfixed border=\"0\" width=\"100%\">",
                 " <TR>", "  <TD>", "<b>Folder: C:\\data</b>",
                 "  </TD> </TABLE><TABLE class=sbfixed border=\"1\">"}) +
          titleRow() +
          defaultRow({"<b>Total 0</b>", "<b>0 KB</b>", "<b>0 KB</b>",
                      "<b>0</b>", "<b>0</b>"}) +
          defaultRow({"C:\\", "2 GB", "1 GB", "8", "512"}) +
          crlfLines({"</TABLE>", "</p>"}));
}

TEST_F(FolderTablesTest, FlagBitsShapeTheTable) {
  struct Case {
    std::uint32_t flags;
    std::size_t cellsPerRow;
    bool paragraph;
    std::size_t rows;  // title, two folders, Total, drive
  };
  // The low bits take things away: 0x01, 0x02 and 0x04 one column each, 0x08 the drive row, 0x10
  // the paragraph tags. All three column bits leave Folder and Bytes, hence 2 cells. A word of 0
  // hides nothing and just aligns every cell left.
  const Case cases[] = {
      {0x78000000, 5, true, 5},
      {0x78000000 | 0x01 | 0x02 | 0x04, 2, true, 5},
      {0x78000000 | 0x01, 4, true, 5},
      {0x78000000 | 0x04, 4, true, 5},
      {0x78000000 | 0x10, 5, false, 5},
      {0x78000000 | 0x08, 5, true, 4},
      {0x00000000, 5, true, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    // A new writer for each case, so that no totals or drive values carry over from the case
    // before.
    resetReportWriter();
    const std::string out = section(flagWord(c.flags), two_);
    const std::vector<std::string> rows = tableRows(out);
    ASSERT_EQ(rows.size(), c.rows);
    for (const std::string& row : rows) {
      EXPECT_EQ(alignments(row).size(), c.cellsPerRow) << row;
    }
    // Both sides are booleans, so the check also fails when a paragraph appears although its flag
    // forbids it.
    EXPECT_EQ(out.rfind("<p>\r\n<TABLE class=sbfixed border=\"0\"", 0) == 0,
              c.paragraph);
    EXPECT_EQ(out.size() >= 6 && out.substr(out.size() - 6) == "</p>\r\n",
              c.paragraph);
    if (!c.paragraph) {
      EXPECT_EQ(
          out.rfind("<TABLE class=sbfixed border=\"0\" width=\"100%\">\r\n", 0),
          0u);
      // "</TABLE>" and its line end make 10 characters, so nothing follows the table.
      EXPECT_EQ(out.substr(out.size() - 10), "</TABLE>\r\n");
    }
    // Without the drive row the Total row ends the table.
    EXPECT_EQ(rows.back().find("<b>Total 2</b>") != std::string::npos,
              (c.flags & 0x08) != 0);
  }
  // With Estimate left out, Dirs and Files keep their own texts.
  const std::vector<std::string> rows =
      tableRows(section(flagWord(0x78000000 | 0x01), two_));
  // Row 2 is "src", whose estimate of 8,192 would read "8 KB"; its own size reads "2 KB" and can't
  // be mistaken for it.
  EXPECT_EQ(rows[2].find("8 KB"), std::string::npos);
  EXPECT_NE(rows[2].find("\r\n3\r\n"), std::string::npos);
  EXPECT_NE(rows[2].find("\r\n9\r\n"), std::string::npos);
}

TEST_F(FolderTablesTest, AlignmentBitsActOnAllRowsButTheTitle) {
  struct Case {
    std::uint32_t flags;
    std::vector<bool> right;
  };
  // Each alignment bit is tried alone, then all four together. 0x20000000 moves two columns,
  // Estimate and Dirs, as they share one bit.
  const Case cases[] = {
      {0x78000000, {false, true, true, true, true}},
      {0x80000000, {true, false, false, false, false}},
      {0x40000000, {false, true, false, false, false}},
      {0x20000000, {false, false, true, true, false}},
      {0x10000000, {false, false, false, false, true}},
      {0xF8000000, {true, true, true, true, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    resetReportWriter();
    const std::vector<std::string> rows =
        tableRows(section(flagWord(c.flags), two_));
    ASSERT_EQ(rows.size(), 5u);
    // Even 0xF8000000 leaves the title row left-aligned, since masking it with 0x07FFFFFF gives 0.
    EXPECT_EQ(alignments(rows[0]), std::vector<bool>(5, false));
    for (std::size_t i = 1; i < rows.size(); ++i) {
      EXPECT_EQ(alignments(rows[i]), c.right) << rows[i];
    }
  }
}

TEST_F(FolderTablesTest, TablesOfTwoRootsTotalTheirOwnRows) {
  std::string out = section(kDefaultFlags, two_);
  out += section(kDefaultFlags,
                 {entry(".", 1024, 1024, 1, 1), entry("x", 1024, 3072, 2, 4),
                  entry("y", 3072, 4096, 3, 5)},
                 "C:\\other");
  const std::vector<std::string> rows = tableRows(out);
  // The first table has rows 0 to 4. The second starts at 5 with its title, lists its folders at 6
  // to 8, and has its Total at 9 and its drive row at 10.
  ASSERT_EQ(rows.size(), 5u + 6u);
  EXPECT_NE(rows[3].find("<b>Total 2</b>"), std::string::npos);
  EXPECT_NE(rows[3].find("<b>3.5 KB</b>"), std::string::npos);
  EXPECT_NE(rows[3].find("<b>12 KB</b>"), std::string::npos);
  // 1,024 + 1,024 + 3,072 = 5,120 bytes is 5 KB, and the estimates add up to 8,192, or 8 KB. Sums
  // carried over from the first table would show here.
  EXPECT_EQ(rows[9], defaultRow({"<b>Total 3</b>", "<b>5 KB</b>", "<b>8 KB</b>",
                                 "<b>6</b>", "<b>10</b>"}));
  // The writer keeps the last table's totals for the graph.
  EXPECT_EQ(reportWriter.totalBytes, 5120);
  EXPECT_EQ(reportWriter.totalFiles, 10u);
  // The first table is the same as when written alone.
  EXPECT_EQ(rows[3], tableRows(section(kDefaultFlags, two_))[3]);
}

TEST_F(FolderTablesTest, RecordedTableListsTheReferencesInTheirOrder) {
  // The sizes 10, 900 and 90 are in neither rising nor falling order, so a table that sorted its
  // rows would fail the checks below.
  const std::vector<FolderEntry> stored = {entry(".", 10, 0, 0, 1),
                                           entry("big", 900, 0, 1, 2),
                                           entry("small", 90, 0, 0, 3)};
  const std::vector<const FolderEntry*> refs = {&stored[0], &stored[1],
                                                &stored[2]};
  std::string recorded;
  reportWriter.writeRootTableRecorded(recorded, "C:\\data", kDefaultFlags,
                                      refs);
  const std::vector<std::string> rows = tableRows(recorded);
  ASSERT_EQ(rows.size(), 6u);
  EXPECT_NE(rows[1].find("\r\n.\r\n"), std::string::npos);
  EXPECT_NE(rows[2].find("\r\nbig\r\n"), std::string::npos);
  EXPECT_NE(rows[3].find("\r\nsmall\r\n"), std::string::npos);
  EXPECT_NE(rows[4].find("<b>Total 3</b>"), std::string::npos);
  // Read before section() runs again below, because every table written replaces the writer's
  // totals.
  EXPECT_EQ(reportWriter.totalBytes, 1000);
  EXPECT_EQ(reportWriter.totalFolders, 1u);
  EXPECT_EQ(reportWriter.totalFiles, 6u);
  // The same section as from the records in that order.
  EXPECT_EQ(recorded, section(kDefaultFlags, stored));
}

TEST_F(FolderTablesTest, RowWritesTwoColumnsAtLeastAndFiveAtMost) {
  // A cell without text keeps its empty line between the tags.
  const std::string empty = "  <TD>\r\n\r\n  </TD>\r\n";
  std::string out;
  // Flag word 0 hides no column, so the number of texts alone decides how many cells come out.
  reportWriter.writeRow(out, {}, 0);
  EXPECT_EQ(out, " <TR>\r\n" + empty + empty + " </TR>\r\n");

  out.clear();
  reportWriter.writeRow(out, {"a"}, 0);
  EXPECT_EQ(out, " <TR>\r\n  <TD>\r\na\r\n  </TD>\r\n" + empty + " </TR>\r\n");

  out.clear();
  // The sixth text has no column and is dropped without an error.
  reportWriter.writeRow(out, {"1", "2", "3", "4", "5", "6"}, 0);
  EXPECT_EQ(alignments(out).size(), 5u);
  EXPECT_EQ(out.find("6"), std::string::npos);
}

TEST_F(FolderTablesTest, NamesAreWrittenAsText) {
  // The four markup characters change, while the apostrophe and bytes above 0x7F pass through as
  // they are, even 0xFF, which is no valid UTF-8.
  const std::pair<std::string, std::string> cases[] = {
      {"R&D <old>", "R&amp;D &lt;old&gt;"},
      {"<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
      {"\"quoted\" 'single'", "&quot;quoted&quot; 'single'"},
      {"</TD></TR></TABLE>", "&lt;/TD&gt;&lt;/TR&gt;&lt;/TABLE&gt;"},
      {"caf\xC3\xA9 \xFF", "caf\xC3\xA9 \xFF"},
  };
  for (const auto& [name, shown] : cases) {
    resetReportWriter();
    const std::vector<std::string> rows =
        tableRows(section(kDefaultFlags, {entry(name, 1)}));
    // A name full of closing tags must not add or end a row: the count stays at title, folder,
    // Total and drive.
    ASSERT_EQ(rows.size(), 4u) << name;
    EXPECT_EQ(rows[1].rfind(" <TR>\r\n  <TD>\r\n" + shown + "\r\n  </TD>", 0),
              0u)
        << rows[1];
  }
}

TEST_F(FolderTablesTest, DriveRowOfAPathWithoutDrive) {
  // A query on C: first leaves its sectors per cluster behind.
  std::string out;
  reportWriter.writeDriveRow(out, "C:\\data", kDefaultFlags);
  // Clears the text alone; the writer still holds the 8 sectors and 512 bytes read for C:.
  out.clear();
  reportWriter.writeDriveRow(out, "\\\\server\\share", kDefaultFlags);
  // A share path gives an empty root and zero sizes, but the two cluster values of the earlier
  // query remain in the last cells.
  EXPECT_EQ(out, defaultRow({"", "0 KB", "0 KB", "8", "512"}));
}

TEST_F(FolderTablesTest, DriveRowAfterAFailingClusterQuery) {
  // The cluster call reports failure yet hands over its numbers. The row shows those, 4 and 1,024,
  // but keeps both sizes at 0 KB although the extended call has values.
  fake_.setDiskFreeSpace("D:\\", {4, 1024, 50, 100}, false);
  fake_.setDiskFreeSpaceEx("D:\\", {1, 5000000000, 3000000000});
  std::string out;
  reportWriter.writeDriveRow(out, "D:\\games", kDefaultFlags);
  EXPECT_EQ(out, defaultRow({"D:\\", "0 KB", "0 KB", "4", "1,024"}));
}

TEST_F(FolderTablesTest, DriveRootIsEscaped) {
  FakePlatform mounts(FakePlatform::Style::Linux);
  // Both mount points contain the path; the row is expected to name the longer one, "/media/a&b",
  // whose "&" then needs escaping.
  mounts.mountPoints = {"/", "/media/a&b"};
  ScopedPlatform scope(mounts);
  std::string out;
  reportWriter.writeDriveRow(out, "/media/a&b/x", kDefaultFlags);
  EXPECT_EQ(out.rfind(" <TR>\r\n  <TD>\r\n/media/a&amp;b\r\n", 0), 0u);
}

}  // namespace
}  // namespace vandu
