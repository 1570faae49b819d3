#include "scan/ParallelWalk.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>
#include <utility>

#include "scan/WalkThreads.h"

namespace vandu {

// A folder found and not yet done: queued, being listed, or waiting for
// its subfolders. Its name follows it in the same allocation; it is freed
// once its whole subtree is done, so pending work costs a few words and a
// name per folder.
struct ParallelWalk::Pending {
  Pending* parent;  // null for a first-level folder
  // Its own listing, plus each subfolder not yet done.
  std::atomic<std::uint32_t> unfinished;
  std::uint32_t ordinal;     // among the parent's subfolders, listing order
  std::uint32_t firstLevel;  // the first-level folder it lies in, or is
  std::uint32_t nameLength;
  // The folder it was found in, held until it is opened; null: it is
  // opened by its path.
  OpenFolder* in;

  const char* name() const { return reinterpret_cast<const char*>(this + 1); }
  // The consumers' keys, after the name.
  FolderKey* keys() {
    return reinterpret_cast<FolderKey*>(reinterpret_cast<char*>(this) +
                                        keysAt(nameLength));
  }

  static std::size_t keysAt(std::size_t length) {
    const std::size_t end = sizeof(Pending) + length + 1;
    return (end + alignof(FolderKey) - 1) / alignof(FolderKey) *
           alignof(FolderKey);
  }

  static Pending* make(Pending* parent, std::uint32_t ordinal,
                       std::uint32_t firstLevel, const char* name,
                       std::size_t length, std::size_t keyCount) {
    const std::size_t room = keyCount
                                 ? keysAt(length) + keyCount * sizeof(FolderKey)
                                 : sizeof(Pending) + length + 1;
    void* raw = ::operator new(room);
    auto* folder = new (raw) Pending{
        parent, 1, ordinal, firstLevel, static_cast<std::uint32_t>(length),
        nullptr};
    char* text = reinterpret_cast<char*>(folder + 1);
    std::memcpy(text, name, length);
    text[length] = '\0';
    return folder;
  }

  // Once it is opened, or never will be.
  void letGoOfIn() {
    if (in) in->letGo();
    in = nullptr;
  }

  // Each of `folders`, found in `parent`, holds it.
  template <typename Tasks>
  static void holdIn(OpenFolder* parent, const Tasks& folders) {
    if (!parent) return;
    parent->hold(static_cast<std::uint32_t>(folders.size() - 1));
    for (const auto& task : folders) task.folder->in = parent;
  }

  static void destroy(Pending* folder) {
    folder->letGoOfIn();
    folder->~Pending();
    ::operator delete(folder);
  }
};

// A first-level folder's subtree, summed by whichever workers list it.
struct ParallelWalk::FirstLevel {
  std::atomic<std::uint64_t> bytes{0};
  std::atomic<std::uint64_t> estimate{0};
  std::atomic<std::int64_t> files{0};
  std::atomic<std::int64_t> folders{0};
  std::atomic<bool> listed{false};
  bool done = false;  // under doneMutex_

