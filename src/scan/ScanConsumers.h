// The consumers every root's walk has: the scan's rows and totals for the
// report, the root's console and log lines, and the status line. None of
// them takes the folders below the root; each takes the summary.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "scan/FolderScan.h"
#include "stream/FolderConsumer.h"

namespace vandu {

// Fills the scan's entries and totals: the root's own, then each
// first-level folder's, in the root's order.
class ScanFigures : public FolderConsumer {
 public:
  explicit ScanFigures(FolderScan& scan) : scan_(scan) {}
  bool wantsFolders() const override { return false; }
  FolderKey root(const TreeItem& root) override;
  void done(FolderKey) override {}
  void rootListed(const Sums& own) override;
  void firstLevelDone(const std::string& path, const Sums& subtree) override;

 private:
  void record(const std::string& path, const Sums& sums);

  FolderScan& scan_;
  std::string rootPath_;
};

// The root's lines: its own, each failed listing, each first-level
// folder's, the source's at a high verbosity and, with `totals`, the
// totals and drive lines at the end, from the drive figures of `scan`.
class RootLines : public FolderConsumer {
 public:
  RootLines(const FolderScan& scan, std::int32_t verbosity, bool totals)
      : scan_(scan), verbosity_(verbosity), totals_(totals) {}
  bool wantsFolders() const override { return false; }
  FolderKey root(const TreeItem& root) override;
  void done(FolderKey) override;
  void sourceChosen(std::string_view description) override;
  void tableFellBack(std::string_view volume, std::string_view reason) override;
  void rootListed(const Sums& own) override;
  void listingFailed(ListingFailure why, const std::string& path) override;
  void firstLevelDone(const std::string& path, const Sums& subtree) override;

 private:
  const FolderScan& scan_;
  const std::int32_t verbosity_;
  const bool totals_;
  std::string rootPath_;
  Sums total_;
};

// The status line on a terminal, from the root's first call to its end.
class WalkStatus : public FolderConsumer {
 public:
  bool wantsFolders() const override { return false; }
  FolderKey root(const TreeItem&) override;
  void done(FolderKey) override;
  void progress(const Sums& counted, std::string_view firstLevel) override;
};

}  // namespace vandu
