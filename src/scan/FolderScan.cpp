/*
 * Keeps the folders of a walk compactly, as a parent index and a stretch of one shared text of
 * names, and rebuilds a full path only when asked. It also shortens paths to names relative to the
 * root and records the finished entries.
 */
#include "scan/FolderScan.h"

namespace vandu {

ScanList scanList;

void FolderList::setRoot(const std::string& rootPath, char separator) {
  rootPath_ = rootPath;
  separator_ = separator;
}

void FolderList::add(std::uint32_t parent, const char* name,
                     std::size_t length) {
  // The name's start is the text's size before the append, so this must come first.
  folders_.push_back(
      {parent, static_cast<std::uint32_t>(length), names_.size()});
  names_.append(name, length);
}

std::string_view FolderList::name(std::size_t index) const {
  const Folder& folder = folders_[index];
  return std::string_view(names_).substr(folder.nameStart, folder.nameLength);
}

std::string FolderList::path(std::size_t index) const {
  const std::uint32_t parent = folders_[index].parent;
  // Climbs from parent to parent until kInRoot, then adds one name per level on the way back.
  std::string path = parent == kInRoot ? rootPath_ : this->path(parent);
  path += separator_;
  path += name(index);
  return path;
}

std::string FolderScan::relativeName(const std::string& path) const {
  if (rootPath.empty()) return path;
  if (path == rootPath) return ".";
  if (path.compare(0, rootPath.size(), rootPath) == 0) {
    // Drop the root and the separator after it, whatever it is.
    return path.substr(rootPath.size() + 1);
  }
  return path;
}

void FolderScan::recordEntry(const FolderEntry& entry) {
  // A name recorded again overwrites its map entry, while `entries` gains another element.
  FolderEntry& stored = entryMap[entry.name];
  stored = entry;
  entryRefs.push_back(&stored);
  lastEntry = entry;
  entries.push_back(lastEntry);
}

}  // namespace vandu
