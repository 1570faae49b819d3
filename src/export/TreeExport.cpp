#include "export/TreeExport.h"

#include <algorithm>
#include <utility>

#include "export/ExportJson.h"

namespace vandu {

namespace {

// A lane's buffer: big enough that spilling costs few writes, small enough
// that a lane per thread costs little.
constexpr std::size_t kLaneRoom = 64 * 1024;
// What the writer gathers before writing it to the export, and how many
// parts at most.
constexpr std::size_t kOutputRoom = 1024 * 1024;
constexpr std::size_t kPlanParts = 4096;
// Parts of one spill file this close to each other are read in one read,
// as a read costs as much as copying some thousand bytes more.
constexpr std::uint64_t kReadGap = 8 * 1024;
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
  // The lane's thread's text being made, and what a subtree gathered is
  // made of; no lock.
  std::string scratch;
  Plan gather;
  std::unique_ptr<char[]> itemText;
  std::size_t itemRoom = 0;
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
  std::uint32_t ordinal = 0;  // a first-level folder's, in the root's order
  std::uint64_t length = 0;   // of its subtree's text, once done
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
  plan_.text(exportjson::header(version, timestamp));
}

void TreeExport::Plan::text(std::string_view text) {
  // Texts of its own next to each other are one part.
  if (parts.empty() || parts.back().lane ||
      parts.back().offset + parts.back().length != between.size()) {
    parts.push_back({nullptr, between.size(), 0});
  }
  between.append(text);
  parts.back().length += static_cast<std::uint32_t>(text.size());
}

void TreeExport::Plan::placed(const Placed& text) {
  parts.push_back(text);
  placedBytes += text.length;
}

char* TreeExport::Plan::readMore(std::size_t size) {
  if (readSize + size > readRoom) {
    readRoom = std::max(readSize + size, 2 * readRoom);
    auto more = std::make_unique_for_overwrite<char[]>(readRoom);
    std::copy_n(read.get(), readSize, more.get());
    read = std::move(more);
  }
  readSize += size;
  return read.get() + readSize - size;
}

void TreeExport::Plan::clear() {
  parts.clear();
  between.clear();
  placedBytes = 0;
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

bool TreeExport::resolve(Plan& plan, std::string& out, Lane* own) {
  // Each lane's parts in the order they lie there, under one lock: those
  // still in its buffer copied, those spilled read, a run of parts close
  // to each other at once.
  std::vector<std::size_t>& order = plan.order;
  order.clear();
  for (std::size_t i = 0; i < plan.parts.size(); ++i) {
    if (plan.parts[i].lane) order.push_back(i);
  }
  const auto& parts = plan.parts;
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return parts[a].lane != parts[b].lane ? parts[a].lane < parts[b].lane
                                          : parts[a].offset < parts[b].offset;
  });
  plan.readAt.resize(parts.size());
  plan.readSize = 0;
  // What is read and not used stays below what is used.
  std::uint64_t gaps = plan.placedBytes;
  for (std::size_t k = 0; k < order.size();) {
    Lane& lane = *parts[order[k]].lane;
    std::lock_guard<std::mutex> lock(lane.mutex);
    const std::size_t group = k;
    while (k < order.size() && parts[order[k]].lane == &lane) {
      const Placed& first = parts[order[k]];
      if (first.offset >= lane.spilled) {
        plan.readAt[order[k++]] = plan.readSize;
        std::copy_n(lane.buffer.data() + (first.offset - lane.spilled),
                    first.length, plan.readMore(first.length));
        continue;
      }
      const std::uint64_t start = first.offset;
      const std::size_t at = plan.readSize;
      std::uint64_t end = start;
      for (; k < order.size(); ++k) {
        const Placed& part = parts[order[k]];
        if (part.lane != &lane || part.offset >= lane.spilled ||
            part.offset > end + std::min(kReadGap, gaps)) {
          break;
        }
        if (part.offset > end) gaps -= part.offset - end;
        plan.readAt[order[k]] = at + (part.offset - start);
        end = std::max<std::uint64_t>(end, part.offset + part.length);
      }
      char* const into = plan.readMore(static_cast<std::size_t>(end - start));
      for (std::uint64_t got = 0; got < end - start;) {
        const long long n =
            lane.spillFile ? platform().readFileAt(
                                 lane.spillFile, start + got, into + got,
                                 static_cast<std::size_t>(end - start - got))
                           : -1;
        if (n <= 0) {
          fail("its temporary files could not be read back");
          return false;
        }
        got += static_cast<std::uint64_t>(n);
      }
    }
    if (&lane == own) {
      // Each text is read once: those read here that end the buffer are
      // of no more use, and their room is the next text's.
      std::uint64_t end = lane.spilled + lane.buffer.size();
      for (std::size_t last = k; last > group; --last) {
        const Placed& part = parts[order[last - 1]];
        if (part.offset < lane.spilled || part.offset + part.length != end) {
          break;
        }
        end = part.offset;
      }
      lane.buffer.resize(static_cast<std::size_t>(end - lane.spilled));
    }
  }
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const Placed& part = parts[i];
    out.append(part.lane ? plan.read.get() + plan.readAt[i]
                         : plan.between.data() + part.offset,
               part.length);
  }
  plan.clear();
  return true;
}

