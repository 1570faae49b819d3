// The Linux build's platform: POSIX calls standing in for the Win32 ones,
// with "/" as the separator, PATH_MAX-sized paths and mount points as drives.

#include <dirent.h>
#include <fcntl.h>
#include <malloc.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "platform/LinuxDescriptors.h"
#include "platform/LinuxTables.h"
#include "platform/PathRules.h"
#include "platform/Platform.h"
#include "platform/ReplacedFile.h"

extern char** environ;

namespace vandu {

namespace linuxtables {

namespace {

// Splits a line at single blanks; the mount table escapes blanks in fields.
std::vector<std::string_view> fields(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (start <= line.size()) {
    std::size_t end = line.find(' ', start);
    if (end == std::string_view::npos) end = line.size();
    out.push_back(line.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

int digitValue(char c, int base) {
  const int value = c >= '0' && c <= '9'   ? c - '0'
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                           : base;
  return value < base ? value : -1;
}

// Undoes escapes of one byte: `lead` and then `digits` digits in `base`.
std::string decodeEscapes(std::string_view text, std::string_view lead,
                          std::size_t digits, int base) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    int value = -1;
    if (text.substr(i, lead.size()) == lead &&
        i + lead.size() + digits <= text.size()) {
      value = 0;
      for (std::size_t d = 0; d < digits && value >= 0; ++d) {
        const int digit = digitValue(text[i + lead.size() + d], base);
        value = digit < 0 ? -1 : value * base + digit;
      }
    }
    if (value >= 0) {
      out += static_cast<char>(value);
      i += lead.size() + digits;
    } else {
      out += text[i++];
    }
  }
  return out;
}

// The mount table writes a blank, tab, newline or backslash as "\ooo".
std::string decodeOctal(std::string_view text) {
  return decodeEscapes(text, "\\", 3, 8);
}

}  // namespace

std::vector<Mount> parseMountInfo(std::string_view table) {
  std::vector<Mount> mounts;
  std::size_t start = 0;
  while (start < table.size()) {
    std::size_t end = table.find('\n', start);
    if (end == std::string_view::npos) end = table.size();
    // id parent major:minor root mount-point options [optional...] - type
    // source ...
    const std::vector<std::string_view> f =
        fields(table.substr(start, end - start));
    start = end + 1;
    const auto dash = std::find(f.begin() + std::min<std::size_t>(f.size(), 6),
                                f.end(), std::string_view("-"));
    if (f.size() < 5 || std::distance(dash, f.end()) < 3) continue;
    mounts.push_back({decodeOctal(f[4]), decodeOctal(f[3]),
                      std::string(dash[1]), decodeOctal(dash[2])});
  }
  return mounts;
}

OsVersion versionOfRelease(std::string_view release) {
  std::uint32_t parts[3] = {0, 0, 0};
  std::size_t at = 0;
  for (std::uint32_t& part : parts) {
    while (at < release.size() && release[at] >= '0' && release[at] <= '9') {
      part = part * 10 + static_cast<std::uint32_t>(release[at++] - '0');
    }
    at = release.find('.', at);
    if (at == std::string_view::npos) break;
    ++at;
  }
  return {parts[0], parts[1], parts[2], 0};
}

std::string labelOf(const std::string& device, const std::string& labelFolder) {
  std::error_code error;
  for (std::filesystem::directory_iterator it(labelFolder, error), end;
       !error && it != end; it.increment(error)) {
    std::error_code sameError;
    if (std::filesystem::equivalent(it->path(), device, sameError)) {
      // udev writes the bytes it can't put in a link name as "\xNN".
      return decodeEscapes(it->path().filename().string(), "\\x", 2, 16);
    }
  }
  return "";
}

}  // namespace linuxtables

namespace {

constexpr std::uint64_t kMaxCount = std::numeric_limits<std::uint32_t>::max();

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

struct OpenFile {
  int fd;
};

int fileDescriptor(File* file) { return reinterpret_cast<OpenFile*>(file)->fd; }

std::vector<linuxtables::Mount> readMounts() {
  std::ifstream in("/proc/self/mountinfo");
  const std::string table{std::istreambuf_iterator<char>(in),
                          std::istreambuf_iterator<char>()};
  return linuxtables::parseMountInfo(table);
}

// Copies as much as fits, always terminated within the room.
void copyTruncated(const std::string& text, char* buffer, std::size_t room) {
  if (room == 0) return;
  const std::size_t n = std::min(text.size(), room - 1);
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
}

// Tokens that stand for the kernel module and its extended free-space call.
char kernelModule;
char freeSpaceExEntry;

// Opens `path` relative to `base`; a path longer than the kernel takes in
// one call is opened a part at a time, so no depth of tree is out of reach.
int openBelow(int base, const char* path) {
  std::size_t length = std::strlen(path);
  int at = base;
  while (length >= PATH_MAX) {
    // The longest leading part, ending before a separator, that one call takes.
    std::size_t cut = PATH_MAX - 1;
    while (cut > 0 && path[cut] != '/') --cut;
    int next = -1;
    if (cut > 0) {
      const std::string part(path, cut);
      next = openat(at, part.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    } else {
      errno = ENAMETOOLONG;  // one name longer than any the kernel takes
    }
    if (at != base) close(at);
    if (next < 0) return -1;
    at = next;
    while (path[cut] == '/') ++cut;
    path += cut;
    length -= cut;
  }
  const int fd = openat(at, path, kFolderFlags);
  if (at != base) {
    const int error = errno;
    close(at);
    errno = error;
  }
  return fd;
}

// Opens the folder `path` below `base` a name at a time, following no link:
// a link (or a file) met on the way fails with ELOOP or ENOTDIR. `name` is
// a buffer for one name. With `ownBase`, `base` is closed as soon as the
// next name is open, so no more than two descriptors are open at once.
int openNoFollow(int base, std::string_view path, std::string& name,
                 bool ownBase = false) {
  int at = base;
  bool own = ownBase;
  for (;;) {
    const std::size_t start = path.find_first_not_of('/');
    if (start == std::string_view::npos) {
      // Nothing below: the folder itself, as it is now.
      const int fd = openat(at, ".", kFolderFlags);
      if (own) {
        const int error = errno;
        close(at);
        errno = error;
      }
      return fd;
    }
    path.remove_prefix(start);
    const std::size_t end = std::min(path.find('/'), path.size());
    name.assign(path.substr(0, end));
    path.remove_prefix(end);
    const bool last = path.find_first_not_of('/') == std::string_view::npos;
    const int fd = openat(
        at, name.c_str(),
        (last ? kFolderFlags : O_PATH | O_DIRECTORY | O_CLOEXEC) | O_NOFOLLOW);
    const int error = errno;
    if (own) close(at);
    errno = error;
    if (fd < 0 || last) return fd;
    at = fd;
    own = true;
  }
}

// Copies what a look-up tells of an item into `item`.
void takeFacts(const struct stat& st, FindData& item) {
  item.isDirectory = S_ISDIR(st.st_mode);
  item.isOther = !item.isDirectory && !S_ISREG(st.st_mode);
  item.size = static_cast<std::uint64_t>(st.st_size);
  item.allocated = static_cast<std::uint64_t>(st.st_blocks) * 512;
  item.mtime = st.st_mtim.tv_sec;
  item.device = st.st_dev;
  item.inode = st.st_ino;
  item.links = static_cast<std::uint32_t>(st.st_nlink);
}

bool isDotEntry(const char* name) {
  return name[0] == '.' &&
         (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// Looks up the item `name` in folder `fd`, links not followed; one that
// vanished counts as an empty file.
void lookUp(int fd, const char* name, FindData& item) {
  struct stat st;
  if (fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
    takeFacts(st, item);
  } else {
    item.isDirectory = item.isOther = false;
    item.size = item.allocated = item.device = item.inode = item.links = 0;
    item.mtime = 0;
  }
}

// Files of one folder whose sizes are looked up on another thread, relative
// to a kept descriptor of the folder of their own.
class LinuxSizeBatch : public SizeBatch {
 public:
  explicit LinuxSizeBatch(int fd) : fd_(fd) {}
  ~LinuxSizeBatch() override { linuxfd::Descriptors::process().closeKept(fd_); }

  // Adds a name; returns how many the batch holds.
  std::size_t add(const char* name) {
    names_.append(name, std::strlen(name) + 1);
    return ++count_;
  }

  // One that has become a folder since it was listed counts as empty.
  void items(std::vector<FindData>& out) override {
    out.resize(count_);
    const char* name = names_.data();
    for (FindData& item : out) {
      item.name = name;
      lookUp(fd_, name, item);
      if (item.isDirectory) {
        item.isDirectory = false;
        item.size = item.allocated = 0;
      }
      name += std::strlen(name) + 1;
    }
  }

 private:
  int fd_;
  std::string names_;  // each terminated
  std::size_t count_ = 0;
};

bool atLimit(int error) { return error == EMFILE || error == ENFILE; }

// A listed folder's descriptor, of the kept share.
class LinuxOpenFolder : public OpenFolder {
 public:
  explicit LinuxOpenFolder(int fd) : fd(fd) {}
  ~LinuxOpenFolder() override { linuxfd::Descriptors::process().closeKept(fd); }

  const int fd;
};

// One listing at a time: the open folder, its path as opened and one
// buffer of raw entries, so stepping through a folder allocates nothing.
//
// The walk closes a folder's listing before it lists the subfolders, each
// by its full path. The descriptors of closed folders are kept, so that a
// folder below one of them is opened relative to it and the kernel looks
// up one name instead of every part of the path. Only a chain of folders,
// each below the one before it, is kept; a listing elsewhere closes the
// folders it does not lie below. Below the root of a walk, the root is
// kept too, and the names below a kept folder or the root are opened one
// at a time without following links. A walk that hands out its folders
// (handOutFolders) opens each one in the folder it was found in instead,
// so every folder is opened once, whichever thread lists it.
class LinuxLister : public Lister {
 public:
  // Leaves the entry buffer untouched: pages a listing never fills cost no
  // memory.
  LinuxLister() {}
  ~LinuxLister() override {
    findClose();
    letGoOfKept();
  }

  bool findFirst(const std::string& pattern, FindData& item) override {
    findClose();
    letGoOfListed();
    const LinuxOpenFolder* in = std::exchange(in_, nullptr);
    std::string_view folder = pattern;
    if (folder.ends_with("*.*")) folder.remove_suffix(3);
    if (folder.size() > 1 && folder.back() == '/') folder.remove_suffix(1);
    if (folder.empty()) folder = ".";  // "*.*" lists the current folder
    folder_.assign(folder);
    next_ = end_ = deferLeft_ = 0;
    sawFolder_ = false;
    filling_.reset();
    ready_.reset();
    fds_.enterListing();
    fd_ = openFolder(folder_, in);
    if (fd_ < 0) {
      const int error = errno;
      if (atLimit(error)) fds_.gaveUp();
      failure_ =
          atLimit(error) ? ListFailure::descriptors
          : below_ != std::string::npos && (error == ELOOP || error == ENOTDIR)
              ? ListFailure::notFolder
              : ListFailure::refused;
      fds_.leaveListing();
      return false;
    }
    if (!findNext(item)) {
      findClose();
      failure_ = ListFailure::refused;
      return false;
    }
    return true;
  }

  ListFailure failure() const override { return failure_; }

  bool findNext(FindData& item) override {
    if (next_ >= end_) {
      const ssize_t got = getdents64(fd_, buffer_, sizeof buffer_);
      if (got <= 0) return false;
      next_ = 0;
      end_ = static_cast<std::size_t>(got);
      if (batchSize_ > 0) countDeferred();
    }
    const auto* entry = reinterpret_cast<const dirent64*>(buffer_ + next_);
    next_ += entry->d_reclen;
    item.name = entry->d_name;
    item.isDirectory = entry->d_type == DT_DIR;
    sawFolder_ |= entry->d_type == DT_DIR || entry->d_type == DT_UNKNOWN;
    item.isOther = entry->d_type != DT_REG && entry->d_type != DT_DIR &&
                   entry->d_type != DT_UNKNOWN;
    item.size = 0;
    item.mtime = 0;
    item.sizeLater = false;
    item.batchReady = false;
    if (item.isDirectory) {
      // A folder's own figures are not counted, so they are looked up only
      // when asked for. It stays the folder the listing shows, whatever
      // the look-up finds (a folder that can be read and not searched
      // gives none), so the details never change what is counted. "." and
      // ".." are no items of the folder: no walk wants theirs.
      if (details_ && !isDotEntry(entry->d_name)) {
        lookUp(fd_, entry->d_name, item);
        item.isDirectory = true;
        item.isOther = false;
      }
      return true;
    }
    if (deferLeft_ > 0 && entry->d_type != DT_UNKNOWN && defer(entry->d_name)) {
      item.sizeLater = true;
      item.batchReady = ready_ != nullptr;
      return true;
    }
    lookUp(fd_, entry->d_name, item);
    if (item.isDirectory) item.size = 0;
    return true;
  }

  bool giveDetails() override {
    details_ = true;
    return true;
  }

  void listedFolder(FindData& folder) override {
    struct stat st;
    if (fd_ >= 0 && fstat(fd_, &st) == 0) takeFacts(st, folder);
  }

  void deferSizes(std::size_t batchSize) override { batchSize_ = batchSize; }

  std::unique_ptr<SizeBatch> takeSizes() override {
    if (!ready_) ready_ = std::move(filling_);
    return std::move(ready_);
  }

  void stayBelow(const std::string& root) override {
    findClose();
    letGoOfKept();
    root_ = root;
    while (root_.size() > 1 && root_.back() == '/') root_.pop_back();
  }

  void handOutFolders() override {
    closeKeptBelow(0);
    handOut_ = true;
  }

  OpenFolder* keptFolder() override {
    if (listed_ < 0) return nullptr;
    OpenFolder* folder = new LinuxOpenFolder(listed_);
    listed_ = -1;
    return folder;
  }

  void listIn(const OpenFolder& parent, const char* name) override {
    // Only a walk below a root hands out its folders.
    if (root_.empty()) return;
    in_ = static_cast<const LinuxOpenFolder*>(&parent);
    inName_ = name;
  }

  // The folder joins the kept chain: opening it left only its ancestors
  // there; or, when it may hold folders, it waits for keptFolder. Without
  // a share of the kept descriptors it is closed.
  void findClose() override {
    if (fd_ < 0) return;
    if ((!handOut_ || sawFolder_) && fds_.takeKept()) {
      if (handOut_) {
        listed_ = fd_;
      } else {
        if (keptCount_ == kMaxKept) dropShallowest();
        keptPath_.swap(folder_);
        kept_[keptCount_++] = {fd_, keptPath_.size()};
      }
    } else {
      close(fd_);
    }
    fd_ = -1;
    fds_.leaveListing();
  }

 private:
  // Of the items a buffer holds, the files whose type the entry tells are
  // left to batches, as many as make whole batches; the rest are looked up
  // here, so a small folder costs no batch.
  void countDeferred() {
    std::size_t files = 0;
    for (std::size_t at = 0; at < end_;) {
      const auto* entry = reinterpret_cast<const dirent64*>(buffer_ + at);
      files += entry->d_type != DT_DIR && entry->d_type != DT_UNKNOWN;
      at += entry->d_reclen;
    }
    deferLeft_ = files / batchSize_ * batchSize_;
  }

  // Puts a file into the batch being filled; false when no batch can be
  // had (no descriptor of the kept share left for it).
  bool defer(const char* name) {
    if (!filling_) {
      if (!fds_.takeKept()) {
        deferLeft_ = 0;
        return false;
      }
      const int fd = fcntl(fd_, F_DUPFD_CLOEXEC, 0);
      if (fd < 0) {
        fds_.returnKept();
        deferLeft_ = 0;
        return false;
      }
      filling_ = std::make_unique<LinuxSizeBatch>(fd);
    }
    --deferLeft_;
    if (filling_->add(name) == batchSize_) ready_ = std::move(filling_);
    return true;
  }

  struct KeptFolder {
    int fd;
    std::size_t length;  // of its path, which keptPath_ begins with
  };
  // Deeper chains drop their shallowest folders, which a depth-first walk
  // needs again only once it is back up there.
  static constexpr std::size_t kMaxKept = 64;

  // Where `folder` goes on below the folder of path `parent` (the position
  // after it), or npos when it does not lie below it.
  static std::size_t below(std::string_view parent, const std::string& folder) {
    const std::size_t length = parent.size();
    if (folder.size() <= length || folder.compare(0, length, parent) != 0 ||
        (parent[length - 1] != '/' && folder[length] != '/')) {
      return std::string::npos;
    }
    return length;
  }

  void closeKeptBelow(std::size_t count) {
    while (keptCount_ > count) fds_.closeKept(kept_[--keptCount_].fd);
  }

  void letGoOfKept() {
    closeKeptBelow(0);
    letGoOfListed();
    if (rootFd_ >= 0) fds_.closeKept(rootFd_);
    rootFd_ = -1;
  }

  void letGoOfListed() {
    if (listed_ >= 0) fds_.closeKept(listed_);
    listed_ = -1;
  }

  void dropShallowest() {
    fds_.closeKept(kept_[0].fd);
    std::move(kept_.begin() + 1, kept_.begin() + keptCount_, kept_.begin());
    --keptCount_;
  }

  // Closes the kept folders that `folder` does not lie below; returns where
  // it goes on below the last one left (npos when none is left).
  std::size_t keepOnlyAbove(const std::string& folder) {
    while (keptCount_ > 0) {
      const std::size_t at = below(
          std::string_view(keptPath_).substr(0, kept_[keptCount_ - 1].length),
          folder);
      if (at != std::string::npos) return at;
      closeKeptBelow(keptCount_ - 1);
    }
    return std::string::npos;
  }

  // Opens `folder`, in `in` when given; on EMFILE or ENFILE lets go of
  // what this lister keeps and tries again, then waits for other listings
  // to let go of theirs.
  int openFolder(const std::string& folder, const LinuxOpenFolder* in) {
    below_ = root_.empty() ? std::string::npos : below(root_, folder);
    if (below_ == std::string::npos) in = nullptr;
    bool ownLetGo = false;
    for (;;) {
      const std::uint64_t seen = fds_.releases();
      int fd = -1;
      if (in) {
        fd = openat(in->fd, inName_, kFolderFlags | O_NOFOLLOW);
        // Its folder may have been removed since it was listed; the path
        // from the root says what is there now.
        if (fd < 0 && errno == ENOENT) {
          in = nullptr;
          continue;
        }
      } else {
        fd = openOnce(folder);
      }
      if (fd >= 0 || !atLimit(errno)) return fd;
      const int error = errno;
      if (!ownLetGo && (keptCount_ > 0 || rootFd_ >= 0)) {
        ownLetGo = true;
        letGoOfKept();
        continue;
      }
      if (!fds_.waitForRelease(seen)) {
        errno = error;
        return -1;
      }
    }
  }

  int openOnce(const std::string& folder) {
    const std::size_t at = keepOnlyAbove(folder);
    if (at != std::string::npos) {
      const int base = kept_[keptCount_ - 1].fd;
      const char* rest = folder.c_str() + at;
      const int fd = below_ != std::string::npos
                         ? openNoFollow(base, rest, name_)
                         : openBelow(base, rest + std::strspn(rest, "/"));
      if (fd >= 0 || errno != ENOENT) return fd;
      // The kept folder may have been removed since it was listed; the path
      // from the root says what is there now.
      closeKeptBelow(0);
    }
    if (below_ == std::string::npos) return openBelow(AT_FDCWD, folder.c_str());
    if (rootFd_ < 0 && fds_.takeKept()) {
      rootFd_ = openBelow(AT_FDCWD, root_.c_str());
      if (rootFd_ < 0) {
        fds_.returnKept();
        return -1;
      }
    }
    if (rootFd_ >= 0) {
      return openNoFollow(rootFd_, std::string_view(folder).substr(below_),
                          name_);
    }
    // No share left to keep the root: opened for this folder alone, within
    // the listing's two descriptors.
    const int root = openBelow(AT_FDCWD, root_.c_str());
    if (root < 0) return -1;
    return openNoFollow(root, std::string_view(folder).substr(below_), name_,
                        true);
  }

  linuxfd::Descriptors& fds_ = linuxfd::Descriptors::process();
  int fd_ = -1;
  ListFailure failure_ = ListFailure::refused;
  std::size_t next_ = 0;
  std::size_t end_ = 0;
  std::size_t batchSize_ = 0;  // 0: every size is looked up here
  bool details_ = false;       // folders looked up too
  std::size_t deferLeft_ = 0;  // files of this buffer still to defer
  std::unique_ptr<LinuxSizeBatch> filling_;
  std::unique_ptr<LinuxSizeBatch> ready_;
  std::string root_;  // empty: links are followed as the path has them
  int rootFd_ = -1;
  std::size_t below_ = std::string::npos;  // where the folder goes on below
                                           // the root; npos: not below it
  std::string folder_;
  std::string keptPath_;
  std::string name_;
  std::array<KeptFolder, kMaxKept> kept_;
  std::size_t keptCount_ = 0;
  bool handOut_ = false;
  bool sawFolder_ = false;  // the open listing has shown a folder, or may
  int listed_ = -1;  // the last listing's folder, until keptFolder takes it
  const LinuxOpenFolder* in_ = nullptr;  // and inName_: for the next findFirst
  const char* inName_ = nullptr;
  alignas(dirent64) char buffer_[64 * 1024];
};

constexpr int kInterruptSignals[] = {SIGINT, SIGTERM, SIGHUP};

sigset_t interruptSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal : kInterruptSignals) sigaddset(&set, signal);
  return set;
}

// Every byte, across interrupted and partial writes; returns how many went
// out.
std::size_t writeAll(int fd, const char* data, std::size_t size) {
  std::size_t written = 0;
  while (written < size) {
    const ssize_t n = write(fd, data + written, size - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    written += static_cast<std::size_t>(n);
  }
  return written;
}

// The device or image file of a volume, read with pread.
class LinuxRawVolume : public RawVolume {
 public:
  LinuxRawVolume(int fd, bool fuse, std::string root)
      : fd_(fd), fuse_(fuse), root_(root == "/" ? "" : std::move(root)) {}
  ~LinuxRawVolume() override { close(fd_); }
  bool read(std::uint64_t offset, void* into, std::size_t size) override {
    auto* out = static_cast<char*>(into);
    while (size > 0) {
      const ssize_t n = pread(fd_, out, size, static_cast<off_t>(offset));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      out += n;
      offset += static_cast<std::uint64_t>(n);
      size -= static_cast<std::size_t>(n);
    }
    return true;
  }
  // The FUSE drivers of NTFS volumes are ntfs-3g's, which show such a
  // link's size as its target's length; the kernel's drivers don't read
  // Interix links.
  bool listsInterixLinksByTarget() const override { return fuse_; }
  bool detailsAsNtfs3g() const override { return fuse_; }
  std::string rootFolder() const override { return root_; }

 private:
  int fd_;
  bool fuse_;
  std::string root_;  // the mount table's root field
};

// The file systems whose source may be an NTFS volume read raw.
bool mayBeNtfs(const std::string& fileSystem) {
  return fileSystem == "fuseblk" || fileSystem == "fuse" ||
         fileSystem == "ntfs3" || fileSystem == "ntfs";
}

// The interrupt watcher waits and, once, ends the run: a little stack.
constexpr std::size_t kWatcherStack = 256 << 10;

class LinuxThread : public Thread {
 public:
  // The thread owns its body, so a thread that outlives this object (the
  // interrupt watcher, still starting when a short run ends) never reads
  // freed memory.
  bool start(std::function<void()> body, std::size_t stackBytes) {
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) return false;
    const std::size_t stack =
        std::max<std::size_t>(stackBytes, PTHREAD_STACK_MIN);
    auto* owned = new std::function<void()>(std::move(body));
    const bool started =
        pthread_attr_setstacksize(&attributes, stack) == 0 &&
        pthread_create(&thread_, &attributes, &LinuxThread::run, owned) == 0;
    pthread_attr_destroy(&attributes);
    if (!started) delete owned;
    return started;
  }

  void join() override { pthread_join(thread_, nullptr); }

 private:
  static void* run(void* body) {
    const std::unique_ptr<std::function<void()>> owned(
        static_cast<std::function<void()>*>(body));
    (*owned)();
    return nullptr;
  }

  pthread_t thread_{};
};

// The folder and the name of a path: "." for a name alone.
std::pair<std::string, std::string> splitName(const std::string& path) {
  const std::size_t cut = path.rfind('/');
  if (cut == std::string::npos) return {".", path};
  return {cut == 0 ? "/" : path.substr(0, cut), path.substr(cut + 1)};
}

// Drawn once per process, so no other process can tell its names before.
std::uint64_t processToken() {
  static const std::uint64_t token = [] {
    std::uint64_t value = 0;
    for (std::size_t got = 0; got < sizeof value;) {
      const ssize_t n = getrandom(reinterpret_cast<char*>(&value) + got,
                                  sizeof value - got, 0);
      if (n > 0) {
        got += static_cast<std::size_t>(n);
      } else if (errno != EINTR) {
        std::abort();  // no name could be kept from others
      }
    }
    return value;
  }();
  return token;
}

bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

class LinuxPlatform : public Platform {
 public:
  // The soft limit of descriptors goes up to the hard one, so that a walk
  // of many threads keeps more folders open; the report's opener gets the
  // limit back as the program found it.
  //
  // Under a limit on the address space, each thread's own malloc arena,
  // which reserves 64 MiB, soon finds no room, and the thread's every
  // allocation then takes pages of its own; a few arenas that the threads
  // share keep a walk of many threads within little more room than one
  // thread's. Otherwise the limit is glibc's own, set here: glibc would
  // read it from a file, opened by the first thread to make an arena,
  // which the walk's count of descriptors would not know of.
  LinuxPlatform() {
#ifdef __GLIBC__
    rlimit space{};
    if (getrlimit(RLIMIT_AS, &space) == 0 && space.rlim_cur != RLIM_INFINITY) {
      mallopt(M_ARENA_MAX, 8);
    } else {
      mallopt(M_ARENA_MAX, 8 * std::max(1, get_nprocs()));
    }
#endif
    if (getrlimit(RLIMIT_NOFILE, &foundLimit_) != 0) return;
    rlimit raised = foundLimit_;
    raised.rlim_cur = raised.rlim_max;
    if (raised.rlim_cur != foundLimit_.rlim_cur) {
      raisedLimit_ = setrlimit(RLIMIT_NOFILE, &raised) == 0;
    }
  }

  char separator() override { return '/'; }
  std::size_t pathRoom() override { return 4096; }
  // Names are bytes, shown and written as UTF-8.
  std::uint32_t activeCodePage() override { return kUtf8CodePage; }

  // The mount that holds the folder itself: the path is taken with its
  // links resolved, as far as it exists.
  DriveSplit splitDrive(const std::string& path) override {
    std::vector<std::string> points;
    for (linuxtables::Mount& mount : readMounts()) {
      points.push_back(std::move(mount.mountPoint));
    }
    char resolved[PATH_MAX];
    return splitAtMountPoint(
        realpath(path.c_str(), resolved) ? std::string(resolved) : path,
        points);
  }

  std::vector<MountBelow> mountsBelow(const std::string& folder) override {
    char* real = realpath(folder.c_str(), nullptr);
    if (!real) return {};
    const std::string resolved = real;
    std::free(real);
    std::vector<MountedType> mounts;
    for (linuxtables::Mount& mount : readMounts()) {
      mounts.push_back(
          {std::move(mount.mountPoint), std::move(mount.fileSystem)});
    }
    return mountsBelowFolder(resolved, mounts);
  }

  std::unique_ptr<Lister> newLister() override {
    return std::make_unique<LinuxLister>();
  }

  std::unique_ptr<RawVolume> openVolume(const std::string& driveRoot,
                                        std::string& why) override {
    const std::vector<linuxtables::Mount> mounts = readMounts();
    const auto top = std::find_if(mounts.rbegin(), mounts.rend(),
                                  [&](const linuxtables::Mount& mount) {
                                    return mount.mountPoint == driveRoot;
                                  });
    if (top == mounts.rend()) {
      why = "not a mount point";
      return nullptr;
    }
    if (!mayBeNtfs(top->fileSystem) || top->source.empty() ||
        top->source[0] != '/') {
      why = "a volume of type " + top->fileSystem;
      return nullptr;
    }
    const std::string below = driveRoot == "/" ? "/" : driveRoot + "/";
    for (const linuxtables::Mount& mount : mounts) {
      if (mount.mountPoint.size() > below.size() &&
          mount.mountPoint.compare(0, below.size(), below) == 0) {
        why = "another volume is mounted inside it";
        return nullptr;
      }
    }
    const int fd = open(top->source.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0 ||
        !(S_ISREG(st.st_mode) || S_ISBLK(st.st_mode))) {
      why = top->source + " can't be read: " +
            (fd < 0 ? std::strerror(errno) : "neither a file nor a device");
      if (fd >= 0) close(fd);
      return nullptr;
    }
    return std::make_unique<LinuxRawVolume>(
        fd, top->fileSystem == "fuseblk" || top->fileSystem == "fuse",
        top->root);
  }

  bool describeItem(const std::string& path, FindData& out) override {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return false;
    takeFacts(st, out);
    out.isFolderLink = false;
    return true;
  }

  bool holdDescriptors(std::int64_t count) override {
    return linuxfd::Descriptors::process().holdOthers(count);
  }
  void letGoOfDescriptors(std::int64_t count) override {
    linuxfd::Descriptors::process().letGoOfOthers(count);
  }
  std::int64_t descriptorsLacking() override {
    return linuxfd::Descriptors::process().lacking();
  }
  std::uint64_t listingsGivenUp() override {
    return linuxfd::Descriptors::process().givenUp();
  }

  unsigned availableCpus() override {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    return static_cast<unsigned>(std::max(1, CPU_COUNT(&set)));
  }

  // Counted as each read is sent to the disk, by every thread.
  std::uint64_t diskReads() override {
    rusage usage{};
    if (getrusage(RUSAGE_SELF, &usage) != 0) return kUncountedReads;
    return static_cast<std::uint64_t>(usage.ru_inblock);
  }

  std::unique_ptr<Thread> startThread(std::function<void()> body,
                                      std::size_t stackBytes) override {
    auto thread = std::make_unique<LinuxThread>();
    if (!thread->start(std::move(body), stackBytes)) return nullptr;
    return thread;
  }

  bool getEnvironment(const std::string& name, std::string& value) override {
    const char* text = std::getenv(name.c_str());
    if (!text) return false;
    value = text;
    return true;
  }

  UserFolders userFolders() override {
    auto variable = [](const char* name) {
      const char* text = std::getenv(name);
      return std::string_view(text ? text : "");
    };
    return linuxUserFolders(variable("XDG_CACHE_HOME"), variable("HOME"),
                            variable("TMPDIR"), geteuid());
  }

  bool makeFolders(const std::string& path) override {
    // Each folder from the top down; one that is there already is kept as
    // it is.
    for (std::size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
      const std::string folder = path.substr(0, end);
      if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
      if (end == std::string::npos) break;
    }
    struct stat item;
    return stat(path.c_str(), &item) == 0 && S_ISDIR(item.st_mode);
  }

  FolderCheck checkPrivateFolder(const std::string& path) override {
    struct stat item;
    if (lstat(path.c_str(), &item) != 0) {
      return errno == ENOENT || errno == ENOTDIR ? FolderCheck::Missing
                                                 : FolderCheck::NotAFolder;
    }
    if (S_ISLNK(item.st_mode)) return FolderCheck::Link;
    if (!S_ISDIR(item.st_mode)) return FolderCheck::NotAFolder;
    if (item.st_uid != geteuid()) return FolderCheck::OtherUser;
    if ((item.st_mode & 077) != 0) return FolderCheck::OpenToOthers;
    return FolderCheck::Own;
  }

  bool getDiskFreeSpace(const std::string& driveRoot,
                        DiskClusters& out) override {
    struct statvfs fs;
    if (statvfs(driveRoot.c_str(), &fs) != 0) return false;
    const std::uint64_t sectors = std::max<std::uint64_t>(1, fs.f_frsize / 512);
    const std::uint64_t cluster = sectors * 512;
    out.bytesPerSector = 512;
    out.sectorsPerCluster =
        static_cast<std::uint32_t>(std::min(sectors, kMaxCount));
    out.totalClusters = static_cast<std::uint32_t>(std::min<std::uint64_t>(
        fs.f_blocks * fs.f_frsize / cluster, kMaxCount));
    out.freeClusters = static_cast<std::uint32_t>(std::min<std::uint64_t>(
        fs.f_bavail * fs.f_frsize / cluster, kMaxCount));
    return true;
  }

  ModuleHandle loadLibrary(const std::string& name) override {
    return equalsIgnoringCase(name, "KERNEL32.DLL") ? &kernelModule : nullptr;
  }

  ProcAddress getProcAddress(ModuleHandle module,
                             const std::string& name) override {
    return module == &kernelModule && name == "GetDiskFreeSpaceExA"
               ? &freeSpaceExEntry
               : nullptr;
  }

  bool callDiskFreeSpaceEx(ProcAddress entry, const std::string& driveRoot,
                           DiskBytes& out) override {
    struct statvfs fs;
    if (entry != &freeSpaceExEntry || statvfs(driveRoot.c_str(), &fs) != 0) {
      return false;
    }
    out.freeToCaller = std::uint64_t{fs.f_bavail} * fs.f_frsize;
    out.totalBytes = std::uint64_t{fs.f_blocks} * fs.f_frsize;
    out.totalFree = std::uint64_t{fs.f_bfree} * fs.f_frsize;
    return true;
  }

  bool getVolumeInformation(const std::string& driveRoot, char* volumeName,
                            std::size_t volumeRoom, char* fileSystem,
                            std::size_t fileSystemRoom) override {
    const std::vector<linuxtables::Mount> mounts = readMounts();
    // A later mount on the same point hides the earlier ones.
    const auto top = std::find_if(mounts.rbegin(), mounts.rend(),
                                  [&](const linuxtables::Mount& mount) {
                                    return mount.mountPoint == driveRoot;
                                  });
    if (top == mounts.rend()) return false;
    copyTruncated(linuxtables::labelOf(top->source, "/dev/disk/by-label"),
                  volumeName, volumeRoom);
    copyTruncated(top->fileSystem, fileSystem, fileSystemRoom);
    return true;
  }

  bool getVersion(OsVersion& out) override {
    struct utsname names;
    if (uname(&names) != 0) return false;
    out = linuxtables::versionOfRelease(names.release);
    out.platformId = 0x4C;  // no Windows platform, so the name falls back
    return true;
  }

  std::size_t getModuleFileName(char* buffer, std::size_t room) override {
    const ssize_t length = readlink("/proc/self/exe", buffer, room);
    if (length <= 0 || static_cast<std::size_t>(length) >= room) return 0;
    buffer[length] = '\0';
    return static_cast<std::size_t>(length);
  }

  bool getCurrentFolder(char* buffer, std::size_t room) override {
    return getcwd(buffer, room) != nullptr;
  }

  bool getFullPath(const std::string& path, char* buffer,
                   std::size_t room) override {
    // Only a relative path needs the current folder.
    char cwd[kMaxPathRoom] = "";
    if (!path.starts_with('/') && !getcwd(cwd, sizeof cwd)) return false;
    const std::string out = textualFullPath(path, cwd);
    if (out.size() + 1 > room) return false;
    std::memcpy(buffer, out.c_str(), out.size() + 1);
    return true;
  }

  File* createBeside(const std::string& target,
                     std::string& tempPath) override {
    tempPath.clear();
    const int fd = open(splitName(target).first.c_str(),
                        O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd >= 0) return reinterpret_cast<File*>(new OpenFile{fd});
    // A file system without unnamed files: a name no one can foresee.
    return createNamed(target, tempPath, O_WRONLY, 0666);
  }

  bool nameBeside(File* file, const std::string& target,
                  std::string& tempPath) override {
    if (!tempPath.empty()) return true;
    const std::string self =
        "/proc/self/fd/" + std::to_string(fileDescriptor(file));
    for (int attempt = 0; attempt < 100; ++attempt) {
      tempPath = nextName(target);
      // Without /proc, the descriptor itself, which takes the right to
      // read past folders' permissions.
      if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, tempPath.c_str(),
                 AT_SYMLINK_FOLLOW) == 0 ||
          (errno == ENOENT && linkat(fileDescriptor(file), "", AT_FDCWD,
                                     tempPath.c_str(), AT_EMPTY_PATH) == 0)) {
        return true;
      }
      if (errno != EEXIST) break;
    }
    tempPath.clear();
    return false;
  }

