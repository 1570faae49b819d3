/*
 * Writes new content to a separate file beside the target, which takes the target's name only
 * after the writes, the naming and the close have succeeded. A direct replacement instead writes
 * to the file it was handed, and its commit only closes it. Replacements with a file beside the
 * target are kept in a map under a mutex, so that removeTemporaryFiles can stop them and remove
 * their names.
 */
#include "platform/ReplacedFile.h"

#include <map>
#include <mutex>
#include <utility>

namespace vandu {

namespace {

// The replacements under way, each with the name its new file has (none
// while it has none), for removeTemporaryFiles.
std::mutex temporariesMutex;
// Built on first use, so it does not depend on the order in which static objects are initialised.
std::map<FileReplacement*, std::string>& temporaries() {
  static std::map<FileReplacement*, std::string> underWay;
  return underWay;
}

}  // namespace

void FileReplacement::track() {
  std::lock_guard<std::mutex> lock(temporariesMutex);
  temporaries()[this] = tempPath_;
}

void FileReplacement::untrack() {
  std::lock_guard<std::mutex> lock(temporariesMutex);
  temporaries().erase(this);
}

FileReplacement::FileReplacement(std::string target)
    : target_(std::move(target)) {
  platform().removeLeftovers(target_);
  file_ = platform().createBeside(target_, tempPath_);
  if (file_) track();
}

FileReplacement::FileReplacement(std::string target, File* direct)
    : target_(std::move(target)), file_(direct), direct_(true) {}

FileReplacement::~FileReplacement() { discard(); }

bool FileReplacement::write(std::string_view bytes) {
  if (!file_ || failed_) return false;
  // A short write counts as failure: 3 of 5 bytes sets failed_, and later writes and the commit
  // then return false.
  failed_ =
      platform().writeFile(file_, bytes.data(), bytes.size()) < bytes.size();
  return !failed_;
}

bool FileReplacement::commit() {
  if (!file_) return false;
  Platform& os = platform();
  if (direct_) {
    const bool closed = os.closeFile(file_);
    file_ = nullptr;
    return !failed_ && closed;
  }
  // A file without a name gets one while it is open, which the close
  // must then keep.
  bool named = false;
  {
    // Naming and recording are one step under the lock: removeTemporaryFiles either comes first,
    // and stopped_ prevents the naming, or comes after and finds the name in the map.
    std::lock_guard<std::mutex> lock(temporariesMutex);
    named = !failed_ && !stopped_ && os.nameBeside(file_, target_, tempPath_);
    if (named) temporaries()[this] = tempPath_;
  }
  const bool closed = os.closeFile(file_);
  // With file_ null, the destructor's discard does nothing.
  file_ = nullptr;
  if (named && closed && os.replaceFile(tempPath_, target_)) {
    untrack();
    return true;
  }
  dropName();
  return false;
}

void FileReplacement::discard() {
  if (!file_) return;
  platform().closeFile(file_);
  file_ = nullptr;
  if (!direct_) dropName();
}

void FileReplacement::dropName() {
  if (!tempPath_.empty() && !stopped_) platform().removeFile(tempPath_);
  untrack();
  tempPath_.clear();
}

bool isFolder(const std::string& path) {
  FindData there;
  return platform().describeItem(path, there) && there.isDirectory;
}

// The file takes the target's name while still open, and the caller must close the handle
// returned.
File* createInPlace(const std::string& target) {
  Platform& os = platform();
  os.removeLeftovers(target);
  std::string tempPath;
  File* file = os.createBeside(target, tempPath);
  if (!file) return nullptr;
  if (os.nameBeside(file, target, tempPath) &&
      os.replaceFile(tempPath, target)) {
    return file;
  }
  os.closeFile(file);
  if (!tempPath.empty()) os.removeFile(tempPath);
  return nullptr;
}

void removeTemporaryFiles() {
  std::lock_guard<std::mutex> lock(temporariesMutex);
  for (auto& [replacement, path] : temporaries()) {
    // No longer to take its target's place, nor to be removed again.
    replacement->stopped_ = true;
    if (!path.empty()) platform().removeFile(path);
  }
  // A later untrack then finds no entry, and erasing a missing key does nothing.
  temporaries().clear();
}

}  // namespace vandu
