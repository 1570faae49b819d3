// The items of a folder as a walk hands them to its consumers.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Platform.h"

namespace vandu {

// What an item is, as far as the walk tells.
enum class ItemKind : std::uint8_t {
  File,        // a regular file
  Folder,      // a folder, walked
  Other,       // a symbolic link, a device, a FIFO, a socket
  FolderLink,  // a junction, a folder link, a mounted volume: not walked
  KernelFs,    // a mount point of a kernel pseudo file system: not walked
  OtherFs,     // a mount point not walked, as asked (--one-file-system)
};

struct TreeItem {
  std::string_view name;  // the root's: its full path
  ItemKind kind = ItemKind::File;
  std::uint64_t size = 0;       // as listed (st_size)
  std::uint64_t allocated = 0;  // on disk: st_blocks * 512, or the estimate
  std::uint64_t device = 0;     // these three 0 where the system gives none
  std::uint64_t inode = 0;
  std::uint32_t links = 0;
  std::int64_t mtime = 0;  // last change, seconds since 1970; 0: unknown
};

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

}  // namespace vandu
