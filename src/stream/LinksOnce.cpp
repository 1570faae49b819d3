/*
 * Passes a walk's calls through while names of linked files wait in the entry of their first-level
 * folder. items() takes those names out of the piece and its sums, done() parks the folders that
 * hold them, and firstLevelDone() or the root's done() calls resolve(), which picks names through
 * seen_, sends them on and releases the folders. A key is the address of a Node, which lives until
 * its done() is forwarded. mutex_ is released before any call to the consumers behind.
 */
#include "stream/LinksOnce.h"

#include <algorithm>
#include <limits>

namespace vandu {

struct LinksOnce::Node {
  Node* parent = nullptr;
  std::uint32_t ordinal = 0;     // among the parent's subfolders
  std::uint32_t firstLevel = 0;  // the first-level folder it lies in, or is
  std::uint32_t subfolders = 0;  // handed out, by the thread listing it
  std::uint32_t holding = 0;     // held names and held subfolders; mutex_
  std::vector<FolderKey> keys;   // behind's
};

namespace {

constexpr std::uint32_t kRoot = std::numeric_limits<std::uint32_t>::max();

// The device is part of the identity because inode numbers are unique only within one file system.
std::pair<std::uint64_t, std::uint64_t> fileOf(const TreeItem& item) {
  return {item.device, item.inode};
}

}  // namespace

FolderKey LinksOnce::keyOf(Node* node) {
  return reinterpret_cast<FolderKey>(node);
}

LinksOnce::Node* LinksOnce::nodeOf(FolderKey key) {
  return reinterpret_cast<Node*>(key);
}

LinksOnce::~LinksOnce() {
  // What a walk ended short left held.
  for (FirstLevel& first : firstLevels_) {
    for (Node* node : first.delayed) delete node;
  }
  delete root_;
}

// Ordinals run 0, 1, 2 in the order folder() is called for a parent, and resolve() sorts by them.
// The keys' width was fixed in root().
LinksOnce::Node* LinksOnce::make(Node* parent, std::uint32_t firstLevel) {
  auto* node = new Node;
  node->parent = parent;
  node->ordinal = parent ? parent->subfolders++ : 0;
  node->firstLevel = firstLevel;
  node->keys.resize(width_);
  return node;
}

// What one name added to the source's sums. items() subtracts it and resolve() hands it on again,
// so it has to use the walk's unit or the totals drift apart.
Sums LinksOnce::countOf(const TreeItem& item) const {
  return {item.size, estimateOf(item.size, unit_), 1, 0};
}

FolderKey LinksOnce::root(const TreeItem& root) {
  width_ = behind_.size();
  root_ = make(nullptr, kRoot);
  behind_.root(root, root_->keys.data());
  return keyOf(root_);
}

FolderKey LinksOnce::folder(FolderKey parentKey, const TreeItem& folder) {
  Node* parent = nodeOf(parentKey);
  std::uint32_t firstLevel = parent->firstLevel;
  if (parent == root_) {
    std::lock_guard<std::mutex> lock(mutex_);
    firstLevel = static_cast<std::uint32_t>(firstLevels_.size());
    firstLevels_.emplace_back().name.assign(folder.name);
  }
  Node* node = make(parent, firstLevel);
  behind_.folder(parent->keys.data(), folder, node->keys.data());
  return keyOf(node);
}

void LinksOnce::items(FolderKey key, std::span<const TreeItem> items,
                      const Sums& sums) {
  Node* node = nodeOf(key);
  if (std::none_of(items.begin(), items.end(), isLinked)) {
    behind_.items(node->keys.data(), items, sums);
    return;
  }
  std::vector<TreeItem> passed;
  Sums left = sums;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const TreeItem& item : items) {
      if (!isLinked(item)) {
        passed.push_back(item);
      } else if (node == root_) {
        // The root's own files come first of all.
        if (seen_.insert(fileOf(item)).second) {
          passed.push_back(item);
        } else {
          rootDropped_ += countOf(item);
          left -= countOf(item);
        }
      } else {
        Held held{{}, std::string(item.name), item, node};
        // For a file in first/x/y, with x of ordinal 2 and y of 0, the climb collects 0, 2 and the
        // reversal gives {2, 0}. The first-level folder's own files get an empty place.
        for (const Node* up = node; up->parent != root_; up = up->parent) {
          held.place.push_back(up->ordinal);
        }
        std::reverse(held.place.begin(), held.place.end());
        firstLevels_[node->firstLevel].held.push_back(std::move(held));
        ++node->holding;
        left -= countOf(item);
      }
    }
  }
  behind_.items(node->keys.data(), passed, left);
}

