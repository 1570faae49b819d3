/*
 * Walks a tree from the root with a stack of folders and their paths, writes a line for each name
 * met, then sorts and joins the lines.
 */
#include "ntfs/TreeListing.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace vandu::ntfs::test {

std::string treeListing(const Tree& tree) {
  std::vector<std::string> lines;
  std::vector<std::pair<std::uint32_t, std::string>> pending{{kRootRecord, ""}};
  while (!pending.empty()) {
    // Moved out before pop_back destroys it; the loop below pushes onto the same vector.
    auto [folder, path] = std::move(pending.back());
    pending.pop_back();
    for (const Tree::Name& name : tree.children(folder)) {
      std::string child = path + "/" + std::string(tree.text(name));
      const bool directory = tree.isDirectory(name.record);
      const bool link = (tree.reparseTag(name.record) & kNameSurrogate) ||
                        tree.isInterixLink(name.record);
      // Link is tested first, so a junction shows as "l" though it is also a folder.
      const char* kind = link ? "l" : directory ? "d" : "f";
      lines.push_back(child + "\t" + kind + "\t" +
                      std::to_string(directory ? 0 : tree.size(name.record)));
      if (directory && !tree.isFolderLink(name.record)) {
        pending.emplace_back(name.record, std::move(child));
      }
    }
  }
  // The stack takes the last folder found first, so only sorting gives a fixed order.
  std::sort(lines.begin(), lines.end());
  std::string out;
  for (const std::string& line : lines) out += line + "\n";
  return out;
}

}  // namespace vandu::ntfs::test
