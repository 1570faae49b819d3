/*
 * Fans each call of a source out to the consumers in the order they were added. Folder calls reach
 * only those that want folders and carry arrays with one key slot per such consumer. The root
 * calls and the summary reach all of them, and the root key of one without a slot stays in its
 * entry. A folder call that a consumer can't take concurrently runs under that consumer's mutex.
 */
#include "stream/FolderConsumer.h"

namespace vandu {

// Asks wantsFolders() and concurrentCalls() once, so later changes of those answers go unnoticed,
// and keeps only the address, so the consumer has to outlive its entry. Add before root(), as
// size() sets how many keys a folder has. The mutex is held by pointer because it can't move when
// the vector grows.
void FolderConsumers::add(FolderConsumer& consumer) {
  const bool folders = consumer.wantsFolders();
  entries_.push_back({&consumer, consumer.concurrentCalls(), folders, 0,
                      std::make_unique<std::mutex>()});
  if (folders) ++folderCount_;
}

void FolderConsumers::clear() {
  entries_.clear();
  folderCount_ = 0;
}

bool FolderConsumers::wantsDetails() const {
  for (const Entry& entry : entries_) {
    if (entry.folders && entry.consumer->wantsDetails()) return true;
  }
  return false;
}

bool FolderConsumers::wantsLinks() const {
  for (const Entry& entry : entries_) {
    if (entry.folders && entry.consumer->wantsLinks()) return true;
  }
  return false;
}

// The index skips consumers that don't want folders: of three where the second doesn't, the first
// gets 0 and the third 1, the slots root() filled.
template <typename Call>
void FolderConsumers::each(FolderConsumer::Call which, Call&& call) {
  std::size_t key = 0;
  for (Entry& entry : entries_) {
    if (!entry.folders) continue;
    // With concurrentCalls() of 3 (kFolder | kItems), kDone gives 3 & 8 = 0 and takes the lock.
    // One mutex covers a consumer's serialized calls, so its failed() and done() exclude each
    // other too.
    if (entry.concurrent & which) {
      call(*entry.consumer, key);
    } else {
      std::lock_guard<std::mutex> lock(*entry.mutex);
      call(*entry.consumer, key);
    }
    ++key;
  }
}

// Takes no lock, so a consumer has to guard what its summary and its folder calls both touch.
template <typename Call>
void FolderConsumers::summary(Call&& call) {
  // From the run's thread alone.
  for (Entry& entry : entries_) call(*entry.consumer);
}

void FolderConsumers::root(const TreeItem& root, FolderKey* keys) {
  // Before any thread of the walk starts.
  std::size_t key = 0;
  for (Entry& entry : entries_) {
    const FolderKey made = entry.consumer->root(root);
    if (entry.folders) {
      keys[key++] = made;
    } else {
      entry.rootKey = made;
    }
  }
}

void FolderConsumers::folder(const FolderKey* parent, const TreeItem& folder,
                             FolderKey* keys) {
  each(FolderConsumer::kFolder, [&](FolderConsumer& consumer, std::size_t i) {
    keys[i] = consumer.folder(parent[i], folder);
  });
}

void FolderConsumers::items(const FolderKey* keys,
                            std::span<const TreeItem> items, const Sums& sums) {
  each(FolderConsumer::kItems, [&](FolderConsumer& consumer, std::size_t i) {
    consumer.items(keys[i], items, sums);
  });
}

void FolderConsumers::failed(const FolderKey* keys) {
  each(FolderConsumer::kFailed, [&](FolderConsumer& consumer, std::size_t i) {
    consumer.failed(keys[i]);
  });
}

void FolderConsumers::done(const FolderKey* keys) {
  each(FolderConsumer::kDone, [&](FolderConsumer& consumer, std::size_t i) {
    consumer.done(keys[i]);
  });
}

void FolderConsumers::rootFailed(const FolderKey* keys) {
  std::size_t key = 0;
  for (Entry& entry : entries_) {
    // key advances only for a consumer with a slot, which keeps it in step with root().
    entry.consumer->failed(entry.folders ? keys[key++] : entry.rootKey);
  }
}

void FolderConsumers::rootDone(const FolderKey* keys) {
  // After every thread of the walk has ended.
  std::size_t key = 0;
  for (Entry& entry : entries_) {
    entry.consumer->done(entry.folders ? keys[key++] : entry.rootKey);
  }
}

void FolderConsumers::sourceChosen(std::string_view description) {
  summary([&](FolderConsumer& c) { c.sourceChosen(description); });
}

void FolderConsumers::tableFellBack(std::string_view volume,
                                    std::string_view reason) {
  summary([&](FolderConsumer& c) { c.tableFellBack(volume, reason); });
}

void FolderConsumers::rootListed(const Sums& own) {
  summary([&](FolderConsumer& c) { c.rootListed(own); });
}

void FolderConsumers::listingFailed(ListingFailure why,
                                    const std::string& path) {
  summary([&](FolderConsumer& c) { c.listingFailed(why, path); });
}

void FolderConsumers::firstLevelDone(const std::string& path,
                                     const Sums& subtree) {
  summary([&](FolderConsumer& c) { c.firstLevelDone(path, subtree); });
}

void FolderConsumers::progress(const Sums& counted,
                               std::string_view firstLevel) {
  summary([&](FolderConsumer& c) { c.progress(counted, firstLevel); });
}

}  // namespace vandu
