// The recursive walk: one listing per folder, depth first, summing sizes and
// allocation units, with entries for the root's own content and for each
// first-level folder's whole subtree.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "settings/Settings.h"
#include "diag/DebugLog.h"
#include "format/Format.h"
#include "scan/FolderListing.h"
#include "scan/FolderScan.h"
#include "scan/ParallelWalk.h"
#include "scan/WalkThreads.h"
#include "scan/WalkProgress.h"

namespace vandu {

namespace {

// A subfolder's path, with room for the listing pattern's tail.
std::string childPath(std::vector<std::string>& sparePaths,
                      const std::string& path, char sep,
                      std::string_view name) {
  std::string buffer;
  if (!sparePaths.empty()) {
    buffer = std::move(sparePaths.back());
    sparePaths.pop_back();
  }
  buffer.reserve(path.size() + 1 + name.size() + walk::kPatternTail);
  buffer.assign(path).append(1, sep).append(name);
  return buffer;
}

}  // namespace

void FolderScan::walk(std::string path, int depth) {
  if (depth == 0) {
    const unsigned threads = walkThreads();
    if (threads > 1) {
      ParallelWalk(*this, threads).run(path);
      return;
    }
    folderList.setRoot(path, platform().separator());
  }
  // One listing is open at a time: a folder's is closed before its
  // subfolders are walked.
  const std::unique_ptr<Lister> lister = platform().newLister();
  walkFolder(*lister, std::move(path), depth, FolderList::kInRoot);
}

void FolderScan::addToTotals(const walk::LocalSums& sums) {
  totalBytes += static_cast<double>(sums.bytes);
  totalFolders += sums.folders;
  totalEstimate += static_cast<double>(sums.estimate);
  totalFiles += sums.files;
}

void FolderScan::finishRoot(const std::string& path,
                            const walk::LocalSums& sums) {
  const double bytes = static_cast<double>(sums.bytes);
  const double estimate = static_cast<double>(sums.estimate);
  currentEntry = {path,     relativeName(path), bytes,
                  estimate, sums.files,         sums.folders};
  recordEntry(currentEntry);
  printAndLog(currentEntry.name + ", " + formatSize(bytes) + ", " +
              formatSize(estimate) + ", " + std::to_string(sums.folders) +
              ", " + std::to_string(sums.files));
}

void FolderScan::startFirstLevel() {
  startBytes = totalBytes;
  startEstimate = totalEstimate;
  startFiles = totalFiles;
  startFolders = totalFolders;
}

void FolderScan::finishFirstLevel(const std::string& path) {
  subBytes = totalBytes - startBytes;
  subEstimate = totalEstimate - startEstimate;
  currentEntry = {
      path,        relativeName(path),      subBytes,
      subEstimate, totalFiles - startFiles, totalFolders - startFolders};
  recordEntry(currentEntry);
  const std::string label =
      Verbosity > kSubTotalVerbosity ? "Sub-total" : currentEntry.name;
  printAndLog(label + ", " + formatSize(subBytes) + ", " +
              formatSize(subEstimate) + "," +
              formatNumber(currentEntry.folders) + "," +
              formatNumber(currentEntry.files));
}

void FolderScan::walkFolder(Lister& lister, std::string path, int depth,
                            std::uint32_t self) {
  Platform& os = platform();
  const char sep = os.separator();
  const std::size_t firstNew = folderList.size();
  if (depth == 1) {
    startFirstLevel();
    firstLevelName_.assign(folderList.name(self));
  }

  walk::LocalSums sums;
  const std::uint64_t unit = walk::allocationUnit(bytesPerSector);
  // This walk leaves no sizes for later; a lister that did anyway has them
  // looked up here.
  std::vector<std::uint64_t> sizes;
  const bool listed = walk::listFolder(
      lister, path, sep, unit, depth == 0 && isDriveRoot, sums,
      [&](const char* name, std::size_t length) {
        folderList.add(self, name, length);
      },
      [&](std::unique_ptr<SizeBatch> batch) {
        walk::addSizes(*batch, unit, sizes, sums);
      });
  if (!listed) {
    printAndLog("ERROR: Not valid directory! [" + path + "] Check!");
    return;
  }
  addToTotals(sums);
  walkProgress(totalFolders, totalFiles, totalBytes,
               depth == 0 ? std::string_view() : firstLevelName_);
  if (depth == 0) finishRoot(path, sums);

  // Deeper calls append beyond `found`; they walk those themselves. Each
  // call gets its own copy of its path: this folder's, a separator and the
  // subfolder's name.
  const std::size_t found = folderList.size();
  for (std::size_t i = firstNew; i < found; ++i) {
    walkFolder(lister, childPath(sparePaths_, path, sep, folderList.name(i)),
               depth + 1, static_cast<std::uint32_t>(i));
  }

  if (depth == 1) finishFirstLevel(path);
  sparePaths_.push_back(std::move(path));
}

}  // namespace vandu
