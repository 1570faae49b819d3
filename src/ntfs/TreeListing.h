// A tree as text, one line per name from the root down, for tests that
// compare it with what a mounted volume lists.
#pragma once

#include <string>

#include "ntfs/Tree.h"

namespace vandu::ntfs::test {

// "path\tkind\tsize\n" for every name below the root, sorted by path
// (bytes); kind is "d" for a folder, "l" for a reparse point that is not a
// folder link's target, "f" for a file; a folder's size is left as 0. A
// folder link's content is not listed.
std::string treeListing(const Tree& tree);

}  // namespace vandu::ntfs::test
