/*
 * Builds the HTML report in one string and swaps it in for the old file. writeReport drives the
 * work: it opens the replacement, adds the head for the first scan, a table section for each scan,
 * then the size graph and the foot, and at last writes and commits the string. The sections append
 * to the same string, so their call order is the page order. The shared reportWriter and
 * graphImageIndex outlive a report; resetReportWriter sets both back.
 */
#include "report/ReportWriter.h"

#include <initializer_list>

#include "diag/DebugLog.h"
#include "format/Format.h"
#include "platform/ReplacedFile.h"
#include "report/ReportText.h"

namespace vandu {

ReportWriter reportWriter;

namespace {

// Appends each line with its line end.
void appendLines(std::string& out, std::initializer_list<std::string> lines) {
  for (const std::string& line : lines) {
    out += line;
    out += kEol;
  }
}

}  // namespace

// Looks at each input character once, so the ampersand of an entity it has just added isn't
// escaped again, while one already in the text is, even if it begins an entity. Apostrophes pass
// unchanged, so the result fits element text and double-quoted attributes but not single-quoted
// ones.
std::string htmlEscape(const std::string& text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&':
        escaped += "&amp;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      case '"':
        escaped += "&quot;";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

std::string charsetOfCodePage(std::uint32_t codePage) {
  switch (codePage) {
    case kUtf8CodePage:
      return "utf-8";
    case 874:
      return "windows-874";
    case 932:
      return "shift_jis";
    case 936:
      return "gbk";
    case 949:
      return "euc-kr";
    case 950:
      return "big5";
    default:
      // 1252 gives "windows-1252", while 1249 and 1259 lie just outside the range and give the
      // empty string.
      if (codePage >= 1250 && codePage <= 1258) {
        return "windows-" + std::to_string(codePage);
      }
      return "";
  }
}

std::string ReportWriter::formatNumber(double value) const {
  // The qualifier picks the free function; the bare name would find this member and recurse
  // without end.
  return vandu::formatNumber(value);
}

std::string ReportWriter::formatSize(double bytes) const {
  return vandu::formatSize(bytes);
}

std::string ReportWriter::formatGrouped(double value) const {
  return vandu::formatGrouped(value);
}

void ReportWriter::writePageHead(std::string& out, const std::string& title,
                                 const std::string& heading) {
  // Only the heading is escaped here; the title goes in as it stands, so it must already be valid
  // HTML text.
  const std::string root = htmlEscape(heading);
  appendLines(out,
              {"<HTML>", "<!-- title " + title + " heading " + root + " -->",
               "<HEAD>"});
  // The names' bytes are the system's: the page says how to read them.
  const std::string charset = charsetOfCodePage(platform().activeCodePage());
  if (!charset.empty())
    appendLines(out, {"<META charset=\"" + charset + "\">"});
  appendLines(
      out,
      {"<title>" + title + " : " + root + "</title>", "<STYLE>",
       "BODY.blueform", "{", "    BORDER-RIGHT: #4169e1 double;",
       "    PADDING-RIGHT: 2px;", "    BORDER-TOP: #4169e1 double;",
       "    PADDING-LEFT: 2px;", "    PADDING-BOTTOM: 2px;", "    MARGIN: 3px;",
       "    BORDER-LEFT: #4169e1 double;", "    PADDING-TOP: 2px;",
       "    BORDER-BOTTOM: #4169e1 double;", "    BACKGROUND-COLOR: #add8e6",
       "}", ".sbfixed", "{", "    COLOR: #00008b;",
       "    FONT-FAMILY: 'Courier New';", "    BACKGROUND-COLOR: #afeeee", "}",
       // A bar whose picture is missing still shows, in the
       // frame's colour.
       "IMG", "{", "    BACKGROUND-COLOR: #4169e1", "}", "</STYLE>", "</HEAD>",
       "<body class=\"blueform\">", "",
       "<h1 align=\"center\">" + title + "</h1>", "", "<p align=\"center\">",
       "<a href=\"#\" onClick=\"history.go(-1)\">Back</a>", "</p>"});
}

void ReportWriter::writePageFoot(std::string& out) {
  appendLines(out, {"<p align=\"center\">",
                    "<font face=\"arial\" size=\"-1\"><a "
                    "href=\"javascript:self.close();\"><b>close window",
                    "</b></a></font></p>", "</body>", "</HTML>"});
}

bool writeReport(const std::string& reportPath, int flags,
                 const ScanList& scans, const ChangeSection* changes) {
  // The page takes the old one's place only when it is written whole.
  FileReplacement file(reportPath);
  const auto refused = [&reportPath] {
    printAndLog("ERROR: Cannot create report file [" + reportPath + "]!");
    return false;
  };
  // Checked before anything is composed, so a refused file leaves the writer and the picture index
  // untouched.
  if (!file.isOpen()) return refused();

  std::string page;
  const bool recorded = hasFlag(flags, report_flag::kRecordedOrder);
  for (std::size_t i = 0; i < scans.size(); ++i) {
    const FolderScan& scan = *scans[i];
    const std::string& heading = scan.rootPath;
    if (i == 0) reportWriter.writePageHead(page, kReportTitle, heading);
    // A scan that isn't from disk gets no drive row, and only its own table is affected. The bit
    // is added in unsigned form because kRightFolder is the sign bit of the int.
    const int rootFlags =
        scan.fromDisk ? flags
                      : static_cast<int>(static_cast<std::uint32_t>(flags) |
                                         report_flag::kNoDriveRow);
    if (recorded) {
      reportWriter.writeRootTableRecorded(page, heading, rootFlags,
                                          scan.entryRefs);
    } else {
      reportWriter.writeRootTable(page, heading, rootFlags, scan.entries);
    }
    // Matched by address: changes must point at the very FolderScan in the list, as an equal copy
    // would get no table.
    if (changes && changes->scan == &scan)
      reportWriter.writeChangeTable(page, changes->lines);
  }
  // With no scans the page stays empty, and an empty file then replaces the old report.
  if (!scans.empty()) {
    // The graph always shows the last root by size, whatever the tables'
    // order.
    reportWriter.writeSizeGraph(page, scans.back()->entries);
    reportWriter.writePageFoot(page);
  }

  // commit() is reached only when write() succeeded, so a failed write can't replace the earlier
  // report.
  if (!file.write(page) || !file.commit()) return refused();
  return true;
}

void resetReportWriter() {
  reportWriter = ReportWriter{};
  graphImageIndex = 0;
}

}  // namespace vandu
