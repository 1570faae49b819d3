// An export file named on the command line (--compare=FILE, --from=FILE),
// "-" for standard input, as the reader takes its bytes: from the start,
// and, for --from, again from the start for the walk after the check.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "compare/ExportReader.h"
#include "platform/Platform.h"

namespace vandu {

class ExportInput {
 public:
  // The file that names standard input.
  static constexpr const char* kStandardInput = "-";

  explicit ExportInput(std::string file) : file_(std::move(file)) {}
  ~ExportInput();
  ExportInput(const ExportInput&) = delete;
  ExportInput& operator=(const ExportInput&) = delete;

  // Opens it; false, with why in user's words, when it is a folder or
  // can't be opened. Standard input, to be read more than once, is kept
  // as it is read in a scratch file beside `copyBeside` (when not empty).
  bool open(const std::string& copyBeside, std::string& why);
  // The file as a message names it.
  std::string shownName() const;

  // Its bytes from the start: the first time as it is read, then again
  // (a file from its start, standard input from its copy); null when they
  // can't be had again.
  std::unique_ptr<compare::ByteSource> bytes();

 private:
  std::string file_;
  File* opened_ = nullptr;
  File* copy_ = nullptr;  // of standard input
  bool read_ = false;     // bytes() was called
  bool copyFailed_ = false;

  friend class InputBytes;
};

}  // namespace vandu