  Sums sums() const {
    return {bytes.load(std::memory_order_relaxed),
            estimate.load(std::memory_order_relaxed),
            static_cast<std::int32_t>(files.load(std::memory_order_relaxed)),
            static_cast<std::int32_t>(folders.load(std::memory_order_relaxed))};
  }
};

// The error line of a folder whose listing could not be started, with its
// place in the depth-first order below its first-level folder: the
// ordinals from there down.
struct ParallelWalk::Failure {
  std::vector<std::uint32_t> place;
  ListingFailure why;
  std::string path;
};

struct ParallelWalk::Worker {
  std::mutex mutex;
  std::deque<Task> queue;  // newest at the back
  std::unique_ptr<Thread> thread;
  // A worker's own buffers, kept from one task to the next.
  std::string path;
  std::vector<const Pending*> chain;
  std::vector<Task> found;
  std::vector<FindData> files;
  ItemPiece piece;
  // Folders it listed, for the calling thread to read.
  std::atomic<std::uint64_t> listed{0};
};

namespace {
// Files whose sizes one task looks up: enough to outweigh handing them over.
constexpr std::size_t kSizeBatch = 256;

// How often the calling thread hands on what the workers have counted
// while it waits.
constexpr std::chrono::milliseconds kProgressInterval{100};

// How often it looks whether the walk reads the disk, while more workers
// may be started: a cold walk gains from the rest at once, a warm one is
// seldom woken.
constexpr std::chrono::milliseconds kLookInterval{2};

}  // namespace

ParallelWalk::ParallelWalk(const walk::ListingRules& rules,
                           WorkerCounts workers)
    : rules_(rules),
      sep_(platform().separator()),
      unit_(rules.unit),
      firstWorkers_(std::min(workers.first, workers.most)) {
  workers_.reserve(workers.most);
  for (unsigned i = 0; i < workers.most; ++i) {
    workers_.push_back(std::make_unique<Worker>());
  }
}

ParallelWalk::~ParallelWalk() {
  // Work left queued when the walk could not run to its end: each task is
  // done undone, so every folder above it is freed too.
  for (auto& worker : workers_) {
    for (const Task& task : worker->queue) {
      delete task.sizes;
      finish(task.folder);
    }
  }
}

bool ParallelWalk::walk(const RootToWalk& root, FolderConsumers& consumers) {
  consumers_ = &consumers;
  keyCount_ = consumers.size();
  rootPath_ = root.path;
  firstLevelNames_.setRoot(root.path, sep_);
  Sums sums;
  OpenFolder* rootFolder = nullptr;
  if (listRoot(root, sums, rootFolder)) {
    const auto count = static_cast<std::uint32_t>(firstLevelNames_.size());
    if (count > 0) {
      queueFirstLevels(count, rootFolder);
      walkFirstLevels(count);
    }
  }
  consumers.rootDone(rootKeys_.data());
  return true;
}

std::unique_ptr<Lister> ParallelWalk::newLister() const {
  std::unique_ptr<Lister> lister = platform().newLister();
  lister->stayBelow(rootPath_);
  lister->handOutFolders();
  return lister;
}

ItemPiece* ParallelWalk::freshPiece(Worker& self) const {
  if (!keyCount_) return nullptr;
  self.piece.clear();
  self.piece.details = details_;
  return &self.piece;
}

bool ParallelWalk::listRoot(const RootToWalk& root, Sums& sums,
                            OpenFolder*& kept) {
  const std::string& path = root.path;
  Worker& first = *workers_.front();
  const std::unique_ptr<Lister> lister = newLister();
  details_ = keyCount_ && consumers_->wantsDetails() && lister->giveDetails();
  rootKeys_.assign(keyCount_, 0);
  consumers_->root(rootItem(*lister, path, sep_, details_, unit_),
                   rootKeys_.data());
  ItemPiece* const piece = freshPiece(first);
  std::string listed = path;
  if (!walk::listFolder(
          *lister, listed, sep_, rules_, root.isDriveRoot, sums, piece,
          [&](const FindData& item) { foundFirstLevel(item); },
          [&](std::unique_ptr<SizeBatch> batch) {
            walk::addSizes(*batch, rules_, first.files, sums, piece);
          })) {
    // A root that is no longer a folder is done with nothing in it.
    const ListFailure failure = lister->failure();
    if (failure != ListFailure::notFolder) {
      consumers_->listingFailed(walk::failureOf(failure), path);
      consumers_->rootFailed(rootKeys_.data());
    }
    return false;
  }
  if (piece) consumers_->items(rootKeys_.data(), piece->items(), sums);
  counted_ = sums;
  consumers_->progress(counted_, {});
  consumers_->rootListed(sums);
  if (firstLevelNames_.size() > 0) kept = lister->keptFolder();
  return true;
}

void ParallelWalk::foundFirstLevel(const FindData& item) {
  firstLevelNames_.add(FolderList::kInRoot, item.name, std::strlen(item.name));
  if (!keyCount_) return;
  firstLevelKeys_.resize(firstLevelKeys_.size() + keyCount_);
  consumers_->folder(
      rootKeys_.data(), itemOf(item, ItemKind::Folder, details_, unit_),
      firstLevelKeys_.data() + firstLevelKeys_.size() - keyCount_);
}

void ParallelWalk::queueFirstLevels(std::uint32_t count,
                                    OpenFolder* rootFolder) {
  // Held by the first-level folders once they are made.
  std::unique_ptr<OpenFolder, void (*)(OpenFolder*)> rootHeld(
      rootFolder, [](OpenFolder* folder) { folder->letGo(); });
  firstLevels_ = std::make_unique<FirstLevel[]>(count);
  failures_.resize(count);
  unfinishedFirstLevels_ = count;

  // The first folder at the back, where the first worker takes it first.
  std::deque<Task>& start = workers_.front()->queue;
  for (std::uint32_t i = count; i-- > 0;) {
    const std::string_view name = firstLevelNames_.name(i);
    Pending* folder =
        Pending::make(nullptr, i, i, name.data(), name.size(), keyCount_);
    std::copy_n(firstLevelKeys_.data() + i * keyCount_, keyCount_,
                folder->keys());
    start.push_back({folder, nullptr});
  }
  Pending::holdIn(rootHeld.get(), start);
  rootHeld.release();
  queued_ = count;
}

void ParallelWalk::walkFirstLevels(std::uint32_t count) {
  // The reads counted from before the first listing: those of the workers
  // just started belong to the walk.
  lastReads_ = platform().diskReads();
  startWorkers(firstWorkers_);
  lastLook_ = std::chrono::steady_clock::now();
  try {
    // Without any thread, this one does the work before it prints.
    if (started_ == 0) work(*workers_.front());
    emitInOrder(count);
  } catch (...) {
    stop();
    joinWorkers();
    throw;
  }
  joinWorkers();
  // Out of memory in a worker: the walk ends here, as it would in this
  // thread.
  if (outOfMemory_) throw std::bad_alloc();
}

void ParallelWalk::startWorkers(std::size_t count) {
  for (; started_ < count && !startFailed_; ++started_) {
    Worker* self = workers_[started_].get();
    // A thread that can't be started leaves the work to those that did.
    self->thread = platform().startThread([this, self] { guardedWork(*self); },
                                          kWorkerStack);
    startFailed_ = !self->thread;
    if (startFailed_) return;
  }
}

bool ParallelWalk::mayGrow() const {
  return started_ > 0 && started_ < workers_.size() && !startFailed_;
}

void ParallelWalk::lookAtWorkers(std::chrono::steady_clock::time_point now) {
  const std::uint64_t reads = platform().diskReads();
  std::uint64_t listed = 0;
  for (std::size_t i = 0; i < started_; ++i) {
    listed += workers_[i]->listed.load(std::memory_order_relaxed);
  }
  if (moreWorkersHelp(lastReads_, reads, listed - lastListed_,
                      queued_.load())) {
    startWorkers(workers_.size());
  }
  lastLook_ = now;
  lastReads_ = reads;
  lastListed_ = listed;
}

void ParallelWalk::emitInOrder(std::uint32_t count) {
  using Clock = std::chrono::steady_clock;
  for (std::uint32_t i = 0; i < count; ++i) {
    {
      std::unique_lock<std::mutex> lock(doneMutex_);
      const auto done = [&] { return firstLevels_[i].done || outOfMemory_; };
      // What the workers have counted is handed on while they are busy.
      Clock::time_point progressAt = Clock::now() + kProgressInterval;
      for (;;) {
        const Clock::time_point until =
            mayGrow() ? std::min(progressAt, lastLook_ + kLookInterval)
                      : progressAt;
        if (doneChanged_.wait_until(lock, until, done)) break;
        lock.unlock();
        const Clock::time_point now = Clock::now();
        if (mayGrow() && now >= lastLook_ + kLookInterval) lookAtWorkers(now);
        if (now >= progressAt) {
          showProgress(i);
          progressAt = now + kProgressInterval;
        }
        lock.lock();
      }
      if (outOfMemory_) return;
    }
    emit(i);
  }
}

void ParallelWalk::joinWorkers() {
  for (auto& worker : workers_) {
    if (worker->thread) worker->thread->join();
    worker->thread.reset();
  }
}

void ParallelWalk::guardedWork(Worker& self) {
  try {
    work(self);
  } catch (const std::bad_alloc&) {
    ranOutOfMemory();
    stop();
  }
}

// Said before a worker that ran out finishes the folder it had, which may
// finish its first-level folder short of what it holds: that one is then
// never printed.
void ParallelWalk::ranOutOfMemory() {
  {
    std::lock_guard<std::mutex> lock(doneMutex_);
    outOfMemory_ = true;
  }
  doneChanged_.notify_all();
}

void ParallelWalk::stop() {
  {
    std::lock_guard<std::mutex> lock(idleMutex_);
    finished_ = true;
  }
  idle_.notify_all();
}

void ParallelWalk::showProgress(std::uint32_t next) const {
  // What the folders handed on hold, and what the workers have counted of
  // the others so far.
  Sums counted = counted_;
  for (std::size_t i = next; i < firstLevelNames_.size(); ++i) {
    counted += firstLevels_[i].sums();
  }
  consumers_->progress(counted, firstLevelNames_.name(next));
}

void ParallelWalk::emit(std::uint32_t index) {
  FirstLevel& folder = firstLevels_[index];
  std::vector<Failure> failures;
  {
    std::lock_guard<std::mutex> lock(failureMutex_);
    failures.swap(failures_[index]);
  }
  std::stable_sort(
      failures.begin(), failures.end(),
      [](const Failure& a, const Failure& b) { return a.place < b.place; });
  for (const Failure& failure : failures) {
    consumers_->listingFailed(failure.why, failure.path);
  }
  if (!folder.listed.load(std::memory_order_relaxed)) return;
  const Sums sums = folder.sums();
  counted_ += sums;
  consumers_->firstLevelDone(firstLevelNames_.path(index), sums);
}

void ParallelWalk::work(Worker& self) {
  std::unique_ptr<Lister> lister;  // made when there is a folder for it
  Task task;
  while (take(self, task)) {
    if (task.sizes) {
      size(self, task);
      continue;
    }
    if (!lister) {
      lister = newLister();
      lister->deferSizes(kSizeBatch);
      if (details_) lister->giveDetails();
    }
    bool below = false;
    for (Pending* folder = task.folder; folder; below = true) {
      folder = list(self, *lister, folder, below);
    }
  }
}

bool ParallelWalk::take(Worker& self, Task& task) {
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(self.mutex);
      if (!self.queue.empty()) {
        task = self.queue.back();
        self.queue.pop_back();
        queued_.fetch_sub(1);
        return true;
      }
    }
    // The oldest work of another worker: high in the tree, so much work.
    for (auto& other : workers_) {
      if (other.get() == &self) continue;
      std::lock_guard<std::mutex> lock(other->mutex);
      if (!other->queue.empty()) {
        task = other->queue.front();
        other->queue.pop_front();
        queued_.fetch_sub(1);
        return true;
      }
    }
    std::unique_lock<std::mutex> lock(idleMutex_);
    if (finished_) return false;
    sleepers_.fetch_add(1);
    idle_.wait(lock, [&] { return finished_ || queued_.load() > 0; });
    sleepers_.fetch_sub(1);
    if (finished_) return false;
  }
}

