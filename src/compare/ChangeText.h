// The comparison's lines, for the console and log and for the report's
// table: what changed since the earlier scan, in vandu's number texts with
// a sign.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "compare/Changes.h"
#include "compare/ExportReader.h"

namespace vandu::compare {

// "+1.5 KB", "-2 MB"; "0 KB" for no change.
std::string signedSize(std::int64_t bytes);
// "+1,234", "-3"; "0" for no change.
std::string signedCount(std::int64_t count);

// The moment of an export's timestamp, in UTC: "2026-12-17 09:30:05 UTC".
std::string scanTimeText(std::int64_t seconds);

// A line of the block: a text ("Changes since ...", or "Earlier scan of"
// and the path it names), the names of the columns, or a row of figures:
// what changed ("Total", "Changed", "New", "Removed"), the folder and its
// change.
enum class LineKind { Text, Columns, Figures };

struct ChangeLine {
  LineKind kind = LineKind::Figures;
  std::string label;
  std::string name;  // a Text's path in brackets, when it has one
  Change change;
};

// The names of the columns of a row, in its order.
inline constexpr const char* kChangeColumns[] = {
    "Change", "Folder", "Bytes", "Estimate", "Folders", "Files"};

// The lines in the order they are shown. When nothing changed: "No change
// since TIME". Otherwise "Changes since TIME"; when the earlier scan was of
// another path, a line naming it; the columns; the total of `root`; each
// first-level row; "Where it changed, largest first:" and the places.
std::vector<ChangeLine> changeLines(const ChangeSummary& summary,
                                    const ExportInfo& earlier, bool rootDiffers,
                                    const std::string& root);

// A line as a console line: its parts joined by ", ".
std::string consoleText(const ChangeLine& line);

}  // namespace vandu::compare
