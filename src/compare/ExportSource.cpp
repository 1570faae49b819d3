#include "compare/ExportSource.h"

#include <span>
#include <string_view>
#include <utility>

namespace vandu::compare {

namespace {

// Reads and keeps nothing: the export checked alone.
class Checker : public ExportVisitor {
 public:
  std::uint64_t folder(std::uint64_t, const ExportEntry&) override { return 0; }
  void item(std::uint64_t, const ExportEntry&) override {}
  void end(std::uint64_t) override {}
};

ItemKind kindOf(const ExportEntry& entry) {
  if (entry.walked) return ItemKind::Folder;
  if (entry.excluded.empty())
    return entry.notRegular ? ItemKind::Other : ItemKind::File;
  if (entry.excluded == "kernfs") return ItemKind::KernelFs;
  if (entry.excluded == "frmlnk") return ItemKind::FolderLink;
  if (excludedFolder(entry.excluded)) return ItemKind::OtherFs;
  return entry.notRegular ? ItemKind::Other : ItemKind::File;
}

TreeItem itemOf(const ExportEntry& entry, std::string_view name) {
  return {name,         kindOf(entry), entry.asize, entry.dsize,
          entry.device, entry.inode,   entry.links, entry.mtime};
}

// Items handed on in pieces of at most this many.
constexpr std::size_t kPiece = 4096;

// The export handed to the consumers as it is read.
class Streamer : public ExportVisitor {
 public:
  Streamer(const RootToWalk& root, char separator, FolderConsumers& consumers)
      : unit_(root.unit),
        separator_(separator),
        consumers_(consumers),
        hand_(!consumers.empty()),
        width_(consumers.size()),
        path_(root.path) {}

  std::uint64_t folder(std::uint64_t parent, const ExportEntry& f) override {
    if (passing_ > 0) {
      ++passing_;
      return 0;
    }
    if (parent == kNoParent) {
      rootSeen_ = true;
      if (path_.empty()) path_ = f.name;
      keys_.resize(width_);
      consumers_.root(itemOf(f, path_), keys_.data());
      levels_.push_back({path_.size(), {}, {}});
      return 0;
    }
    Level& up = levels_.back();
    countFolder(up.sums);
    flush();
    path_ += separator_;
    path_ += f.name;
    if (levels_.size() == 1) firstLevels_.push_back({path_, {}, {}, false});
    keys_.resize(keys_.size() + width_);
    if (hand_)
      consumers_.folder(keysOf(levels_.size() - 1), itemOf(f, f.name),
                        keysOf(levels_.size()));
    if (f.readError) {
      // A folder that could not be listed, as a walk finds it: nothing of
      // what the export has of it counts.
      FirstLevel& first = firstLevels_.back();
      first.failures.push_back(path_);
      if (levels_.size() == 1) first.failed = true;
      if (hand_) {
        consumers_.failed(keysOf(levels_.size()));
        consumers_.done(keysOf(levels_.size()));
      }
      keys_.resize(keys_.size() - width_);
      path_.resize(up.pathLength);
      passing_ = 1;
      return 0;
    }
    levels_.push_back({path_.size(), {}, {}});
    return 0;
  }

  void item(std::uint64_t, const ExportEntry& entry) override {
    if (passing_ > 0) return;
    Sums& sums = levels_.back().sums;
    // Made now: the entry's texts are the reader's, only until the next.
    const TreeItem item = itemOf(entry, {});
    if (countsAsFile(item.kind)) {
      ++sums.files;
      sums.bytes += entry.asize;
      sums.estimate += estimateOf(entry.asize, unit_);
    } else {
      countFolder(sums);
    }
    if (!hand_) return;
    starts_.push_back(names_.size());
    names_ += entry.name;
    items_.push_back(item);
    if (items_.size() == kPiece) flush();
  }

  void end(std::uint64_t) override {
    if (passing_ > 0) {
      --passing_;
      return;
    }
    flush();
    const Level level = levels_.back();
    counted_ += level.sums;
    const std::size_t depth = levels_.size() - 1;
    if (depth == 0) {
      rootOwn_ = level.sums;
      summary();
      consumers_.rootDone(keys_.data());
      levels_.pop_back();
      return;
    }
    firstLevels_.back().subtree += level.sums;
    if (hand_) consumers_.done(keysOf(depth));
    if (depth == 1) {
      const std::string& path = firstLevels_.back().path;
      consumers_.progress(
          counted_, std::string_view(path).substr(path.rfind(separator_) + 1));
    }
    keys_.resize(keys_.size() - width_);
    levels_.pop_back();
    path_.resize(levels_.back().pathLength);
  }

