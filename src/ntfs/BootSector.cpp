#include "ntfs/BootSector.h"

#include <cstring>

namespace vandu::ntfs {
namespace {

bool isPowerOfTwo(std::uint64_t value) {
  return value != 0 && (value & (value - 1)) == 0;
}

// The largest cluster NTFS knows, and the largest record this reader takes.
constexpr std::uint64_t kMaxCluster = 2u << 20;
constexpr std::uint64_t kMaxRecord = 64u << 10;
// Far beyond any volume, and small enough that cluster arithmetic in
// signed 64 bits can't overflow.
constexpr std::uint64_t kMaxClusters = std::uint64_t{1} << 48;

}  // namespace

bool isNtfs(Bytes sector) {
  return sector.size() >= kBootSectorSize &&
         std::memcmp(sector.data() + 3, "NTFS    ", 8) == 0;
}

bool parseBootSector(Bytes sector, BootSector& out, std::string& why) {
  if (!isNtfs(sector)) {
    why = "not an NTFS boot sector";
    return false;
  }
  const std::uint8_t* p = sector.data();
  if (p[510] != 0x55 || p[511] != 0xAA) {
    why = "boot sector without its end mark";
    return false;
  }
  const std::uint32_t bytesPerSector = le16(p + 0x0B);
  if (!isPowerOfTwo(bytesPerSector) || bytesPerSector < 256 ||
      bytesPerSector > 4096) {
    why = "bytes per sector out of range";
    return false;
  }
  // Sectors per cluster: a count up to 128, above that a negative power of
  // two (clusters of 128 KiB and more).
  const std::uint8_t spc = p[0x0D];
  std::uint64_t sectorsPerCluster = 0;
  if (spc <= 0x80) {
    sectorsPerCluster = spc;
  } else if (spc >= 0xE0) {
    sectorsPerCluster = std::uint64_t{1} << (256 - spc);
  }
  const std::uint64_t cluster = sectorsPerCluster * bytesPerSector;
  if (!isPowerOfTwo(sectorsPerCluster) || cluster > kMaxCluster) {
    why = "sectors per cluster out of range";
    return false;
  }
  // Clusters per record: a count when positive, else the record is
  // 2^-value bytes.
  const auto perRecord = static_cast<std::int8_t>(p[0x40]);
  std::uint64_t record = 0;
  if (perRecord > 0) {
    record = static_cast<std::uint64_t>(perRecord) * cluster;
  } else if (perRecord < 0 && perRecord >= -31) {
    record = std::uint64_t{1} << -perRecord;
  }
  if (!isPowerOfTwo(record) || record < 512 || record > kMaxRecord) {
    why = "file record size out of range";
    return false;
  }
  const std::uint64_t sectors = le64(p + 0x28);
  out.bytesPerSector = bytesPerSector;
  out.bytesPerCluster = static_cast<std::uint32_t>(cluster);
  out.totalClusters = sectors / sectorsPerCluster;
  out.tableCluster = le64(p + 0x30);
  out.recordSize = static_cast<std::uint32_t>(record);
  if (out.totalClusters == 0 || out.totalClusters > kMaxClusters) {
    why = "volume size out of range";
    return false;
  }
  if (out.tableCluster >= out.totalClusters) {
    why = "the table's first cluster lies past the volume's end";
    return false;
  }
  return true;
}

}  // namespace vandu::ntfs
