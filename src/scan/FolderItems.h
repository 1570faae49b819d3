// The items of a listed folder as a listing walk hands them on.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/Platform.h"
#include "stream/Item.h"

namespace vandu {

// One piece of a folder's items being gathered while it is listed: the
// names are copied, as a listing's last only until its next step.
class ItemPiece {
 public:
  // Whether the lister gives details; without them an item's allocation
  // is the walk's estimate.
  bool details = false;

  void clear();
  void add(const FindData& found, ItemKind kind, std::uint64_t estimate);
  bool empty() const { return items_.empty(); }
  // The items, their names pointing into the piece.
  std::span<const TreeItem> items();

 private:
  std::vector<TreeItem> items_;
  std::vector<std::size_t> nameStarts_;
  std::string names_;
};

// The item a listing found, as consumers see it: the lister's details,
// or, from one that has none, the estimate as the allocation.
TreeItem itemOf(const FindData& found, ItemKind kind, bool details,
                std::uint64_t estimate);

// Which kind a listed item is, by the walk's rules.
inline ItemKind kindOf(const FindData& found) {
  if (found.isDirectory) {
    return found.isFolderLink ? ItemKind::FolderLink : ItemKind::Folder;
  }
  return found.isOther ? ItemKind::Other : ItemKind::File;
}

// The root as consumers see it: named by `path`, with the folder's own
// details when `lister` gives them (a listing of its own, closed again).
TreeItem rootItem(Lister& lister, const std::string& path, char separator,
                  bool details, std::uint64_t unit);

}  // namespace vandu