void ParallelWalk::give(Worker& self, const Task* tasks, std::size_t count) {
  {
    std::lock_guard<std::mutex> lock(self.mutex);
    // The first at the back, so it is taken first; all or none.
    const std::size_t before = self.queue.size();
    try {
      for (std::size_t i = count; i-- > 0;) self.queue.push_back(tasks[i]);
    } catch (...) {
      self.queue.resize(before);
      throw;
    }
  }
  queued_.fetch_add(static_cast<std::int64_t>(count));
  if (sleepers_.load() > 0) {
    std::lock_guard<std::mutex> lock(idleMutex_);
    if (count > 1) {
      idle_.notify_all();
    } else {
      idle_.notify_one();
    }
  }
}

ParallelWalk::Pending* ParallelWalk::list(Worker& self, Lister& lister,
                                          Pending* folder, bool below) {
  setPath(self, folder, below);
  self.listed.store(self.listed.load(std::memory_order_relaxed) + 1,
                    std::memory_order_relaxed);
  ItemPiece* const piece = freshPiece(self);
  Sums sums;
  Pending* next = nullptr;
  if (!listAndHandOut(self, lister, folder, sums, next)) {
    // One that is no longer a folder is done with nothing in it.
    const ListFailure failure = lister.failure();
    if (failure != ListFailure::notFolder) {
      recordFailure(folder, walk::failureOf(failure), self.path);
      if (piece) consumers_->failed(folder->keys());
    }
    finish(folder);
    return nullptr;
  }
  if (piece) consumers_->items(folder->keys(), piece->items(), sums);
  addToFirstLevel(folder, sums);
  if (!folder->parent) {
    firstLevels_[folder->firstLevel].listed.store(true,
                                                  std::memory_order_relaxed);
  }
  finish(folder);
  return next;
}

