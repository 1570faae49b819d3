/*
 * Settles where an export's bytes go and whether the result is kept. open() sorts the target,
 * wraps it in a FileReplacement and only then builds the TreeExport that writes through it.
 * finish() ends the writer before it commits or discards the file. consumer() and finish() use
 * what open() made, so they need an open() that returned true.
 */
#include "app/ExportFile.h"

#include <ctime>

#include "app/Usage.h"
#include "platform/Platform.h"

namespace vandu {

void ExportFile::sayWrong(const std::string& what) const {
  const std::string line =
      "vandu: cannot export to [" + target_ + "]: " + what + "\n";
  platform().writeError(line.data(), line.size());
}

bool ExportFile::open(const std::string& target,
                      const std::string& spillBeside) {
  Platform& os = platform();
  target_ = target;
  spillBeside_ = spillBeside;
  File* direct = nullptr;
  if (target == kStandardOutput) {
    direct = os.openStandardOutput();
    if (!direct) {
      sayWrong("standard output is closed");
      return false;
    }
    toOutput_ = true;
  } else {
    // None goes on with `direct` still null, which below picks the FileReplacement made from the
    // target's name alone.
    switch (os.openDirect(target, direct)) {
      case Platform::DirectTarget::Refused:
        sayWrong("it is a block device or a socket, or can't be opened");
        return false;
      case Platform::DirectTarget::StandardOutput:
        toOutput_ = true;
        break;
      case Platform::DirectTarget::Direct:
        break;
      case Platform::DirectTarget::None:
        // No file replaces a folder: said now rather than after the scan.
        if (isFolder(target)) {
          sayWrong("it is a folder");
          return false;
        }
        spillBeside_ = target;
        break;
    }
  }
  if (direct) {
    file_ = std::make_unique<FileReplacement>(target, direct);
  } else {
    file_ = std::make_unique<FileReplacement>(target);
    if (!file_->isOpen()) {
      sayWrong("no file can be made in its folder");
      file_.reset();
      return false;
    }
  }
  writer_ = std::make_unique<TreeExport>(
      *file_, versionNumber(), static_cast<std::int64_t>(std::time(nullptr)),
      spillBeside_);
  return true;
}

std::string ExportFile::hiddenPrefix() const {
  return platform().ownPrefix(spillBeside_);
}

bool ExportFile::finish(bool scanned) {
  const bool whole = writer_->finish();
  // A root that was not scanned is no export failure: the file goes, no line is written and the
  // result is true.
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
    // open() makes spillBeside_ equal to target_ for a replaced file. With target "NUL" and spill
    // files beside "C:\work" the two differ, so the first text is chosen.
    sayWrong(toOutput_ || spillBeside_ != target_
                 ? "a write was refused, or the pipe was closed"
                 : "the disk is full, or it can't be replaced");
    return false;
  }
  return true;
}

}  // namespace vandu
