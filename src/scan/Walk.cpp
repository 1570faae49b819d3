// The recursive walk: one listing per folder, depth first, summing sizes and
// allocation units, with entries for the root's own content and for each
// first-level folder's whole subtree.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/Settings.h"
#include "diag/DebugLog.h"
#include "format/Format.h"
#include "scan/FolderScan.h"

namespace vandu {

namespace {

// Windows keeps this folder in every drive root for itself.
constexpr const char* kSystemFolder = "System Volume Information";

// The listing pattern: the folder, a separator and the wildcard.
constexpr std::string_view kWildcard = "*.*";
constexpr std::size_t kPatternTail = 1 + kWildcard.size();

// A subfolder's path, with room for the listing pattern's tail.
std::string childPath(std::vector<std::string>& sparePaths,
                      const std::string& path, char sep,
                      std::string_view name) {
  std::string buffer;
  if (!sparePaths.empty()) {
    buffer = std::move(sparePaths.back());
    sparePaths.pop_back();
  }
  buffer.reserve(path.size() + 1 + name.size() + kPatternTail);
  buffer.assign(path).append(1, sep).append(name);
  return buffer;
}

bool isDotOrDotDot(const char* name) {
  return name[0] == '.' &&
         (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

}  // namespace

void FolderScan::walk(std::string path, int depth) {
  if (depth == 0) folderList.setRoot(path, platform().separator());
  walkFolder(std::move(path), depth, FolderList::kInRoot);
}

void FolderScan::walkFolder(std::string path, int depth, std::uint32_t self) {
  Platform& os = platform();
  const char sep = os.separator();

  // The pattern is built on the end of the path and taken off again; the
  // subfolders' path buffers have room for it, so this allocates nothing.
  const std::size_t pathLength = path.size();
  if (!path.empty() && path.back() != sep) path += sep;
  path += kWildcard;

  FindData item;
  Listing* listing = os.findFirst(path, item);
  path.resize(pathLength);

  const std::size_t firstNew = folderList.size();
  // A sector size below 512 is not taken as it is; 1024 stands in for it.
  const std::uint64_t unitBytes = bytesPerSector < 512 ? 1024 : bytesPerSector;
  const double unit = static_cast<double>(unitBytes);
  double localBytes = 0;
  double localEstimate = 0;
  std::int32_t localFiles = 0;
  std::int32_t localFolders = 0;

  if (depth == 1) {
    startBytes = totalBytes;
    startEstimate = totalEstimate;
    startFiles = totalFiles;
    startFolders = totalFolders;
  }

  if (listing == nullptr) {
    printAndLog("ERROR: Not valid directory! [" + path + "] Check!");
    return;
  }

  const bool skipSystemFolder = depth == 0 && isDriveRoot;
  do {
    const char* name = item.name;
    if (isDotOrDotDot(name)) continue;
    if (item.isDirectory) {
      if (skipSystemFolder && std::strcmp(name, kSystemFolder) == 0) continue;
      // A link to a folder counts as a folder but is never walked: it may
      // lead back up the tree or onto another volume.
      if (!item.isFolderLink) folderList.add(self, name, std::strlen(name));
      ++localFolders;
      localBytes += unit;
      localEstimate += unit;
    } else {
      // A 64-bit unit count, so a file of 2^32 units or more keeps its size.
      const std::uint64_t units =
          item.size / unitBytes + (item.size % unitBytes != 0 ? 1 : 0);
      ++localFiles;
      localBytes += static_cast<double>(item.size);
      localEstimate += static_cast<double>(units) * unit;
    }
  } while (os.findNext(listing, item));
  os.findClose(listing);

  totalBytes += localBytes;
  totalFolders += localFolders;
  totalEstimate += localEstimate;
  totalFiles += localFiles;

  if (depth == 0) {
    currentEntry = {path,          relativeName(path), localBytes,
                    localEstimate, localFiles,         localFolders};
    recordEntry(currentEntry);
    printAndLog(currentEntry.name + ", " + formatSize(localBytes) + ", " +
                formatSize(localEstimate) + ", " +
                std::to_string(localFolders) + ", " +
                std::to_string(localFiles));
  }

  // Deeper calls append beyond `found`; they walk those themselves. Each
  // call gets its own copy of its path: this folder's, a separator and the
  // subfolder's name.
  const std::size_t found = folderList.size();
  for (std::size_t i = firstNew; i < found; ++i) {
    walkFolder(childPath(sparePaths_, path, sep, folderList.name(i)),
               depth + 1,
               static_cast<std::uint32_t>(i));
  }

  if (depth == 1) {
    subBytes = totalBytes - startBytes;
    subEstimate = totalEstimate - startEstimate;
    currentEntry = {
        path,        relativeName(path),      subBytes,
        subEstimate, totalFiles - startFiles, totalFolders - startFolders};
    recordEntry(currentEntry);
    const std::string label = Verbosity > 2 ? "Sub-total" : currentEntry.name;
    printAndLog(label + ", " + formatSize(subBytes) + ", " +
                formatSize(subEstimate) + "," +
                formatNumber(currentEntry.folders) + "," +
                formatNumber(currentEntry.files));
  }
  sparePaths_.push_back(std::move(path));
}

}  // namespace vandu
