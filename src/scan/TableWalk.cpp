// The NTFS master file table as the source of a root's walk: where the
// root's volume can be read raw, the whole tree comes from the table, read
// in large pieces, in place of a listing per folder. The root itself is
// still listed, so its items keep the listing's order and names; below the
// first level every figure is the table's, by the listing walk's rules. A
// link of any kind is looked at as its folder's listing shows it, since
// the systems show links differently. Anything in the table that doesn't
// add up leaves the root to the listing walk. The run's consumers get the
// tree as a listing walk hands it on: the items of each folder below the
// root in its index's order, by the volume's upper-case table.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ntfs/BootSector.h"
#include "ntfs/Collation.h"
#include "ntfs/ReadTree.h"
#include "scan/FolderListing.h"
#include "scan/Sources.h"
#include "scan/WalkThreads.h"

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

// The table's pieces are read by the walk's threads, at most this many:
// on 15 CPUs (bench/ntfs.sh, the 220,000-record table) 2 to 8 took the
// same time warm on an idle machine, 16 and 30 longer; on a busy one 4
// was the fastest, warm and cold.
constexpr unsigned kTableThreads = 4;
// The folders are checked against their indexes by at most this many: on
// a machine of 15 CPUs at a load of 40, the table walk of 110,000 files in
// 10,000 folders took 0.58 s cold with 1 thread, 0.32 s with 4 and 0.20 s
// with 16 (0.12 s without the check).
constexpr unsigned kCheckThreads = 16;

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

// The names in a folder of the table, by name.
std::unordered_map<std::string_view, const ntfs::Tree::Name*> namesIn(
    const ntfs::Tree& tree, std::uint32_t folder) {
  std::unordered_map<std::string_view, const ntfs::Tree::Name*> out;
  for (const ntfs::Tree::Name& name : tree.children(folder)) {
    out.emplace(tree.text(name), &name);
  }
  return out;
}

