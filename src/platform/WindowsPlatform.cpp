// The Windows build's platform: the ANSI Win32 calls and the C runtime, with
// drive letters, the backslash and 260-character paths as the system has them.
// Only KERNEL32 and msvcrt are used, so the program runs on a bare system.

#include <windows.h>

#include <direct.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>

#include "platform/PathRules.h"
#include "platform/Platform.h"

namespace vandu {

namespace {

static_assert(sizeof(OSVERSIONINFOA) == 148, "the record GetVersionExA expects");

using FreeSpaceExFunction = BOOL(WINAPI*)(LPCSTR, PULARGE_INTEGER,
                                          PULARGE_INTEGER, PULARGE_INTEGER);

FILE* stream(File* file) { return reinterpret_cast<FILE*>(file); }

// The Win32 calls take their buffer sizes as DWORD, the runtime's as int.
DWORD dwordRoom(std::size_t room) {
  return static_cast<DWORD>(
      std::min<std::size_t>(room, std::numeric_limits<DWORD>::max()));
}

int intRoom(std::size_t room) {
  return static_cast<int>(
      std::min<std::size_t>(room, std::numeric_limits<int>::max()));
}

void describe(const WIN32_FIND_DATAA& data, FindData& item) {
  item.name = data.cFileName;
  item.isDirectory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  item.size = (std::uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
}

// One listing at a time, on its own find handle and item record.
class WindowsLister : public Lister {
 public:
  ~WindowsLister() override { findClose(); }

  bool findFirst(const std::string& pattern, FindData& item) override {
    findClose();
    if (pattern.size() >= MAX_PATH) return false;
    // The basic level leaves out the short 8.3 name, which nothing here
    // reads, and the large fetch takes the items in bigger batches: the
    // same items and sizes, sooner. Systems before Windows 7 know neither
    // and refuse the parameters.
    handle_ = FindFirstFileExA(pattern.c_str(), FindExInfoBasic, &data_,
                               FindExSearchNameMatch, nullptr,
                               FIND_FIRST_EX_LARGE_FETCH);
    if (handle_ == INVALID_HANDLE_VALUE &&
        GetLastError() == ERROR_INVALID_PARAMETER) {
      handle_ = FindFirstFileA(pattern.c_str(), &data_);
    }
    if (handle_ == INVALID_HANDLE_VALUE) return false;
    describe(data_, item);
    return true;
  }

  bool findNext(FindData& item) override {
    if (!FindNextFileA(handle_, &data_)) return false;
    describe(data_, item);
    return true;
  }

  void findClose() override {
    if (handle_ == INVALID_HANDLE_VALUE) return;
    FindClose(handle_);
    handle_ = INVALID_HANDLE_VALUE;
  }

 private:
  HANDLE handle_ = INVALID_HANDLE_VALUE;
  WIN32_FIND_DATAA data_;
};

class WindowsPlatform : public Platform {
 public:
  char separator() override { return '\\'; }
  std::size_t pathRoom() override { return MAX_PATH; }

  DriveSplit splitDrive(const std::string& path) override {
    return splitAtColon(path);
  }

  std::unique_ptr<Lister> newLister() override {
    return std::make_unique<WindowsLister>();
  }

  unsigned availableCpus() override {
    DWORD_PTR process = 0, system = 0;
    if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system)) {
      return 1;
    }
    unsigned count = 0;
    for (; process != 0; process &= process - 1) ++count;
    return std::max(1u, count);
  }

  bool getEnvironment(const std::string& name, std::string& value) override {
    const DWORD length = GetEnvironmentVariableA(name.c_str(), nullptr, 0);
    if (length == 0) return false;
    value.assign(length, '\0');
    const DWORD written =
        GetEnvironmentVariableA(name.c_str(), value.data(), length);
    if (written >= length) return false;  // changed meanwhile
    value.resize(written);
    return true;
  }

  bool getDiskFreeSpace(const std::string& driveRoot,
                        DiskClusters& out) override {
    // Start from the caller's figures: a failing call leaves them as they were.
    DWORD sectors = out.sectorsPerCluster, bytes = out.bytesPerSector,
          freeClusters = out.freeClusters, totalClusters = out.totalClusters;
    const BOOL ok = GetDiskFreeSpaceA(driveRoot.c_str(), &sectors, &bytes,
                                      &freeClusters, &totalClusters);
    out = {sectors, bytes, freeClusters, totalClusters};
    return ok != 0;
  }