void LinksOnce::failed(FolderKey key) {
  Node* node = nodeOf(key);
  if (node == root_) {
    // rootFailed() also reaches the consumers without folders, which have no slot in the keys.
    behind_.rootFailed(root_->keys.data());
  } else {
    behind_.failed(node->keys.data());
  }
}

void LinksOnce::done(FolderKey key) {
  Node* node = nodeOf(key);
  if (node == root_) {
    // Resolves what no firstLevelDone() reached, so that held names and parked folders go on
    // before the root is done.
    resolve(firstLevels_.size());
    behind_.rootDone(root_->keys.data());
    delete root_;
    root_ = nullptr;
    return;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    FirstLevel& first = firstLevels_[node->firstLevel];
    // Parking a folder raises its parent's count, so the parent is parked in turn. This relies on
    // subfolders being done before their parent.
    if (node->holding > 0 && !first.resolved) {
      first.delayed.push_back(node);
      if (node->parent != root_) ++node->parent->holding;
      return;
    }
  }
  forwardDone(node);
}

void LinksOnce::forwardDone(Node* node) {
  behind_.done(node->keys.data());
  delete node;
}

void LinksOnce::rootListed(const Sums& own) {
  Sums left = own;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    left -= rootDropped_;
  }
  behind_.rootListed(left);
}

void LinksOnce::firstLevelDone(const std::string& path, const Sums& subtree) {
  // The summary names the first-level folders in the root's order; one
  // that couldn't be listed is passed over.
  std::size_t index = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    index = resolved_;
    for (std::size_t i = resolved_; i < firstLevels_.size(); ++i) {
      const std::string& name = firstLevels_[i].name;
      // A separator must stand before the name: "src" matches "/data/src" but not "/data/mysrc".
      if (path.size() > name.size() && path.ends_with(name) &&
          (path[path.size() - name.size() - 1] == '/' ||
           path[path.size() - name.size() - 1] == '\\')) {
        index = i;
        break;
      }
    }
  }
  // Comes before `dropped` is read, since resolve() fills it. Entries passed over are resolved
  // too: with resolved_ at 1 and index 3, it works through 1, 2 and 3.
  resolve(index + 1);
  Sums left = subtree;
  if (index < firstLevels_.size()) {
    std::lock_guard<std::mutex> lock(mutex_);
    left -= firstLevels_[index].dropped;
  }
  behind_.firstLevelDone(path, left);
}

void LinksOnce::resolve(std::size_t end) {
  std::vector<Held> first;
  std::vector<Node*> done;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    end = std::min(end, firstLevels_.size());
    for (; resolved_ < end; ++resolved_) {
      FirstLevel& level = firstLevels_[resolved_];
      // Places compare element by element, {} < {0} < {0, 2} < {1}, which puts a folder's own
      // files before those of its subfolders.
      std::sort(level.held.begin(), level.held.end(),
                [](const Held& a, const Held& b) {
                  return a.place != b.place ? a.place < b.place
                                            : a.name < b.name;
                });
      for (Held& held : level.held) {
        if (seen_.insert(fileOf(held.item)).second) {
          first.push_back(std::move(held));
        } else {
          level.dropped += countOf(held.item);
        }
      }
      level.held = {};
      done.insert(done.end(), level.delayed.begin(), level.delayed.end());
      level.delayed = {};
      level.resolved = true;
    }
  }
  // Items go before any done(), because forwardDone() deletes the nodes that held.folder points
  // at.
  for (Held& held : first) {
    // The copied item still views the source's characters, so it is pointed at the owned copy.
    // This waits until the last move, as moving a short string can relocate its characters.
    held.item.name = held.name;
    behind_.items(held.folder->keys.data(), {&held.item, 1},
                  countOf(held.item));
  }
  for (Node* node : done) forwardDone(node);
}

}  // namespace vandu
