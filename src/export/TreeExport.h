// The export of a walked tree in ncdu's JSON format, written while the tree
// is walked, as a consumer of the walk's folders.
//
// Each thread writes the text of what it is handed into a buffer of its
// own (a lane), which goes to a spill file of its own beside the export
// when full; what the export keeps of each folder not yet written is a
// few words: where its text lies and which folders it holds. A writer
// thread writes each first-level folder's subtree, nested, into the export
// as soon as that subtree is done, in the order they finish (the format
// leaves the order within a folder free), and the root's own items at the
// end.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/Platform.h"
#include "platform/ReplacedFile.h"
#include "stream/FolderConsumer.h"

namespace vandu {

class TreeExport : public FolderConsumer {
 public:
  // Writes into `output`, an open replacement of the export file; the
  // spill files lie beside `spillBeside`, or else beside its target.
  TreeExport(FileReplacement& output, std::string_view version,
             std::int64_t timestamp, std::string spillBeside = {});
  ~TreeExport() override;
  TreeExport(const TreeExport&) = delete;
  TreeExport& operator=(const TreeExport&) = delete;

  // Writes the first-level subtrees in the root's order rather than as
  // they are done, so that a reader meets every name where the walk did;
  // before root().
  void writeInListingOrder() { inListingOrder_ = true; }

  // Every call may come from any thread, and from several at once.
  unsigned concurrentCalls() const override {
    return kFolder | kItems | kFailed | kDone;
  }
  bool wantsDetails() const override { return true; }
  bool takesEveryName() const override { return true; }

  FolderKey root(const TreeItem& root) override;
  FolderKey folder(FolderKey parent, const TreeItem& folder) override;
  void items(FolderKey folder, std::span<const TreeItem> items,
             const Sums& sums) override;
  void failed(FolderKey folder) override;
  void done(FolderKey folder) override;

  // After the walk, the root done: waits for the writer and removes the
  // spill files. False when a write fell short (the export is then not
  // whole, and not to be committed), with why in error().
  bool finish();
  const std::string& error() const { return error_; }

 private:
  struct Lane;
  struct Chunk;
  struct Node;
  // Where a text lies: in a lane, at an offset of all it was given.
  struct Placed {
    Lane* lane;
    std::uint64_t offset;
    std::uint32_t length;
  };

  // A text to be made of texts placed in lanes and texts of its own
  // between them (lane null, offset into `between`), in order: what the
  // writer is to write next, or a subtree to be gathered.
  struct Plan {
    std::vector<Placed> parts;
    std::string between;
    std::uint64_t placedBytes = 0;
    // resolve's: the parts by lane and offset, what was read of them, and
    // where each lies there.
    std::vector<std::size_t> order;
    std::unique_ptr<char[]> read;  // not cleared before it is written
    std::size_t readSize = 0;
    std::size_t readRoom = 0;
    std::vector<std::uint64_t> readAt;
    char* readMore(std::size_t size);
    void text(std::string_view text);
    void placed(const Placed& text);
    void clear();
  };

  Lane& myLane();
  Placed place(Lane& lane, std::string_view text);
  void spill(Lane& lane);
  // Appends the plan's text to `out` and clears it; false when a spill
  // file could not be read back. The room of the texts it took from the
  // end of `own`'s buffer is taken back.
  bool resolve(Plan& plan, std::string& out, Lane* own = nullptr);
  void fail(const std::string& why);

  void writerLoop();
  // The nested text of a subtree done into `plan`, its folders let go; for
  // the export, plan_ (its top let go too, and the plan written out as it
  // grows), or to be gathered into one text (its top kept).
  void writeSubtree(Node* top, Plan& plan, bool toExport);
  void writeOwn(Node* node, Plan& plan);
  static Node* inFoundOrder(Node* node);
  void clearParts(Node* node);
  void freeNode(Node* node);
  // Writes plan_ out once it holds enough, or when `flush`.
  void emit(bool flush);

  FileReplacement& output_;
  const std::string spillBeside_;
  const std::uint64_t id_;  // tells this export's lanes from another's
  Node* root_ = nullptr;

  std::mutex lanesMutex_;
  std::vector<std::unique_ptr<Lane>> lanes_;

  // First-level subtrees done and not yet written; null: the root is done.
  std::mutex queueMutex_;
  std::condition_variable queued_;
  std::deque<Node*> queue_;
  std::thread writer_;
  bool inListingOrder_ = false;
  std::uint32_t firstLevels_ = 0;  // found so far, by the root's thread

  Plan plan_;        // the writer's, not yet written to the export
  std::string out_;  // the same made whole
  std::mutex errorMutex_;
  std::string error_;
  std::atomic<bool> failed_{false};
};

}  // namespace vandu
