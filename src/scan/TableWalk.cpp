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

using NamesByText =
    std::unordered_map<std::string_view, const ntfs::Tree::Name*>;

// The names in a folder of the table, by name.
NamesByText namesIn(const ntfs::Tree& tree, std::uint32_t folder) {
  NamesByText out;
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

// A file or folder of the table as a listing of it shows it, with its
// standard information's time of last change. A folder's size is a
// detail: a listing with none gives 0 (Windows does). The details as
// ntfs-3g gives them: the record number as the inode, the header's count
// of names as the links, and what the data (a folder: its index of names)
// takes on the volume in whole sectors.
FindData tableItem(const TableRun& run, std::uint32_t record, bool directory) {
  FindData item;
  item.isDirectory = directory;
  item.size = directory && !run.details ? 0 : run.tree.size(record);
  item.allocated = estimateOf(run.tree.allocated(record), 512);
  item.device = run.device;
  item.inode = record;
  item.links = run.tree.links(record);
  item.mtime = run.tree.mtime(record);
  return item;
}

// A walk of the subtree of one folder, at `path`, adding each folder's
// sums to `total`; with consumers, `topKeys` are the top's keys, and every
// folder below it, with its items, is handed on and done. No call
// recurses, so no depth of tree exhausts the stack.
class SubtreeWalk {
 public:
  SubtreeWalk(TableRun& run, std::string& path, const FolderKey* topKeys,
              Sums& total, std::string& why)
      : run_(run),
        tree_(run.tree),
        unit_(run.rules.unit),
        n_(run.consumers ? run.consumers->size() : 0),
        path_(path),
        total_(total),
        why_(why) {
    for (std::size_t i = 0; i < n_; ++i) keys_.push_back(topKeys[i]);
    piece_.details = run.details;
    gather_ = n_ ? &piece_ : nullptr;
  }

  // False, with why, on an item the table can't give as its listing does.
  bool walk(std::uint32_t top) {
    if (!list(top, 0)) return false;
    while (!open_.empty()) {
      Open& deepest = open_.back();
      path_.resize(deepest.pathLength);
      if (deepest.next < deepest.end) {
        const std::size_t i = deepest.next++;
        path_ += run_.sep;
        path_ += tree_.text(*pending_[i]);
        if (!list(pending_[i]->record, (i + 1) * n_)) return false;
        continue;
      }
      if (n_) run_.consumers->done(keys_.data() + deepest.ownKeys);
      pending_.resize(deepest.begin);
      keys_.resize((deepest.begin + 1) * n_);
      open_.pop_back();
    }
    return true;
  }

 private:
  // An open folder, with its subfolders in `pending_` from `begin`; the
  // keys of pending_[i] at keys_[(i + 1) * n_], the top's first.
  struct Open {
    std::size_t pathLength;
    std::size_t begin;
    std::size_t end;
    std::size_t next;
    std::size_t ownKeys;
  };

  // Counts the items of `folder` (at path_) and opens it, its subfolders
  // pending; with consumers, hands them on, in its index's order.
  bool list(std::uint32_t folder, std::size_t ownKeys) {
    Sums sums;
    if (gather_) gather_->clear();
    const walk::ListingRules::Stops* stops = run_.rules.stopsIn(path_);
    const std::size_t begin = pending_.size();
    if (n_) {
      ntfs::indexOrder(tree_, folder, ordered_);
      for (const ntfs::Tree::Name* name : ordered_) {
        if (!take(*name, stops, ownKeys, sums)) return false;
      }
      run_.consumers->items(keys_.data() + ownKeys, gather_->items(), sums);
    } else {
      for (const ntfs::Tree::Name& name : tree_.children(folder)) {
        if (!take(name, stops, ownKeys, sums)) return false;
      }
    }
    total_.bytes += sums.bytes;
    total_.estimate += sums.estimate;
    total_.files += sums.files;
    total_.folders += sums.folders;
    open_.push_back({path_.size(), begin, pending_.size(), begin, ownKeys});
    return true;
  }

  // Counts one item into `sums`; a folder goes pending, handed on.
  bool take(const ntfs::Tree::Name& name,
            const walk::ListingRules::Stops* stops, std::size_t ownKeys,
            Sums& sums) {
    // A name's bytes lie apart from the tree's other figures: they are
    // looked at only where a rule or a consumer needs them.
    if (!run_.rules.hidden.empty() && run_.rules.hides(tree_.text(name))) {
      return true;
    }
    FindData item;
    ItemKind kind = ItemKind::File;
    if (!describe(name, stops, item, kind)) return false;
    if (n_) {
      text_.assign(tree_.text(name));
      item.name = text_.c_str();
    }
    if (kind != ItemKind::Folder) {
      walk::countItem(item, kind, unit_, sums, gather_);
      return true;
    }
    walk::countFolder(sums, unit_);
    pending_.push_back(&name);
    if (n_) {
      keys_.resize(keys_.size() + n_);
      run_.consumers->folder(
          keys_.data() + ownKeys,
          itemOf(item, ItemKind::Folder, run_.details, unit_),
          keys_.data() + keys_.size() - n_);
    }
    return true;
  }

  // The item a name is as its listing shows it, and its kind.
  bool describe(const ntfs::Tree::Name& name,
                const walk::ListingRules::Stops* stops, FindData& item,
                ItemKind& kind) {
    const std::uint32_t record = name.record;
    const std::uint64_t target =
        run_.byTarget ? tree_.asciiTargetLength(record) : 0;
    if (target != 0) {
      item = tableItem(run_, record, false);
      item.size = target;
      item.isOther = true;
      kind = ItemKind::Other;
    } else if (listedOtherwise(tree_, record)) {
      if (!linkItem(name, item)) return false;
      kind = kindOf(item);
    } else if (tree_.isDirectory(record)) {
      item = tableItem(run_, record, true);
      kind = stops ? walk::ListingRules::folderKind(*stops, tree_.text(name),
                                                    ItemKind::Folder)
                   : ItemKind::Folder;
    } else {
      item = tableItem(run_, record, false);
    }
    return true;
  }

  // A link as its listing shows it: looked up by the first run, which
  // checks it is no folder, taken again by the second.
  bool linkItem(const ntfs::Tree::Name& name, FindData& item) {
    if (n_) {
      item = run_.links.at(&name);
      return true;
    }
    const std::string linkPath =
        path_ + run_.sep + std::string(tree_.text(name));
    if (!platform().describeItem(linkPath, item) ||
        kindOf(item) == ItemKind::Folder) {
      why_ = "a link the listing shows otherwise: " + linkPath;
      return false;
    }
    run_.links.emplace(&name, item);
    return true;
  }

  TableRun& run_;
  const ntfs::Tree& tree_;
  const std::uint64_t unit_;
  const std::size_t n_;  // consumers' keys per folder
  std::string& path_;
  Sums& total_;
  std::string& why_;
  std::vector<Open> open_;
  std::vector<const ntfs::Tree::Name*> pending_;
  std::vector<FolderKey> keys_;
  ItemPiece piece_;
  ItemPiece* gather_;
  std::string text_;  // the name being handed on, as a listing has it
  // The folder's names in the order they are handed on: its index's.
  std::vector<const ntfs::Tree::Name*> ordered_;
};

bool walkSubtree(TableRun& run, std::uint32_t top, std::string& path,
                 const FolderKey* topKeys, Sums& total, std::string& why) {
  return SubtreeWalk(run, path, topKeys, total, why).walk(top);
}

// The first-level subtrees the table holds, in the root's order: each
// one's record, its run (whose links the second pass takes again), its
// sums and what doesn't add up in it (empty if nothing).
struct Subtrees {
  std::vector<std::uint32_t> records;
  std::vector<TableRun> runs;
  std::vector<Sums> sums;
  std::vector<std::string> faults;
};

// The first pass over the first-level subtrees, by up to `threads` threads,
// each taking the next subtree not yet taken.
void sumSubtrees(ntfs::Workers& workers, unsigned threads,
                 const std::string& path, char sep,
                 const std::vector<std::string>& names, Subtrees& subtrees) {
  std::atomic<std::size_t> next = 0;
  std::atomic<bool> outOfMemory = false;
  const std::size_t count = subtrees.records.size();
  const auto most =
      static_cast<unsigned>(std::min<std::size_t>(threads, count));
  workers.run(most, [&] {
    try {
      std::string below;
      for (std::size_t i; (i = next.fetch_add(1)) < count;) {
        below = path;
        below += sep;
        below += names[i];
        walkSubtree(subtrees.runs[i], subtrees.records[i], below, nullptr,
                    subtrees.sums[i], subtrees.faults[i]);
      }
    } catch (const std::bad_alloc&) {
      outOfMemory = true;
      next = count;
    }
  });
  if (outOfMemory) throw std::bad_alloc();
}

// The volume `driveRoot` names, opened for reading, where its table is to
// be read and it is NTFS; else none, with why.
std::unique_ptr<RawVolume> openNtfsVolume(const std::string& driveRoot,
                                          bool useTable, std::string& why) {
  if (!useTable) {
    why = "VANDU_MFT is 0";
    return nullptr;
  }
  if (driveRoot.empty()) {
    why = "no volume";
    return nullptr;
  }
  std::unique_ptr<RawVolume> volume = platform().openVolume(driveRoot, why);
  std::uint8_t boot[ntfs::kBootSectorSize];
  if (volume && !volume->read(0, boot, sizeof boot)) {
    why = "its first sector can't be read";
    volume.reset();
  } else if (volume && !ntfs::isNtfs(boot)) {
    why = "not an NTFS volume";
    volume.reset();
  }
  return volume;
}

unsigned tableThreads(const WalkSettings& settings) {
  return std::min(walkThreads(settings.threads), kTableThreads);
}

// The volume's tree; with `consumers`, it keeps what they are handed of
// each record, and each folder's order. False, with why, when it doesn't
// add up.
bool readVolumeTree(RawVolume& volume, const WalkSettings& settings,
                    WalkWorkers& workers, bool details, bool consumers,
                    ntfs::Tree& tree, std::string& why) {
  RawSource source(volume);
  ntfs::ReadOptions options{tableThreads(settings), &workers};
  options.checkThreads = std::min(walkThreads(settings.threads), kCheckThreads);
  options.details = details;
  options.times = consumers;
  options.order = consumers;
  options.blockOrder = consumers && volume.detailsAsNtfs3g();
  return ntfs::readTree(source, tree, why, options);
}

// The root's own listing: its items, order and names, and its sums.
struct RootListing {
  Sums sums;
  ItemPiece others;  // the items but its folders, for the consumers
  std::vector<std::string> firstLevel;
  std::vector<FindData> firstLevelItems;  // their names in `firstLevel`
};

bool listRoot(Lister& lister, std::string& path, char sep,
              const walk::ListingRules& rules, bool isDriveRoot,
              RootListing& out) {
  std::vector<FindData> batchFiles;
  return walk::listFolder(
      lister, path, sep, rules, isDriveRoot, out.sums, &out.others,
      [&](const FindData& item) {
        out.firstLevel.emplace_back(item.name);
        out.firstLevelItems.push_back(item);
      },
      [&](std::unique_ptr<SizeBatch> batch) {
        walk::addSizes(*batch, rules, batchFiles, out.sums, &out.others);
      });
}

// The root's files with the table's sizes, which are not stale for a hard
// link, in the items and in the root's sums; what doesn't add up, or
// empty.
std::string mendRootFiles(const ntfs::Tree& tree, const NamesByText& inRoot,
                          std::uint64_t unit, bool details,
                          std::vector<TreeItem>& items, Sums& sums) {
  for (TreeItem& item : items) {
    if (item.kind != ItemKind::File) continue;
    const auto found = inRoot.find(item.name);
    if (found == inRoot.end()) return "a file the table doesn't hold";
    const std::uint32_t record = found->second->record;
    if (tree.isDirectory(record) || listedOtherwise(tree, record)) {
      return "a file the table holds otherwise";
    }
    const std::uint64_t size = tree.size(record);
    const std::uint64_t estimate = estimateOf(size, unit);
    sums.bytes += size - item.size;
    sums.estimate += estimate - estimateOf(item.size, unit);
    item.size = size;
    if (!details) item.allocated = estimate;
  }
  return {};
}

// The first-level folders as the table holds them, up to the first it
// doesn't hold as a folder it walks, each with a run of its own.
Subtrees subtreesIn(const TableRun& run, const NamesByText& inRoot,
                    const std::vector<std::string>& firstLevel) {
  Subtrees out;
  for (const std::string& name : firstLevel) {
    const auto found = inRoot.find(name);
    if (found == inRoot.end() || !run.tree.isDirectory(found->second->record) ||
        listedOtherwise(run.tree, found->second->record)) {
      break;
    }
    out.records.push_back(found->second->record);
  }
  out.runs = std::vector<TableRun>(out.records.size(), run);
  out.sums.resize(out.records.size());
  out.faults.resize(out.records.size());
  return out;
}

// The first fault of the first-level subtrees in the root's order,
// whatever the threads did, or empty.
std::string firstFault(const std::vector<std::string>& firstLevel,
                       const Subtrees& subtrees) {
  for (std::size_t i = 0; i < firstLevel.size(); ++i) {
    if (i == subtrees.records.size()) {
      return "a folder the table doesn't hold: " + firstLevel[i];
    }
    if (!subtrees.faults[i].empty()) return subtrees.faults[i];
  }
  return {};
}

// Hands the consumers the root at `path` and its items as a listing walk
// hands them on, then each first-level subtree as it is walked again, with
// the sums the first pass found.
void handOn(FolderConsumers& consumers, const std::string& path,
            const TreeItem& rootFolder, RootListing& listed,
            std::span<const TreeItem> rootItems, Subtrees& subtrees,
            bool details, std::uint64_t unit, char sep) {
  const std::vector<std::string>& firstLevel = listed.firstLevel;
  const std::size_t n = consumers.size();
  std::vector<FolderKey> rootKeys(n);
  std::vector<FolderKey> firstLevelKeys(firstLevel.size() * n);
  consumers.root(rootFolder, rootKeys.data());
  if (n) {
    for (std::size_t i = 0; i < firstLevel.size(); ++i) {
      FindData& item = listed.firstLevelItems[i];
      item.name = firstLevel[i].c_str();
      consumers.folder(rootKeys.data(),
                       itemOf(item, ItemKind::Folder, details, unit),
                       firstLevelKeys.data() + i * n);
    }
    consumers.items(rootKeys.data(), rootItems, listed.sums);
    for (TableRun& run : subtrees.runs) {
      run.consumers = &consumers;
      run.details = details;
      run.device = rootFolder.device;
    }
  }
  Sums counted = listed.sums;
  consumers.progress(counted, {});
  consumers.rootListed(listed.sums);
  std::string below = path;
  std::string why;
  for (std::size_t i = 0; i < firstLevel.size(); ++i) {
    counted += subtrees.sums[i];
    below.resize(path.size());
    below += sep;
    below += firstLevel[i];
    if (n) {
      Sums again;
      walkSubtree(subtrees.runs[i], subtrees.records[i], below,
                  firstLevelKeys.data() + i * n, again, why);
    }
    consumers.progress(counted, firstLevel[i]);
    consumers.firstLevelDone(below, subtrees.sums[i]);
  }
  consumers.rootDone(rootKeys.data());
}

}  // namespace

