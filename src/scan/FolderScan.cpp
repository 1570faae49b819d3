#include "scan/FolderScan.h"

namespace vandu {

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
