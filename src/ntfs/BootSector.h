// The volume's boot sector: the geometry the master file table is read with.
#pragma once

#include <cstdint>
#include <string>

#include "ntfs/Bytes.h"

namespace vandu::ntfs {

inline constexpr std::size_t kBootSectorSize = 512;

struct BootSector {
  std::uint32_t bytesPerSector = 0;
  std::uint32_t bytesPerCluster = 0;
  std::uint64_t totalClusters = 0;  // the clusters the volume holds
  std::uint64_t tableCluster = 0;   // the first cluster of the table
  std::uint32_t recordSize = 0;     // bytes of one file record
};

// True when the sector names NTFS ("NTFS    " at offset 3).
bool isNtfs(Bytes sector);

// Reads the first kBootSectorSize bytes of a volume; false, with the reason
// in `why`, when they are not an NTFS boot sector this reader can use.
bool parseBootSector(Bytes sector, BootSector& out, std::string& why);

}  // namespace vandu::ntfs
