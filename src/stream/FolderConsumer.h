// The walk of a root as a stream: a source (a listing walk, the NTFS
// table, an export file) hands each folder it finds, the items each folder
// holds and a summary of the root to the consumers the run has; the
// consumers make every output (the console lines, the status line, the
// report's figures, an export, a comparison).
//
// Calls of a source, for each consumer:
// - root() once, first, from the thread that asked for the walk (the
//   run's); done() of the root's key once, last, from that thread. A root
//   that can't be listed gets failed() of its key in between, and nothing
//   else of the folder calls.
// - With wantsFolders(), for each folder below the root: folder() once,
//   before anything else of it; then items() for each piece of what it
//   holds directly, or failed() when it can't be listed; then done() once,
//   when its own items and every folder below it are done. The root gets
//   items() too. The pieces of one folder may come in any order and from
//   several threads, and pieces of different folders interleave; a
//   subfolder that is walked reaches its parent only through folder(),
//   every other item (files, other items, folders counted and not walked)
//   comes in a piece. The calls not in concurrentCalls() come one at a
//   time. Without wantsFolders() a consumer gets none of these calls, and
//   a source whose consumers all lack it makes no items at all.
// - The summary, from the run's thread, in this order: sourceChosen() and
//   tableFellBack() as the source is found; rootListed() once the root's
//   own listing is summed and its items handed on (not for a root that
//   can't be listed); then, for
//   each first-level folder in the root's listing order, listingFailed()
//   for each folder in its subtree that can't be listed, in the order of
//   a depth-first walk in listing order, then firstLevelDone() when it
//   could be listed itself; progress() at any time between. A root that
//   can't be listed gets one listingFailed() and no other summary call.
//   Everything below a first-level folder reaches the summary before its
//   firstLevelDone(), and the summary ends before done() of the root.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "stream/Item.h"
#include "stream/Sums.h"

namespace vandu {

// A consumer's handle of a folder, whatever it chooses (an index, a
// pointer); the source keeps it and hands it back.
using FolderKey = std::uint64_t;

// Why a folder's listing could not be started.
enum class ListingFailure : std::uint8_t {
  refused,      // the system refused it (missing, no access, too long)
  descriptors,  // every descriptor the process may open was in use
};

class FolderConsumer {
 public:
  virtual ~FolderConsumer() = default;

  // The folder calls that may come from several threads at once, as a set
  // of Call bits; a source serializes the others (one at a time, in no
  // particular order between folders).
  enum Call : unsigned {
    kFolder = 1,
    kItems = 2,
    kFailed = 4,
    kDone = 8,
  };
  virtual unsigned concurrentCalls() const { return 0; }
  // Whether it takes the folders below the root and the items.
  virtual bool wantsFolders() const { return true; }
  // Whether it needs the items' details (allocated, device, inode, links,
  // mtime; a folder's own sizes), which may cost a look-up per folder.
  virtual bool wantsDetails() const { return false; }
  // Whether it needs the files' device, inode and links alone, which a
  // listing that looks each file up has at no cost (and the NTFS table
  // only when it keeps them).
  virtual bool wantsLinks() const { return wantsDetails(); }
  // Whether it takes every name of a file of several as the source hands
  // them on (an export), also when the run counts such a file once.
  virtual bool takesEveryName() const { return false; }

  virtual FolderKey root(const TreeItem& root) = 0;
  virtual FolderKey folder(FolderKey /*parent*/, const TreeItem& /*folder*/) {
    return 0;
  }
  // `sums` are what the piece adds to the folder's own figures by the
  // walk's rules (each item counted and not walked adds a folder).
  virtual void items(FolderKey /*folder*/, std::span<const TreeItem> /*items*/,
                     const Sums& /*sums*/) {}
  virtual void failed(FolderKey /*folder*/) {}
  virtual void done(FolderKey folder) = 0;

  // The summary. `description` says what the root is read from; `reason`
  // why the volume's table was not taken; `counted` is what the walk has
  // counted so far, in the first-level folder named (empty: the root).
  virtual void sourceChosen(std::string_view /*description*/) {}
  virtual void tableFellBack(std::string_view /*volume*/,
                             std::string_view /*reason*/) {}
  virtual void rootListed(const Sums& /*own*/) {}
  virtual void listingFailed(ListingFailure /*why*/,
                             const std::string& /*path*/) {}
  virtual void firstLevelDone(const std::string& /*path*/,
                              const Sums& /*subtree*/) {}
  virtual void progress(const Sums& /*counted*/,
                        std::string_view /*firstLevel*/) {}
};

// The consumers of one walk, called in the order they were added. A source
// keeps, for each folder, one key per consumer that wants folders (size()
// of them), and hands the root's keys to rootFailed() and rootDone().
class FolderConsumers {
 public:
  void add(FolderConsumer& consumer);
  void clear();
  // No consumer wants folders: a source hands on no folder and no item.
  bool empty() const { return folderCount_ == 0; }
  std::size_t size() const { return folderCount_; }
  bool wantsDetails() const;
  bool wantsLinks() const;

  void root(const TreeItem& root, FolderKey* keys);
  void folder(const FolderKey* parent, const TreeItem& folder, FolderKey* keys);
  void items(const FolderKey* keys, std::span<const TreeItem> items,
             const Sums& sums);
  void failed(const FolderKey* keys);
  void done(const FolderKey* keys);
  void rootFailed(const FolderKey* keys);
  void rootDone(const FolderKey* keys);

  void sourceChosen(std::string_view description);
  void tableFellBack(std::string_view volume, std::string_view reason);
  void rootListed(const Sums& own);
  void listingFailed(ListingFailure why, const std::string& path);
  void firstLevelDone(const std::string& path, const Sums& subtree);
  void progress(const Sums& counted, std::string_view firstLevel);

 private:
  struct Entry {
    FolderConsumer* consumer;
    unsigned concurrent;
    bool folders;
    FolderKey rootKey;  // of one that doesn't want folders
    std::unique_ptr<std::mutex> mutex;
  };
  // Runs call(consumer, its index among the keys) on each consumer that
  // wants folders, under its lock unless `which` may run concurrently.
  template <typename Call>
  void each(FolderConsumer::Call which, Call&& call);
  template <typename Call>
  void summary(Call&& call);

  std::vector<Entry> entries_;
  std::size_t folderCount_ = 0;
};

}  // namespace vandu
