// The update sequence of multi-sector structures: the last two bytes of
// every 512-byte stride hold a check value, and the real bytes are kept in
// an array in the structure's header.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace vandu::ntfs {

inline constexpr std::size_t kFixupStride = 512;

// Checks every stride's check value and puts the real bytes back, in place.
// False, with the reason, when the array doesn't fit the structure or a
// stride's check value differs (a torn or corrupt write).
bool applyFixups(std::span<std::uint8_t> block, std::string& why);

}  // namespace vandu::ntfs
