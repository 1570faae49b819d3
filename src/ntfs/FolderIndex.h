// A folder's index of names ($I30) as ntfs-3g lists it: the entries kept
// in the folder's record first, then those of each block in use, block
// after block as they lie in the index, each block's in its own order.
// Where the index has no blocks that is the names' sorted order; where it
// has, a Windows listing still gives the sorted order (Collation.h), and
// ntfs-3g this one.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "ntfs/Bytes.h"
#include "ntfs/Table.h"
#include "ntfs/Tree.h"

namespace vandu::ntfs {

struct IndexEntry {
  std::uint32_t record = 0;
  std::string name;  // UTF-8
};

// Appends the entries of one node of an index, its header at `node`'s
// start, to `out`, leaving out DOS-only names. Each must name one of the
// table's `records` slots. False, with the reason, on anything that
// doesn't fit.
bool parseIndexNode(Bytes node, std::uint64_t records,
                    std::vector<IndexEntry>& out, std::string& why);

// Reads the index of names of folder `record` into `out`, in the order
// ntfs-3g lists it, following the record's attribute list.
bool readFolderIndex(VolumeSource& source, const Table& table,
                     std::uint32_t record, std::vector<IndexEntry>& out,
                     std::string& why);

// Checks folder `folder` of `tree` against its index, which a listing of
// it shows: the index must name each of the folder's names once, by its
// record and its text, and nothing else (the volume's own files, which no
// listing shows, left aside). With `blockOrder`, a folder whose index has
// blocks is then put in the order ntfs-3g lists it. `entries` and `order`
// are the caller's, kept between calls. False, with the reason, when the
// index can't be read or doesn't match.
bool checkFolder(VolumeSource& source, const Table& table, Tree& tree,
                 std::uint32_t folder, bool blockOrder,
                 std::vector<IndexEntry>& entries,
                 std::vector<std::uint32_t>& order, std::string& why);

}  // namespace vandu::ntfs
