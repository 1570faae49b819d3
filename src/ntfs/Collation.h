// The order of the names in a folder's index, which is the order its
// listing gives: names compared as UTF-16 code units, each first mapped
// through the volume's own upper-case table; a name before every longer
// one it begins; names equal so (they differ in case only, which POSIX
// names may) by their code units as they are.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ntfs/Table.h"
#include "ntfs/Tree.h"

namespace vandu::ntfs {

// The upper-case table has one entry per UTF-16 code unit.
inline constexpr std::size_t kUpCaseEntries = 65536;
inline constexpr std::uint32_t kUpCaseRecord = 10;

// Negative, zero or positive as `a` comes before, with or after `b`, both
// UTF-8 as the tree holds them, by `upCase` (kUpCaseEntries entries).
int collate(std::span<const std::uint16_t> upCase, std::string_view a,
            std::string_view b);

// The names in `folder` in its index's order, by the tree's upCase(), into
// `out`; or in the order the tree was given for it (Tree::putInOrder).
void indexOrder(const Tree& tree, std::uint32_t folder,
                std::vector<const Tree::Name*>& out);

// Reads the upper-case table of the volume from its record. False, with
// the reason, when the record or its data is not what it must be.
bool readUpCase(VolumeSource& source, const Table& table,
                std::vector<std::uint16_t>& out, std::string& why);

}  // namespace vandu::ntfs