  // Ends every folder still open, as a walk ends on an error: what was
  // read is what the consumers have.
  void close() {
    passing_ = 0;
    if (!rootSeen_) folder(kNoParent, {});
    while (!levels_.empty()) end(0);
  }

 private:
  struct Level {
    std::size_t pathLength;
    Sums sums;    // of its own listing: what it holds directly
    Sums handed;  // of those, already in its pieces
  };
  struct FirstLevel {
    std::string path;
    Sums subtree;
    std::vector<std::string> failures;  // folders that couldn't be listed
    bool failed;                        // itself
  };

  void countFolder(Sums& sums) const {
    ++sums.folders;
    sums.bytes += unit_;
    sums.estimate += unit_;
  }
  FolderKey* keysOf(std::size_t depth) { return keys_.data() + depth * width_; }

  // The items gathered of the deepest open folder and what they and its
  // subfolders add to its figures since its last piece, as one piece.
  void flush() {
    Level& at = levels_.back();
    if (items_.empty() && at.sums == at.handed) return;
    if (hand_) {
      // The names are pointed at only now, when the text holding them is
      // whole.
      for (std::size_t i = 0; i < items_.size(); ++i) {
        const std::size_t end =
            i + 1 < starts_.size() ? starts_[i + 1] : names_.size();
        items_[i].name =
            std::string_view(names_).substr(starts_[i], end - starts_[i]);
      }
      const Sums piece{at.sums.bytes - at.handed.bytes,
                       at.sums.estimate - at.handed.estimate,
                       at.sums.files - at.handed.files,
                       at.sums.folders - at.handed.folders};
      consumers_.items(keysOf(levels_.size() - 1), items_, piece);
    }
    at.handed = at.sums;
    items_.clear();
    starts_.clear();
    names_.clear();
  }

  // The summary, in the order a walk gives it.
  void summary() {
    consumers_.rootListed(rootOwn_);
    for (const FirstLevel& first : firstLevels_) {
      for (const std::string& path : first.failures)
        consumers_.listingFailed(ListingFailure::refused, path);
      if (!first.failed) consumers_.firstLevelDone(first.path, first.subtree);
    }
  }

  const std::uint64_t unit_;
  const char separator_;
  FolderConsumers& consumers_;
  const bool hand_;  // any consumer takes folders
  const std::size_t width_;
  std::string path_;  // of the deepest open folder
  std::vector<Level> levels_;
  std::vector<FolderKey> keys_;  // width_ of them per open folder
  std::vector<FirstLevel> firstLevels_;
  bool rootSeen_ = false;
  std::size_t passing_ = 0;  // depth within a folder that couldn't be listed
  Sums counted_;
  Sums rootOwn_;
  // The piece being gathered: its items, their names one after another.
  std::vector<std::size_t> starts_;
  std::string names_;
  std::vector<TreeItem> items_;
};

}  // namespace

bool ExportSource::readInto(ExportVisitor& visitor, ReadError& error) {
  info_ = {};
  const std::unique_ptr<ByteSource> bytes = open_();
  if (!bytes) {
    error = {0, "it can't be read"};
    return false;
  }
  return readExport(*bytes, separator_, visitor, info_, error);
}

bool ExportSource::check(ReadError& error) {
  Checker checker;
  return readInto(checker, error);
}

bool ExportSource::read(const RootToWalk& root, FolderConsumers& consumers,
                        ReadError& error) {
  Streamer streamer(root, separator_, consumers);
  if (readInto(streamer, error)) return true;
  streamer.close();
  return false;
}

bool ExportSource::walk(const RootToWalk& root, FolderConsumers& consumers) {
  walkError_ = {};
  consumers.sourceChosen("an export file");
  Streamer streamer(root, separator_, consumers);
  const std::unique_ptr<ByteSource> bytes = open_();
  ExportInfo again;
  if (!bytes) {
    walkError_ = {0, "it can't be read again"};
  } else if (!readExport(*bytes, separator_, streamer, again, walkError_) ||
             again.rootPath != info_.rootPath) {
    if (walkError_.what.empty())
      walkError_ = {0, "it changed since it was checked"};
  }
  if (!walkError_.what.empty()) streamer.close();
  return true;
}

}  // namespace vandu::compare
