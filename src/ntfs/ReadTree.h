// The whole way from a volume's bytes to its folder tree.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "ntfs/Table.h"
#include "ntfs/Tree.h"

namespace vandu::ntfs {

// The threads that read the table at once, which the caller starts: this
// reader starts none.
class Workers {
 public:
  virtual ~Workers() = default;
  // Calls `body` on up to `count` threads at once, the calling thread one
  // of them, and returns once every call has returned.
  virtual void run(unsigned count, const std::function<void()>& body) = 0;
};

struct ReadOptions {
  // Pieces of the table read and parsed at once, each by a thread of
  // `workers` (one thread, the caller's, without them).
  unsigned threads = 1;
  Workers* workers = nullptr;
  // Each thread reads this much of the table at a time; 0: kReadBytes
  // shared among the threads, but at least kMinPiece each.
  std::size_t pieceBytes = 0;
  // The tree keeps what each record takes and its count of names.
  bool details = false;
  // The tree keeps each record's time of last change.
  bool times = false;
  // The tree keeps the volume's upper-case table, so that each folder's
  // names can be put in its index's order.
  bool order = false;
  // A folder whose index has blocks is put in the order ntfs-3g lists it
  // (FolderIndex.h), read from its index.
  bool blockOrder = false;
  // Folders checked against their indexes at once, each by a thread of
  // `workers`: reads of a block or two each, which wait on the volume
  // more than they take of a CPU. 0: `threads`.
  unsigned checkThreads = 0;
};

inline constexpr std::size_t kReadBytes = 1u << 20;
inline constexpr std::size_t kMinPiece = 64u << 10;

// Reads the table of the volume `source` gives and builds its tree, the
// same for any threads and pieces, and checks each folder of it against
// the folder's index, which is what its listing shows: a tree that is not
// the one the folders list doesn't add up. False, with the reason, on
// anything that doesn't add up: the first such thing in table order.
// `source` is read from several threads at once when there are several.
bool readTree(VolumeSource& source, Tree& out, std::string& why,
              const ReadOptions& options = {});

}  // namespace vandu::ntfs
