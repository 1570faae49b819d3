/*
 * Opens an export by name or from standard input and hands out sources of its bytes. open() must
 * succeed before bytes() is called. The first source reads on from the opened handle and fills the
 * copy, if there is one; later ones read by offset. Sources use this object's handles, so they
 * must not outlive it.
 */
#include "app/ExportInput.h"

#include "platform/ReplacedFile.h"
#include "sysinfo/VolumeInfo.h"

namespace vandu {

// The bytes of an ExportInput: the opened file's as they come, copied as
// they go when a copy is kept; or, read again, from the start of `again`.
class InputBytes : public compare::ByteSource {
 public:
  InputBytes(ExportInput& input, File* again) : input_(input), again_(again) {}
  long long read(char* buffer, std::size_t room) override {
    Platform& os = platform();
    if (again_) {
      const long long n = os.readFileAt(again_, at_, buffer, room);
      // The end or a failure leaves the offset alone; reads of 4096 and then 100 bytes bring it to
      // 4196.
      if (n > 0) at_ += static_cast<std::uint64_t>(n);
      return n;
    }
    const long long n = os.readFile(input_.opened_, buffer, room);
    // A short write spoils only the copy: the caller still gets its bytes, and a later bytes()
    // returns null.
    if (n > 0 && input_.copy_ &&
        os.writeFile(input_.copy_, buffer, static_cast<std::size_t>(n)) !=
            static_cast<std::size_t>(n)) {
      input_.copyFailed_ = true;
    }
    return n;
  }

 private:
  ExportInput& input_;
  File* const again_;
  std::uint64_t at_ = 0;
};

ExportInput::~ExportInput() {
  if (opened_) platform().closeFile(opened_);
  if (copy_) platform().closeFile(copy_);
}

bool ExportInput::open(const std::string& copyBeside, std::string& why) {
  Platform& os = platform();
  const bool input = file_ == kStandardInput;
  if (!input && isFolder(fullPathOf(file_))) {
    why = "it is a folder, not an export file";
    return false;
  }
  opened_ = input ? os.openStandardInput() : os.openFileForReading(file_);
  if (!opened_) {
    why = input ? "standard input is closed" : "it can't be opened";
    return false;
  }
  if (input && !copyBeside.empty()) {
    copy_ = os.createScratch(copyBeside);
    if (!copy_) {
      why = "no file can be made to keep it while it is read";
      return false;
    }
  }
  return true;
}

std::string ExportInput::shownName() const {
  return file_ == kStandardInput ? "standard input" : file_;
}

std::unique_ptr<compare::ByteSource> ExportInput::bytes() {
  if (!read_) {
    read_ = true;
    return std::make_unique<InputBytes>(*this, nullptr);
  }
  if (file_ != kStandardInput)
    return std::make_unique<InputBytes>(*this, opened_);
  // The copy holds just what the first source has read, so that one must reach its end before this
  // one starts.
  if (!copy_ || copyFailed_) return nullptr;
  return std::make_unique<InputBytes>(*this, copy_);
}

}  // namespace vandu