  std::string ownPrefix(const std::string& target) override {
    return besidePrefix(splitName(target).second,
                        static_cast<std::uint32_t>(getpid()), processToken());
  }

  void removeLeftovers(const std::string& target) override {
    const auto [folder, name] = splitName(target);
    const int dirFd = open(folder.c_str(), kFolderFlags);
    if (dirFd < 0) return;
    DIR* dir = fdopendir(dirFd);
    if (!dir) {
      close(dirFd);
      return;
    }
    const std::uint32_t self = static_cast<std::uint32_t>(getpid());
    while (const dirent* entry = readdir(dir)) {
      const std::optional<std::uint32_t> maker =
          besideMaker(name, entry->d_name);
      // A number beyond the system's is no process (kill would take it as
      // a group); one that kill can't find has ended.
      if (!maker || *maker == self || *maker > 0x7FFFFFFFu || *maker == 0 ||
          kill(static_cast<pid_t>(*maker), 0) == 0 || errno != ESRCH) {
        continue;
      }
      struct stat st;
      if (fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
          S_ISREG(st.st_mode) && st.st_uid == geteuid()) {
        unlinkat(dirFd, entry->d_name, 0);
      }
    }
    closedir(dir);
  }

  File* createScratch(const std::string& beside) override {
    // O_EXCL: never to be given a name.
    const int fd = open(splitName(beside).first.c_str(),
                        O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) return reinterpret_cast<File*>(new OpenFile{fd});
    // Named only until it is removed, at once, under a name no one can
    // foresee, and read back through this descriptor alone.
    std::string path;
    File* file = createNamed(beside, path, O_RDWR, 0600);
    if (file && unlink(path.c_str()) != 0) {
      closeFile(file);
      unlink(path.c_str());
      return nullptr;
    }
    return file;
  }

