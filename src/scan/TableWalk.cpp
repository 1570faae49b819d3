// The NTFS master file table as the source of a root's walk: where the
// root's volume can be read raw, the whole tree comes from the table, read
// in large pieces, in place of a listing per folder. The root itself is
// still listed, so its items keep the listing's order and names; below the
// first level every figure is the table's, by the listing walk's rules. A
// link of any kind is looked at as its folder's listing shows it, since
// the systems show links differently. Anything in the table that doesn't
// add up leaves the root to the listing walk.
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "diag/DebugLog.h"
#include "ntfs/BootSector.h"
#include "ntfs/ReadTree.h"
#include "scan/FolderListing.h"
#include "scan/FolderScan.h"
#include "scan/WalkProgress.h"
#include "scan/WalkThreads.h"
#include "settings/Settings.h"

namespace vandu {
namespace {

class RawSource : public ntfs::VolumeSource {
 public:
  explicit RawSource(RawVolume& volume) : volume_(volume) {}
  bool read(std::uint64_t offset, std::span<std::uint8_t> into) override {
    return volume_.read(offset, into.data(), into.size());
  }

 private:
  RawVolume& volume_;
};

// The table's pieces are read by the walk's threads.
class WalkWorkers : public ntfs::Workers {
 public:
  void run(unsigned count, const std::function<void()>& body) override {
    std::vector<std::unique_ptr<Thread>> threads;
    for (unsigned i = 1; i < count; ++i) {
      std::unique_ptr<Thread> thread =
          platform().startThread(body, kWorkerStack);
      if (!thread) break;  // those started take the work
      threads.push_back(std::move(thread));
    }
    body();
    for (const std::unique_ptr<Thread>& thread : threads) thread->join();
  }
};

void sourceLine(const std::string& text) {
  if (Verbosity > kDetailVerbosity) printAndLog("Source of the walk: " + text);
}

// The names in a folder of the table, by name.
std::unordered_map<std::string_view, const ntfs::Tree::Name*> namesIn(
    const ntfs::Tree& tree, std::uint32_t folder) {
  std::unordered_map<std::string_view, const ntfs::Tree::Name*> out;
  for (const ntfs::Tree::Name& name : tree.children(folder)) {
    out.emplace(tree.text(name), &name);
  }
  return out;
}

// The record of the folder `relative` below the volume's root, each name
// matched byte for byte; false when one isn't there.
bool findFolder(const ntfs::Tree& tree, std::string_view relative, char sep,
                std::uint32_t& record) {
  record = ntfs::kRootRecord;
  while (!relative.empty()) {
    const std::size_t cut = relative.find(sep);
    const std::string_view part = relative.substr(0, cut);
    relative = cut == std::string_view::npos ? "" : relative.substr(cut + 1);
    if (part.empty()) continue;
    bool found = false;
    for (const ntfs::Tree::Name& name : tree.children(record)) {
      if (tree.text(name) == part && tree.isDirectory(name.record) &&
          !tree.isFolderLink(name.record)) {
        record = name.record;
        found = true;
        break;
      }
    }
    if (!found) return false;
  }
  return true;
}

// An item the table can't tell as its listing shows it: a folder link
// (not walked on Windows, a symbolic link through ntfs-3g), a reparse
// point or Interix link that is not a folder.
bool listedOtherwise(const ntfs::Tree& tree, std::uint32_t record) {
  return tree.isFolderLink(record) || tree.isSpecialFile(record);
}

// Adds an item as the listing showed it to a folder's sums; false for a
// folder the listing would walk, which the table can't give.
bool addListed(const FindData& item, std::uint64_t unit,
               walk::LocalSums& sums) {
  if (item.isDirectory) {
    if (!item.isFolderLink) return false;
    ++sums.folders;
    sums.bytes += unit;
    sums.estimate += unit;
    return true;
  }
  ++sums.files;
  sums.bytes += item.size;
  sums.estimate += walk::estimateOf(item.size, unit);
  return true;
}

// The sums of the whole subtree of `top` (at `path`), by the walk's rules.
// With `byTarget` an Interix link whose target is ASCII counts as a file of
// its target's length, as the volume's listing shows it, without a look.
bool sumSubtree(const ntfs::Tree& tree, std::uint32_t top,
                const std::string& path, char sep, std::uint64_t unit,
                bool byTarget, walk::LocalSums& sums, std::string& why) {
  std::vector<std::pair<std::uint32_t, std::string>> pending{{top, path}};
  while (!pending.empty()) {
    const auto [folder, folderPath] = std::move(pending.back());
    pending.pop_back();
    for (const ntfs::Tree::Name& name : tree.children(folder)) {
      const std::uint32_t record = name.record;
      const std::uint64_t target = byTarget ? tree.asciiTargetLength(record) : 0;
      if (target != 0) {
        ++sums.files;
        sums.bytes += target;
        sums.estimate += walk::estimateOf(target, unit);
      } else if (listedOtherwise(tree, record)) {
        std::string linkPath = folderPath + sep + std::string(tree.text(name));
        FindData item;
        if (!platform().describeItem(linkPath, item) ||
            !addListed(item, unit, sums)) {
          why = "a link the listing shows otherwise: " + linkPath;
          return false;
        }
      } else if (tree.isDirectory(record)) {
        ++sums.folders;
        sums.bytes += unit;
        sums.estimate += unit;
        pending.emplace_back(
            record, folderPath + sep + std::string(tree.text(name)));
      } else {
        ++sums.files;
        sums.bytes += tree.size(record);
        sums.estimate += walk::estimateOf(tree.size(record), unit);
      }
    }
  }
  return true;
}

}  // namespace

bool FolderScan::tableWalk(std::string& path) {
  std::string value;
  if (platform().getEnvironment("VANDU_MFT", value) && value == "0") {
    sourceLine("folder listing (VANDU_MFT is 0)");
    return false;
  }
  std::string why;
  std::unique_ptr<RawVolume> volume;
  if (driveRoot.empty()) {
    why = "no volume";
  } else {
    volume = platform().openVolume(driveRoot, why);
  }
  std::uint8_t boot[ntfs::kBootSectorSize];
  if (volume && !volume->read(0, boot, sizeof boot)) {
    why = "its first sector can't be read";
    volume.reset();
  } else if (volume && !ntfs::isNtfs(boot)) {
    why = "not an NTFS volume";
    volume.reset();
  }
  if (!volume) {
    sourceLine("folder listing (" + why + ")");
    return false;
  }
  // Asked only of a table that could be read, so the line names the reason
  // a run without consumers would give.
  if (!consumers.empty() || !rules_.hidden.empty() || !rules_.stops.empty()) {
    sourceLine("folder listing (the table feeds no consumers)");
    return false;
  }

  RawSource source(*volume);
  ntfs::Tree tree;
  std::uint32_t rootRecord = ntfs::kRootRecord;
  const char sep = platform().separator();
  const auto fallBack = [&](const std::string& reason) {
    printAndLog("Warning: the NTFS table of [" + driveRoot +
                "] doesn't add up (" + reason +
                "); the folders are listed instead");
    sourceLine("folder listing (the table doesn't add up)");
    return false;
  };
  WalkWorkers workers;
  if (!ntfs::readTree(source, tree, why, {walkThreads(), &workers})) {
    return fallBack(why);
  }
  const bool byTarget = volume->listsInterixLinksByTarget();
  volume.reset();
  if (!findFolder(tree, pathAfterDrive, sep, rootRecord)) {
    return fallBack("the root is not in it");
  }

  // The root's own listing: its items, order and names.
  const std::uint64_t unit = rules_.unit;
  const std::unique_ptr<Lister> lister = platform().newLister();
  walk::LocalSums rootSums;
  ItemPiece others;
  std::vector<std::string> firstLevel;
  if (!walk::listFolder(
          *lister, path, sep, rules_, isDriveRoot, rootSums, &others,
          [&](const FindData& item) { firstLevel.emplace_back(item.name); },
          [&](std::unique_ptr<SizeBatch> batch) {
            walk::addSizes(*batch, rules_, batchFiles_, rootSums, nullptr);
          })) {
    sourceLine("folder listing (the root can't be listed)");
    return false;
  }
  const auto inRoot = namesIn(tree, rootRecord);
  // A file's size from the table, which is not stale for a hard link.
  for (const TreeItem& item : others.items()) {
    if (item.kind != ItemKind::File) continue;
    const auto found = inRoot.find(item.name);
    if (found == inRoot.end()) return fallBack("a file the table doesn't hold");
    const std::uint32_t record = found->second->record;
    if (tree.isDirectory(record) || listedOtherwise(tree, record)) {
      return fallBack("a file the table holds otherwise");
    }
    rootSums.bytes += tree.size(record) - item.size;
    rootSums.estimate += walk::estimateOf(tree.size(record), unit) -
                         walk::estimateOf(item.size, unit);
  }
  std::vector<walk::LocalSums> subtrees(firstLevel.size());
  for (std::size_t i = 0; i < firstLevel.size(); ++i) {
    const auto found = inRoot.find(firstLevel[i]);
    if (found == inRoot.end() || !tree.isDirectory(found->second->record) ||
        listedOtherwise(tree, found->second->record)) {
      return fallBack("a folder the table doesn't hold: " + firstLevel[i]);
    }
    if (!sumSubtree(tree, found->second->record, path + sep + firstLevel[i],
                    sep, unit, byTarget, subtrees[i], why)) {
      return fallBack(why);
    }
  }

  sourceLine("the NTFS master file table of [" + driveRoot + "]");
  folderList.setRoot(path, sep);
  addToTotals(rootSums);
  finishRoot(path, rootSums);
  for (std::size_t i = 0; i < firstLevel.size(); ++i) {
    firstLevelName_ = firstLevel[i];
    startFirstLevel();
    addToTotals(subtrees[i]);
    walkProgress(totalFolders, totalFiles, totalBytes, firstLevelName_);
    finishFirstLevel(path + sep + firstLevel[i]);
  }
  return true;
}

}  // namespace vandu
