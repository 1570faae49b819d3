#include "export/TreeExport.h"

#include <algorithm>
#include <utility>

#include "export/ExportJson.h"

namespace vandu {

namespace {

// A lane's buffer: big enough that spilling costs few writes, small enough
// that a lane per thread costs little.
constexpr std::size_t kLaneRoom = 64 * 1024;
// What the writer reads of a spill file at once, as a lane's text comes
// back mostly in the order it was written.
constexpr std::size_t kReadWindow = 16 * 1024;
// What the writer gathers before writing it to the export.
constexpr std::size_t kOutputRoom = 1024 * 1024;
// A subtree done whose text is at most this long is gathered into one text
// of the lane of the thread that finishes it, and its folders let go: what
// is kept of a tree not yet written is then a few words for each big
// subtree and each folder not yet done, not for every folder.
constexpr std::uint64_t kWholeRoom = 16 * 1024;

std::atomic<std::uint64_t> nextExportId{1};

}  // namespace

// One thread's text: the part not yet spilled, from `spilled` on, and the
// spill file holding the part before. The writer reads under the lock.
struct TreeExport::Lane {
  std::mutex mutex;
  std::string buffer;
  std::uint64_t spilled = 0;
  // Without a name anyone can open, read back through the handle that
  // wrote it, and gone once closed.
  File* spillFile = nullptr;
  bool spillMade = false;
  // The writer's: its last read of the spill file.
  std::string window;
  std::uint64_t windowAt = 0;
  // The lane's thread's text being made; no lock.
  std::string scratch;
};

struct TreeExport::Chunk {
  Placed text;
  Chunk* next;
};

// A folder not yet written: its opened block, its first piece of items and
// any further ones, and its subfolders, in the order they were found or
// any other.
struct TreeExport::Node {
  Placed head{};  // or, once `whole`, the text of the whole subtree
  Placed first{};
  std::atomic<bool> firstTaken{false};
  std::atomic<bool> readError{false};
  bool whole = false;
  std::uint32_t depth = 0;
  std::uint64_t length = 0;  // of its subtree's text, once done
  std::uint64_t device = 0;
  std::atomic<Chunk*> more{nullptr};
  std::atomic<Node*> children{nullptr};
  Node* sibling = nullptr;
};

TreeExport::TreeExport(FileReplacement& output, std::string_view version,
                       std::int64_t timestamp, std::string spillBeside)
    : output_(output),
      spillBeside_(spillBeside.empty() ? output.target()
                                       : std::move(spillBeside)),
      id_(nextExportId.fetch_add(1)) {
  out_ = exportjson::header(version, timestamp);
}

TreeExport::~TreeExport() {
  if (writer_.joinable()) {
    // The walk did not get to the root's end.
    {
      std::lock_guard<std::mutex> lock(queueMutex_);
      queue_.push_back(nullptr);
    }
    queued_.notify_one();
    writer_.join();
  }
  failed_.store(true);  // nothing more is written
  finish();
}

TreeExport::Lane& TreeExport::myLane() {
  // The lane of this thread, found again without a lock.
  thread_local std::uint64_t owner = 0;
  thread_local Lane* lane = nullptr;
  if (owner != id_) {
    std::lock_guard<std::mutex> lock(lanesMutex_);
    lanes_.push_back(std::make_unique<Lane>());
    lane = lanes_.back().get();
    lane->buffer.reserve(kLaneRoom);
    owner = id_;
  }
  return *lane;
}

void TreeExport::fail(const std::string& why) {
  std::lock_guard<std::mutex> lock(errorMutex_);
  if (error_.empty()) error_ = why;
  failed_.store(true);
}

void TreeExport::spill(Lane& lane) {
  if (lane.buffer.empty()) return;
  Platform& os = platform();
  if (!lane.spillMade) {
    // The spill file is one of the walk's descriptors; while the walk can't
    // spare one, the lane's text stays in memory.
    if (!os.holdDescriptors(1)) return;
    lane.spillMade = true;
    lane.spillFile = os.createScratch(spillBeside_);
    if (!lane.spillFile) {
      os.letGoOfDescriptors(1);
      fail("no room for its temporary files beside it");
    }
  }
  if (lane.spillFile && os.writeFile(lane.spillFile, lane.buffer.data(),
                                     lane.buffer.size()) < lane.buffer.size()) {
    fail("the disk is full, or a write was refused");
  }
  lane.spilled += lane.buffer.size();
  lane.buffer.clear();
}

bool TreeExport::readBack(Lane& lane, std::uint64_t offset, std::size_t size) {
  if (!lane.spillFile) return false;
  lane.window.resize(size);
  lane.windowAt = offset;
  for (std::size_t got = 0; got < size;) {
    const long long n = platform().readFileAt(
        lane.spillFile, offset + got, lane.window.data() + got, size - got);
    if (n <= 0) return false;
    got += static_cast<std::size_t>(n);
  }
  return true;
}

TreeExport::Placed TreeExport::place(Lane& lane, std::string_view text) {
  std::lock_guard<std::mutex> lock(lane.mutex);
  if (lane.buffer.size() + text.size() > kLaneRoom) spill(lane);
  const Placed placed{&lane, lane.spilled + lane.buffer.size(),
                      static_cast<std::uint32_t>(text.size())};
  lane.buffer.append(text);
  // A text bigger than the buffer goes out at once.
  if (lane.buffer.size() > kLaneRoom) spill(lane);
  return placed;
}

void TreeExport::copy(const Placed& text, std::string& out) {
  if (failed_.load(std::memory_order_relaxed)) return;
  Lane& lane = *text.lane;
  std::lock_guard<std::mutex> lock(lane.mutex);
  if (text.offset >= lane.spilled) {
    out.append(lane.buffer, text.offset - lane.spilled, text.length);
    return;
  }
  if (text.offset < lane.windowAt ||
      text.offset + text.length > lane.windowAt + lane.window.size()) {
    const std::size_t size = static_cast<std::size_t>(
        std::min<std::uint64_t>(std::max<std::size_t>(kReadWindow, text.length),
                                lane.spilled - text.offset));
    if (!readBack(lane, text.offset, size)) {
      lane.window.clear();
      fail("its temporary files could not be read back");
      return;
    }
  }
  out.append(lane.window, text.offset - lane.windowAt, text.length);
}

FolderKey TreeExport::root(const TreeItem& root) {
  root_ = new Node;
  root_->device = root.device;
  out_ += ",\n";
  exportjson::openFolder(out_, root, root.device != 0);
  exportjson::closeFolderBlock(out_, false);
  writer_ = std::thread([this] { writerLoop(); });
  return reinterpret_cast<FolderKey>(root_);
}

FolderKey TreeExport::folder(FolderKey parentKey, const TreeItem& folder) {
  Node* parent = reinterpret_cast<Node*>(parentKey);
  Node* node = new Node;
  node->depth = parent->depth + 1;
  node->device = folder.device;
  Lane& lane = myLane();
  lane.scratch.clear();
  exportjson::openFolder(lane.scratch, folder, folder.device != parent->device);
  node->head = place(lane, lane.scratch);
  node->sibling = parent->children.load(std::memory_order_relaxed);
  while (!parent->children.compare_exchange_weak(node->sibling, node,
                                                 std::memory_order_release,
                                                 std::memory_order_relaxed)) {
  }
  return reinterpret_cast<FolderKey>(node);
}

void TreeExport::items(FolderKey key, std::span<const TreeItem> items,
                       const Sums& /*sums*/) {
  if (items.empty()) return;
  Node* node = reinterpret_cast<Node*>(key);
  Lane& lane = myLane();
  lane.scratch.clear();
  for (const TreeItem& item : items) {
    lane.scratch += ",\n";
    exportjson::appendItem(lane.scratch, item,
                           item.kind != ItemKind::File &&
                               item.kind != ItemKind::Other &&
                               item.device != node->device);
  }
  const Placed text = place(lane, lane.scratch);
  if (!node->firstTaken.exchange(true, std::memory_order_acq_rel)) {
    node->first = text;
    return;
  }
  Chunk* chunk = new Chunk{text, node->more.load(std::memory_order_relaxed)};
  while (!node->more.compare_exchange_weak(chunk->next, chunk,
                                           std::memory_order_release,
                                           std::memory_order_relaxed)) {
  }
}

void TreeExport::failed(FolderKey key) {
  reinterpret_cast<Node*>(key)->readError.store(true,
                                                std::memory_order_relaxed);
}

void TreeExport::done(FolderKey key) {
  Node* node = reinterpret_cast<Node*>(key);
  if (node->depth > 1) {
    // Every part of it is done, and so every subfolder's length known.
    std::uint64_t length = node->head.length + 24;
    if (node->firstTaken.load(std::memory_order_acquire)) {
      length += node->first.length;
    }
    for (Chunk* chunk = node->more.load(std::memory_order_acquire); chunk;
         chunk = chunk->next) {
      length += chunk->text.length;
    }
    for (Node* child = node->children.load(std::memory_order_acquire); child;
         child = child->sibling) {
      length += child->length;
    }
    node->length = length;
    if (length <= kWholeRoom) {
      Lane& lane = myLane();
      std::string& text = lane.scratch;
      text.clear();
      writeSubtree(node, text, false);
      node->head = place(lane, text);
      node->length = text.size();
      node->whole = true;
    }
    return;
  }
  {
    std::lock_guard<std::mutex> lock(queueMutex_);
    queue_.push_back(node->depth == 0 ? nullptr : node);
  }
  queued_.notify_one();
}

void TreeExport::writerLoop() {
  for (;;) {
    Node* next = nullptr;
    {
      std::unique_lock<std::mutex> lock(queueMutex_);
      queued_.wait(lock, [&] { return !queue_.empty(); });
      next = queue_.front();
      queue_.pop_front();
    }
    if (!next) break;
    writeSubtree(next, out_, true);
  }
}

void TreeExport::writeOwn(Node* node, std::string& out) {
  if (node->firstTaken.load(std::memory_order_acquire)) copy(node->first, out);
  for (Chunk* chunk = node->more.load(std::memory_order_acquire); chunk;
       chunk = chunk->next) {
    copy(chunk->text, out);
  }
}

void TreeExport::writeSubtree(Node* top, std::string& out, bool toExport) {
  // No recursion, so no depth of tree exhausts the stack.
  std::vector<std::pair<Node*, Node*>> open;  // each with its next subfolder
  const auto enter = [&](Node* node) {
    if (node->whole) {
      copy(node->head, out);
      if (node != top) freeNode(node);
      return false;
    }
    out += ",\n";
    copy(node->head, out);
    exportjson::closeFolderBlock(out, node->readError.load());
    writeOwn(node, out);
    open.emplace_back(node, node->children.load(std::memory_order_acquire));
    return true;
  };
  const bool opened = enter(top);
  while (!open.empty()) {
    Node* const child = open.back().second;
    if (child) {
      open.back().second = child->sibling;
      enter(child);
    } else {
      out += ']';
      Node* const node = open.back().first;
      // The top of a subtree gathered into one text stays, without its
      // parts, to hold that text.
      if (toExport || node != top) {
        freeNode(node);
      } else {
        clearParts(node);
      }
      open.pop_back();
    }
    if (toExport) emit(false);
  }
  if (!opened && toExport) freeNode(top);
}

void TreeExport::clearParts(Node* node) {
  for (Chunk* chunk = node->more.load(); chunk;) {
    Chunk* next = chunk->next;
    delete chunk;
    chunk = next;
  }
  node->more.store(nullptr);
  node->children.store(nullptr);
}

void TreeExport::freeNode(Node* node) {
  clearParts(node);
  delete node;
}

void TreeExport::emit(bool flush) {
  if (out_.empty() || (!flush && out_.size() < kOutputRoom)) return;
  if (!failed_.load() && !output_.write(out_)) {
    fail("the disk is full, or a write was refused");
  }
  out_.clear();
}

bool TreeExport::finish() {
  if (writer_.joinable()) writer_.join();
  if (root_) {
    writeOwn(root_, out_);
    out_ += "]]\n";
    emit(true);
    freeNode(root_);
    root_ = nullptr;
  }
  std::lock_guard<std::mutex> lock(lanesMutex_);
  for (const auto& lane : lanes_) {
    if (lane->spillFile) {
      platform().closeFile(lane->spillFile);
      platform().letGoOfDescriptors(1);
    }
    lane->spillFile = nullptr;
  }
  return !failed_.load();
}

}  // namespace vandu
