#include "ntfs/ReadTree.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "ntfs/Collation.h"
#include "ntfs/FolderIndex.h"

namespace vandu::ntfs {
namespace {

std::size_t pieceBytes(const ReadOptions& options) {
  if (options.pieceBytes != 0) return options.pieceBytes;
  return std::max(kMinPiece, kReadBytes / std::max(1u, options.threads));
}

// Pieces are read and parsed by any thread, in any order, and added to the
// tree strictly in table order by whichever thread finds the next one
// ready; a thread takes a new piece only within a window past the last one
// added, so the pieces waiting are few whatever the order, and yet enough
// that a thread held up by the system holds up no other for long.
class PieceReader {
 public:
  PieceReader(VolumeSource& source, const Table& table,
              const ReadOptions& options)
      : source_(source),
        table_(table),
        perPiece_(std::max<std::uint64_t>(
            1, pieceBytes(options) / table.boot.recordSize)),
        pieces_((table.records + perPiece_ - 1) / perPiece_),
        window_(8 * std::max(1u, options.threads)),
        builder_(table.records, options.details, options.times) {}

  void work() {
    try {
      workUnguarded();
    } catch (const std::bad_alloc&) {
      std::lock_guard<std::mutex> lock(mutex_);
      fail("", true);
    }
  }

  // After every thread's work: the tree, or why not.
  bool finish(Tree& out, std::string& why) {
    if (outOfMemory_) throw std::bad_alloc();
    if (failed_) {
      why = why_;
      return false;
    }
    return builder_.finish(out, why);
  }

 private:
  struct Piece {
    explicit Piece(std::uint64_t records) : batch(records) {}
    RecordBatch batch;
    bool read = true;  // else `why` says what didn't add up after `batch`
    std::string why;
  };

  void workUnguarded() {
    std::vector<std::uint8_t> buffer;
    FileRecord record;
    while (true) {
      std::uint64_t index;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        room_.wait(lock, [&] {
          return failed_ || taken_ >= pieces_ || taken_ < added_ + window_;
        });
        if (failed_ || taken_ >= pieces_) return;
        index = taken_++;
      }
      Piece piece(table_.records);
      const std::uint64_t first = index * perPiece_;
      piece.read = readPiece(
          source_, table_, first, std::min(perPiece_, table_.records - first),
          buffer, record,
          [&](FileRecord& r) { return piece.batch.add(r, piece.why); },
          piece.why);
      addInOrder(index, std::move(piece));
    }
  }

  void addInOrder(std::uint64_t index, Piece&& piece) {
    std::unique_lock<std::mutex> lock(mutex_);
    ready_.emplace(index, std::move(piece));
    if (adding_) return;  // that thread takes this piece in its turn
    adding_ = true;
    while (!failed_ && !ready_.empty() && ready_.begin()->first == added_) {
      Piece next = std::move(ready_.begin()->second);
      ready_.erase(ready_.begin());
      lock.unlock();
      std::string why;
      const bool ok = builder_.add(next.batch, why);
      lock.lock();
      ++added_;
      if (!ok) {
        fail(why, false);
      } else if (!next.read) {
        fail(next.why, false);
      }
      room_.notify_all();
    }
    adding_ = false;
  }

  // With the lock held.
  void fail(const std::string& why, bool outOfMemory) {
    if (!failed_) why_ = why;
    failed_ = true;
    outOfMemory_ = outOfMemory_ || outOfMemory;
    ready_.clear();
    room_.notify_all();
  }

  VolumeSource& source_;
  const Table& table_;
  const std::uint64_t perPiece_;
  const std::uint64_t pieces_;
  const std::uint64_t window_;
  TreeBuilder builder_;  // by the adding thread alone

  std::mutex mutex_;
  std::condition_variable room_;
  std::uint64_t taken_ = 0;  // pieces handed to threads
  std::uint64_t added_ = 0;  // pieces added to the tree
  bool adding_ = false;
  std::map<std::uint64_t, Piece> ready_;  // read, waiting for their turn
  bool failed_ = false;
  bool outOfMemory_ = false;
  std::string why_;
};

// Checks every folder of the tree, the root's included, against its index,
// which is what a listing shows (FolderIndex.h), several folders at once.
// A folder link's index is not looked at: what lies in it is not walked.
bool checkFolders(VolumeSource& source, const Table& table, Tree& tree,
                  const ReadOptions& options, std::string& why) {
  std::vector<std::uint32_t> folders;
  for (std::uint64_t record = 0; record < tree.records(); ++record) {
    const auto folder = static_cast<std::uint32_t>(record);
    if (tree.isDirectory(folder) && tree.isReached(folder) &&
        (folder == kRootRecord || !tree.isFolderLink(folder))) {
      folders.push_back(folder);
    }
  }
  // Folders are taken in table order, so when one fails every one before
  // it has been taken, and is done before the threads end: the first
  // failure in table order is the one told.
  std::atomic<std::size_t> next = 0;
  std::atomic<bool> outOfMemory = false;
  std::mutex mutex;
  std::size_t firstFailure = folders.size();
  const auto work = [&] {
    try {
      std::vector<IndexEntry> entries;
      std::vector<std::uint32_t> order;
      std::string fault;
      for (std::size_t i; (i = next.fetch_add(1)) < folders.size();) {
        if (checkFolder(source, table, tree, folders[i], options.blockOrder,
                        entries, order, fault)) {
          continue;
        }
        std::lock_guard<std::mutex> lock(mutex);
        if (i < firstFailure) {
          firstFailure = i;
          why = fault + " (record " + std::to_string(folders[i]) + ")";
        }
        next = folders.size();
      }
    } catch (const std::bad_alloc&) {
      outOfMemory = true;
      next = folders.size();
    }
  };
  const unsigned threads =
      options.checkThreads != 0 ? options.checkThreads : options.threads;
  if (options.workers && threads > 1) {
    options.workers->run(threads, work);
  } else {
    work();
  }
  if (outOfMemory) throw std::bad_alloc();
  return firstFailure == folders.size();
}

}  // namespace

bool readTree(VolumeSource& source, Tree& out, std::string& why,
              const ReadOptions& options) {
  Table table;
  if (!openTable(source, table, why)) return false;
  std::vector<std::uint16_t> upCase;
  if (options.order && !readUpCase(source, table, upCase, why)) return false;
  PieceReader reader(source, table, options);
  if (options.workers && options.threads > 1) {
    options.workers->run(options.threads, [&] { reader.work(); });
  } else {
    reader.work();
  }
  if (!reader.finish(out, why)) return false;
  out.setUpCase(std::move(upCase));
  return checkFolders(source, table, out, options, why);
}

}  // namespace vandu::ntfs
