/*
 * Feeds two scans into one ChangeTree and turns the result into the lines that are said. load()
 * comes first and reads the earlier export through EarlierTree; the walk of the new scan then
 * calls root(), folder() and items(), and done() for the root sums up the tree. Both sides put
 * their pieces in through addPiece(), so they are counted alike, in the unit load() keeps. The
 * keys handed to the streams are the tree's own folder indexes.
 */
#include "compare/Comparison.h"

#include <utility>

#include "stream/LinksOnce.h"

namespace vandu::compare {

namespace {

// What a piece adds to its folder's own files: its sums, less the unit of
// each folder among them (walked or not), which is a folder of the tree.
FileSums filesOf(const Sums& sums, std::uint64_t unit) {
  // Widened before multiplying, so the product is made in 64 bits. With a unit of 512, one
  // subfolder beside a file of 100 bytes sums to 612 bytes, and 612 - 512 leaves the file's 100.
  const std::uint64_t folders = static_cast<std::uint64_t>(sums.folders) * unit;
  return {sums.bytes - folders, sums.estimate - folders,
          static_cast<std::uint32_t>(sums.files)};
}

// One scan's folders in the tree, as its stream hands them on: a folder
// counted and not walked is a folder of its own, with nothing in it.
void addPiece(ChangeTree& tree, bool old, FolderKey folder,
              std::span<const TreeItem> items, const Sums& sums,
              std::uint64_t unit) {
  const auto self = static_cast<std::uint32_t>(folder);
  for (const TreeItem& item : items) {
    // Files get no folder in the tree; they are counted through the sums below.
    if (countsAsFile(item.kind)) continue;
    if (old) {
      tree.addOld(self, item.name);
    } else {
      tree.addNew(self, item.name);
    }
  }
  if (old) {
    tree.addOldFiles(self, filesOf(sums, unit));
  } else {
    tree.addNewFiles(self, filesOf(sums, unit));
  }
}

// The earlier scan, as the export's source hands it on.
class EarlierTree : public FolderConsumer {
 public:
  EarlierTree(ChangeTree& tree, std::uint64_t unit)
      : tree_(tree), unit_(unit) {}

  FolderKey root(const TreeItem& root) override {
    return tree_.addOld(ChangeTree::kNone, root.name);
  }
  FolderKey folder(FolderKey parent, const TreeItem& folder) override {
    return tree_.addOld(static_cast<std::uint32_t>(parent), folder.name);
  }
  void items(FolderKey folder, std::span<const TreeItem> items,
             const Sums& sums) override {
    addPiece(tree_, true, folder, items, sums, unit_);
  }
  // Nothing to finish here: the summary has to wait for the new scan.
  void done(FolderKey) override {}

 private:
  ChangeTree& tree_;
  std::uint64_t unit_;
};

}  // namespace

bool readEarlier(ExportSource& earlier, std::uint64_t unit, bool linksOnce,
                 ChangeTree& tree, ReadError& error) {
  // The chain is built from its end: `once` passes on to `behind`, which holds the filler. Without
  // linksOnce the export is read straight into `behind`, and `once` is left out.
  EarlierTree filler(tree, unit);
  FolderConsumers behind;
  behind.add(filler);
  LinksOnce once(behind, unit);
  FolderConsumers front;
  front.add(once);
  RootToWalk root;
  root.unit = unit;
  return earlier.read(root, linksOnce ? front : behind, error);
}

Comparison::Comparison(char separator, bool caseBlind, const HashKey& hashKey,
                       Say say)
    : separator_(separator),
      caseBlind_(caseBlind),
      tree_(caseBlind, hashKey),
      say_(std::move(say)) {}

bool Comparison::load(ExportSource& earlier, std::uint64_t unit, bool linksOnce,
                      ReadError& error) {
  // Kept for items() and done(), so load() must come before the new scan's first call, or that
  // scan would be counted in the default unit.
  unit_ = unit;
  const bool read = readEarlier(earlier, unit, linksOnce, tree_, error);
  earlier_ = earlier.info();
  return read;
}

FolderKey Comparison::root(const TreeItem& root) {
  rootPath_.assign(root.name);
  rootKey_ = tree_.addNew(ChangeTree::kNone, root.name);
  return rootKey_;
}

FolderKey Comparison::folder(FolderKey parent, const TreeItem& folder) {
  return tree_.addNew(static_cast<std::uint32_t>(parent), folder.name);
}

void Comparison::items(FolderKey folder, std::span<const TreeItem> items,
                       const Sums& sums) {
  addPiece(tree_, false, folder, items, sums, unit_);
}

void Comparison::done(FolderKey folder) {
  // Called for folders below the root too, but the tree is complete only when the root ends.
  if (folder != rootKey_) return;
  tree_.stopMatching();
  summary_ = summarize(tree_, unit_, separator_);
  const bool rootDiffers = !sameName(earlier_.rootPath, rootPath_, caseBlind_);
  lines_ = changeLines(summary_, earlier_, rootDiffers, rootPath_);
  for (const ChangeLine& line : lines_) say_(consoleText(line));
}

FolderChanges Comparison::changesOf(const std::vector<std::string>& names,
                                    const std::vector<std::uint32_t>& parents,
                                    std::size_t placeCount) const {
  // Qualified because the member's own name hides the free function. It works on the tree, not on
  // summary_, so placeCount may exceed the summary's ten places.
  return compare::changesOf(tree_, unit_, separator_, names, parents,
                            placeCount);
}

}  // namespace vandu::compare
