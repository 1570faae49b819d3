// The HTML report "tempquon.htm": a page head with a fixed style sheet, one
// table section per scanned root, a bar graph of the last root's folders and
// a page foot.
//
// The page is built in memory with "\r\n" line ends and written in one
// piece, so its bytes are the same on every build. Paths and folder names
// are HTML-escaped where they are inserted; the fixed texts are written as
// they are.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "compare/ChangeText.h"
#include "platform/Platform.h"
#include "scan/FolderScan.h"

namespace vandu {

inline constexpr const char* kReportTitle = "Folder List";
inline constexpr std::int32_t kGraphWidth = 600;

// The pictures the bars of the graph cycle through.
inline constexpr int kGraphImageCount = 7;
inline constexpr const char* kGraphImages[kGraphImageCount] = {
    "c:/HOMEPAGE/P26/pol1.jpg", "c:/HOMEPAGE/P26/pol2.jpg",
    "c:/HOMEPAGE/P26/pol3.jpg", "c:/HOMEPAGE/P26/pol4.jpg",
    "c:/HOMEPAGE/P26/pol5.jpg", "c:/HOMEPAGE/P26/pol6.jpg",
    "c:/HOMEPAGE/P26/pol7.jpg"};

// The picture of the most recent bar; advanced before each bar and kept for
// the whole run, so the first bar of a run shows the second picture.
extern std::int32_t graphImageIndex;

// Bits of the report's flag word.
namespace report_flag {
inline constexpr std::uint32_t kNoEstimate = 0x01;
inline constexpr std::uint32_t kNoDirs = 0x02;
inline constexpr std::uint32_t kNoFiles = 0x04;
inline constexpr std::uint32_t kNoDriveRow = 0x08;
inline constexpr std::uint32_t kNoParagraph = 0x10;
inline constexpr std::uint32_t kRecordedOrder = 0x20;
inline constexpr std::uint32_t kRightFolder = 0x80000000u;
inline constexpr std::uint32_t kRightBytes = 0x40000000u;
inline constexpr std::uint32_t kRightEstimateDirs = 0x20000000u;
inline constexpr std::uint32_t kRightFiles = 0x10000000u;
// The title row ignores the alignment bits: it keeps only these.
inline constexpr std::uint32_t kTitleRowMask = 0x07FFFFFF;
}  // namespace report_flag

struct ReportWriter {
  // Sections of the page; `out` is the page being built.
  void writePageHead(std::string& out, const std::string& title,
                     const std::string& heading);
  void writePageFoot(std::string& out);
  void writeRootTable(std::string& out, const std::string& heading, int flags,
                      const std::vector<FolderEntry>& entries);
  void writeRootTableRecorded(std::string& out, const std::string& heading,
                              int flags,
                              const std::vector<const FolderEntry*>& entryRefs);
  void writeSizeGraph(std::string& out,
                      const std::vector<FolderEntry>& entries);
  // The changes since an earlier scan of a root, after the root's table:
  // one row for each of the console's lines.
  void writeChangeTable(std::string& out,
                        const std::vector<compare::ChangeLine>& lines);

  // The table machinery.
  void tallyEntries(const std::vector<FolderEntry>& entries);
  void tallyEntryRefs(const std::vector<const FolderEntry*>& entryRefs);
  void writeFolderBanner(std::string& out, const std::string& heading);
  void setHeaderCells();
  void setCells(const std::string& a, const std::string& b,
                const std::string& c, const std::string& d,
                const std::string& e);
  void writeRow(std::string& out, const std::vector<std::string>& rowCells,
                int flags);
  void writeTotalRow(std::string& out, int flags, std::uint32_t rowCount);
  void writeDriveRow(std::string& out, const std::string& path, int flags);

  // Fills the drive fields for the drive that holds `path`.
  void queryDriveSpace(const std::string& path);

  std::string formatNumber(double value) const;
  std::string formatSize(double bytes) const;
  std::string formatGrouped(double value) const;

  std::vector<std::string> cells;
  double totalEstimate = 0;
  double totalBytes = 0;
  std::uint32_t totalFolders = 0;
  std::uint32_t totalFiles = 0;
  ProcAddress getDiskFreeSpaceExFn = nullptr;  // looked up until found
  std::uint32_t sectorsPerCluster = 0;
  std::uint32_t bytesPerSector = 0;
  std::uint32_t freeClusters = 0;
  std::uint32_t totalClusters = 0;
  double driveTotalBytes = 0;
  double driveFreeBytes = 0;
  std::string driveRoot;
  // What the drive query's two calls gave; only the query reads them.
  bool diskFreeOk = false;
  bool diskFreeExOk = false;
  std::uint64_t exFreeToCaller = 0;
  std::uint64_t exTotalBytes = 0;
  std::uint64_t exTotalFree = 0;
  std::int32_t graphWidth = kGraphWidth;
};

// The one report writer of the process.
extern ReportWriter reportWriter;

// The changes of one scan since an earlier one, for its table.
struct ChangeSection {
  const FolderScan* scan = nullptr;
  std::vector<compare::ChangeLine> lines;
};

// Writes the report of every scan in `scans` to `reportPath`, with the
// table of `changes` after its scan's, under a name of its own beside it
// and renamed over it once whole. Returns false, after a console line
// saying so, when it can't be written whole; then the earlier report stays
// as it was.
bool writeReport(const std::string& reportPath, int flags,
                 const ScanList& scans, const ChangeSection* changes = nullptr);

// The name browsers know a code page by, for the page's character set;
// empty for a code page without one they surely know.
std::string charsetOfCodePage(std::uint32_t codePage);

// `text` with "&", "<", ">" and '"' written as HTML entities, so a path or
// folder name shows as text and never as markup.
std::string htmlEscape(const std::string& text);

// Back to the state at program start: a new writer and the first picture
// (tests).
void resetReportWriter();

}  // namespace vandu
