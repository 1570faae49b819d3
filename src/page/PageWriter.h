// The page of one or more trees: one HTML file that holds everything it
// needs (the data once, in columns, as JSON inside a data block; the
// layout library and the page's own script and style), makes no request
// and works from a file opened offline.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "page/TreeSummary.h"

namespace vandu::page {

// A change since an earlier scan of the root, as the comparison finds it.
struct ChangeEntry {
  enum Kind : std::uint8_t { Changed, New, Removed };
  Kind kind = Changed;
  std::string name;  // below the root; "." for the root's own files
  std::int64_t bytes = 0, estimate = 0, folders = 0, files = 0;
};

struct RootPage {
  Summary summary;
  bool volumeKnown = false;
  std::uint64_t volumeSize = 0, volumeFree = 0;
  // With a comparison: the root's change, the first-level rows that
  // changed, each kept folder's change (New or Changed, no name) and the
  // largest places where it happened, each with the kept folder at or
  // above it.
  bool compared = false;
  ChangeEntry rootChange;
  std::vector<ChangeEntry> firstLevel, folderChange, places;
  std::vector<std::uint32_t> placeFolder;
};

struct PageHeader {
  std::string program;    // "vandu 1.2.3"
  std::int64_t time = 0;  // of the scan, seconds since 1970
  char separator = '/';
};

// `text` as a JSON string that is safe inside a script element: valid
// UTF-8 (what isn't becomes U+FFFD), and no '<', '>', '&', U+2028, U+2029
// or control character as itself.
void appendJsonString(std::string& out, std::string_view text);

// The whole page.
std::string pageHtml(const PageHeader& header,
                     const std::vector<RootPage>& roots);

}  // namespace vandu::page
