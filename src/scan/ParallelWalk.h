// The walk of one root spread over worker threads, with the summary of the
// one-thread walk.
//
// The calling thread lists the root, then hands on each first-level
// folder's failed listings and its sums in listing order as soon as that
// folder and every one before it are done; the workers list everything
// below. A folder is
// listed before its subfolders; the sizes of a big folder's files are
// looked up in batches, so several workers share one folder. A worker takes
// the newest work it made itself or, when it has none, the oldest another
// one made. Workers beyond one per CPU are started once the walk reads the
// disk, whose queue they keep full; a walk the page cache answers has no
// use for them.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Platform.h"
#include "scan/FolderList.h"
#include "scan/FolderListing.h"
#include "scan/WalkThreads.h"
#include "stream/FolderConsumer.h"
#include "stream/Source.h"

namespace vandu {

class ParallelWalk : public Source {
 public:
  ParallelWalk(const walk::ListingRules& rules, WorkerCounts workers);
  ~ParallelWalk() override;
  ParallelWalk(const ParallelWalk&) = delete;
  ParallelWalk& operator=(const ParallelWalk&) = delete;

  bool walk(const RootToWalk& root, FolderConsumers& consumers) override;

 private:
  struct Pending;
  struct FirstLevel;
  struct Failure;
  struct Worker;
  // A folder to list, or, with `sizes`, a batch of its files to size.
  struct Task {
    Pending* folder;
    SizeBatch* sizes;  // owned by the task
  };

  std::unique_ptr<Lister> newLister() const;
  // The worker's piece, emptied, when the consumers take items.
  ItemPiece* freshPiece(Worker& self) const;
  // Lists the root on this thread and hands on what it holds; false when
  // it can't be listed. `kept`: the root's folder, for the first-level
  // folders to be opened in.
  bool listRoot(const RootToWalk& root, Sums& sums, OpenFolder*& kept);
  void foundFirstLevel(const FindData& item);
  // The first-level folders queued for the first worker, each held in
  // `rootFolder` (which may be null).
  void queueFirstLevels(std::uint32_t count, OpenFolder* rootFolder);
  // Starts the workers on them and hands each one on in listing order.
  void walkFirstLevels(std::uint32_t count);
  // Starts workers until `count` run, or one can't be started.
  void startWorkers(std::size_t count);
  // Whether workers are left to start while the listings wait.
  bool mayGrow() const;
  // Starts the rest once the walk reads the disk.
  void lookAtWorkers(std::chrono::steady_clock::time_point now);
  void emitInOrder(std::uint32_t count);
  void joinWorkers();
  // Work, until the walk ends or memory runs out.
  void guardedWork(Worker& self);
  void ranOutOfMemory();
  void stop();
  void work(Worker& self);
  bool take(Worker& self, Task& task);
  void give(Worker& self, const Task* tasks, std::size_t count);
  // Lists `folder`, which lies in the folder this thread listed last when
  // `below`; returns the subfolder to list next, if any.
  Pending* list(Worker& self, Lister& lister, Pending* folder, bool below);
  // The worker's path: `folder`'s, built up from the root or, when
  // `below`, from the folder listed last.
  void setPath(Worker& self, const Pending* folder, bool below);
  // Lists `folder` into `sums` and hands out its subfolders but the first,
  // `next`; false when it can't be listed.
  bool listAndHandOut(Worker& self, Lister& lister, Pending* folder, Sums& sums,
                      Pending*& next);
  void foundBelow(Worker& self, Pending* folder, const FindData& item,
                  std::uint32_t ordinal);
  void giveSizes(Worker& self, Pending* folder,
                 std::unique_ptr<SizeBatch> batch);
  void size(Worker& self, const Task& task);
  void addToFirstLevel(const Pending* folder, const Sums& sums);
  void finish(Pending* folder);
  void firstLevelDone(std::uint32_t index);
  void recordFailure(const Pending* folder, ListingFailure why,
                     std::string path);
  void emit(std::uint32_t index);
  void showProgress(std::uint32_t next) const;

  const walk::ListingRules& rules_;
  FolderConsumers* consumers_ = nullptr;
  std::size_t keyCount_ = 0;  // keys each folder keeps, one per consumer
  bool details_ = false;      // the listers give the items' details
  std::vector<FolderKey> rootKeys_;
  std::vector<FolderKey> firstLevelKeys_;  // by first-level folder
  const char sep_;
  const std::uint64_t unit_;
  std::vector<std::unique_ptr<Worker>> workers_;
  const unsigned firstWorkers_;
  // The workers started, in order; this thread's alone.
  std::size_t started_ = 0;
  bool startFailed_ = false;
  // When the last look at the disk's reads was, and what it saw.
  std::chrono::steady_clock::time_point lastLook_;
  std::uint64_t lastReads_ = 0;
  std::uint64_t lastListed_ = 0;

  std::string rootPath_;
  Sums counted_;  // the root's own and the first-level folders handed on
  FolderList firstLevelNames_;
  std::unique_ptr<FirstLevel[]> firstLevels_;

  // Work: queued folders across all workers, and sleeping workers.
  std::atomic<std::int64_t> queued_{0};
  std::atomic<int> sleepers_{0};
  std::mutex idleMutex_;
  std::condition_variable idle_;
  bool finished_ = false;  // under idleMutex_

  // First-level folders done, under doneMutex_.
  std::mutex doneMutex_;
  std::condition_variable doneChanged_;
  std::uint32_t unfinishedFirstLevels_ = 0;
  bool outOfMemory_ = false;  // a worker ran out; under doneMutex_

  std::mutex failureMutex_;
  std::vector<std::vector<Failure>> failures_;  // by first-level folder
};

}  // namespace vandu
