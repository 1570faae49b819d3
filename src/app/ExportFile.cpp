#include "app/ExportFile.h"

#include <ctime>

#include "app/Usage.h"
#include "platform/Platform.h"

namespace vandu {

void ExportFile::sayWrong(const std::string& what) const {
  const std::string line =
      "vandu: cannot export to [" + file_->target() + "]: " + what + "\n";
  platform().writeError(line.data(), line.size());
}

bool ExportFile::open(const std::string& target) {
  file_ = std::make_unique<FileReplacement>(target);
  if (!file_->isOpen()) {
    sayWrong("no file can be made in its folder");
    return false;
  }
  // No file replaces a folder: said now rather than after the scan.
  FindData there;
  if (platform().describeItem(target, there) && there.isDirectory) {
    sayWrong("it is a folder");
    file_.reset();
    return false;
  }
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
    sayWrong(writer_->error());
    return false;
  }
  if (!file_->commit()) {
    sayWrong("the disk is full, or it can't be replaced");
    return false;
  }
  return true;
}

}  // namespace vandu
