// The one-thread walk: one listing per folder, depth first, summing sizes
// and allocation units, and the chooser of a root's source.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "scan/ParallelWalk.h"
#include "scan/Sources.h"
#include "scan/WalkThreads.h"

namespace vandu {

walk::ListingRules listingRules(const RootToWalk& root,
                                const WalkSettings& settings) {
  walk::ListingRules rules;
  rules.unit = root.unit;
  for (const std::string& start : settings.hidden) {
    if (!start.empty()) rules.hidden.push_back(start);
  }
  const char sep = platform().separator();
  for (const MountBelow& mount : platform().mountsBelow(root.path)) {
    if (!mount.kernelFileSystem && !settings.oneFileSystem) continue;
    const std::size_t cut = mount.path.rfind(sep);
    std::string parent = root.path;
    if (cut != std::string::npos) {
      parent += sep;
      parent.append(mount.path, 0, cut);
    }
    rules.stops[parent].emplace_back(
        mount.path.substr(cut == std::string::npos ? 0 : cut + 1),
        mount.kernelFileSystem ? ItemKind::KernelFs : ItemKind::OtherFs);
  }
  return rules;
}

void walkFromDisk(const RootToWalk& root, const WalkSettings& settings,
                  FolderConsumers& consumers) {
  const walk::ListingRules rules = listingRules(root, settings);
  if (TableWalk(rules, settings).walk(root, consumers)) return;
  const WorkerCounts workers = walkWorkers(settings.threads);
  if (workers.most > 1) {
    ParallelWalk(rules, workers).walk(root, consumers);
  } else {
    OneThreadWalk(rules).walk(root, consumers);
  }
}

bool OneThreadWalk::walk(const RootToWalk& root, FolderConsumers& consumers) {
  consumers_ = &consumers;
  skipSystemFolder_ = root.isDriveRoot;
  std::string path = root.path;
  const char sep = platform().separator();
  folders_.setRoot(path, sep);
  // One listing is open at a time: a folder's is closed before its
  // subfolders are walked.
  const std::unique_ptr<Lister> lister = platform().newLister();
  lister->stayBelow(path);
  piece_.details = consumers.wantsDetails() && lister->giveDetails();
  keys_.assign(consumers.size(), 0);
  consumers.root(rootItem(*lister, path, sep, piece_.details, rules_.unit),
                 keys_.data());

  // The folders being walked, from the root down to the deepest, each with
  // the part of folders_ that holds its subfolders. They share one path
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
  int depth = 0;
  for (;;) {
    const std::size_t firstNew = folders_.size();
    if (listFolder(*lister, path, depth, self)) {
      walking.push_back({path.size(), depth, self, firstNew, folders_.size()});
    }
    // On to the next subfolder of the deepest folder that has one left;
    // the folders passed on the way up are done.
    for (;;) {
      if (walking.empty()) {
        consumers.rootDone(keys_.data());
        return true;
      }
      Walking& top = walking.back();
      path.resize(top.pathLength);
      if (top.next < top.end) {
        self = static_cast<std::uint32_t>(top.next++);
        depth = top.depth + 1;
        path += sep;
        path += folders_.name(self);
        break;
      }
      if (top.depth == 1) consumers.firstLevelDone(path, firstLevel_);
      if (top.depth == 0) {
        walking.pop_back();
        continue;
      }
      if (!consumers.empty()) consumers.done(keysOf(top.self));
      walking.pop_back();
    }
  }
}

bool OneThreadWalk::listFolder(Lister& lister, std::string& path, int depth,
                               std::uint32_t self) {
  FolderConsumers& consumers = *consumers_;
  if (depth == 1) {
    firstLevelName_.assign(folders_.name(self));
    firstLevel_ = {};
  }
  Sums sums;
  const std::uint64_t unit = rules_.unit;
  ItemPiece* const piece = consumers.empty() ? nullptr : &piece_;
  if (piece) piece->clear();
  const bool listed = walk::listFolder(
      lister, path, platform().separator(), rules_,
      depth == 0 && skipSystemFolder_, sums, piece,
      [&](const FindData& item) {
        folders_.add(self, item.name, std::strlen(item.name));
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
    const ListFailure failure = lister.failure();
    const bool failed = failure != ListFailure::notFolder;
    if (failed) consumers.listingFailed(walk::failureOf(failure), path);
    if (depth == 0) {
      if (failed) consumers.rootFailed(keys_.data());
    } else if (piece) {
      if (failed) consumers.failed(keysOf(self));
      consumers.done(keysOf(self));
    }
    return false;
  }
  if (piece) consumers.items(keysOf(self), piece->items(), sums);
  counted_ += sums;
  if (depth >= 1) firstLevel_ += sums;
  consumers.progress(counted_,
                     depth == 0 ? std::string_view() : firstLevelName_);
  if (depth == 0) consumers.rootListed(sums);
  return true;
}

}  // namespace vandu
