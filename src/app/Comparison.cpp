#include "app/Comparison.h"

#include <random>

#include "app/ExportInput.h"

#include "compare/ChangeText.h"
#include "compare/Changes.h"
#include "diag/DebugLog.h"
#include "platform/Platform.h"
#include "stream/Sums.h"
#include "sysinfo/VolumeInfo.h"

namespace vandu {

namespace {

// Names compare as the system compares them: without regard to case where
// paths are written with a backslash.
bool namesCaseBlind() { return platform().separator() == '\\'; }

// The allocation unit the walk will count `root`'s files by: its drive's
// sector size, as the scan reads it.
std::uint64_t allocationUnitOf(const std::string& root) {
  Platform& os = platform();
  const DriveSplit split = os.splitDrive(fullPathOf(root));
  DiskClusters clusters{0, 512, 0, 0};
  if (split.hasDrive) os.getDiskFreeSpace(split.driveRoot, clusters);
  return allocationUnit(clusters.bytesPerSector);
}

void sayWrong(const ExportInput& file, const std::string& what) {
  const std::string line =
      "vandu: cannot compare with [" + file.shownName() + "]: " + what + "\n";
  platform().writeError(line.data(), line.size());
}

// A key of this run's own for the hash that finds folders by name.
compare::HashKey runHashKey() {
  std::random_device random;
  auto word = [&random] { return (std::uint64_t{random()} << 32) ^ random(); };
  return {word(), word()};
}

}  // namespace

Comparison::Comparison()
    : caseBlind_(namesCaseBlind()), tree_(caseBlind_, runHashKey()) {}

bool Comparison::load(const std::string& file, const std::string& root) {
  unit_ = allocationUnitOf(root);
  Platform& os = platform();
  ExportInput input(file);
  std::string why;
  if (!input.open("", why)) {
    sayWrong(input, why);
    return false;
  }
  compare::ReadError error;
  const bool read = compare::readExport(*input.bytes(), unit_, os.separator(),
                                        tree_, earlier_, error);
  if (!read) {
    sayWrong(input, "byte " + std::to_string(error.offset) + ": " + error.what);
  }
  return read;
}

FolderKey Comparison::root(const TreeItem& root) {
  rootPath_.assign(root.name);
  rootKey_ = tree_.addNew(compare::ChangeTree::kNone, root.name);
  return rootKey_;
}

FolderKey Comparison::folder(FolderKey parent, const TreeItem& folder) {
  return tree_.addNew(static_cast<std::uint32_t>(parent), folder.name);
}

void Comparison::items(FolderKey folder, std::span<const TreeItem> items,
                       const Sums&) {
  // The files alone: a folder counted and not walked is a folder of its
  // own, with nothing in it.
  const auto self = static_cast<std::uint32_t>(folder);
  compare::FileSums files;
  for (const TreeItem& item : items) {
    if (item.kind == ItemKind::File || item.kind == ItemKind::Other) {
      const std::uint64_t units = item.size / unit_ + (item.size % unit_ != 0);
      files.bytes += item.size;
      files.estimate += units * unit_;
      ++files.files;
    } else {
      tree_.addNew(self, item.name);
    }
  }
  tree_.addNewFiles(self, files);
}

void Comparison::done(FolderKey folder) {
  if (folder != rootKey_) return;
  tree_.stopMatching();
  summary_ = compare::summarize(tree_, unit_, platform().separator());
  const bool rootDiffers =
      !compare::sameName(earlier_.rootPath, rootPath_, caseBlind_);
  lines_ = compare::changeLines(summary_, earlier_, rootDiffers, rootPath_);
  for (const compare::ChangeLine& line : lines_)
    printAndLog(compare::consoleText(line));
}

}  // namespace vandu
