// The comparison of two scans of one root: the root's change, each
// first-level folder's, and the places where the change happened.
//
// The place of a change is the folder whose own files changed: a folder
// found in both scans is a place by the change of the files lying directly
// in it, named "FOLDER/." as the root's own files are "."; a folder found
// in only one is a place with its whole subtree, itself included,
// unless the folder that holds it is found in only that scan too. So a
// folder that grew only because something below it grew is never the
// place, a growth and a shrink below one folder are two places however
// much they cancel there, and a folder moved or renamed is two: removed
// where it was and new where it is. The places' changes add up to the
// root's, and so do the first-level rows, on which a folder added or
// removed has the figures of its place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "compare/ChangeTree.h"

namespace vandu::compare {

// A change of the four figures of vandu's lines.
struct Change {
  std::int64_t bytes = 0;
  std::int64_t estimate = 0;
  std::int64_t folders = 0;
  std::int64_t files = 0;
  bool any() const { return bytes || estimate || folders || files; }
  bool operator==(const Change&) const = default;
};

enum class ChangeKind { Changed, New, Removed };

struct ChangeRow {
  ChangeKind kind = ChangeKind::Changed;
  std::string name;  // below the root; "." for the root's own files
  Change change;
  bool operator==(const ChangeRow&) const = default;
};

inline constexpr std::size_t kMaxPlaces = 10;

struct ChangeSummary {
  Change root;
  // The first-level rows whose figures changed, each folder with all it
  // holds (so every one added or removed, empty or not), "." the root's
  // own files; and the largest places; both largest change first.
  std::vector<ChangeRow> firstLevel;
  std::vector<ChangeRow> places;
};

// Compares the two scans in `tree`, each folder counted as in vandu's
// lines: its files, and one `unit` of bytes and estimate for each folder
// below it. Paths are joined with `separator`.
ChangeSummary summarize(const ChangeTree& tree, std::uint64_t unit,
                        char separator);

// The change of each folder of another picture of the new scan, one that
// keeps some of its folders (the root, and with each folder the folders
// that hold it), as its rows count them: with all it holds, itself
// included. Folders are named by their name and the index of the folder
// that holds them, parents first, the root at 0; one named otherwise than
// in `tree` (as it compares names) is not matched, and its change
// is counted as its parent's. With them the `placeCount` largest places,
// largest first, each with the kept folder at or above it.
struct FolderChanges {
  std::vector<ChangeKind> kind;  // New, or Changed
  std::vector<Change> change;
  std::vector<ChangeRow> places;
  std::vector<std::uint32_t> placeFolder;
};
FolderChanges changesOf(const ChangeTree& tree, std::uint64_t unit,
                        char separator, const std::vector<std::string>& names,
                        const std::vector<std::uint32_t>& parents,
                        std::size_t placeCount);

}  // namespace vandu::compare
