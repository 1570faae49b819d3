// Names on the volume are UTF-16LE; the program's names are UTF-8.
#pragma once

#include <cstdint>
#include <string>

namespace vandu::ntfs {

// Appends the UTF-8 form of `units` UTF-16LE code units at `p` to `out`.
// False when they hold an unpaired surrogate, which has no UTF-8 form (the
// systems show such a name differently, so it can't be matched).
bool appendUtf8(const std::uint8_t* p, std::size_t units, std::string& out);

}  // namespace vandu::ntfs
