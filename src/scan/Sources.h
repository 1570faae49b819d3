// The ways of reading a root from its disk, each a Source of the stream
// (stream/Source.h), and the one chooser that picks a root's: the NTFS
// table where it can be read and adds up, else the parallel walk, or the
// one-thread walk when one thread is asked for.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/Platform.h"
#include "scan/FolderItems.h"
#include "scan/FolderList.h"
#include "scan/FolderListing.h"
#include "stream/Source.h"

namespace vandu {

// What the walks are told when they are made, in place of reading
// settings.
struct WalkSettings {
  unsigned threads = 0;        // as walkThreads() takes it; 0: the default
  bool useTable = true;        // the NTFS table where it can be read
  bool oneFileSystem = false;  // no mount point below the root walked
  // The starts of names the walk never counts (the run's own files).
  std::vector<std::string> hidden;
};

// The rules of a root's listing walk: its unit, the hidden names, the
// mount points not walked.
walk::ListingRules listingRules(const RootToWalk& root,
                                const WalkSettings& settings);

// One listing at a time, depth first, on the calling thread.
class OneThreadWalk : public Source {
 public:
  explicit OneThreadWalk(const walk::ListingRules& rules) : rules_(rules) {}
  bool walk(const RootToWalk& root, FolderConsumers& consumers) override;

 private:
  // Lists the folder at `path` that is `self` in folders_ (kInRoot: the
  // root), adding its subfolders there; false when it can't be listed.
  bool listFolder(Lister& lister, std::string& path, int depth,
                  std::uint32_t self);
  const FolderKey* keysOf(std::uint32_t self) const {
    return keys_.data() +
           (self == FolderList::kInRoot ? 0 : (self + 1) * consumers_->size());
  }

  const walk::ListingRules& rules_;
  FolderConsumers* consumers_ = nullptr;
  bool skipSystemFolder_ = false;
  FolderList folders_;
  // The keys of each folder for the consumers: the root's, then each of
  // folders_'s.
  std::vector<FolderKey> keys_;
  ItemPiece piece_;
  std::vector<FindData> batchFiles_;  // a size batch's, when a lister makes one
  Sums counted_;                      // so far, for the progress calls
  Sums firstLevel_;                   // of the first-level folder being walked
  std::string firstLevelName_;
};

// The volume's NTFS master file table (TableWalk.cpp): false, after saying
// why, where it can't be read or doesn't add up.
class TableWalk : public Source {
 public:
  TableWalk(const walk::ListingRules& rules, const WalkSettings& settings)
      : rules_(rules), settings_(settings) {}
  bool walk(const RootToWalk& root, FolderConsumers& consumers) override;

 private:
  const walk::ListingRules& rules_;
  const WalkSettings& settings_;
};

// Walks `root` into `consumers` with the first source that reads it.
void walkFromDisk(const RootToWalk& root, const WalkSettings& settings,
                  FolderConsumers& consumers);

}  // namespace vandu