  DirectTarget openDirect(const std::string& target, File*& file) override {
    file = nullptr;
    struct stat at;
    if (lstat(target.c_str(), &at) != 0) return DirectTarget::None;
    // A link is followed only where its owner is the system or this user:
    // one planted by another user is replaced, as any link is.
    const bool isLink = S_ISLNK(at.st_mode);
    if (isLink && at.st_uid != 0 && at.st_uid != geteuid()) {
      return DirectTarget::None;
    }
    struct stat st;
    if (stat(target.c_str(), &st) != 0) return DirectTarget::None;
    struct stat out;
    const bool isOutput = fstat(STDOUT_FILENO, &out) == 0 && sameFile(st, out);
    if (isLink && isOutput) {
      file = openStandardOutput();
      return file ? DirectTarget::StandardOutput : DirectTarget::Refused;
    }
    if (S_ISBLK(st.st_mode) || S_ISSOCK(st.st_mode)) {
      return DirectTarget::Refused;
    }
    if (!S_ISCHR(st.st_mode) && !S_ISFIFO(st.st_mode)) {
      return DirectTarget::None;
    }
    // A FIFO waits here for its reader, as a shell's redirection does.
    int fd;
    while ((fd = open(target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC |
                                          (isLink ? 0 : O_NOFOLLOW))) < 0 &&
           errno == EINTR) {
    }
    struct stat opened;
    if (fd >= 0 && (fstat(fd, &opened) != 0 || !sameFile(opened, st))) {
      close(fd);  // swapped meanwhile
      fd = -1;
    }
    if (fd < 0) return DirectTarget::Refused;
    file = reinterpret_cast<File*>(new OpenFile{fd});
    return isOutput ? DirectTarget::StandardOutput : DirectTarget::Direct;
  }

