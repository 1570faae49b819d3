/*
 * Reads the names stored in a folder's index and checks them one to one against the names the tree
 * holds for that folder. readParts gathers the index's pieces from the folder's base record and
 * the records its attribute list names; readFolderIndex then parses the root and the blocks the
 * bitmap marks as used, with parseIndexNode adding to one list. Links between nodes aren't
 * followed, so entries come in the order they are stored, root first, and not in sorted order.
 * checkFolder changes the tree just at its end, once the names have matched.
 */
#include "ntfs/FolderIndex.h"

#include <algorithm>
#include <cstring>

#include "ntfs/FileRecord.h"
#include "ntfs/Fixups.h"
#include "ntfs/Utf16.h"

namespace vandu::ntfs {
namespace {

constexpr std::size_t kNodeHeader = 0x10;
constexpr std::size_t kRootHeader = 0x10;   // before the root's node
constexpr std::size_t kBlockHeader = 0x18;  // before a block's node
constexpr std::size_t kEntryHeader = 0x10;
constexpr std::size_t kFileNameKey = 0x42;  // a file name but its name
constexpr std::uint32_t kIndexedFileNames = kFileName;
constexpr std::uint16_t kLastEntry = 0x0002;
constexpr std::uint32_t kMinBlock = 512;
constexpr std::uint32_t kMaxBlock = 64u << 10;

// What the folder's records together say of its index.
struct FolderParts {
  std::vector<std::uint8_t> root;
  bool hasRoot = false;
  std::vector<Run> runs;  // of every piece, as found
  bool sized = false;
  std::uint64_t size = 0;
  bool hasBitmap = false;
  bool bitmapResident = false;
  std::vector<std::uint8_t> residentBitmap;
  Extents bitmap;
};

// Merges one record's share into `parts`. It moves the root and the resident bitmap out of `part`,
// which must be parsed anew before further use.
bool addPart(FileRecord& part, FolderParts& parts, std::string& why) {
  if (part.hasIndexRoot) {
    if (parts.hasRoot) {
      why = "a folder with two index roots";
      return false;
    }
    parts.hasRoot = true;
    parts.root = std::move(part.indexRoot);
  }
  parts.runs.insert(parts.runs.end(), part.indexBlocks.runs.begin(),
                    part.indexBlocks.runs.end());
  // Set by the piece that starts at cluster 0, the one whose size counts.
  if (part.hasIndexSize) {
    parts.sized = true;
    parts.size = part.indexBlocks.size;
  }
  if (part.hasBitmap) {
    // A bitmap on the volume may come in several pieces, whose runs are joined; a resident one is
    // whole, so a second bitmap beside it is a contradiction.
    if (parts.hasBitmap && (part.bitmapResident || parts.bitmapResident)) {
      why = "a folder with two index bitmaps";
      return false;
    }
    parts.hasBitmap = true;
    parts.bitmapResident = part.bitmapResident;
    parts.residentBitmap = std::move(part.residentBitmap);
    parts.bitmap.runs.insert(parts.bitmap.runs.end(), part.bitmap.runs.begin(),
                             part.bitmap.runs.end());
    // Later pieces carry a size of 0 in their Extents, which must not replace the first piece's.
    if (!part.bitmapResident && !part.bitmap.runs.empty() &&
        part.bitmap.runs.front().vcn == 0) {
      parts.bitmap.size = part.bitmap.size;
    }
  }
  return true;
}

// Runs gathered from several records, put in order: they must follow each
// other from the value's first cluster.
bool inOrder(std::vector<Run>& runs, std::string& why) {
  // Runs at 8 (4 clusters) and 0 (8 clusters) sort to 0 and 8, and `next` goes 0, 8, 12. A gap, an
  // overlap or a run given twice breaks the chain. No runs at all pass.
  std::sort(runs.begin(), runs.end(),
            [](const Run& a, const Run& b) { return a.vcn < b.vcn; });
  std::uint64_t next = 0;
  for (const Run& run : runs) {
    if (run.vcn != next) {
      why = "an index whose runs don't follow each other";
      return false;
    }
    next += run.clusters;
  }
  return true;
}

// The base record and the records its attribute list names for the index.
bool readParts(VolumeSource& source, const Table& table, std::uint32_t record,
               FolderParts& parts, std::string& why) {
  const ParseOptions options{table.boot.totalClusters, false, true};
  FileRecord base;
  if (!readRecord(source, table, record, options, base, why)) return false;
  if (!base.inUse || base.isExtension() || !base.directory) {
    why = "a folder's record is not a folder's";
    return false;
  }
  std::vector<ListEntry> list = std::move(base.listEntries);
  if (base.attributeListNonResident) {
    // The size comes from the volume and sets how much memory is taken next, so it is bounded
    // first.
    if (base.attributeList.size > kMaxAttributeList) {
      why = "an attribute list longer than it can be";
      return false;
    }
    std::vector<std::uint8_t> bytes(base.attributeList.size);
    if (!readValue(source, table.boot.bytesPerCluster, base.attributeList.runs,
                   0, bytes)) {
      why = "an attribute list that can't be read";
      return false;
    }
    if (!parseAttributeList(bytes, list, why)) return false;
  }
  const std::uint16_t sequence = base.sequence;
  if (!addPart(base, parts, why)) return false;
  std::vector<std::uint64_t> others;
  for (const ListEntry& entry : list) {
    // Entries for the base record itself are left out: it is added above, and a second time its
    // root would count as a second root.
    if ((entry.type == kIndexRoot || entry.type == kIndexAllocation ||
         entry.type == kBitmap) &&
        entry.record.record != record) {
      others.push_back(entry.record.record);
    }
  }
  std::sort(others.begin(), others.end());
  // One record may hold several pieces and so be listed more than once. Read twice, its runs would
  // appear twice and inOrder would refuse them.
  others.erase(std::unique(others.begin(), others.end()), others.end());
  FileRecord part;
  for (const std::uint64_t number : others) {
    if (number >= table.records ||
        !readRecord(source, table, number, options, part, why)) {
      why = "a piece of a folder's index that can't be read";
      return false;
    }
    // The record must point back to this folder with the same sequence number; otherwise it
    // belongs to another file, or to an earlier use of the folder's record.
    if (!part.inUse || part.base.record != record ||
        part.base.sequence != sequence) {
      why = "a piece of a folder's index not where its list says";
      return false;
    }
    if (!addPart(part, parts, why)) return false;
  }
  return inOrder(parts.runs, why) && inOrder(parts.bitmap.runs, why);
}

}  // namespace

// Appends the node's names to `out`, so that the root and the blocks build up one list. The two
// offsets in the header count from the node's own start, not from that of the block around it.
bool parseIndexNode(Bytes node, std::uint64_t records,
                    std::vector<IndexEntry>& out, std::string& why) {
  if (node.size() < kNodeHeader) {
    why = "an index node shorter than its header";
    return false;
  }
  const std::size_t first = le32(node.data());
  const std::size_t end = le32(node.data() + 4);
  if (end > node.size() || first < kNodeHeader || first > end) {
    why = "an index node's entries out of range";
    return false;
  }
  std::size_t at = first;
  while (true) {
    if (!fits(end, at, kEntryHeader)) {
      why = "index entries without their end mark";
      return false;
    }
    const std::uint8_t* e = node.data() + at;
    const std::size_t length = le16(e + 8);
    const std::size_t keyLength = le16(e + 10);
    // The minimum length moves the walk forward and makes the subtraction in the key's check below
    // safe from wrapping.
    if (length < kEntryHeader || !fits(end, at, length)) {
      why = "an index entry that doesn't fit its node";
      return false;
    }
    // Tested before the key, because the last entry marks the end and its key isn't read.
    if (le16(e + 12) & kLastEntry) return true;
    const std::uint8_t* key = e + kEntryHeader;
    // The order of the tests matters: the first keeps the last one's subtraction from wrapping,
    // and the first two place key[0x40] inside the entry. A name of 3 units needs a key of at
    // least 66 + 6 = 72 bytes.
    if (keyLength < kFileNameKey || keyLength > length - kEntryHeader ||
        key[0x40] == 0 ||
        2 * std::size_t{key[0x40]} > keyLength - kFileNameKey) {
      why = "an index entry whose name doesn't fit it";
      return false;
    }
    if (key[0x41] > kWin32AndDosName) {
      why = "an index entry of an unknown name space";
      return false;
    }
    // DOS aliases are passed over here as readFileName drops them from the records, so that both
    // sides list the same names.
    if (key[0x41] != kDosName) {
      const Reference file = reference(e);
      // Compared at full width, before the cast below cuts the number to 32 bits.
      if (file.record >= records) {
        why = "an index entry naming a record past the table's end";
        return false;
      }
      IndexEntry& entry = out.emplace_back();
      entry.record = static_cast<std::uint32_t>(file.record);
      if (!appendUtf8(key + kFileNameKey, key[0x40], entry.name)) {
        why = "an index entry with an unpaired surrogate";
        return false;
      }
    }
    at += length;
  }
}

bool readFolderIndex(VolumeSource& source, const Table& table,
                     std::uint32_t record, std::vector<IndexEntry>& out,
                     std::string& why) {
  out.clear();
  FolderParts parts;
  if (!readParts(source, table, record, parts, why)) return false;
  const std::vector<std::uint8_t>& root = parts.root;
  if (!parts.hasRoot || root.size() < kRootHeader ||
      le32(root.data()) != kIndexedFileNames) {
    why = "a folder without its index root";
    return false;
  }
  const std::uint32_t blockSize = le32(root.data() + 8);
  if (!parseIndexNode(Bytes(root).subspan(kRootHeader), table.records, out,
                      why)) {
    return false;
  }
  // A small folder lies wholly in its root and is done here. The block size is checked after this
  // point, as nothing has used it yet.
  if (!parts.sized || parts.size == 0) return true;
  // A power of two shares no bit with the number before it: 4096 & 4095 is 0, 3000 & 2999 is not.
  // The upper bound limits the buffer taken below.
  if (blockSize < kMinBlock || blockSize > kMaxBlock ||
      (blockSize & (blockSize - 1)) != 0) {
    why = "an index block size out of range";
    return false;
  }
  if (!parts.hasBitmap) {
    why = "an index without its bitmap";
    return false;
  }
  // A bit per block; bits past the index's end are not looked at.
  const std::uint64_t blocks = (parts.size + blockSize - 1) / blockSize;
  std::vector<std::uint8_t> bitmap = std::move(parts.residentBitmap);
  if (!parts.bitmapResident) {
    // Takes no more bytes than the blocks need: 20 blocks need (20 + 7) / 8 = 3. A shorter bitmap
    // is read as far as it goes.
    bitmap.resize(std::min(parts.bitmap.size, (blocks + 7) / 8));
    if (!readValue(source, table.boot.bytesPerCluster, parts.bitmap.runs, 0,
                   bitmap)) {
      why = "an index bitmap that can't be read";
      return false;
    }
  }
  std::vector<std::uint8_t> block(blockSize);
  // Blocks past the end of a short bitmap count as unused.
  for (std::uint64_t i = 0; i < blocks && i / 8 < bitmap.size(); ++i) {
    // Block 10 is bit 2 of byte 1. An unused block is skipped unread, since it may hold old
    // entries or no valid signature.
    if (!(bitmap[i / 8] >> (i % 8) & 1)) continue;
    if (!readValue(source, table.boot.bytesPerCluster, parts.runs,
                   i * blockSize, block)) {
      why = "an index block that can't be read";
      return false;
    }
    if (std::memcmp(block.data(), "INDX", 4) != 0) {
      why = "an index block without its signature";
      return false;
    }
    // The fixups come first, as entries can lie across the end of a stride, where the check value
    // stands in for their bytes.
    if (!applyFixups(block, why) ||
        !parseIndexNode(Bytes(block).subspan(kBlockHeader), table.records, out,
                        why)) {
      return false;
    }
  }
  return true;
}

// Succeeds when the index and the tree hold the same names for `folder`. `entries` and `order` are
// the caller's buffers, overwritten on each call so that they can be reused from folder to folder.
bool checkFolder(VolumeSource& source, const Table& table, Tree& tree,
                 std::uint32_t folder, bool blockOrder,
                 std::vector<IndexEntry>& entries,
                 std::vector<std::uint32_t>& order, std::string& why) {
  if (!readFolderIndex(source, table, folder, entries, why)) return false;
  const std::span<const Tree::Name> names = tree.children(folder);
  // The names by record, to find each entry's among them.
  std::vector<std::uint32_t> byRecord(names.size());
  // Positions are sorted instead of the names, because `order` has to give positions among the
  // tree's children as they stand.
  for (std::uint32_t i = 0; i < byRecord.size(); ++i) byRecord[i] = i;
  std::sort(byRecord.begin(), byRecord.end(),
            [&](std::uint32_t a, std::uint32_t b) {
              return names[a].record < names[b].record;
            });
  std::vector<bool> taken(names.size());
  order.clear();
  for (const IndexEntry& entry : entries) {
    // Skipped entries aren't counted in `order`, so the tree must not hold such records' names in
    // the folder, or the count at the end would differ.
    if (entry.record < kFirstUserRecord) continue;
    auto at = std::lower_bound(byRecord.begin(), byRecord.end(), entry.record,
                               [&](std::uint32_t i, std::uint32_t record) {
                                 return names[i].record < record;
                               });
    // A file can have several names in one folder, which then share a record number. With "a" and
    // "b" both for record 40, the entry "b" steps over "a". A second entry "b" finds its name
    // taken and fails.
    while (at != byRecord.end() && names[*at].record == entry.record &&
           (taken[*at] || tree.text(names[*at]) != entry.name)) {
      ++at;
    }
    if (at == byRecord.end() || names[*at].record != entry.record) {
      why = "a folder's index names what the table doesn't hold in it";
      return false;
    }
    taken[*at] = true;
    order.push_back(*at);
  }
  // A name is taken at most once, so equal counts mean that none is missing from the index.
  if (order.size() != names.size()) {
    why = "a folder's index without all of its names";
    return false;
  }
  if (blockOrder && tree.size(folder) != 0) tree.putInOrder(folder, order);
  return true;
}

}  // namespace vandu::ntfs
