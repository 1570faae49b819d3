// What a folder, a subtree or a root holds, in whole numbers: sums of them
// are exact in any order, so a source may add them up as it likes, and a
// stage may take out exactly what it holds back.
#pragma once

#include <cstdint>

namespace vandu {

struct Sums {
  std::uint64_t bytes = 0;     // the files' sizes, and a unit per folder
  std::uint64_t estimate = 0;  // the files' units, and a unit per folder
  std::int32_t files = 0;
  std::int32_t folders = 0;

  Sums& operator+=(const Sums& other) {
    bytes += other.bytes;
    estimate += other.estimate;
    files += other.files;
    folders += other.folders;
    return *this;
  }
  // Of `other`, a part of these.
  Sums& operator-=(const Sums& other) {
    bytes -= other.bytes;
    estimate -= other.estimate;
    files -= other.files;
    folders -= other.folders;
    return *this;
  }
  bool operator==(const Sums&) const = default;
};

// The unit an estimate is counted in: a sector size below 512 is not taken
// as it is; 1024 stands in for it.
inline std::uint64_t allocationUnit(std::uint32_t bytesPerSector) {
  return bytesPerSector < 512 ? 1024 : bytesPerSector;
}

// A file's size rounded up to whole units; a 64-bit unit count, so a file
// of 2^32 units or more keeps its size.
inline std::uint64_t estimateOf(std::uint64_t size, std::uint64_t unit) {
  return (size / unit + (size % unit != 0)) * unit;
}

}  // namespace vandu