// The record of the folder `relative` below folder `record`, each name
// matched byte for byte; false when one isn't there.
bool findFolder(const ntfs::Tree& tree, std::string_view relative, char sep,
                std::uint32_t& record) {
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

// A walk of the table below the root, by the listing walk's rules. Run
// once to check and sum every first-level subtree before anything is
// handed on (a link the table can't tell may still leave the root to the
// listing walk), and once more, with consumers, to hand them the folders.
struct TableRun {
  const ntfs::Tree& tree;
  const walk::ListingRules& rules;
  char sep;
  // An Interix link whose target is ASCII is a link of its target's
  // length, as the volume's listing shows it, without a look.
  bool byTarget = false;
  // The second run's.
  FolderConsumers* consumers = nullptr;
  bool details = false;
  std::uint64_t device = 0;  // the root's: no other volume lies below it
  // Each link as its listing shows it: looked up by the first run, taken
  // again by the second, which walks each folder in another order.
  std::unordered_map<const ntfs::Tree::Name*, FindData> links;
};

// A file or folder of the table as a listing of it shows it. A folder's
// size is a detail: a listing with none gives 0 (Windows does). The
// details as ntfs-3g gives them: the record number as the inode, the
// header's count of names as the links, and what the data (a folder: its
// index of names) takes on the volume in whole sectors.
FindData tableItem(const TableRun& run, std::uint32_t record, bool directory) {
  FindData item;
  item.isDirectory = directory;
  item.size = directory && !run.details ? 0 : run.tree.size(record);
  item.allocated = estimateOf(run.tree.allocated(record), 512);
  item.device = run.device;
  item.inode = record;
  item.links = run.tree.links(record);
  return item;
}

// Walks the subtree of folder `top`, at `path`, adding each folder's sums
// to `total`; with consumers, `topKeys` are the top's keys, and every
// folder below it, with its items, is handed on and done. False, with
// why, on an item the table can't give as its listing does.
bool walkSubtree(TableRun& run, std::uint32_t top, std::string& path,
                 const FolderKey* topKeys, Sums& total, std::string& why) {
  const ntfs::Tree& tree = run.tree;
  const std::uint64_t unit = run.rules.unit;
  const std::size_t n = run.consumers ? run.consumers->size() : 0;
  // The open folders, deepest last, each with its subfolders in `pending`
  // from `begin`; the keys of pending[i] at keys[(i + 1) * n], the top's
  // first. No call recurses, so no depth of tree exhausts the stack.
  struct Open {
    std::size_t pathLength;
    std::size_t begin;
    std::size_t end;
    std::size_t next;
    std::size_t ownKeys;
  };
  std::vector<Open> open;
  std::vector<const ntfs::Tree::Name*> pending;
  std::vector<FolderKey> keys(topKeys, topKeys + n);
  ItemPiece piece;
  piece.details = run.details;
  ItemPiece* const gather = n ? &piece : nullptr;
  std::string text;  // the name being handed on, as a listing has it
  // The folder's names in the order they are handed on: its index's.
  std::vector<const ntfs::Tree::Name*> ordered;

  const auto list = [&](std::uint32_t folder, std::size_t ownKeys) {
    Sums sums;
    if (gather) gather->clear();
    const walk::ListingRules::Stops* stops = run.rules.stopsIn(path);
    const std::size_t begin = pending.size();
    if (n) ntfs::indexOrder(tree, folder, ordered);
    const auto each = [&](const ntfs::Tree::Name& name) {
      // A name's bytes lie apart from the tree's other figures: they are
      // looked at only where a rule or a consumer needs them.
      const auto nameText = [&] { return tree.text(name); };
      if (!run.rules.hidden.empty() && run.rules.hides(nameText())) return true;
      const std::uint32_t record = name.record;
      FindData item;
      ItemKind kind = ItemKind::File;
      const std::uint64_t target =
          run.byTarget ? tree.asciiTargetLength(record) : 0;
      if (target != 0) {
        item = tableItem(run, record, false);
        item.size = target;
        item.isOther = true;
        kind = ItemKind::Other;
      } else if (listedOtherwise(tree, record)) {
        if (n) {
          item = run.links.at(&name);
        } else {
          const std::string linkPath = path + run.sep + std::string(nameText());
          if (!platform().describeItem(linkPath, item) ||
              kindOf(item) == ItemKind::Folder) {
            why = "a link the listing shows otherwise: " + linkPath;
            return false;
          }
          run.links.emplace(&name, item);
        }
        kind = kindOf(item);
      } else if (tree.isDirectory(record)) {
        item = tableItem(run, record, true);
        kind = stops ? walk::ListingRules::folderKind(*stops, nameText(),
                                                      ItemKind::Folder)
                     : ItemKind::Folder;
      } else {
        item = tableItem(run, record, false);
      }
      if (n) {
        text.assign(nameText());
        item.name = text.c_str();
      }
      if (kind != ItemKind::Folder) {
        walk::countItem(item, kind, unit, sums, gather);
        return true;
      }
      walk::countFolder(sums, unit);
      pending.push_back(&name);
      if (n) {
        keys.resize(keys.size() + n);
        run.consumers->folder(keys.data() + ownKeys,
                              itemOf(item, ItemKind::Folder, run.details, unit),
                              keys.data() + keys.size() - n);
      }
      return true;
    };
    if (n) {
      for (const ntfs::Tree::Name* name : ordered) {
        if (!each(*name)) return false;
      }
    } else {
      for (const ntfs::Tree::Name& name : tree.children(folder)) {
        if (!each(name)) return false;
      }
    }
    if (gather)
      run.consumers->items(keys.data() + ownKeys, gather->items(), sums);
    total.bytes += sums.bytes;
    total.estimate += sums.estimate;
    total.files += sums.files;
    total.folders += sums.folders;
    open.push_back({path.size(), begin, pending.size(), begin, ownKeys});
    return true;
  };

  if (!list(top, 0)) return false;
  while (!open.empty()) {
    Open& deepest = open.back();
    path.resize(deepest.pathLength);
    if (deepest.next < deepest.end) {
      const std::size_t i = deepest.next++;
      path += run.sep;
      path += tree.text(*pending[i]);
      if (!list(pending[i]->record, (i + 1) * n)) return false;
      continue;
    }
    if (n) run.consumers->done(keys.data() + deepest.ownKeys);
    pending.resize(deepest.begin);
    keys.resize((deepest.begin + 1) * n);
    open.pop_back();
  }
  return true;
}

// The first pass over the first-level subtrees, by up to `threads` threads,
// each taking the next subtree not yet taken: a subtree's sums go to
// `sums`, and what doesn't add up in it to `faults` (empty if nothing),
// at its index. Each subtree has its own run, whose links the second pass
// takes again.
void sumSubtrees(ntfs::Workers& workers, unsigned threads,
                 const std::string& path, char sep,
                 const std::vector<std::string>& names,
                 const std::vector<std::uint32_t>& records,
                 std::vector<TableRun>& runs, std::vector<Sums>& sums,
                 std::vector<std::string>& faults) {
  std::atomic<std::size_t> next = 0;
  std::atomic<bool> outOfMemory = false;
  const std::size_t count = records.size();
  const auto most =
      static_cast<unsigned>(std::min<std::size_t>(threads, count));
  workers.run(most, [&] {
    try {
      std::string below;
      for (std::size_t i; (i = next.fetch_add(1)) < count;) {
        below = path;
        below += sep;
        below += names[i];
        walkSubtree(runs[i], records[i], below, nullptr, sums[i], faults[i]);
      }
    } catch (const std::bad_alloc&) {
      outOfMemory = true;
      next = count;
    }
  });
  if (outOfMemory) throw std::bad_alloc();
}

}  // namespace