FolderKey TreeExport::root(const TreeItem& root) {
  root_ = new Node;
  root_->device = root.device;
  std::string block = ",\n";
  exportjson::openFolder(block, root, root.device != 0);
  exportjson::closeFolderBlock(block, false);
  plan_.text(block);
  writer_ = std::thread([this] { writerLoop(); });
  return reinterpret_cast<FolderKey>(root_);
}

FolderKey TreeExport::folder(FolderKey parentKey, const TreeItem& folder) {
  Node* parent = reinterpret_cast<Node*>(parentKey);
  Node* node = new Node;
  node->depth = parent->depth + 1;
  if (node->depth == 1) node->ordinal = firstLevels_++;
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
  std::size_t room = 0;
  for (const TreeItem& item : items)
    room += 2 + exportjson::itemRoom(item.name);
  if (room > lane.itemRoom) {
    // Made without being cleared, and kept: each folder's items are
    // written into it as they are.
    lane.itemRoom = std::max(room, 2 * lane.itemRoom);
    lane.itemText = std::make_unique_for_overwrite<char[]>(lane.itemRoom);
  }
  char* const start = lane.itemText.get();
  char* at = start;
  for (const TreeItem& item : items) {
    *at++ = ',';
    *at++ = '\n';
    at = exportjson::putItem(at, item,
                             item.kind != ItemKind::File &&
                                 item.kind != ItemKind::Other &&
                                 item.device != node->device);
  }
  const Placed text = place(
      lane, std::string_view(start, static_cast<std::size_t>(at - start)));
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
      writeSubtree(node, lane.gather, false);
      if (!failed_.load(std::memory_order_relaxed)) {
        resolve(lane.gather, text, &lane);
      }
      lane.gather.clear();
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
  // In the root's order, each waits for those before it.
  std::vector<Node*> waiting;
  std::uint32_t nextInOrder = 0;
  for (;;) {
    Node* next = nullptr;
    {
      std::unique_lock<std::mutex> lock(queueMutex_);
      queued_.wait(lock, [&] { return !queue_.empty(); });
      next = queue_.front();
      queue_.pop_front();
    }
    if (!next) break;
    if (!inListingOrder_) {
      writeSubtree(next, plan_, true);
      continue;
    }
    if (next->ordinal >= waiting.size()) waiting.resize(next->ordinal + 1);
    waiting[next->ordinal] = next;
    while (nextInOrder < waiting.size() && waiting[nextInOrder]) {
      writeSubtree(waiting[nextInOrder++], plan_, true);
    }
  }
}

void TreeExport::writeOwn(Node* node, Plan& out) {
  if (node->firstTaken.load(std::memory_order_acquire)) out.placed(node->first);
  for (Chunk* chunk = node->more.load(std::memory_order_acquire); chunk;
       chunk = chunk->next) {
    out.placed(chunk->text);
  }
}

TreeExport::Node* TreeExport::inFoundOrder(Node* node) {
  // Each folder found went on the front of its parent's list; all are
  // done by now.
  Node* found = nullptr;
  for (Node* child = node->children.load(std::memory_order_acquire); child;) {
    Node* const next = child->sibling;
    child->sibling = found;
    found = child;
    child = next;
  }
  node->children.store(found, std::memory_order_relaxed);
  return found;
}

void TreeExport::writeSubtree(Node* top, Plan& out, bool toExport) {
  // No recursion, so no depth of tree exhausts the stack.
  std::vector<std::pair<Node*, Node*>> open;  // each with its next subfolder
  std::string block;
  const auto enter = [&](Node* node) {
    if (node->whole) {
      out.placed(node->head);
      if (node != top) freeNode(node);
      return false;
    }
    out.text(",\n");
    out.placed(node->head);
    block.clear();
    exportjson::closeFolderBlock(block, node->readError.load());
    out.text(block);
    writeOwn(node, out);
    open.emplace_back(node, inFoundOrder(node));
    return true;
  };
  const bool opened = enter(top);
  while (!open.empty()) {
    Node* const child = open.back().second;
    if (child) {
      open.back().second = child->sibling;
      enter(child);
    } else {
      out.text("]");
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
  if (plan_.parts.empty() ||
      (!flush && plan_.placedBytes + plan_.between.size() < kOutputRoom &&
       plan_.parts.size() < kPlanParts)) {
    return;
  }
  out_.clear();
  if (!failed_.load() && resolve(plan_, out_) && !output_.write(out_)) {
    fail("the disk is full, or a write was refused");
  }
  plan_.clear();
  out_.clear();
}

bool TreeExport::finish() {
  if (writer_.joinable()) writer_.join();
  if (root_) {
    writeOwn(root_, plan_);
    plan_.text("]]\n");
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
