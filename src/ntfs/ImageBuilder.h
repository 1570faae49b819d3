// Small NTFS volumes built in memory, record by record, for the tests and
// the fuzz target's first inputs: a boot sector, a table whose record 0
// describes it, and whatever records a test puts in it; and a source that
// reads such a volume from memory.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <map>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "ntfs/Bytes.h"
#include "ntfs/Table.h"

namespace vandu::ntfs::test {

using Blob = std::vector<std::uint8_t>;

// One attribute's bytes, header included.
Blob resident(std::uint32_t type, const Blob& value,
              const std::u16string& name = u"");
Blob nonResident(std::uint32_t type, std::uint64_t startVcn,
                 std::uint64_t lastVcn, const Blob& runs,
                 std::uint64_t dataSize, const std::u16string& name = u"");

// `modified`: the data's last change, as NTFS keeps a time.
Blob standardInformation(std::uint32_t attributes = 0,
                         std::uint64_t modified = 0);
Blob fileName(Reference parent, const std::u16string& name,
              std::uint8_t nameSpace = 1);
Blob reparsePoint(std::uint32_t tag);
struct ListItem {
  std::uint32_t type;
  Reference record;
  std::uint64_t startVcn = 0;
};
Blob attributeList(const std::vector<ListItem>& items);

// An entry of a folder's index of names.
struct IndexKey {
  Reference file;
  std::u16string name;
  std::uint8_t nameSpace = 1;
};
// A folder's index root ($I30) holding `keys`, for blocks of `blockSize`.
Blob indexRoot(const std::vector<IndexKey>& keys,
               std::uint32_t blockSize = 4096);
// One block of a folder's index holding `keys`, its update sequence applied.
Blob indexBlock(const std::vector<IndexKey>& keys,
                std::uint32_t blockSize = 4096);

// Runs as (first cluster, count); a first cluster of -1 is a sparse run.
Blob encodeRuns(
    const std::vector<std::pair<std::int64_t, std::uint64_t>>& runs);

struct Record {
  std::uint16_t sequence = 1;
  std::uint16_t links = 1;
  bool inUse = true;
  bool inBitmap = true;  // its bit in the table's bitmap, where in use
  bool directory = false;
  Reference base;
  std::vector<Blob> attributes;
};

// An upper-case table as a volume holds one, for the letters of ASCII,
// Latin-1, Greek and Cyrillic; every other unit maps to itself.
std::vector<std::uint16_t> upCaseTable();

class ImageBuilder {
 public:
  // A volume of 512-byte sectors with `recordSize` bytes per record and
  // `records` record slots, the table starting at `tableCluster`.
  ImageBuilder(std::uint32_t bytesPerCluster = 512,
               std::uint32_t recordSize = 1024, std::uint32_t records = 32,
               std::uint64_t tableCluster = 4);

  // The record slot `number`; the system files 0 to 15 and the root come
  // made (record 0 is rewritten by build()). A folder without an index
  // root of its own gets one from build(), naming what a sound volume's
  // would: each name of a record in use whose folder reference is the
  // folder's, its number and sequence (none of the volume's own files).
  Record& record(std::uint32_t number) { return records_[number]; }
  // A file or folder `name` in folder `parent`, with the parent's sequence.
  Record& add(std::uint32_t number, std::uint32_t parent,
              const std::u16string& name, bool directory = false,
              std::uint64_t size = 0);

  // The bytes per record as the boot sector gives them; by default in
  // clusters when a record is whole clusters, else as a power of two.
  std::int8_t recordEncoding;
  std::uint32_t bytesPerCluster;
  std::uint32_t recordSize;
  std::uint32_t recordCount;
  std::uint64_t tableCluster;
  std::uint64_t extraClusters = 8;  // after the table, for data runs
  // The volume's upper-case table, as record 10's data after the extra
  // clusters, where set (65,536 entries, or fewer for a broken one).
  std::vector<std::uint16_t> upCase;

  // One record's bytes with its update sequence applied.
  Blob recordBytes(const Record& record, std::uint32_t number) const;
  Blob build() const;

  std::uint64_t tableOffset() const { return tableCluster * bytesPerCluster; }
  std::uint64_t totalClusters() const;

 private:
  std::uint64_t tableClusters() const;
  std::uint64_t upCaseClusters() const;

  std::map<std::uint32_t, Record> records_;
};

// A volume's bytes in memory; counts what is read, and fails reads past
// its end.
class MemorySource : public VolumeSource {
 public:
  explicit MemorySource(Blob bytes) : bytes_(std::move(bytes)) {}
  bool read(std::uint64_t offset, std::span<std::uint8_t> into) override {
    if (!fits(bytes_.size(), offset, into.size())) return false;
    std::memcpy(into.data(), bytes_.data() + offset, into.size());
    bytesRead += into.size();
    return true;
  }
  std::atomic<std::uint64_t> bytesRead = 0;

 private:
  Blob bytes_;
};

}  // namespace vandu::ntfs::test
