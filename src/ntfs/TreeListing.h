// A tree as text, one line per name from the root down, for tests that
// compare it with what a mounted volume lists.
#pragma once

#include <string>

#include "ntfs/Tree.h"

namespace vandu::ntfs::test {

// "path\tkind\tsize\n" for every name below the root, sorted by path
// (bytes); kind is "l" for a link (a name-surrogate reparse point, an
// Interix link), "d" for another folder, "f" for another file; a folder's
// size is left as 0. What lies in a folder link is not listed.
std::string treeListing(const Tree& tree);

}  // namespace vandu::ntfs::test
