/*
 * Packs all names into one string and rebuilds paths by climbing parent indexes.
 */
#include "scan/FolderList.h"

namespace vandu {

void FolderList::setRoot(const std::string& rootPath, char separator) {
  rootPath_ = rootPath;
  separator_ = separator;
}

void FolderList::add(std::uint32_t parent, const char* name,
                     std::size_t length) {
  // Read before the append, the size is this name's start: 2 if only "ab" came before.
  folders_.push_back(
      {parent, static_cast<std::uint32_t>(length), names_.size()});
  names_.append(name, length);
}

// The view lasts until the next add(), which may move names_.
std::string_view FolderList::name(std::size_t index) const {
  const Folder& folder = folders_[index];
  return std::string_view(names_).substr(folder.nameStart, folder.nameLength);
}

std::string FolderList::path(std::size_t index) const {
  const std::uint32_t parent = folders_[index].parent;
  // Recursion ends at a folder whose parent is kInRoot.
  std::string path = parent == kInRoot ? rootPath_ : this->path(parent);
  path += separator_;
  path += name(index);
  return path;
}

}  // namespace vandu
