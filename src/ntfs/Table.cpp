/*
 * Finds the volume's table and reads records out of it. openTable comes first: it parses the boot
 * sector, reads record 0 through a provisional run, puts that record's own runs in its place, adds
 * those kept in extension records, and loads the bitmap. After that readRecord fetches one record
 * and readPiece a stretch of them. Both rely on readValue, which turns an offset within a value
 * into reads of the volume's clusters; it gives no reason when it fails, so its callers fill in
 * `why`.
 */
#include "ntfs/Table.h"

#include <algorithm>

namespace vandu::ntfs {
namespace {

bool readOwnRecord(VolumeSource& source, const Table& table,
                   std::uint64_t number, FileRecord& out, std::string& why) {
  // The second option is set for the table's own records, whose runs are used afterwards;
  // readPiece leaves it off.
  ParseOptions options{table.boot.totalClusters, true};
  return readRecord(source, table, number, options, out, why);
}

// The bytes of a value held in extents, at most `limit` of them.
bool readExtents(VolumeSource& source, const Table& table,
                 const Extents& extents, std::uint64_t limit,
                 std::vector<std::uint8_t>& out, std::string& why) {
  // The size comes from the volume, so it is held to the limit before memory is sized by it.
  if (extents.size > limit) {
    why = "a value of the table's own longer than it can be";
    return false;
  }
  out.resize(extents.size);
  if (!readValue(source, table.boot.bytesPerCluster, extents.runs, 0, out)) {
    why = "a value of the table's own that can't be read";
    return false;
  }
  return true;
}

// The table's data runs where record 0 keeps them in extension records:
// its attribute list names each piece's record, in cluster order.
bool followTableList(VolumeSource& source, Table& table, const FileRecord& zero,
                     std::string& why) {
  std::vector<ListEntry> entries = zero.listEntries;
  if (zero.attributeListNonResident) {
    std::vector<std::uint8_t> list;
    if (!readExtents(source, table, zero.attributeList, kMaxAttributeList, list,
                     why) ||
        !parseAttributeList(list, entries, why)) {
      return false;
    }
  }
  FileRecord piece;
  for (const ListEntry& entry : entries) {
    // Record 0's own runs are already in the table.
    if (entry.type != kData || entry.record.record == 0) continue;
    const std::uint64_t end =
        table.runs.back().vcn + table.runs.back().clusters;
    // Each piece must start where the runs so far end: after runs that cover VCN 0 to 63, only 64
    // will do. A gap, an overlap or a repeated entry is refused.
    if (entry.startVcn != end) {
      why = "the table's runs out of order in its attribute list";
      return false;
    }
    // This read goes through the runs gathered so far, so a piece's record must lie in the part of
    // the table already mapped.
    if (!readOwnRecord(source, table, entry.record.record, piece, why)) {
      return false;
    }
    // The piece must name record 0 as its base, and the sequence numbers must agree both ways,
    // which refuses a slot since used again for something else.
    if (!piece.inUse || !piece.isExtension() || piece.base.record != 0 ||
        piece.base.sequence != zero.sequence ||
        piece.sequence != entry.record.sequence || piece.data.runs.empty() ||
        piece.data.runs.front().vcn != end) {
      why = "a piece of the table's runs not where its list says";
      return false;
    }
    table.runs.insert(table.runs.end(), piece.data.runs.begin(),
                      piece.data.runs.end());
  }
  return true;
}

}  // namespace

bool readRecord(VolumeSource& source, const Table& table, std::uint64_t number,
                const ParseOptions& options, FileRecord& out,
                std::string& why) {
  std::vector<std::uint8_t> block(table.boot.recordSize);
  if (!readValue(source, table.boot.bytesPerCluster, table.runs,
                 number * table.boot.recordSize, block)) {
    why = "a record that can't be read";
    return false;
  }
  return parseRecord(block, number, options, out, why);
}

bool readValue(VolumeSource& source, std::uint32_t bytesPerCluster,
               std::span<const Run> runs, std::uint64_t offset,
               std::span<std::uint8_t> into) {
  // The first run that holds `offset`: runs are in cluster order.
  const std::uint64_t firstVcn = offset / bytesPerCluster;
  auto run = std::upper_bound(
      runs.begin(), runs.end(), firstVcn,
      [](std::uint64_t vcn, const Run& r) { return vcn < r.vcn; });
  // There are no runs, or the first starts after `offset`.
  if (run == runs.begin()) return false;
  --run;
  std::size_t done = 0;
  while (done < into.size()) {
    if (run == runs.end()) return false;
    const std::uint64_t runStart = run->vcn * bytesPerCluster;
    const std::uint64_t runBytes = run->clusters * bytesPerCluster;
    const std::uint64_t at = offset + done;
    // Refuses an offset in a gap between runs or past the end of the last one.
    if (at < runStart || at - runStart >= runBytes) return false;
    const std::uint64_t within = at - runStart;
    // With 512-byte clusters and runs of 4 and 2 clusters, 1,024 bytes at offset 1,536 take 512
    // from the first run and 512 from the second.
    const std::size_t take = static_cast<std::size_t>(
        std::min<std::uint64_t>(runBytes - within, into.size() - done));
    std::span<std::uint8_t> part = into.subspan(done, take);
    if (run->sparse) {
      std::fill(part.begin(), part.end(), 0);
    } else if (!source.read(run->lcn * bytesPerCluster + within, part)) {
      return false;
    }
    done += take;
    ++run;
  }
  return true;
}

bool openTable(VolumeSource& source, Table& table, std::string& why) {
  table = Table{};
  std::uint8_t sector[kBootSectorSize];
  if (!source.read(0, sector)) {
    why = "the boot sector can't be read";
    return false;
  }
  if (!parseBootSector(sector, table.boot, why)) return false;
  const BootSector& boot = table.boot;
  // Record 0 describes the table; its first run holds record 0 itself.
  table.runs.push_back(
      {0, boot.tableCluster,
       (boot.recordSize + boot.bytesPerCluster - 1) / boot.bytesPerCluster,
       false});
  // A record is rounded up to whole clusters: 1,024 bytes take two of 512 or one of 4,096. The
  // subtraction relies on parseBootSector refusing a table that starts past the end, or it would
  // wrap.
  if (table.runs[0].clusters > boot.totalClusters - boot.tableCluster) {
    why = "the table's first record past the volume's end";
    return false;
  }
  FileRecord zero;
  if (!readOwnRecord(source, table, 0, zero, why)) return false;
  if (!zero.inUse || zero.isExtension() || !zero.hasDataSize ||
      zero.data.runs.empty() || zero.data.runs.front().vcn != 0 ||
      zero.data.runs.front().lcn != boot.tableCluster || !zero.hasBitmap) {
    why = "the table's own record is not what it must be";
    return false;
  }
  // The real runs must be in place before the attribute list is followed, since its records are
  // read through them.
  table.runs = zero.data.runs;
  if (zero.hasAttributeList && !followTableList(source, table, zero, why)) {
    return false;
  }
  std::uint64_t clusters = 0;
  for (const Run& run : table.runs) {
    if (run.sparse) {
      why = "the table with a hole in it";
      return false;
    }
    clusters += run.clusters;  // each within the volume: no overflow
  }
  // Dividing avoids a product that could overflow, but rounds down: a size less than one cluster
  // too long gets through here, and a last record in that excess fails the read below.
  if (zero.dataSize / boot.bytesPerCluster > clusters) {
    why = "the table longer than its runs";
    return false;
  }
  table.records = std::min(zero.dataSize / boot.recordSize, kMaxRecords);
  if (table.records < 16) {
    why = "the table shorter than its system files";
    return false;
  }
  // The table's last record must be there before anything is sized by the
  // table's length.
  std::vector<std::uint8_t> last(boot.recordSize);
  if (!readValue(source, boot.bytesPerCluster, table.runs,
                 (table.records - 1) * boot.recordSize, last)) {
    why = "the table runs past the volume's end";
    return false;
  }
  const std::uint64_t bitmapBytes = (table.records + 7) / 8;
  if (zero.bitmapResident) {
    table.bitmap = std::move(zero.residentBitmap);
  } else {
    Extents bitmap = zero.bitmap;
    // A bitmap longer than the table needs is cut here, since readExtents would refuse it. One bit
    // stands for a record, so 33 records need 5 bytes.
    bitmap.size = std::min(bitmap.size, bitmapBytes);
    if (!readExtents(source, table, bitmap, bitmapBytes, table.bitmap, why)) {
      return false;
    }
  }
  if (table.bitmap.size() > bitmapBytes) table.bitmap.resize(bitmapBytes);
  return true;
}

bool readPiece(VolumeSource& source, const Table& table, std::uint64_t first,
               std::uint64_t count, std::vector<std::uint8_t>& buffer,
               FileRecord& record, const std::function<bool(FileRecord&)>& each,
               std::string& why) {
  const std::uint32_t size = table.boot.recordSize;
  // The highest record in use in this piece: the read stops there.
  std::uint64_t used = 0;
  for (std::uint64_t i = 0; i < count; ++i) {
    // If the last of 64 records in use is the tenth, `used` is 10 and only ten are read.
    if (table.inUse(first + i)) used = i + 1;
  }
  if (used == 0) return true;
  buffer.resize(used * size);
  if (!readValue(source, table.boot.bytesPerCluster, table.runs, first * size,
                 buffer)) {
    why = "a piece of the table can't be read";
    return false;
  }
  const ParseOptions options{table.boot.totalClusters, false};
  for (std::uint64_t i = 0; i < used; ++i) {
    // A record that the bitmap calls free is not parsed, so whatever its bytes hold can't fail the
    // piece.
    if (!table.inUse(first + i)) continue;
    std::span<std::uint8_t> block(buffer.data() + i * size, size);
    if (!parseRecord(block, first + i, options, record, why)) {
      why += " (record " + std::to_string(first + i) + ")";
      return false;
    }
    // A record may say it is free although its bit is set; it is passed over. When `each` refuses
    // one, giving the reason is left to it, and the records before it have already been handed
    // over.
    if (record.inUse && !each(record)) return false;
  }
  return true;
}

}  // namespace vandu::ntfs
