// A run's page of its roots (--html): the file made beside its target
// before anything is scanned, each root's bounded summary gathered while
// it is walked, and the page written and put in the target's place after
// the last root.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "page/PageWriter.h"
#include "platform/ReplacedFile.h"
#include "scan/FolderScan.h"
#include "stream/FolderConsumer.h"

namespace vandu {

namespace compare {
class Comparison;
}

class PageFile {
 public:
  PageFile();
  ~PageFile();

  // Makes the file beside `target`, or opens the device or pipe it names
  // to be written into. False, after one line on standard error naming it
  // and why, when that can't be done.
  bool open(const std::string& target);
  const std::string& target() const { return target_; }
  // The start of the names of the page's own files, which the walk leaves
  // out.
  std::string hiddenPrefix() const;

  // The consumer of the next root's walk.
  FolderConsumer& startRoot();
  // After that root's walk: its summary is kept, with the volume's
  // figures and what changed since the earlier scan (when `comparison` is
  // not null), when it was scanned (`scan` not null).
  void finishRoot(const FolderScan* scan,
                  const compare::Comparison* comparison);

  // Writes the page of the roots scanned and puts it in place. With none
  // scanned, nothing is written and true returned. False, after one line
  // on standard error, when it could not be written whole; the earlier
  // file at the target is then left as it was.
  bool finish();
  // Whether finish() put a page in place, as a file to be opened (not
  // written into a device or a pipe).
  bool written() const { return written_; }

 private:
  class Consumer;
  void sayWrong(const std::string& what) const;

  std::string target_;
  std::unique_ptr<FileReplacement> file_;
  std::unique_ptr<Consumer> consumer_;
  std::vector<page::RootPage> roots_;
  std::int64_t started_ = 0;
  bool direct_ = false;
  bool written_ = false;
};

}  // namespace vandu
