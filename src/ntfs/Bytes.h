// Little-endian fields of on-disk structures, and the one range check every
// offset and length read from a volume goes through before it is used.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace vandu::ntfs {

using Bytes = std::span<const std::uint8_t>;

// True when [offset, offset + length) lies within `size`, without overflow.
constexpr bool fits(std::uint64_t size, std::uint64_t offset,
                    std::uint64_t length) {
  return offset <= size && length <= size - offset;
}

inline std::uint16_t le16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}
inline std::uint32_t le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) |
         static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 |
         static_cast<std::uint32_t>(p[3]) << 24;
}
inline std::uint64_t le64(const std::uint8_t* p) {
  return static_cast<std::uint64_t>(le32(p)) |
         static_cast<std::uint64_t>(le32(p + 4)) << 32;
}

// A file reference: the record number in the low 48 bits, the sequence
// number the record must have in the high 16.
struct Reference {
  std::uint64_t record = 0;
  std::uint16_t sequence = 0;
};
inline Reference reference(const std::uint8_t* p) {
  const std::uint64_t value = le64(p);
  return {value & 0xFFFFFFFFFFFFull, static_cast<std::uint16_t>(value >> 48)};
}

}  // namespace vandu::ntfs
