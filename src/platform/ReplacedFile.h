// Writing a file so that its name never shows a torn or foreign file, out
// of the Platform's file calls: a new file is made beside the target under
// a name of its own (never through a link), written, closed and renamed
// over the target only when every step went through.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/Platform.h"

namespace vandu {

// A file that takes the place of `target` only once it is written whole.
// Until commit the target stays as it was; a replacement that is not
// committed, or whose writes or close failed, is removed and the target is
// left as it was. One thread at a time.
class FileReplacement {
 public:
  // Makes the new file; isOpen() says whether that worked.
  explicit FileReplacement(std::string target);
  // Discards what was not committed.
  ~FileReplacement();
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  bool isOpen() const { return file_ != nullptr; }
  const std::string& target() const { return target_; }
  // The new file's own name, until it is committed or discarded.
  const std::string& tempPath() const { return tempPath_; }

  // False once any write fell short; the later ones are then dropped.
  bool write(std::string_view bytes);
  // Closes the file and, when every write and the close went through,
  // renames it over the target. False when the target was not replaced;
  // then the new file is gone.
  bool commit();
  // Closes and removes the new file; the target stays as it was.
  void discard();

 private:
  std::string target_;
  std::string tempPath_;
  File* file_ = nullptr;
  bool failed_ = false;
};

// A new file at `target`, in place at once: made beside it and renamed over
// whatever stood there (a file, a read-only file, a link, never what a link
// points to), for a file written as the program goes, such as a log. Null
// when that can't be done; then nothing is left behind. Written with
// Platform::writeFile and closed with Platform::closeFile.
File* createInPlace(const std::string& target);

// Removes the new file of every FileReplacement not yet committed or
// discarded, from any thread: for an interrupt, which ends the process
// without unwinding.
void removeTemporaryFiles();

}  // namespace vandu
