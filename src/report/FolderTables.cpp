/*
 * Builds the table section that each scanned root gets in the HTML report. A root's records, held
 * directly or as pointers, are first summed into the writer's totals, then one shared template
 * appends banner, title row, folder rows, Total row and drive row to the page string. Every row
 * passes through the same two steps: setCells fills the writer's `cells` and writeRow prints them
 * as the flag word asks. The totals and `cells` are state of the writer, so the tally has to come
 * before the section, and each row replaces the cells of the one before.
 */
#include <string>

#include "report/ReportText.h"
#include "report/ReportWriter.h"

namespace vandu {

namespace {

const FolderEntry& record(const FolderEntry& entry) { return entry; }
// The pointer is read without a test, so a list of references must hold no null.
const FolderEntry& record(const FolderEntry* entry) { return *entry; }

// The totals of a list of records or of references to them.
template <typename List>
void tally(ReportWriter& writer, const List& list) {
  // One writer serves several roots in turn, so the sums start from zero here; otherwise the
  // second table's Total would include the first table's rows.
  writer.totalBytes = 0.0;
  writer.totalEstimate = 0.0;
  writer.totalFolders = 0;
  writer.totalFiles = 0;
  for (const auto& item : list) {
    const FolderEntry& entry = record(item);
    writer.totalBytes += entry.bytes;
    writer.totalEstimate += entry.estimate;
    writer.totalFolders += static_cast<std::uint32_t>(entry.folders);
    writer.totalFiles += static_cast<std::uint32_t>(entry.files);
  }
}

// One root's section after its tally: banner, table, folder rows, Total and
// drive rows.
template <typename List>
void writeSection(ReportWriter& writer, std::string& out,
                  const std::string& heading, int flags, const List& list) {
  const bool paragraph = !hasFlag(flags, report_flag::kNoParagraph);
  if (paragraph) out += std::string("<p>") + kEol;
  writer.writeFolderBanner(out, heading);
  out += std::string("<TABLE class=sbfixed border=\"1\">") + kEol;
  writer.setHeaderCells();
  // The mask drops the alignment bits but keeps the column bits: 0x78000001 becomes 0x00000001, a
  // left-aligned title row that still leaves Estimate out, as the rows below do.
  writer.writeRow(out, writer.cells,
                  static_cast<int>(static_cast<std::uint32_t>(flags) &
                                   report_flag::kTitleRowMask));
  for (const auto& item : list) {
    const FolderEntry& entry = record(item);
    writer.setCells(htmlEscape(entry.name), writer.formatSize(entry.bytes),
                    writer.formatSize(entry.estimate),
                    writer.formatNumber(entry.folders),
                    writer.formatNumber(entry.files));
    writer.writeRow(out, writer.cells, flags);
  }
  // The count is the number of rows listed, the "." row included: "." and "src" give "Total 2".
  writer.writeTotalRow(out, flags, static_cast<std::uint32_t>(list.size()));
  if (!hasFlag(flags, report_flag::kNoDriveRow)) {
    writer.writeDriveRow(out, heading, flags);
  }
  out += std::string("</TABLE>") + kEol;
  if (paragraph) out += std::string("</p>") + kEol;
}

}  // namespace

void ReportWriter::writeRootTable(std::string& out, const std::string& heading,
                                  int flags,
                                  const std::vector<FolderEntry>& entries) {
  // The Total row prints the sums found here, so this comes before the section is written.
  tallyEntries(entries);
  writeSection(*this, out, heading, flags, entries);
}

void ReportWriter::writeRootTableRecorded(
    std::string& out, const std::string& heading, int flags,
    const std::vector<const FolderEntry*>& entryRefs) {
  tallyEntryRefs(entryRefs);
  writeSection(*this, out, heading, flags, entryRefs);
}

void ReportWriter::tallyEntries(const std::vector<FolderEntry>& entries) {
  tally(*this, entries);
}

void ReportWriter::tallyEntryRefs(
    const std::vector<const FolderEntry*>& entryRefs) {
  tally(*this, entryRefs);
}

void ReportWriter::writeFolderBanner(std::string& out,
                                     const std::string& heading) {
  // The banner's row is left open and its last tags carry no line end, so
  // the table that follows starts on the same line.
  out += std::string("<TABLE class=sbfixed border=\"0\" width=\"100%\">") +
         kEol + " <TR>" + kEol + "  <TD>" + kEol +
         "<b>Folder: " + htmlEscape(heading) + "</b>" + kEol + "  </TD>" +
         " </TABLE>";
}

void ReportWriter::setHeaderCells() {
  setCells("<b>Folder</b>", "<b>Bytes</b>", "<b>Estimate</b>", "<b>Dirs</b>",
           "<b>Files</b>");
}

void ReportWriter::setCells(const std::string& a, const std::string& b,
                            const std::string& c, const std::string& d,
                            const std::string& e) {
  // The arguments are references, so they must not point into `cells`: clearing it would destroy
  // them before they are copied.
  cells.clear();
  cells.push_back(a);
  cells.push_back(b);
  cells.push_back(c);
  cells.push_back(d);
  cells.push_back(e);
}

void ReportWriter::writeRow(std::string& out,
                            const std::vector<std::string>& rowCells,
                            int flags) {
  using namespace report_flag;
  const std::size_t n = rowCells.size();
  out += " <TR>";
  out += kEol;
  // Folder and Bytes are always there, empty when no text was given.
  writeCell(out, n >= 1 ? rowCells[0] : "", hasFlag(flags, kRightFolder));
  writeCell(out, n >= 2 ? rowCells[1] : "", hasFlag(flags, kRightBytes));
  // A hidden column is skipped by its own index, so the later ones keep their texts: without
  // Estimate, Dirs still prints rowCells[3]. A short row just ends early, and a sixth text is
  // ignored.
  if (!hasFlag(flags, kNoEstimate) && n >= 3) {
    writeCell(out, rowCells[2], hasFlag(flags, kRightEstimateDirs));
  }
  if (!hasFlag(flags, kNoDirs) && n >= 4) {
    writeCell(out, rowCells[3], hasFlag(flags, kRightEstimateDirs));
  }
  if (!hasFlag(flags, kNoFiles) && n >= 5) {
    writeCell(out, rowCells[4], hasFlag(flags, kRightFiles));
  }
  out += " </TR>";
  out += kEol;
}

void ReportWriter::writeTotalRow(std::string& out, int flags,
                                 std::uint32_t rowCount) {
  setCells(bold("Total " + formatNumber(rowCount)),
           bold(formatSize(totalBytes)), bold(formatSize(totalEstimate)),
           bold(formatNumber(totalFolders)), bold(formatNumber(totalFiles)));
  writeRow(out, cells, flags);
}

void ReportWriter::writeDriveRow(std::string& out, const std::string& path,
                                 int flags) {
  // The query fills the drive fields that the next statement prints, so it must run first.
  queryDriveSpace(path);
  // The drive values share the folder columns and so their flags: kNoEstimate, for example, also
  // hides the free bytes, and kNoDirs the sectors per cluster.
  setCells(htmlEscape(driveRoot), formatSize(driveTotalBytes),
           formatSize(driveFreeBytes), formatNumber(sectorsPerCluster),
           formatNumber(bytesPerSector));
  writeRow(out, cells, flags);
}

}  // namespace vandu