  File* openStandardOutput() override {
    const int fd = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
    return fd < 0 ? nullptr : reinterpret_cast<File*>(new OpenFile{fd});
  }

  std::size_t writeFile(File* file, const char* data,
                        std::size_t size) override {
    return writeAll(fileDescriptor(file), data, size);
  }

  bool closeFile(File* file) override {
    const bool closed = close(fileDescriptor(file)) == 0 || errno == EINTR;
    delete reinterpret_cast<OpenFile*>(file);
    return closed;
  }

  File* openFileForReading(const std::string& path) override {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    return reinterpret_cast<File*>(new OpenFile{fd});
  }

  File* openStandardInput() override {
    const int fd = fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return nullptr;
    return reinterpret_cast<File*>(new OpenFile{fd});
  }

  long long readFile(File* file, char* buffer, std::size_t room) override {
    for (;;) {
      const ssize_t n = read(fileDescriptor(file), buffer, room);
      if (n < 0 && errno == EINTR) continue;
      return n;
    }
  }

  long long readFileAt(File* file, std::uint64_t offset, char* buffer,
                       std::size_t room) override {
    for (;;) {
      const ssize_t n =
          pread(fileDescriptor(file), buffer, room, static_cast<off_t>(offset));
      if (n < 0 && errno == EINTR) continue;
      return n;
    }
  }

