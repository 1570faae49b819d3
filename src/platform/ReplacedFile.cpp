#include "platform/ReplacedFile.h"

#include <mutex>
#include <set>
#include <utility>

namespace vandu {

namespace {

// The new files of the replacements under way, for removeTemporaryFiles.
std::mutex temporariesMutex;
std::set<std::string>& temporaries() {
  static std::set<std::string> paths;
  return paths;
}

void track(const std::string& path) {
  std::lock_guard<std::mutex> lock(temporariesMutex);
  temporaries().insert(path);
}

void untrack(const std::string& path) {
  std::lock_guard<std::mutex> lock(temporariesMutex);
  temporaries().erase(path);
}

}  // namespace

FileReplacement::FileReplacement(std::string target)
    : target_(std::move(target)) {
  file_ = platform().createBeside(target_, tempPath_);
  if (file_) track(tempPath_);
}

FileReplacement::~FileReplacement() { discard(); }

bool FileReplacement::write(std::string_view bytes) {
  if (!file_ || failed_) return false;
  failed_ =
      platform().writeFile(file_, bytes.data(), bytes.size()) < bytes.size();
  return !failed_;
}

bool FileReplacement::commit() {
  if (!file_) return false;
  Platform& os = platform();
  const bool closed = os.closeFile(file_);
  file_ = nullptr;
  if (!failed_ && closed && os.replaceFile(tempPath_, target_)) {
    untrack(tempPath_);
    return true;
  }
  os.removeFile(tempPath_);
  untrack(tempPath_);
  return false;
}

void FileReplacement::discard() {
  if (!file_) return;
  Platform& os = platform();
  os.closeFile(file_);
  file_ = nullptr;
  os.removeFile(tempPath_);
  untrack(tempPath_);
}

File* createInPlace(const std::string& target) {
  Platform& os = platform();
  std::string tempPath;
  File* file = os.createBeside(target, tempPath);
  if (!file) return nullptr;
  if (os.replaceFile(tempPath, target)) return file;
  os.closeFile(file);
  os.removeFile(tempPath);
  return nullptr;
}

void removeTemporaryFiles() {
  std::lock_guard<std::mutex> lock(temporariesMutex);
  for (const std::string& path : temporaries()) platform().removeFile(path);
  temporaries().clear();
}

}  // namespace vandu
