// A root's comparison with an earlier scan of it: the earlier tree read
// from its export, as that export's source hands it on, before anything
// is scanned; the new scan's folders matched to it as the root's walk
// hands them on (a consumer whose every call comes one at a time); and, at
// the root's end, the block of lines that says what changed. Both trees
// are counted by the sums their streams hand on, in one unit: the one the
// new scan's root is counted in.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "compare/ChangeText.h"
#include "compare/ChangeTree.h"
#include "compare/Changes.h"
#include "compare/ExportSource.h"
#include "stream/FolderConsumer.h"

namespace vandu::compare {

// Reads the earlier scan from `earlier` into `tree` (empty before), in one
// pass that checks the export as it goes: each folder, and the files lying
// directly in it as the source's pieces sum them in `unit`s, a file of
// several names once with `linksOnce` (stream/LinksOnce.h). False, with
// `error` set, when it is no export.
bool readEarlier(ExportSource& earlier, std::uint64_t unit, bool linksOnce,
                 ChangeTree& tree, ReadError& error);

class Comparison : public FolderConsumer {
 public:
  // Where the block's lines go, as they are made.
  using Say = std::function<void(const std::string& line)>;
  // Paths are joined with `separator`; names compare `caseBlind` or not.
  Comparison(char separator, bool caseBlind, const HashKey& hashKey, Say say);

  // Reads the earlier scan as readEarlier does, `unit` the one the new
  // scan's root will be counted in, `linksOnce` whether it counts a file
  // of several names once.
  bool load(ExportSource& earlier, std::uint64_t unit, bool linksOnce,
            ReadError& error);
  std::uint64_t unit() const { return unit_; }

  // The new scan's folders, as the walk finds them.
  unsigned concurrentCalls() const override { return 0; }
  bool wantsDetails() const override { return false; }
  FolderKey root(const TreeItem& root) override;
  FolderKey folder(FolderKey parent, const TreeItem& folder) override;
  void items(FolderKey folder, std::span<const TreeItem> items,
             const Sums& sums) override;
  // The root's end, after its lines: the block, said and kept.
  void done(FolderKey folder) override;
  const std::vector<ChangeLine>& lines() const { return lines_; }
  // What changed, once the root is done.
  const ChangeSummary& summary() const { return summary_; }
  // Once the root is done: the change of each of the folders another
  // picture of the new scan keeps, and its `placeCount` largest places
  // (changesOf of Changes.h).
  FolderChanges changesOf(const std::vector<std::string>& names,
                          const std::vector<std::uint32_t>& parents,
                          std::size_t placeCount) const;

 private:
  char separator_;
  bool caseBlind_;
  ChangeTree tree_;
  Say say_;
  ExportInfo earlier_;
  std::uint64_t unit_ = 512;
  std::string rootPath_;
  FolderKey rootKey_ = 0;
  ChangeSummary summary_;
  std::vector<ChangeLine> lines_;
};

}  // namespace vandu::compare
