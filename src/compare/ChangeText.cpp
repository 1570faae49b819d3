/*
 * Turns a computed comparison of two scans into lines of text. changeLines lays out the rows: a
 * heading, then the column names, the total, the first-level folders and the places that changed.
 * Each row keeps its label, name and figures apart, and consoleText joins one row into a
 * comma-separated or bracketed line. The signed formatters and the UTC time conversion supply the
 * pieces.
 */
#include "compare/ChangeText.h"

#include <cstdio>

#include "format/Format.h"

namespace vandu::compare {

namespace {

// Takes the sign from the number and the digits from text already formatted without one. Zero gets
// no sign.
std::string withSign(std::int64_t value, const std::string& magnitude) {
  if (value > 0) return "+" + magnitude;
  if (value < 0) return "-" + magnitude;
  return magnitude;
}

// Converts before negating: the lowest 64-bit value has no positive counterpart, so negating it as
// an integer would overflow.
double magnitude(std::int64_t value) {
  return value < 0 ? -static_cast<double>(value) : static_cast<double>(value);
}

const char* rowLabel(ChangeKind kind) {
  switch (kind) {
    case ChangeKind::New:
      return "New";
    case ChangeKind::Removed:
      return "Removed";
    default:
      return "Changed";
  }
}

}  // namespace

std::string signedSize(std::int64_t bytes) {
  return withSign(bytes, formatSize(magnitude(bytes)));
}

std::string signedCount(std::int64_t count) {
  return withSign(count, formatNumber(magnitude(count)));
}

std::string scanTimeText(std::int64_t seconds) {
  // Days to a civil date (the proleptic Gregorian calendar).
  std::int64_t days = seconds / 86400;
  std::int64_t rest = seconds % 86400;
  // Division rounds towards zero, so a time before 1970 leaves a negative rest. For -1 the rest
  // becomes 86,399 and the day -1, which gives 1969-12-31 23:59:59.
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  // Counts days from 1 March of year 0. With years starting in March, the leap day falls at the
  // end of a year and doesn't shift the months. For 1700000000 seconds, day 19,675 becomes z =
  // 739,143, then era 5, doe 8,658, yoe 23, doy 258 and mp 8: 14 November 2023.
  const std::int64_t z = days + 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  // The corrections take out the leap days before dividing by 365. On an era's last day, 146,096,
  // they leave 145,999 and so year 399; without them it would be 400.
  const std::int64_t yoe =
      (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
  const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
  // January and February close the March-based year, so they belong to the next calendar year.
  const std::int64_t year = yoe + era * 400 + (month <= 2);
  char text[64];
  std::snprintf(
      text, sizeof text, "%04lld-%02lld-%02lld %02lld:%02lld:%02lld UTC",
      static_cast<long long>(year), static_cast<long long>(month),
      static_cast<long long>(day), static_cast<long long>(rest / 3600),
      static_cast<long long>(rest / 60 % 60),
      static_cast<long long>(rest % 60));
  return text;
}

std::vector<ChangeLine> changeLines(const ChangeSummary& summary,
                                    const ExportInfo& earlier, bool rootDiffers,
                                    const std::string& root) {
  std::vector<ChangeLine> lines;
  const std::string when = earlier.hasTimestamp
                               ? scanTimeText(earlier.timestamp)
                               : std::string("the earlier scan");
  // Rows that cancel (a file moved from one folder to another) are a
  // change, though the total is none.
  const bool changed = summary.root.any() || !summary.firstLevel.empty() ||
                       !summary.places.empty();
  lines.push_back({LineKind::Text,
                   (changed ? "Changes since " : "No change since ") + when,
                   "",
                   {}});
  if (rootDiffers)
    lines.push_back({LineKind::Text, "Earlier scan of", earlier.rootPath, {}});
  // The heading, and the earlier root if it differs, are given even when nothing changed; the
  // table is not.
  if (!changed) return lines;
  lines.push_back({LineKind::Columns, "", "", {}});
  lines.push_back({LineKind::Figures, "Total", root, summary.root});
  for (const ChangeRow& row : summary.firstLevel)
    lines.push_back(
        {LineKind::Figures, rowLabel(row.kind), row.name, row.change});
  if (summary.places.empty()) return lines;
  lines.push_back({LineKind::Text, "Where it changed, largest first:", "", {}});
  for (const ChangeRow& row : summary.places)
    lines.push_back(
        {LineKind::Figures, rowLabel(row.kind), row.name, row.change});
  return lines;
}

// Text rows put a name in brackets if there is one. Figure rows leave the switch and are joined
// below in the order bytes, estimate, folders, files, which the column names have to match.
std::string consoleText(const ChangeLine& line) {
  switch (line.kind) {
    case LineKind::Text:
      return line.name.empty() ? line.label
                               : line.label + " [" + line.name + "]";
    case LineKind::Columns: {
      std::string text;
      for (const char* column : kChangeColumns)
        text += (text.empty() ? "" : ", ") + std::string(column);
      return text;
    }
    case LineKind::Figures:
      break;
  }
  const Change& c = line.change;
  return line.label + ", " + line.name + ", " + signedSize(c.bytes) + ", " +
         signedSize(c.estimate) + ", " + signedCount(c.folders) + ", " +
         signedCount(c.files);
}

}  // namespace vandu::compare
