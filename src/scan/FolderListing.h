// The listing of one folder as both walks do it: its files' sizes and
// allocation and one unit for each subfolder, with each subfolder's name
// handed on to be walked.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/Platform.h"
#include "scan/FolderItems.h"
#include "stream/FolderConsumer.h"
#include "stream/Sums.h"

namespace vandu::walk {

// Windows keeps this folder in every drive root for itself.
inline constexpr const char* kSystemFolder = "System Volume Information";

// The listing pattern: the folder, a separator and the wildcard.
inline constexpr std::string_view kWildcard = "*.*";
inline constexpr std::size_t kPatternTail = 1 + kWildcard.size();

// Why a listing failed, as the stream tells it; a folder that is no longer
// one (ListFailure::notFolder) is no failure: it was put in place of the
// folder after its parent was listed, and counts as listed, with nothing
// in it.
inline ListingFailure failureOf(ListFailure failure) {
  return failure == ListFailure::descriptors ? ListingFailure::descriptors
                                             : ListingFailure::refused;
}

inline bool isDotOrDotDot(const char* name) {
  return name[0] == '.' &&
         (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// What a walk leaves out, and what it counts and does not walk, the same in
// every folder.
struct ListingRules {
  std::uint64_t unit = 512;  // of the estimate; each folder counts one
  // The starts of names never counted (the files the run makes beside its
  // export and its page), none of them empty.
  std::vector<std::string> hidden;
  // Folders counted as one and not walked (mount points), by the path of
  // the folder that holds them as the walk forms it.
  using Stops = std::vector<std::pair<std::string, ItemKind>>;
  std::unordered_map<std::string, Stops> stops;

  // A listing's name, looked at only when some start is hidden.
  bool hides(const char* name) const {
    for (const std::string& start : hidden) {
      if (std::strncmp(name, start.data(), start.size()) == 0) return true;
    }
    return false;
  }
  bool hides(std::string_view name) const {
    for (const std::string& start : hidden) {
      if (name.starts_with(start)) return true;
    }
    return false;
  }
  // The mount points not walked in the folder at `path`, or null.
  const Stops* stopsIn(const std::string& path) const {
    if (stops.empty()) return nullptr;
    const auto here = stops.find(path);
    return here == stops.end() ? nullptr : &here->second;
  }
  // What subfolder `name` of a folder with stops `in` is: `kind`, or the
  // kind of the mount point of that name.
  static ItemKind folderKind(const Stops& in, std::string_view name,
                             ItemKind kind) {
    for (const auto& [stop, stopKind] : in) {
      if (stop == name) kind = stopKind;
    }
    return kind;
  }
};

// One folder counted in its folder's sums: a unit, as its own bytes and
// estimate, whether it is walked or not.
inline void countFolder(Sums& sums, std::uint64_t unit) {
  ++sums.folders;
  sums.bytes += unit;
  sums.estimate += unit;
}

// An item of a folder that is not walked (a file, another item, a folder
// counted and not walked) counted in the folder's sums and, with a piece,
// gathered there.
inline void countItem(const FindData& item, ItemKind kind, std::uint64_t unit,
                      Sums& sums, ItemPiece* piece) {
  if (kind != ItemKind::File && kind != ItemKind::Other) {
    countFolder(sums, unit);
    if (piece) piece->add(item, kind, unit);
    return;
  }
  const std::uint64_t estimate = estimateOf(item.size, unit);
  ++sums.files;
  sums.bytes += item.size;
  sums.estimate += estimate;
  if (piece) piece->add(item, kind, estimate);
}

// The sizes of a batch of files, added to the bytes and estimate of `sums`
// (the files themselves were counted when they were listed), and, with a
// piece to gather them in, the files themselves.
inline void addSizes(SizeBatch& batch, const ListingRules& rules,
                     std::vector<FindData>& files, Sums& sums,
                     ItemPiece* piece) {
  batch.items(files);
  for (const FindData& file : files) {
    if (rules.hides(file.name)) continue;
    const std::uint64_t estimate = estimateOf(file.size, rules.unit);
    sums.bytes += file.size;
    sums.estimate += estimate;
    if (piece) piece->add(file, kindOf(file), estimate);
  }
}

// Lists folder `path` with `lister`, adds what it holds to `sums`, calls
// found(item) for each subfolder to walk, in listing order, and hands each
// batch of files whose sizes the lister left for later to sized(batch).
// With a piece, every other item is gathered there. False, with nothing
// added, when the listing can't be started. The pattern is built on the
// end of `path` and taken off again, so a path buffer with room for
// kPatternTail more allocates nothing.
template <typename Found, typename Sized>
bool listFolder(Lister& lister, std::string& path, char sep,
                const ListingRules& rules, bool skipSystemFolder, Sums& sums,
                ItemPiece* piece, Found&& found, Sized&& sized) {
  const std::uint64_t unit = rules.unit;
  const ListingRules::Stops* stops = rules.stopsIn(path);
  const std::size_t pathLength = path.size();
  if (!path.empty() && path.back() != sep) path += sep;
  path += kWildcard;
  FindData item;
  const bool started = lister.findFirst(path, item);
  path.resize(pathLength);
  if (!started) return false;
  do {
    const char* name = item.name;
    if (isDotOrDotDot(name)) continue;
    if (rules.hides(name)) continue;
    if (item.isDirectory) {
      if (skipSystemFolder && std::strcmp(name, kSystemFolder) == 0) continue;
      // A link to a folder counts as a folder but is never walked: it may
      // lead back up the tree or onto another volume; so does a mount
      // point not to be walked.
      ItemKind kind =
          item.isFolderLink ? ItemKind::FolderLink : ItemKind::Folder;
      if (stops) kind = ListingRules::folderKind(*stops, name, kind);
      if (kind == ItemKind::Folder) {
        found(item);
        countFolder(sums, unit);
      } else {
        countItem(item, kind, unit, sums, piece);
      }
    } else if (item.sizeLater) {
      ++sums.files;
      if (item.batchReady) sized(lister.takeSizes());
    } else {
      countItem(item, kindOf(item), unit, sums, piece);
    }
  } while (lister.findNext(item));
  if (std::unique_ptr<SizeBatch> rest = lister.takeSizes())
    sized(std::move(rest));
  lister.findClose();
  return true;
}

}  // namespace vandu::walk
