// Writing a file so that its name never shows a torn or foreign file, out
// of the Platform's file calls: a new file is made beside the target,
// without a name or under one of its own (never through a link), written,
// named, closed and renamed over the target only when every step went
// through.
#pragma once

#include <atomic>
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
  // Makes the new file, once what ended runs of this user left beside the
  // target is removed; isOpen() says whether that worked.
  explicit FileReplacement(std::string target);
  // Writes into `direct`, a device or pipe opened in the target's place
  // (Platform::openDirect), which no file replaces: commit and discard
  // close it, and what was written stays written.
  FileReplacement(std::string target, File* direct);
  // Discards what was not committed.
  ~FileReplacement();
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  bool isOpen() const { return file_ != nullptr; }
  const std::string& target() const { return target_; }

  // False once any write fell short; the later ones are then dropped.
  bool write(std::string_view bytes);
  // Closes the file and, when every write and the close went through,
  // renames it over the target. False when the target was not replaced;
  // then the new file is gone.
  bool commit();
  // Closes and removes the new file; the target stays as it was.
  void discard();

 private:
  friend void removeTemporaryFiles();
  void track();
  void untrack();
  void dropName();

  std::string target_;
  std::string tempPath_;  // empty while the file has no name
  File* file_ = nullptr;
  bool direct_ = false;
  bool failed_ = false;
  std::atomic<bool> stopped_{false};  // by removeTemporaryFiles
};

// A new file at `target`, in place at once: made beside it and renamed over
// whatever stood there (a file, a read-only file, a link, never what a link
// points to), for a file written as the program goes, such as a log. Null
// when that can't be done; then nothing is left behind. Written with
// Platform::writeFile and closed with Platform::closeFile.
File* createInPlace(const std::string& target);

// Whether `path` names a folder, which no file replaces.
bool isFolder(const std::string& path);

// Removes the named new file of every FileReplacement not yet committed
// or discarded, from any thread: for an interrupt, which ends the process
// without unwinding (a file without a name goes with the process).
void removeTemporaryFiles();

}  // namespace vandu
