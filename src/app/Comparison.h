// A run's comparison with an earlier scan of its root: the export file read
// and checked before anything is scanned, the new scan's folders matched to
// it as the walk finds them (a consumer of the walk, every call of which
// the walk makes one at a time), and the block of lines after the root's.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "compare/ChangeText.h"
#include "compare/ChangeTree.h"
#include "compare/Changes.h"
#include "compare/ExportReader.h"
#include "stream/FolderConsumer.h"

namespace vandu {

class Comparison : public FolderConsumer {
 public:
  Comparison();

  // Reads `file`, the earlier scan of `root`, counting its files by the
  // allocation unit of the volume `root` lies on. False, after one line on
  // standard error naming the file and what is wrong, when it can't be
  // read or is no export.
  bool load(const std::string& file, const std::string& root);

  // The new scan's folders, as the walk finds them.
  unsigned concurrentCalls() const override { return 0; }
  bool wantsDetails() const override { return false; }
  FolderKey root(const TreeItem& root) override;
  FolderKey folder(FolderKey parent, const TreeItem& folder) override;
  void items(FolderKey folder, std::span<const TreeItem> items,
             const Sums& sums) override;
  // The root's end, after its lines: the block, printed and logged, and
  // kept for the report.
  void done(FolderKey folder) override;
  const std::vector<compare::ChangeLine>& lines() const { return lines_; }
  // What changed, once the root is done.
  const compare::ChangeSummary& summary() const { return summary_; }

 private:
  bool caseBlind_;
  compare::ChangeTree tree_;
  compare::ExportInfo earlier_;
  std::uint64_t unit_ = 512;
  std::string rootPath_;
  FolderKey rootKey_ = 0;
  compare::ChangeSummary summary_;
  std::vector<compare::ChangeLine> lines_;
};

}  // namespace vandu