void ParallelWalk::setPath(Worker& self, const Pending* folder, bool below) {
  // The root's, then each name from the first-level folder down; or the
  // last folder's, which it lies in.
  std::string& path = self.path;
  if (below) {
    path += sep_;
    path.append(folder->name(), folder->nameLength);
    return;
  }
  self.chain.clear();
  for (const Pending* up = folder; up; up = up->parent)
    self.chain.push_back(up);
  path.assign(rootPath_);
  for (auto it = self.chain.rbegin(); it != self.chain.rend(); ++it) {
    path += sep_;
    path.append((*it)->name(), (*it)->nameLength);
  }
}

bool ParallelWalk::listAndHandOut(Worker& self, Lister& lister, Pending* folder,
                                  Sums& sums, Pending*& next) {
  self.found.clear();
  std::uint32_t ordinal = 0;
  std::uint32_t counted = 0;  // subfolders counted as unfinished
  if (folder->in) lister.listIn(*folder->in, folder->name());
  try {
    const bool listed = walk::listFolder(
        lister, self.path, sep_, rules_, false, sums,
        keyCount_ ? &self.piece : nullptr,
        [&](const FindData& item) {
          foundBelow(self, folder, item, ordinal++);
        },
        [&](std::unique_ptr<SizeBatch> batch) {
          giveSizes(self, folder, std::move(batch));
        });
    folder->letGoOfIn();
    if (listed && !self.found.empty()) {
      Pending::holdIn(lister.keptFolder(), self.found);
      counted = static_cast<std::uint32_t>(self.found.size());
      folder->unfinished.fetch_add(counted, std::memory_order_relaxed);
      // The first is listed next on this thread: a chain of single
      // folders stays on one thread, and its path grows a name at a time.
      if (counted > 1) give(self, self.found.data() + 1, counted - 1);
      next = self.found.front().folder;
      self.found.clear();
    }
    return listed;
  } catch (...) {
    // Out of memory: what was found and not handed over is dropped, and
    // the folder is done, so that the walk's end frees everything.
    ranOutOfMemory();
    folder->unfinished.fetch_sub(counted, std::memory_order_relaxed);
    for (const Task& task : self.found) Pending::destroy(task.folder);
    self.found.clear();
    finish(folder);
    throw;
  }
}

