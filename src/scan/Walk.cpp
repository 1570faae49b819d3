// The one-thread walk: one listing per folder, depth first, summing sizes
// and allocation units, with entries for the root's own content and for
// each first-level folder's whole subtree.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "diag/DebugLog.h"
#include "format/Format.h"
#include "scan/FolderListing.h"
#include "scan/FolderScan.h"
#include "scan/ParallelWalk.h"
#include "scan/WalkProgress.h"
#include "scan/WalkThreads.h"
#include "settings/Settings.h"
#include "stream/FolderConsumer.h"

namespace vandu {

void FolderScan::walk(std::string path, int depth) {
  if (depth == 0) {
    prepareRules(path);
    if (tableWalk(path)) return;
    const unsigned threads = walkThreads(settings.threads);
    if (threads > 1) {
      ParallelWalk(*this, threads).run(path);
      return;
    }
    folderList.setRoot(path, platform().separator());
  }
  // One listing is open at a time: a folder's is closed before its
  // subfolders are walked.
  const std::unique_ptr<Lister> lister = platform().newLister();
  lister->stayBelow(path);
  const char sep = platform().separator();
  keys_.clear();
  if (!consumers.empty()) {
    piece_.details = consumers.wantsDetails() && lister->giveDetails();
    keys_.resize(consumers.size());
    consumers.root(rootItem(*lister, path, sep, piece_.details, rules_.unit),
                   keys_.data());
  }

  // The folders being walked, from the root down to the deepest, each with
  // the part of folderList that holds its subfolders. They share one path
  // buffer, which holds the deepest one's path, and no call recurses, so
  // no depth of tree exhausts the stack or copies a path per level.
  struct Walking {
    std::size_t pathLength;
    int depth;
    std::uint32_t self;
    std::size_t next;
    std::size_t end;
  };
  std::vector<Walking> walking;
  std::uint32_t self = FolderList::kInRoot;
  for (;;) {
    const std::size_t firstNew = folderList.size();
    if (listFolder(*lister, path, depth, self)) {
      walking.push_back(
          {path.size(), depth, self, firstNew, folderList.size()});
    }
    // On to the next subfolder of the deepest folder that has one left;
    // the folders passed on the way up are done.
    for (;;) {
      if (walking.empty()) return;
      Walking& top = walking.back();
      path.resize(top.pathLength);
      if (top.next < top.end) {
        self = static_cast<std::uint32_t>(top.next++);
        depth = top.depth + 1;
        path += sep;
        path += folderList.name(self);
        break;
      }
      if (top.depth == 1) finishFirstLevel(path);
      if (!consumers.empty()) consumers.done(keysOf(top.self));
      walking.pop_back();
    }
  }
}

void FolderScan::prepareRules(const std::string& root) {
  rules_.unit = allocationUnit(bytesPerSector);
  rules_.hidden = settings.hidden;
  rules_.stops.clear();
  const char sep = platform().separator();
  for (const MountBelow& mount : platform().mountsBelow(root)) {
    if (!mount.kernelFileSystem && !settings.oneFileSystem) continue;
    const std::size_t cut = mount.path.rfind(sep);
    std::string parent = root;
    if (cut != std::string::npos) {
      parent += sep;
      parent.append(mount.path, 0, cut);
    }
    rules_.stops[parent].emplace_back(
        mount.path.substr(cut == std::string::npos ? 0 : cut + 1),
        mount.kernelFileSystem ? ItemKind::KernelFs : ItemKind::OtherFs);
  }
}

void FolderScan::addToTotals(const Sums& sums) {
  totalBytes += static_cast<double>(sums.bytes);
  totalFolders += sums.folders;
  totalEstimate += static_cast<double>(sums.estimate);
  totalFiles += sums.files;
}

void FolderScan::finishRoot(const std::string& path, const Sums& sums) {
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
      settings.verbosity > kSubTotalVerbosity ? "Sub-total" : currentEntry.name;
  printAndLog(label + ", " + formatSize(subBytes) + ", " +
              formatSize(subEstimate) + "," +
              formatNumber(currentEntry.folders) + "," +
              formatNumber(currentEntry.files));
}

bool FolderScan::listFolder(Lister& lister, std::string& path, int depth,
                            std::uint32_t self) {
  if (depth == 1) {
    startFirstLevel();
    firstLevelName_.assign(folderList.name(self));
  }
  Sums sums;
  const std::uint64_t unit = rules_.unit;
  ItemPiece* const piece = consumers.empty() ? nullptr : &piece_;
  if (piece) piece->clear();
  const bool listed = walk::listFolder(
      lister, path, platform().separator(), rules_, depth == 0 && isDriveRoot,
      sums, piece,
      [&](const FindData& item) {
        folderList.add(self, item.name, std::strlen(item.name));
        if (piece) {
          const std::size_t n = consumers.size();
          keys_.resize(keys_.size() + n);
          consumers.folder(keysOf(self),
                           itemOf(item, ItemKind::Folder, piece->details, unit),
                           keys_.data() + keys_.size() - n);
        }
      },
      // This walk leaves no sizes for later; a lister that did anyway has
      // them looked up here.
      [&](std::unique_ptr<SizeBatch> batch) {
        walk::addSizes(*batch, rules_, batchFiles_, sums, piece);
      });
  if (!listed) {
    // One that is no longer a folder is done with nothing in it.
    const std::string line = walk::failureLine(lister.failure(), path);
    if (!line.empty()) printAndLog(line);
    if (piece) {
      if (!line.empty()) consumers.failed(keysOf(self));
      consumers.done(keysOf(self));
    }
    return false;
  }
  if (piece) consumers.items(keysOf(self), piece->items(), sums);
  addToTotals(sums);
  walkProgress(totalFolders, totalFiles, totalBytes,
               depth == 0 ? std::string_view() : firstLevelName_);
  if (depth == 0) finishRoot(path, sums);
  return true;
}

}  // namespace vandu