bool TableWalk::walk(const RootToWalk& root, FolderConsumers& consumers) {
  const WalkSettings& settings = settings_;
  const std::string& driveRoot = root.driveRoot;
  if (!settings.useTable) {
    consumers.sourceChosen("folder listing (VANDU_MFT is 0)");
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
    consumers.sourceChosen("folder listing (" + why + ")");
    return false;
  }
  // The details of the items are the table's by ntfs-3g's rules; where the
  // listing gives other ones, only the listing can tell them.
  const std::unique_ptr<Lister> lister = platform().newLister();
  const bool details =
      !consumers.empty() && consumers.wantsDetails() && lister->giveDetails();
  if (details && !volume->detailsAsNtfs3g()) {
    consumers.sourceChosen(
        "folder listing (the details this mount shows are not "
        "ntfs-3g's)");
    return false;
  }
  RawSource source(*volume);
  ntfs::Tree tree;
  std::uint32_t rootRecord = ntfs::kRootRecord;
  const char sep = platform().separator();
  const auto fallBack = [&](const std::string& reason) {
    consumers.tableFellBack(driveRoot, reason);
    consumers.sourceChosen("folder listing (the table doesn't add up)");
    return false;
  };
  WalkWorkers workers;
  const unsigned threads =
      std::min(walkThreads(settings.threads), kTableThreads);
  ntfs::ReadOptions options{threads, &workers};
  options.checkThreads = std::min(walkThreads(settings.threads), kCheckThreads);
  options.details = details;
  options.order = !consumers.empty();
  options.blockOrder = options.order && volume->detailsAsNtfs3g();
  if (!ntfs::readTree(source, tree, why, options)) {
    return fallBack(why);
  }
  const bool byTarget = volume->listsInterixLinksByTarget();
  const std::string mountFolder = volume->rootFolder();
  volume.reset();
  // The root by its path in the volume: a mount of a folder of the volume
  // (a bind mount) shows that folder as its root. A path the table doesn't
  // hold byte for byte (in other case, through a link, or gone since it
  // was mounted) is the listing's to walk.
  const std::string within = mountFolder + root.pathAfterDrive;
  if (!findFolder(tree, within, sep, rootRecord)) {
    consumers.sourceChosen("folder listing (no folder " + within +
                           " in the table)");
    return false;
  }

  // The root's own listing: its items, order and names.
  std::string path = root.path;
  const std::uint64_t unit = rules_.unit;
  std::vector<FindData> batchFiles;
  Sums rootSums;
  ItemPiece others;
  others.details = details;
  std::vector<std::string> firstLevel;
  std::vector<FindData> firstLevelItems;
  if (!walk::listFolder(
          *lister, path, sep, rules_, root.isDriveRoot, rootSums, &others,
          [&](const FindData& item) {
            firstLevel.emplace_back(item.name);
            firstLevelItems.push_back(item);
          },
          [&](std::unique_ptr<SizeBatch> batch) {
            walk::addSizes(*batch, rules_, batchFiles, rootSums, &others);
          })) {
    consumers.sourceChosen("folder listing (the root can't be listed)");
    return false;
  }
  const auto inRoot = namesIn(tree, rootRecord);
  // A file's size from the table, which is not stale for a hard link.
  const std::span<const TreeItem> listed = others.items();
  std::vector<TreeItem> rootItems(listed.begin(), listed.end());
  for (TreeItem& item : rootItems) {
    if (item.kind != ItemKind::File) continue;
    const auto found = inRoot.find(item.name);
    if (found == inRoot.end()) return fallBack("a file the table doesn't hold");
    const std::uint32_t record = found->second->record;
    if (tree.isDirectory(record) || listedOtherwise(tree, record)) {
      return fallBack("a file the table holds otherwise");
    }
    const std::uint64_t size = tree.size(record);
    const std::uint64_t estimate = estimateOf(size, unit);
    rootSums.bytes += size - item.size;
    rootSums.estimate += estimate - estimateOf(item.size, unit);
    item.size = size;
    if (!details) item.allocated = estimate;
  }
  // The first-level folders as the table holds them, up to the first it
  // doesn't; those are checked and summed several at once.
  std::vector<std::uint32_t> firstLevelRecords;
  for (const std::string& name : firstLevel) {
    const auto found = inRoot.find(name);
    if (found == inRoot.end() || !tree.isDirectory(found->second->record) ||
        listedOtherwise(tree, found->second->record)) {
      break;
    }
    firstLevelRecords.push_back(found->second->record);
  }
  std::vector<TableRun> runs(
      firstLevelRecords.size(),
      TableRun{tree, rules_, sep, byTarget, nullptr, false, 0, {}});
  std::vector<Sums> subtrees(firstLevelRecords.size());
  std::vector<std::string> faults(firstLevelRecords.size());
  sumSubtrees(workers, threads, path, sep, firstLevel, firstLevelRecords, runs,
              subtrees, faults);
  // The first fault in the root's order, whatever the threads did.
  for (std::size_t i = 0; i < firstLevel.size(); ++i) {
    if (i == firstLevelRecords.size()) {
      return fallBack("a folder the table doesn't hold: " + firstLevel[i]);
    }
    if (!faults[i].empty()) return fallBack(faults[i]);
  }
  std::string below = path;

  consumers.sourceChosen("the NTFS master file table of [" + driveRoot + "]");
  // The consumers get the root and its items as a listing walk hands them
  // on, then each first-level subtree as it is walked.
  const std::size_t n = consumers.size();
  std::vector<FolderKey> rootKeys(n);
  std::vector<FolderKey> firstLevelKeys(firstLevel.size() * n);
  const TreeItem rootFolder = rootItem(*lister, path, sep, details, unit);
  consumers.root(rootFolder, rootKeys.data());
  Sums counted = rootSums;
  consumers.progress(counted, {});
  consumers.rootListed(rootSums);
  if (n) {
    for (std::size_t i = 0; i < firstLevel.size(); ++i) {
      FindData& item = firstLevelItems[i];
      item.name = firstLevel[i].c_str();
      consumers.folder(rootKeys.data(),
                       itemOf(item, ItemKind::Folder, details, unit),
                       firstLevelKeys.data() + i * n);
    }
    consumers.items(rootKeys.data(), rootItems, rootSums);
    for (TableRun& run : runs) {
      run.consumers = &consumers;
      run.details = details;
      run.device = rootFolder.device;
    }
  }
  for (std::size_t i = 0; i < firstLevel.size(); ++i) {
    counted += subtrees[i];
    below.resize(path.size());
    below += sep;
    below += firstLevel[i];
    if (n) {
      Sums again;
      walkSubtree(runs[i], firstLevelRecords[i], below,
                  firstLevelKeys.data() + i * n, again, why);
    }
    consumers.progress(counted, firstLevel[i]);
    consumers.firstLevelDone(below, subtrees[i]);
  }
  consumers.rootDone(rootKeys.data());
  return true;
}

}  // namespace vandu
