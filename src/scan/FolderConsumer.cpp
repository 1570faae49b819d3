/*
 * Passes each event of a folder walk on to the registered consumers and builds the items they are
 * given. A consumer's position in entries_ is also its slot in the key arrays: root() and folder()
 * fill the slots, and the later calls hand each consumer its own key back. Calls that a consumer
 * doesn't allow to run concurrently go through its mutex.
 */
#include "scan/FolderConsumer.h"

namespace vandu {

// Keeps only a pointer, so the consumer must outlive its entry. Its concurrent calls are asked for
// once, here. The mutex sits behind a pointer because it can't be moved, while the vector moves
// its entries as it grows. Add consumers before the walk, as key arrays are sized by their number.
void FolderConsumers::add(FolderConsumer& consumer) {
  entries_.push_back(
      {&consumer, consumer.concurrentCalls(), std::make_unique<std::mutex>()});
}

bool FolderConsumers::wantsDetails() const {
  for (const Entry& entry : entries_) {
    if (entry.consumer->wantsDetails()) return true;
  }
  return false;
}

// One mutex covers all the serialized calls of a consumer. With kItems and kFailed allowed (2 + 4
// = 6), kItems runs without the lock, while kDone (6 & 8 = 0) takes it.
template <typename Call>
void FolderConsumers::each(FolderConsumer::Call which, Call&& call) {
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    Entry& entry = entries_[i];
    if (entry.concurrent & which) {
      call(*entry.consumer, i);
    } else {
      std::lock_guard<std::mutex> lock(*entry.mutex);
      call(*entry.consumer, i);
    }
  }
}

void FolderConsumers::root(const TreeItem& root, FolderKey* keys) {
  // Before any thread of the walk starts.
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    keys[i] = entries_[i].consumer->root(root);
  }
}

void FolderConsumers::folder(const FolderKey* parent, const TreeItem& folder,
                             FolderKey* keys) {
  each(FolderConsumer::kFolder, [&](FolderConsumer& consumer, std::size_t i) {
    keys[i] = consumer.folder(parent[i], folder);
  });
}

void FolderConsumers::items(const FolderKey* keys,
                            std::span<const TreeItem> items,
                            const walk::LocalSums& sums) {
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

void ItemPiece::clear() {
  items_.clear();
  nameStarts_.clear();
  names_.clear();
}

void ItemPiece::add(const FindData& found, ItemKind kind,
                    std::uint64_t estimate) {
  // The start is noted before the name is appended, so it is the offset of this name.
  nameStarts_.push_back(names_.size());
  names_ += found.name;
  items_.push_back(itemOf(found, kind, details, estimate));
}

std::span<const TreeItem> ItemPiece::items() {
  // The names are pointed at only now, when the text holding them is whole.
  for (std::size_t i = 0; i < items_.size(); ++i) {
    const std::size_t end =
        i + 1 < items_.size() ? nameStarts_[i + 1] : names_.size();
    items_[i].name =
        std::string_view(names_).substr(nameStarts_[i], end - nameStarts_[i]);
  }
  return items_;
}

TreeItem itemOf(const FindData& found, ItemKind kind, bool details,
                std::uint64_t estimate) {
  TreeItem item;
  item.name = found.name;
  item.kind = kind;
  item.size = found.size;
  item.mtime = found.mtime;
  // Without details the estimate stands in for the allocated size, and device, inode and links
  // keep their defaults.
  if (details) {
    item.allocated = found.allocated;
    item.device = found.device;
    item.inode = found.inode;
    item.links = found.links;
  } else {
    item.allocated = estimate;
  }
  return item;
}

TreeItem rootItem(Lister& lister, const std::string& path, char separator,
                  bool details, std::uint64_t unit) {
  FindData facts;
  if (details) {
    std::string pattern = path;
    if (!pattern.empty() && pattern.back() != separator) pattern += separator;
    pattern += walk::kWildcard;
    FindData first;
    if (lister.findFirst(pattern, first)) {
      lister.listedFolder(facts);
      lister.findClose();
    }
  }
  TreeItem root = itemOf(facts, ItemKind::Folder, details, unit);
  root.name = path;
  return root;
}

}  // namespace vandu