void ParallelWalk::foundBelow(Worker& self, Pending* folder,
                              const FindData& item, std::uint32_t ordinal) {
  self.found.push_back(
      {Pending::make(folder, ordinal, folder->firstLevel, item.name,
                     std::strlen(item.name), keyCount_),
       nullptr});
  if (keyCount_) {
    consumers_->folder(folder->keys(),
                       itemOf(item, ItemKind::Folder, details_, unit_),
                       self.found.back().folder->keys());
  }
}

void ParallelWalk::giveSizes(Worker& self, Pending* folder,
                             std::unique_ptr<SizeBatch> batch) {
  // Handed over at once, so other workers size it while this one lists
  // on; it is counted before it can be done.
  folder->unfinished.fetch_add(1, std::memory_order_relaxed);
  const Task task{folder, batch.get()};
  try {
    give(self, &task, 1);
  } catch (...) {
    folder->unfinished.fetch_sub(1, std::memory_order_relaxed);
    throw;
  }
  batch.release();
}

void ParallelWalk::size(Worker& self, const Task& task) {
  const std::unique_ptr<SizeBatch> batch(task.sizes);
  Sums sums;
  ItemPiece* const piece = freshPiece(self);
  try {
    walk::addSizes(*batch, rules_, self.files, sums, piece);
  } catch (...) {
    ranOutOfMemory();
    finish(task.folder);
    throw;
  }
  if (piece) consumers_->items(task.folder->keys(), piece->items(), sums);
  addToFirstLevel(task.folder, sums);
  finish(task.folder);
}

void ParallelWalk::addToFirstLevel(const Pending* folder, const Sums& sums) {
  FirstLevel& top = firstLevels_[folder->firstLevel];
  top.bytes.fetch_add(sums.bytes, std::memory_order_relaxed);
  top.estimate.fetch_add(sums.estimate, std::memory_order_relaxed);
  if (sums.files) top.files.fetch_add(sums.files, std::memory_order_relaxed);
  if (sums.folders) {
    top.folders.fetch_add(sums.folders, std::memory_order_relaxed);
  }
}

void ParallelWalk::finish(Pending* folder) {
  // The last of a folder's listing and subfolders to be done finishes it;
  // the acquire and release order every sum added below it before that.
  while (folder->unfinished.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    Pending* parent = folder->parent;
    const std::uint32_t firstLevel = folder->firstLevel;
    if (keyCount_) consumers_->done(folder->keys());
    Pending::destroy(folder);
    if (!parent) {
      firstLevelDone(firstLevel);
      return;
    }
    folder = parent;
  }
}

void ParallelWalk::firstLevelDone(std::uint32_t index) {
  bool all = false;
  {
    std::lock_guard<std::mutex> lock(doneMutex_);
    firstLevels_[index].done = true;
    all = --unfinishedFirstLevels_ == 0;
  }
  doneChanged_.notify_one();
  if (all) stop();
}

void ParallelWalk::recordFailure(const Pending* folder, ListingFailure why,
                                 std::string path) {
  Failure failure{{}, why, std::move(path)};
  for (const Pending* up = folder; up->parent; up = up->parent) {
    failure.place.push_back(up->ordinal);
  }
  std::reverse(failure.place.begin(), failure.place.end());
  std::lock_guard<std::mutex> lock(failureMutex_);
  failures_[folder->firstLevel].push_back(std::move(failure));
}

}  // namespace vandu
