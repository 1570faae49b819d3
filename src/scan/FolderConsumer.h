// The walk as a stream of folders: a source (the one-thread walk, the
// parallel walk, any later one) hands each folder it finds, and the items
// each folder holds, to the consumers the run has (an export, a
// comparison). The lines and totals are the walk's own and need none.
//
// A source calls, for each folder: folder() once, before anything else of
// it (root() for the root); then items() for each piece of what it holds
// directly, or failed() when it can't be listed; then done() once, when
// its own items and every folder below it are done. The pieces of one
// folder may come in any order and from several threads, and pieces of
// different folders interleave. A subfolder that is walked reaches its
// parent only through folder(); every other item (files, other items,
// folders counted and not walked) comes in a piece.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "platform/Platform.h"
#include "scan/FolderItems.h"
#include "scan/FolderListing.h"

namespace vandu {

// A consumer's handle of a folder, whatever it chooses (an index, a
// pointer); the source keeps it and hands it back.
using FolderKey = std::uint64_t;

class FolderConsumer {
 public:
  virtual ~FolderConsumer() = default;

  // The calls that may come from several threads at once, as a set of
  // Call bits; a source serializes the others (one at a time, in no
  // particular order between folders).
  enum Call : unsigned {
    kFolder = 1,
    kItems = 2,
    kFailed = 4,
    kDone = 8,
  };
  virtual unsigned concurrentCalls() const = 0;
  // Whether it needs the items' details (allocated, device, inode, links;
  // a folder's own sizes), which may cost a look-up per folder.
  virtual bool wantsDetails() const = 0;

  virtual FolderKey root(const TreeItem& root) = 0;
  virtual FolderKey folder(FolderKey parent, const TreeItem& folder) = 0;
  // `sums` are what the piece adds to the folder's own figures by the
  // walk's rules (each item counted and not walked adds a folder).
  virtual void items(FolderKey folder, std::span<const TreeItem> items,
                     const walk::LocalSums& sums) = 0;
  virtual void failed(FolderKey folder) = 0;
  virtual void done(FolderKey folder) = 0;
};

// The consumers of one walk. A source keeps one key per consumer for each
// folder (size() of them) and calls each consumer as it says it may be
// called. Without consumers a source makes no items at all.
class FolderConsumers {
 public:
  void add(FolderConsumer& consumer);
  void clear() { entries_.clear(); }
  bool empty() const { return entries_.empty(); }
  std::size_t size() const { return entries_.size(); }
  bool wantsDetails() const;

  void root(const TreeItem& root, FolderKey* keys);
  void folder(const FolderKey* parent, const TreeItem& folder, FolderKey* keys);
  void items(const FolderKey* keys, std::span<const TreeItem> items,
             const walk::LocalSums& sums);
  void failed(const FolderKey* keys);
  void done(const FolderKey* keys);

 private:
  struct Entry {
    FolderConsumer* consumer;
    unsigned concurrent;
    std::unique_ptr<std::mutex> mutex;
  };
  // Runs call() on each consumer, under its lock unless `call` may run
  // concurrently.
  template <typename Call>
  void each(FolderConsumer::Call which, Call&& call);

  std::vector<Entry> entries_;
};

// The root as consumers see it: named by `path`, with the folder's own
// details when `lister` gives them (a listing of its own, closed again).
TreeItem rootItem(Lister& lister, const std::string& path, char separator,
                  bool details, std::uint64_t unit);

}  // namespace vandu
