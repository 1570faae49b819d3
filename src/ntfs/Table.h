// The master file table of a volume: where it lies, which of its records
// are in use, and its records one after another, read in large pieces.
//
// Nothing here calls the system: the bytes come from a VolumeSource, which
// the platform gives for a real volume and tests give from memory.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "ntfs/BootSector.h"
#include "ntfs/DataRuns.h"
#include "ntfs/FileRecord.h"

namespace vandu::ntfs {

// Raw reads of a volume, from its first byte.
class VolumeSource {
 public:
  virtual ~VolumeSource() = default;
  // Fills `into` with the bytes at `offset`; false when any of them can't
  // be read (also past the volume's end).
  virtual bool read(std::uint64_t offset, std::span<std::uint8_t> into) = 0;
};

// The records are numbered by 32 bits everywhere past this reader.
inline constexpr std::uint64_t kMaxRecords = 0xFFFFFFFF;

struct Table {
  BootSector boot;
  std::vector<Run> runs;             // the table's own data
  std::uint64_t records = 0;         // record slots in the table
  std::vector<std::uint8_t> bitmap;  // bit n set: record n is in use

  bool inUse(std::uint64_t record) const {
    return record / 8 < bitmap.size() &&
           (bitmap[record / 8] >> (record % 8) & 1);
  }
};

// Reads the boot sector, the table's own record (following its attribute
// list when its runs go on in other records) and the table's bitmap. False,
// with the reason, on anything that doesn't add up.
bool openTable(VolumeSource& source, Table& table, std::string& why);

// Reads the bytes [offset, offset + into.size()) of a value that lies in
// `runs`; sparse clusters read as zeros. False when the range is not all
// covered by the runs, or a read fails.
bool readValue(VolumeSource& source, std::uint32_t bytesPerCluster,
               std::span<const Run> runs, std::uint64_t offset,
               std::span<std::uint8_t> into);

// An attribute list is at most this long.
inline constexpr std::uint64_t kMaxAttributeList = 256u << 10;

// Reads and parses record `number` of the table alone.
bool readRecord(VolumeSource& source, const Table& table, std::uint64_t number,
                const ParseOptions& options, FileRecord& out, std::string& why);

// The records [first, first + count) of the table, read into `buffer` at
// once as far as the last one in use: calls each(record) for every record
// in use, base and extension records alike, in table order. False, with
// the reason, at the first record that doesn't add up or for which each
// returns false (having set the reason).
bool readPiece(VolumeSource& source, const Table& table, std::uint64_t first,
               std::uint64_t count, std::vector<std::uint8_t>& buffer,
               FileRecord& record, const std::function<bool(FileRecord&)>& each,
               std::string& why);

}  // namespace vandu::ntfs
