// The whole way from a volume's bytes to its folder tree.
#pragma once

#include <cstddef>
#include <string>

#include "ntfs/Table.h"
#include "ntfs/Tree.h"

namespace vandu::ntfs {

// The table is read this much at a time.
inline constexpr std::size_t kTableChunk = 4u << 20;

// Reads the table of the volume `source` gives and builds its tree. False,
// with the reason, on anything that doesn't add up.
bool readTree(VolumeSource& source, Tree& out, std::string& why,
              std::size_t chunkBytes = kTableChunk);

}  // namespace vandu::ntfs
