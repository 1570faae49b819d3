#include "app/ExportFile.h"

#include <ctime>

#include "app/Usage.h"
#include "platform/Platform.h"

namespace vandu {

void ExportFile::sayWrong(const std::string& target, const std::string& what) {
  const std::string line =
      "vandu: cannot export to [" + target + "]: " + what + "\n";
  platform().writeError(line.data(), line.size());
}

std::unique_ptr<FileReplacement> fileBeside(
    const std::string& target,
    void (*sayWrong)(const std::string& target, const std::string& what)) {
  auto file = std::make_unique<FileReplacement>(target);
  if (!file->isOpen()) {
    sayWrong(target, "no file can be made in its folder");
    return nullptr;
  }
  // No file replaces a folder: said now rather than after the scan.
  FindData there;
  if (platform().describeItem(target, there) && there.isDirectory) {
    sayWrong(target, "it is a folder");
    return nullptr;
  }
  return file;
}

bool ExportFile::open(const std::string& target) {
  file_ = fileBeside(target, sayWrong);
  if (!file_) return false;
  writer_ = std::make_unique<TreeExport>(
      *file_, versionNumber(), static_cast<std::int64_t>(std::time(nullptr)));
  return true;
}

std::string ExportFile::hiddenPrefix() const { return hiddenPrefixOf(*file_); }

std::string hiddenPrefixOf(const FileReplacement& file) {
  // Every file made beside the target is named after it, then a part of
  // this process's own and a dash; the part after that tells them apart.
  const std::string& temp = file.tempPath();
  const std::size_t start = temp.find_last_of("/\\") + 1;
  return temp.substr(start, temp.rfind('-') + 1 - start);
}

bool ExportFile::finish(bool scanned) {
  const bool whole = writer_->finish();
  if (!scanned) {
    file_->discard();
    return true;
  }
  if (!whole) {
    file_->discard();
    sayWrong(file_->target(), writer_->error());
    return false;
  }
  if (!file_->commit()) {
    sayWrong(file_->target(), "the disk is full, or it can't be replaced");
    return false;
  }
  return true;
}

}  // namespace vandu
