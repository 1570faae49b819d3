// An item of a tree as a source hands it on, whatever it was read from.
#pragma once

#include <cstdint>
#include <string_view>

namespace vandu {

// What an item is, as far as its source tells.
enum class ItemKind : std::uint8_t {
  File,        // a regular file
  Folder,      // a folder, walked
  Other,       // a symbolic link, a device, a FIFO, a socket
  FolderLink,  // a junction, a folder link, a mounted volume: not walked
  KernelFs,    // a mount point of a kernel pseudo file system: not walked
  OtherFs,     // a mount point not walked, as asked (--one-file-system)
};

// Whether an item of this kind counts as a file (its size and estimate)
// rather than as a folder (one unit, nothing below it walked).
inline bool countsAsFile(ItemKind kind) {
  return kind == ItemKind::File || kind == ItemKind::Other;
}

struct TreeItem {
  std::string_view name;  // the root's: its full path
  ItemKind kind = ItemKind::File;
  std::uint64_t size = 0;       // as listed (st_size)
  std::uint64_t allocated = 0;  // on disk: st_blocks * 512, or the estimate
  std::uint64_t device = 0;     // these four 0 where the source gives none
  std::uint64_t inode = 0;
  std::uint32_t links = 0;
  std::int64_t mtime = 0;  // last change, seconds since 1970; 0: unknown
};

}  // namespace vandu
