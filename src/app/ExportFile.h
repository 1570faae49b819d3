// A run's export of its root: the file made beside its target before
// anything is scanned, the walk's folders written into it as they are
// found (TreeExport), and the file put in the target's place only when the
// root was scanned and every byte written.
#pragma once

#include <memory>
#include <string>

#include "export/TreeExport.h"
#include "platform/ReplacedFile.h"

namespace vandu {

// The start of the names of the files `file` makes beside its target,
// which a walk of a tree that holds them leaves out.
std::string hiddenPrefixOf(const FileReplacement& file);

// A new file beside `target`, or null after `sayWrong` was told why (no
// file can be made there, or the target is a folder).
std::unique_ptr<FileReplacement> fileBeside(
    const std::string& target,
    void (*sayWrong)(const std::string& target, const std::string& what));

class ExportFile {
 public:
  // Makes the file beside `target`. False, after one line on standard
  // error naming it and why, when that can't be done.
  bool open(const std::string& target);

  TreeExport& consumer() { return *writer_; }
  // The start of the names of the export's own files, which the walk
  // leaves out.
  std::string hiddenPrefix() const;

  // After the root's walk: puts the file in place when `scanned` and all
  // of it was written. False, after one line on standard error naming it
  // and why, when a write failed; the earlier file at the target is then
  // left as it was, and the new one removed.
  bool finish(bool scanned);

 private:
  static void sayWrong(const std::string& target, const std::string& what);

  std::unique_ptr<FileReplacement> file_;
  std::unique_ptr<TreeExport> writer_;
};

}  // namespace vandu