  ModuleHandle loadLibrary(const std::string& name) override {
    return LoadLibraryExA(name.c_str(), nullptr, 0);
  }

  ProcAddress getProcAddress(ModuleHandle module,
                             const std::string& name) override {
    return reinterpret_cast<ProcAddress>(
        GetProcAddress(static_cast<HMODULE>(module), name.c_str()));
  }

  bool callDiskFreeSpaceEx(ProcAddress entry, const std::string& driveRoot,
                           DiskBytes& out) override {
    ULARGE_INTEGER toCaller, total, totalFree;
    toCaller.QuadPart = out.freeToCaller;
    total.QuadPart = out.totalBytes;
    totalFree.QuadPart = out.totalFree;
    const BOOL ok = reinterpret_cast<FreeSpaceExFunction>(entry)(
        driveRoot.c_str(), &toCaller, &total, &totalFree);
    out = {toCaller.QuadPart, total.QuadPart, totalFree.QuadPart};
    return ok != 0;
  }

  bool getVolumeInformation(const std::string& driveRoot, char* volumeName,
                            std::size_t volumeRoom, char* fileSystem,
                            std::size_t fileSystemRoom) override {
    return GetVolumeInformationA(driveRoot.c_str(), volumeName,
                                 dwordRoom(volumeRoom), nullptr, nullptr,
                                 nullptr, fileSystem,
                                 dwordRoom(fileSystemRoom)) != 0;
  }

  bool getVersion(OsVersion& out) override {
    OSVERSIONINFOA record{};
    record.dwOSVersionInfoSize = sizeof record;
    if (!GetVersionExA(&record)) return false;
    out = {record.dwMajorVersion, record.dwMinorVersion, record.dwBuildNumber,
           record.dwPlatformId};
    return true;
  }

  std::size_t getModuleFileName(char* buffer, std::size_t room) override {
    const DWORD length = GetModuleFileNameA(nullptr, buffer, dwordRoom(room));
    // A path that fills the whole room was cut short.
    return length < room ? length : 0;
  }

  bool getCurrentFolder(char* buffer, std::size_t room) override {
    return _getcwd(buffer, intRoom(room)) != nullptr;
  }

  bool getFullPath(const std::string& path, char* buffer,
                   std::size_t room) override {
    return _fullpath(buffer, path.c_str(), room) != nullptr;
  }

  File* openFileForWriting(const std::string& path) override {
    return reinterpret_cast<File*>(std::fopen(path.c_str(), "wb"));
  }

  std::size_t writeFile(File* file, const char* data,
                        std::size_t size) override {
    return std::fwrite(data, 1, size, stream(file));
  }

  void flushFile(File* file) override { std::fflush(stream(file)); }

  void closeFile(File* file) override { std::fclose(stream(file)); }

  // stdout stays in text mode, so the runtime turns "\n" into "\r\n".
  void writeConsole(const char* data, std::size_t size) override {
    std::fwrite(data, 1, size, stdout);
    std::fflush(stdout);
  }

  bool errorIsTerminal() override {
    DWORD mode;
    return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
  }

  int terminalColumns() override {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info)) {
      return 0;
    }
    return info.srWindow.Right - info.srWindow.Left + 1;
  }

  // Straight to the handle: standard output's runtime stream is flushed at
  // every line, so the two keep their order on the console.
  void writeError(const char* data, std::size_t size) override {
    const HANDLE handle = GetStdHandle(STD_ERROR_HANDLE);
    while (size > 0) {
      DWORD written = 0;
      if (!WriteFile(handle, data, dwordRoom(size), &written, nullptr) ||
          written == 0) {
        return;
      }
      data += written;
      size -= written;
    }
  }

  void openReport(const std::string& reportPath) override {
    // "cmd /c" drops the outer pair of quotes and keeps the quoted path, so
    // a blank, "&", "^" or a parenthesis in it is taken as part of the name.
    const std::string command = "\"\"" + reportPath + "\"\"";
    std::fflush(stdout);
    std::system(command.c_str());
  }
};

}  // namespace

Platform& nativePlatform() {
  static WindowsPlatform native;
  return native;
}

}  // namespace vandu