bool TableWalk::walk(const RootToWalk& root, FolderConsumers& consumers) {
  const WalkSettings& settings = settings_;
  const std::string& driveRoot = root.driveRoot;
  std::string why;
  std::unique_ptr<RawVolume> volume =
      openNtfsVolume(driveRoot, settings.useTable, why);
  if (!volume) {
    consumers.sourceChosen("folder listing (" + why + ")");
    return false;
  }
  // The details of the items are the table's by ntfs-3g's rules; where the
  // listing gives other ones, only the listing can tell them.
  const std::unique_ptr<Lister> lister = platform().newLister();
  // The files' links alone are kept in the table, and handed on, when a
  // consumer wants them and not the rest.
  const bool facts =
      !consumers.empty() && consumers.wantsLinks() && lister->giveDetails();
  const bool details = facts && consumers.wantsDetails();
  if (facts && !volume->detailsAsNtfs3g()) {
    consumers.sourceChosen(
        "folder listing (the details this mount shows are not "
        "ntfs-3g's)");
    return false;
  }
  const auto fallBack = [&](const std::string& reason) {
    consumers.tableFellBack(driveRoot, reason);
    consumers.sourceChosen("folder listing (the table doesn't add up)");
    return false;
  };
  WalkWorkers workers;
  ntfs::Tree tree;
  if (!readVolumeTree(*volume, settings, workers, facts, !consumers.empty(),
                      tree, why)) {
    return fallBack(why);
  }
  const bool byTarget = volume->listsInterixLinksByTarget();
  const std::string mountFolder = volume->rootFolder();
  volume.reset();
  // The root by its path in the volume: a mount of a folder of the volume
  // (a bind mount) shows that folder as its root. A path the table doesn't
  // hold byte for byte (in other case, through a link, or gone since it
  // was mounted) is the listing's to walk.
  const char sep = platform().separator();
  const std::string within = mountFolder + root.pathAfterDrive;
  std::uint32_t rootRecord = ntfs::kRootRecord;
  if (!findFolder(tree, within, sep, rootRecord)) {
    consumers.sourceChosen("folder listing (no folder " + within +
                           " in the table)");
    return false;
  }

  std::string path = root.path;
  const std::uint64_t unit = rules_.unit;
  RootListing listed;
  listed.others.details = details;
  if (!listRoot(*lister, path, sep, rules_, root.isDriveRoot, listed)) {
    consumers.sourceChosen("folder listing (the root can't be listed)");
    return false;
  }
  const NamesByText inRoot = namesIn(tree, rootRecord);
  const std::span<const TreeItem> others = listed.others.items();
  std::vector<TreeItem> rootItems(others.begin(), others.end());
  std::string fault =
      mendRootFiles(tree, inRoot, unit, details, rootItems, listed.sums);
  if (!fault.empty()) return fallBack(fault);
  // The first-level folders are checked and summed several at once.
  const TableRun run{tree, rules_, sep, byTarget, nullptr, false, 0, {}};
  Subtrees subtrees = subtreesIn(run, inRoot, listed.firstLevel);
  sumSubtrees(workers, tableThreads(settings), path, sep, listed.firstLevel,
              subtrees);
  fault = firstFault(listed.firstLevel, subtrees);
  if (!fault.empty()) return fallBack(fault);

  consumers.sourceChosen("the NTFS master file table of [" + driveRoot + "]");
  TreeItem rootFolder = rootItem(*lister, path, sep, details, unit);
  // The volume's device, which the table's files share with the root's.
  if (facts && !details) {
    rootFolder.device = rootItem(*lister, path, sep, true, unit).device;
  }
  handOn(consumers, path, rootFolder, listed, rootItems, subtrees, details,
         unit, sep);
  return true;
}

}  // namespace vandu
