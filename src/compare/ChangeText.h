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

// One row of the block: what it is ("Changes since ...", "New", "Where",
// ...), the folder it names and its change.
struct ChangeLine {
  std::string label;
  std::string name;  // empty for the root's line
  Change change;
  bool hasChange = true;  // false for the line naming the earlier root
};

// The rows in the order they are shown: the root's change; when the root
// the earlier scan was of is another path, a row naming it; each changed
// first-level folder; the places.
std::vector<ChangeLine> changeLines(const ChangeSummary& summary,
                                    const ExportInfo& earlier,
                                    bool rootDiffers);

// A row as a console line: its parts joined by ", ".
std::string consoleText(const ChangeLine& line);

}  // namespace vandu::compare
