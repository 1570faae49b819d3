// A run's export of its root: the file made beside its target before
// anything is scanned, the walk's folders written into it as they are
// found (TreeExport), and the file put in the target's place only when the
// root was scanned and every byte written. A device, a pipe or standard
// output ("-") that the target names is written into instead.
#pragma once

#include <memory>
#include <string>

#include "export/TreeExport.h"
#include "platform/ReplacedFile.h"

namespace vandu {

class ExportFile {
 public:
  // The target that names standard output.
  static constexpr const char* kStandardOutput = "-";

  // Makes the file beside `target`, or opens what it names to be written
  // into; the spill files go beside `spillBeside` when no file is made
  // beside the target. False, after one line on standard error naming it
  // and why, when that can't be done.
  bool open(const std::string& target, const std::string& spillBeside);

  TreeExport& consumer() { return *writer_; }
  // Whether the export goes to standard output, which then carries no
  // console line.
  bool toStandardOutput() const { return toOutput_; }
  // The start of the names of the export's own files, which the walk
  // leaves out.
  std::string hiddenPrefix() const;

  // After the root's walk: puts the file in place when `scanned` and all
  // of it was written. False, after one line on standard error naming it
  // and why, when a write failed; the earlier file at the target is then
  // left as it was, and the new one removed.
  bool finish(bool scanned);

 private:
  void sayWrong(const std::string& what) const;

  std::string target_;
  std::string spillBeside_;
  bool toOutput_ = false;
  std::unique_ptr<FileReplacement> file_;
  std::unique_ptr<TreeExport> writer_;
};

}  // namespace vandu
