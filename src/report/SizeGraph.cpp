/*
 * Appends an HTML table with one row per folder entry: a picture stretched to the entry's share of
 * the total, then its name and percentage. The total must already be in the writer, and the
 * picture index is a global that runs on from one graph to the next.
 */
#include <string>

#include "report/ReportText.h"
#include "report/ReportWriter.h"

namespace vandu {

std::int32_t graphImageIndex = 0;

void ReportWriter::writeSizeGraph(std::string& out,
                                  const std::vector<FolderEntry>& entries) {
  // Nothing to divide by: no graph at all, not even its paragraph.
  if (!(totalBytes > 0)) return;

  const std::string width = std::to_string(graphWidth);
  out += std::string("<p>") + kEol +
         "<TABLE class=sbfixed border=\"1\" width=\"" + width + "\">" + kEol;
  for (const FolderEntry& entry : entries) {
    const double share = entry.bytes / totalBytes;
    // Stepped before use, so an index of 0 gives array element 1 first.
    if (++graphImageIndex >= kGraphImageCount) graphImageIndex = 0;
    const double barWidth = share * graphWidth;

    out += " <tr><td width=\"" + width + "\">" + kEol;
    out += std::string("<p><img src=") + kGraphImages[graphImageIndex] +
           " width=\"" + formatNumber(barWidth) + "\" height=\"15\">" + " " +
           htmlEscape(entry.name);
    if (share < 0.01) {
      out += " &lt;1%";
    } else {
      // Truncated, not rounded, to tenths of a per cent.
      const auto tenths = static_cast<std::int32_t>(share * 1000);
      out += ' ';
      // A share of 0.12399 gives 123 tenths, written as 12.3.
      out += formatNumber(tenths * 0.1);
      out += '%';
    }
    out += "</p>";
    out += std::string(" </td></tr>") + kEol;
  }
  out += std::string("</TABLE>") + kEol + "</p>" + kEol;
}

}  // namespace vandu
