/*
 * Gathers a bounded summary of each scanned root and turns them all into one HTML page. open()
 * settles where the page goes and takes the run's start time; then each root needs startRoot(),
 * its walk feeding the returned consumer, and finishRoot(), which moves the result into roots_.
 * finish() renders roots_ as a single string and only then touches the output. target_ serves both
 * the messages and the hidden prefix, so open() has to come first.
 */
#include "app/PageFile.h"

#include <ctime>

#include "app/Usage.h"
#include "compare/Comparison.h"
#include "platform/Platform.h"

namespace vandu {

// The stream of a root's folders turned into its page summary; one call at
// a time.
class PageFile::Consumer : public FolderConsumer {
 public:
  explicit Consumer(std::int64_t now)
      : summary_(page::Limits{}, now, platform().separator()) {}

  unsigned concurrentCalls() const override {
    // root() is left out of this mask; the calls named here may overlap, so they must keep no
    // unguarded state of their own.
    return kFolder | kItems | kFailed | kDone;
  }

  FolderKey root(const TreeItem& root) override {
    return summary_.root(root.name);
  }
  FolderKey folder(FolderKey parent, const TreeItem& folder) override {
    return summary_.folder(parent, folder.name);
  }
  void items(FolderKey folder, std::span<const TreeItem> items,
             const Sums& sums) override {
    // One pair of vectors per thread, as calls can overlap. They outlive the call and even the
    // consumer, so they are emptied first, or entries of an earlier folder would be counted again.
    thread_local std::vector<page::FileEntry> files;
    thread_local std::vector<page::NotWalkedEntry> notWalked;
    files.clear();
    notWalked.clear();
    for (const TreeItem& item : items) {
      if (countsAsFile(item.kind)) {
        files.push_back({item.name, item.size, item.allocated, item.mtime});
      } else {
        // Whatever is neither a file nor one of the two file system kinds ends up as FolderLink,
        // so a new ItemKind would land there too.
        notWalked.push_back({item.name, item.kind == ItemKind::KernelFs
                                            ? page::NotWalked::KernelFs
                                        : item.kind == ItemKind::OtherFs
                                            ? page::NotWalked::OtherFs
                                            : page::NotWalked::FolderLink});
      }
    }
    summary_.piece(
        folder, files, notWalked,
        {sums.bytes, sums.estimate, static_cast<std::uint64_t>(sums.files),
         static_cast<std::uint64_t>(sums.folders), 0});
  }
  void failed(FolderKey folder) override { summary_.failed(folder); }
  void done(FolderKey folder) override { summary_.done(folder); }

  page::Summary summary() { return summary_.summary(); }

 private:
  page::TreeSummary summary_;
};

PageFile::PageFile() = default;
PageFile::~PageFile() = default;

void PageFile::sayWrong(const std::string& what) const {
  const std::string line =
      "vandu: cannot write the page to [" + target_ + "]: " + what + "\n";
  platform().writeError(line.data(), line.size());
}

bool PageFile::open(const std::string& target) {
  Platform& os = platform();
  // Set before the first check, because sayWrong() names target_.
  target_ = target;
  File* direct = nullptr;
  switch (os.openDirect(target, direct)) {
    case Platform::DirectTarget::Refused:
      sayWrong("it is a block device or a socket, or can't be opened");
      return false;
    case Platform::DirectTarget::StandardOutput:
      // No FileReplacement takes over this handle, so it is closed here.
      os.closeFile(direct);
      sayWrong("standard output carries the run's lines");
      return false;
    case Platform::DirectTarget::Direct:
      file_ = std::make_unique<FileReplacement>(target, direct);
      // Keeps written() false after finish(), so the run neither lists nor opens a device or pipe
      // as a page.
      direct_ = true;
      break;
    case Platform::DirectTarget::None:
      // No file replaces a folder: said now rather than after the scan.
      if (isFolder(target)) {
        sayWrong("it is a folder");
        return false;
      }
      file_ = std::make_unique<FileReplacement>(target);
      if (!file_->isOpen()) {
        sayWrong("no file can be made in its folder");
        file_.reset();
        return false;
      }
      break;
  }
  // One time for the whole run: every root's summary and the page itself use it.
  started_ = static_cast<std::int64_t>(std::time(nullptr));
  return true;
}

std::string PageFile::hiddenPrefix() const {
  return platform().ownPrefix(target_);
}

FolderConsumer& PageFile::startRoot() {
  // The reference handed out dies in finishRoot(), so the walk must be over by then.
  consumer_ = std::make_unique<Consumer>(started_);
  return *consumer_;
}

namespace {

page::ChangeEntry entryOf(const compare::ChangeKind kind,
                          const std::string& name,
                          const compare::Change& change) {
  return {kind == compare::ChangeKind::New       ? page::ChangeEntry::New
          : kind == compare::ChangeKind::Removed ? page::ChangeEntry::Removed
                                                 : page::ChangeEntry::Changed,
          name,
          change.bytes,
          change.estimate,
          change.folders,
          change.files};
}

}  // namespace

// With a null scan the gathered summary is dropped, yet the consumer is released either way.
void PageFile::finishRoot(const FolderScan* scan,
                          const compare::Comparison* comparison) {
  if (scan) {
    page::RootPage root;
    // Taken first, since changesOf() below looks folders up by this summary's names and parents.
    root.summary = consumer_->summary();
    if (comparison) {
      const compare::ChangeSummary& changes = comparison->summary();
      root.compared = true;
      root.rootChange =
          entryOf(compare::ChangeKind::Changed, ".", changes.root);
      for (const compare::ChangeRow& row : changes.firstLevel)
        root.firstLevel.push_back(entryOf(row.kind, row.name, row.change));
      const compare::FolderChanges folders = comparison->changesOf(
          root.summary.folderName, root.summary.folderParent,
          page::Limits{}.places);
      // Names stay empty here, as the summary's folderName already holds them; kind and change are
      // read at the same index.
      for (std::size_t i = 0; i < folders.change.size(); ++i)
        root.folderChange.push_back(
            entryOf(folders.kind[i], {}, folders.change[i]));
      for (const compare::ChangeRow& row : folders.places)
        root.places.push_back(entryOf(row.kind, row.name, row.change));
      root.placeFolder = folders.placeFolder;
    }
    // Zero or a negative size means unknown; cast unchecked, -1 would become 18446744073709551615.
    if (scan->volumeSize > 0) {
      root.volumeKnown = true;
      root.volumeSize = static_cast<std::uint64_t>(scan->volumeSize);
      root.volumeFree = static_cast<std::uint64_t>(scan->volumeFree);
    }
    roots_.push_back(std::move(root));
  }
  consumer_.reset();
}

bool PageFile::finish() {
  // Empty when every root failed: the file made by open() is given up and written() stays false.
  if (roots_.empty()) {
    file_->discard();
    return true;
  }
  const std::string page = page::pageHtml(
      {"vandu " + versionNumber(), started_, platform().separator()}, roots_);
  // The page is complete as a string by now, so the summaries' memory can go before the write.
  roots_.clear();
  // commit() runs only after a full write, so a partial page is never put in place of the earlier
  // file.
  if (!file_->write(page) || !file_->commit()) {
    sayWrong("the disk is full, or it can't be replaced");
    return false;
  }
  written_ = !direct_;
  return true;
}

}  // namespace vandu