  bool replaceFile(const std::string& from, const std::string& to) override {
    return rename(from.c_str(), to.c_str()) == 0;
  }

  bool removeFile(const std::string& path) override {
    return unlink(path.c_str()) == 0;
  }

  LockResult lockFile(const std::string& path, bool wait) override {
    // Read-only is enough for a lock, so a file another user made serves
    // too; a pipe planted there is not waited on.
    const int fd =
        open(path.c_str(),
             O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) return LockResult::Failed;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      close(fd);
      return LockResult::Failed;
    }
    int locked;
    while ((locked = flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB))) != 0 &&
           errno == EINTR) {
    }
    if (locked == 0) return LockResult::Taken;  // kept open until the end
    const bool busy = errno == EWOULDBLOCK;
    close(fd);
    return busy ? LockResult::Busy : LockResult::Failed;
  }

  bool writeConsole(const char* data, std::size_t size) override {
    const bool whole = writeAll(STDOUT_FILENO, data, size) == size;
    if (!whole && errno == EPIPE && catching_) {
      // A reader that went away ends the run quietly, as SIGPIPE would,
      // but without half-written files left beside their targets: the
      // signal, blocked since catchInterrupts, is pending for this thread.
      removeTemporaryFiles();
      sigset_t pipe;
      sigemptyset(&pipe);
      sigaddset(&pipe, SIGPIPE);
      pthread_sigmask(SIG_UNBLOCK, &pipe, nullptr);
    }
    return whole;
  }

  bool outputIsTerminal() override { return isatty(STDOUT_FILENO) == 1; }

  bool errorIsTerminal() override { return isatty(STDERR_FILENO) == 1; }

  int terminalColumns() override {
    winsize size{};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0) return 0;
    return size.ws_col;
  }

  void writeError(const char* data, std::size_t size) override {
    writeAll(STDERR_FILENO, data, size);
  }

  void fillClosedStandardFiles() override {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
      if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
      // The lowest free descriptor is this one, as the lower ones are open.
      const int null =
          open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
      if (null >= 0 && null != fd) {
        dup2(null, fd);
        close(null);
      }
    }
  }

  void catchInterrupts(void (*onInterrupt)()) override {
    interruptCallback_ = onInterrupt;
    if (catching_.exchange(true)) return;
    sigset_t set = interruptSignals();
    // A closed pipe is told to writeConsole by EPIPE, so that it can clean
    // up before the signal ends the process; every later thread keeps it
    // blocked too.
    sigset_t blocked = set;
    sigaddset(&blocked, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
    // Without room for the watcher (a limit on threads or on the address
    // space), the signals keep their default action rather than abort.
    watcher_ = startThread(
        [this, set] {
          int signal = 0;
          while (sigwait(&set, &signal) != 0) {
          }
          // A second one, delivered to this thread alone, ends the process at
          // once by the default action.
          for (const int each : kInterruptSignals) std::signal(each, SIG_DFL);
          pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
          interruptCallback_.load()();
          raise(signal);
          _exit(128 + signal);
        },
        kWatcherStack);
    if (!watcher_) pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  }

  static bool hasGraphicalSession() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
      const char* value = std::getenv(name);
      if (value && *value) return true;
    }
    return false;
  }

  void openReport(const std::string& reportPath) override {
#ifdef __APPLE__
    const char* opener = "open";
#else
    const char* opener = "xdg-open";
    // Without a desktop, xdg-open only complains, or hands the page to a
    // console browser that takes over the terminal.
    if (!hasGraphicalSession()) return;
#endif
    if (raisedLimit_) setrlimit(RLIMIT_NOFILE, &foundLimit_);
    char* argv[] = {const_cast<char*>(opener),
                    const_cast<char*>(reportPath.c_str()), nullptr};
    // The opener gets the signals the program blocked for its own thread.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    // Nothing the opener reads or says reaches the terminal or the output.
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, STDIN_FILENO, "/dev/null",
                                     O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, "/dev/null",
                                     O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&files, STDERR_FILENO, "/dev/null",
                                     O_WRONLY, 0);
    pid_t child;
    const int spawned =
        posix_spawnp(&child, opener, &files, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&files);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0) return;
    int status;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
  }

 private:
  std::string nextName(const std::string& target) {
    return target.substr(0, target.rfind('/') + 1) + ownPrefix(target) +
           std::to_string(tempCounter_++);
  }

  // A new file under a name of ownPrefix; a name taken is passed over.
  File* createNamed(const std::string& target, std::string& tempPath,
                    int access, mode_t mode) {
    for (int attempt = 0; attempt < 100; ++attempt) {
      tempPath = nextName(target);
      const int fd =
          open(tempPath.c_str(),
               access | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
      if (fd >= 0) return reinterpret_cast<File*>(new OpenFile{fd});
      if (errno != EEXIST) break;
    }
    tempPath.clear();
    return nullptr;
  }

  std::atomic<unsigned> tempCounter_ = 0;
  std::atomic<bool> catching_ = false;
  std::atomic<void (*)()> interruptCallback_ = nullptr;
  rlimit foundLimit_{};
  bool raisedLimit_ = false;
  std::unique_ptr<Thread> watcher_;  // waits for an interrupt until the end
};

}  // namespace

Platform& nativePlatform() {
  static LinuxPlatform native;
  return native;
}

}  // namespace vandu
