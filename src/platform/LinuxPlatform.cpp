// The Linux build's platform: POSIX calls standing in for the Win32 ones,
// with "/" as the separator, PATH_MAX-sized paths and mount points as drives.

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string_view>

#include "platform/LinuxTables.h"
#include "platform/Platform.h"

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
    // id parent major:minor root mount-point options [optional...] - type source ...
    const std::vector<std::string_view> f = fields(table.substr(start, end - start));
    start = end + 1;
    const auto dash = std::find(f.begin() + std::min<std::size_t>(f.size(), 6),
                                f.end(), std::string_view("-"));
    if (f.size() < 5 || std::distance(dash, f.end()) < 3) continue;
    mounts.push_back({decodeOctal(f[4]), std::string(dash[1]), decodeOctal(dash[2])});
  }
  return mounts;
}

std::string mountPointOf(const std::string& path,
                         const std::vector<Mount>& mounts) {
  std::string best = "/";  // holds every path, and stands in for no table
  for (const Mount& mount : mounts) {
    const std::string& point = mount.mountPoint;
    const bool holds =
        path.compare(0, point.size(), point) == 0 &&
        (path.size() == point.size() || path[point.size()] == '/');
    if (holds && point.size() > best.size()) best = point;
  }
  return best;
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

// A listing: the open folder, its path as opened and one buffer of raw
// entries, so stepping through a folder allocates nothing per item.
struct FolderListing {
  int fd = -1;
  std::size_t next = 0;
  std::size_t end = 0;
  std::string folder;
  std::uint64_t chainSeen = 0;  // the kept chain's changes when it opened
  alignas(dirent64) char buffer[64 * 1024];
};

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

struct OpenFile {
  int fd;
};

FolderListing* folderListing(Listing* listing) {
  return reinterpret_cast<FolderListing*>(listing);
}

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

bool equalsIgnoringCase(const std::string& a, const char* b) {
  return a.size() == std::strlen(b) &&
         std::equal(a.begin(), a.end(), b, [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

class LinuxPlatform : public Platform {
 public:
  char separator() override { return '/'; }
  std::size_t pathRoom() override { return 4096; }
  // Names are bytes, shown and written as UTF-8.
  std::uint32_t activeCodePage() override { return kUtf8CodePage; }

  DriveSplit splitDrive(const std::string& path) override {
    DriveSplit split;
    split.hasDrive = true;
    split.driveRoot = linuxtables::mountPointOf(path, readMounts());
    split.isDriveRoot = path == split.driveRoot;
    if (split.isDriveRoot) {
      split.pathAfterDrive = "/";
    } else {
      split.pathAfterDrive =
          split.driveRoot == "/" ? path : path.substr(split.driveRoot.size());
    }
    return split;
  }

  ~LinuxPlatform() override { closeKeptBelow(0); }

  Listing* findFirst(const std::string& pattern, FindData& item) override {
    if (pattern.size() >= pathRoom()) return nullptr;  // no path names it
    FolderListing* listing = takeListing();
    std::string_view folder = pattern;
    if (folder.ends_with("*.*")) folder.remove_suffix(3);
    if (folder.size() > 1 && folder.back() == '/') folder.remove_suffix(1);
    if (folder.empty()) folder = ".";  // "*.*" lists the current folder
    listing->folder.assign(folder);
    listing->fd = openFolder(listing->folder);
    listing->chainSeen = chainChanges_;
    listing->next = listing->end = 0;
    if (listing->fd < 0) {
      releaseListing(listing);
      return nullptr;
    }
    Listing* handle = reinterpret_cast<Listing*>(listing);
    if (!findNext(handle, item)) {
      findClose(handle);
      return nullptr;
    }
    return handle;
  }

  bool findNext(Listing* handle, FindData& item) override {
    FolderListing& listing = *folderListing(handle);
    if (listing.next >= listing.end) {
      const ssize_t got =
          getdents64(listing.fd, listing.buffer, sizeof listing.buffer);
      if (got <= 0) return false;
      listing.next = 0;
      listing.end = static_cast<std::size_t>(got);
    }
    const auto* entry =
        reinterpret_cast<const dirent64*>(listing.buffer + listing.next);
    listing.next += entry->d_reclen;
    item.name = entry->d_name;
    item.isDirectory = entry->d_type == DT_DIR;
    item.size = 0;
    if (item.isDirectory) return true;
    // Links are not followed; an item that vanished counts as an empty file.
    struct stat st;
    if (fstatat(listing.fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
      item.isDirectory = S_ISDIR(st.st_mode);
      if (!item.isDirectory) item.size = static_cast<std::uint64_t>(st.st_size);
    }
    return true;
  }

  void findClose(Listing* handle) override {
    if (!handle) return;
    FolderListing* listing = folderListing(handle);
    keep(*listing);
    releaseListing(listing);
  }

  bool getDiskFreeSpace(const std::string& driveRoot,
                        DiskClusters& out) override {
    struct statvfs fs;
    if (statvfs(driveRoot.c_str(), &fs) != 0) return false;
    const std::uint64_t sectors = std::max<std::uint64_t>(1, fs.f_frsize / 512);
    const std::uint64_t cluster = sectors * 512;
    out.bytesPerSector = 512;
    out.sectorsPerCluster = static_cast<std::uint32_t>(std::min(sectors, kMaxCount));
    out.totalClusters = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(fs.f_blocks * fs.f_frsize / cluster, kMaxCount));
    out.freeClusters = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(fs.f_bavail * fs.f_frsize / cluster, kMaxCount));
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
    std::string whole = path;
    if (!path.starts_with('/')) {
      char cwd[kMaxPathRoom];
      if (!getcwd(cwd, sizeof cwd)) return false;
      whole = std::string(cwd) + "/" + path;
    }
    // Textual: "." and ".." go by name, without looking at links.
    std::string out;
    std::size_t start = 0;
    while (start < whole.size()) {
      std::size_t end = whole.find('/', start);
      if (end == std::string::npos) end = whole.size();
      const std::string_view part(whole.data() + start, end - start);
      start = end + 1;
      if (part.empty() || part == ".") continue;
      if (part == "..") {
        if (!out.empty()) out.resize(out.rfind('/'));
      } else {
        out += '/';
        out += part;
      }
    }
    if (out.empty()) out = "/";
    if (out.size() + 1 > room) return false;
    std::memcpy(buffer, out.c_str(), out.size() + 1);
    return true;
  }

  File* openFileForWriting(const std::string& path) override {
    const int fd =
        open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0666);
    if (fd < 0) return nullptr;
    return reinterpret_cast<File*>(new OpenFile{fd});
  }

  std::size_t writeFile(File* file, const char* data,
                        std::size_t size) override {
    std::size_t written = 0;
    while (written < size) {
      const ssize_t n = write(fileDescriptor(file), data + written, size - written);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      written += static_cast<std::size_t>(n);
    }
    return written;
  }

  // Writes go straight to the kernel; there is no buffer of ours to flush.
  void flushFile(File*) override {}

  void closeFile(File* file) override {
    close(fileDescriptor(file));
    delete reinterpret_cast<OpenFile*>(file);
  }

  void writeConsole(const char* data, std::size_t size) override {
    // A console line ends a run of listings: the walk prints one between
    // first-level folders and at the end of each scan. Letting the kept
    // folders go here means none outlives the scan that listed it.
    closeKeptBelow(0);
    std::fwrite(data, 1, size, stdout);
    std::fflush(stdout);
  }

  void openReport(const std::string& reportPath) override {
#ifdef __APPLE__
    const char* opener = "open";
#else
    const char* opener = "xdg-open";
#endif
    std::fflush(stdout);
    char* argv[] = {const_cast<char*>(opener),
                    const_cast<char*>(reportPath.c_str()), nullptr};
    pid_t child;
    if (posix_spawnp(&child, opener, nullptr, nullptr, argv, environ) != 0) {
      return;
    }
    int status;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
  }

 private:
  // The walk closes a folder's listing before it lists the subfolders, each
  // by its full path. The descriptors of closed folders are kept, so that a
  // folder below one of them is opened relative to it and the kernel looks
  // up one name instead of every part of the path. Only a chain of folders,
  // each below the one before it, is kept; a listing elsewhere closes the
  // folders it does not lie below.
  struct KeptFolder {
    int fd;
    std::size_t length;  // of its path, which keptPath_ begins with
  };
  // Enough for any real tree; deeper folders open relative to the last kept.
  static constexpr std::size_t kMaxKept = 64;

  // Where `folder` goes on below kept folder `index` (the position of the
  // first name after it), or npos when it does not lie below that folder.
  std::size_t below(std::size_t index, const std::string& folder) const {
    const std::size_t length = kept_[index].length;
    if (folder.size() <= length ||
        folder.compare(0, length, keptPath_, 0, length) != 0 ||
        (keptPath_[length - 1] != '/' && folder[length] != '/')) {
      return std::string::npos;
    }
    return folder.find_first_not_of('/', length);
  }

  void closeKeptBelow(std::size_t count) {
    while (keptCount_ > count) {
      close(kept_[--keptCount_].fd);
      ++chainChanges_;
    }
  }

  // Closes the kept folders that `folder` does not lie below; returns where
  // it goes on below the last one left (npos when none is left).
  std::size_t keepOnlyAbove(const std::string& folder) {
    while (keptCount_ > 0) {
      const std::size_t name = below(keptCount_ - 1, folder);
      if (name != std::string::npos) return name;
      closeKeptBelow(keptCount_ - 1);
    }
    return std::string::npos;
  }

  int openFolder(const std::string& folder) {
    const std::size_t name = keepOnlyAbove(folder);
    if (name != std::string::npos) {
      const int fd = openat(kept_[keptCount_ - 1].fd, folder.c_str() + name,
                            kFolderFlags);
      if (fd >= 0 || errno != ENOENT) return fd;
      // The kept folder may have been removed since it was listed; the full
      // path says what is there now.
      closeKeptBelow(0);
    }
    return open(folder.c_str(), kFolderFlags);
  }

  void keep(FolderListing& listing) {
    // A chain unchanged since the folder was opened holds only folders it
    // lies below; the walk closes each folder before it opens another.
    if (listing.chainSeen != chainChanges_) keepOnlyAbove(listing.folder);
    if (keptCount_ == kMaxKept) {
      close(listing.fd);
      return;
    }
    keptPath_.swap(listing.folder);  // the folders left are ancestors
    kept_[keptCount_++] = {listing.fd, keptPath_.size()};
    ++chainChanges_;
  }

  // One listing is open at a time in the walk; it is this one, so listing a
  // folder allocates nothing. Others are allocated as they come.
  FolderListing* takeListing() {
    if (ownInUse_) return new FolderListing;
    ownInUse_ = true;
    return &own_;
  }
  void releaseListing(FolderListing* listing) {
    if (listing == &own_) {
      ownInUse_ = false;
    } else {
      delete listing;
    }
  }

  FolderListing own_;
  bool ownInUse_ = false;
  std::string keptPath_;
  std::array<KeptFolder, kMaxKept> kept_;
  std::size_t keptCount_ = 0;
  std::uint64_t chainChanges_ = 0;  // closes and keeps, counted
};

}  // namespace

Platform& nativePlatform() {
  static LinuxPlatform native;
  return native;
}

}  // namespace vandu
