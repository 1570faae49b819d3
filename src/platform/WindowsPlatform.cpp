// The Windows build's platform: the ANSI Win32 calls and the C runtime, with
// drive letters and the backslash as the system has them. The program's
// manifest makes UTF-8 the ANSI code page, so names come and go as UTF-8;
// a folder beyond the ANSI calls' room is listed with the wide calls.
// Only KERNEL32 and msvcrt are used, so the program runs on a bare system.

// rand_s, from the runtime's stdlib.h.
#define _CRT_RAND_S

#include <windows.h>

#include <aclapi.h>
#include <direct.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/PathRules.h"
#include "platform/Platform.h"
#include "platform/WindowsRules.h"

namespace vandu {

namespace {

static_assert(sizeof(OSVERSIONINFOA) == 148,
              "the record GetVersionExA expects");
static_assert(sizeof(wchar_t) == sizeof(char16_t), "UTF-16 units");

using FreeSpaceExFunction = BOOL(WINAPI*)(LPCSTR, PULARGE_INTEGER,
                                          PULARGE_INTEGER, PULARGE_INTEGER);

// The ANSI calls take a path of fewer than MAX_PATH UTF-16 units; the wide
// calls on an extended-length path take up to 32,767.
constexpr std::size_t kAnsiRoom = MAX_PATH;
constexpr std::size_t kWideRoom = 32767;

// The Win32 calls take their buffer sizes as DWORD, the runtime's as int.
DWORD dwordRoom(std::size_t room) {
  return static_cast<DWORD>(
      std::min<std::size_t>(room, std::numeric_limits<DWORD>::max()));
}

int intRoom(std::size_t room) {
  return static_cast<int>(
      std::min<std::size_t>(room, std::numeric_limits<int>::max()));
}

// A pattern of fewer bytes than the room fits whatever its characters.
bool fitsAnsiCalls(const std::string& pattern) {
  return pattern.size() < kAnsiRoom || utf16Length(pattern) < kAnsiRoom;
}

HANDLE fileHandle(File* file) { return reinterpret_cast<HANDLE>(file); }

// The wide form of a path for the file calls: as it is while the ANSI
// room would take it, else its extended-length form.
std::wstring widePath(const std::string& path) {
  const std::u16string wide =
      utf8ToUtf16(fitsAnsiCalls(path) ? path : extendedLengthPath(path));
  return std::wstring(wide.begin(), wide.end());
}

// Every byte, across partial writes; returns how many went out.
std::size_t writeHandle(HANDLE handle, const char* data, std::size_t size) {
  std::size_t written = 0;
  while (written < size) {
    DWORD n = 0;
    if (!WriteFile(handle, data + written, dwordRoom(size - written), &n,
                   nullptr) ||
        n == 0) {
      break;
    }
    written += n;
  }
  return written;
}

// A file the program opened is a file of its own, never a folder or a
// reparse point (a link, a junction) that the name led to.
bool isPlainFile(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info;
  return GetFileInformationByHandle(handle, &info) &&
         (info.dwFileAttributes &
          (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
}

void (*interruptCallback)() = nullptr;
std::atomic<bool> interrupted = false;
HANDLE mainThread = nullptr;

BOOL WINAPI onConsoleControl(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  // The system calls this on a thread of its own for each event; the
  // second ends the process at once. Nothing is unwound: the log's lines
  // are with the system already.
  if (!interrupted.exchange(true)) {
    interruptCallback();
    // The main thread is stopped first, and its context read, which waits
    // until it has stopped. Wine starts this thread from a signal handler
    // on the interrupted thread, most often the main one, and a process
    // ended while that handler still runs can be left stuck, half ended.
    CONTEXT context{};
    context.ContextFlags = CONTEXT_CONTROL;
    if (SuspendThread(mainThread) != static_cast<DWORD>(-1)) {
      GetThreadContext(mainThread, &context);
    }
  }
  TerminateProcess(GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
  return TRUE;
}

// The variable that hands the report's path to the command interpreter.
constexpr const char* kReportVariable = "VANDU_REPORT";

// The reparse tag is written only for a reparse point, and not by every
// system, so each call starts from a tag of 0.
HANDLE findFirstAnsi(const std::string& pattern, WIN32_FIND_DATAA& data) {
  data.dwReserved0 = 0;
  // The basic level leaves out the short 8.3 name, which nothing here
  // reads, and the large fetch takes the items in bigger batches: the
  // same items and sizes, sooner. Systems before Windows 7 know neither
  // and refuse the parameters.
  HANDLE handle = FindFirstFileExA(pattern.c_str(), FindExInfoBasic, &data,
                                   FindExSearchNameMatch, nullptr,
                                   FIND_FIRST_EX_LARGE_FETCH);
  if (handle == INVALID_HANDLE_VALUE &&
      GetLastError() == ERROR_INVALID_PARAMETER) {
    data.dwReserved0 = 0;
    handle = FindFirstFileA(pattern.c_str(), &data);
  }
  return handle;
}

HANDLE findFirstWide(const std::string& pattern, WIN32_FIND_DATAW& data) {
  const std::u16string path = utf8ToUtf16(extendedLengthPath(pattern));
  if (path.empty() || path.size() > kWideRoom) return INVALID_HANDLE_VALUE;
  data.dwReserved0 = 0;
  return FindFirstFileExW(reinterpret_cast<const wchar_t*>(path.c_str()),
                          FindExInfoBasic, &data, FindExSearchNameMatch,
                          nullptr, FIND_FIRST_EX_LARGE_FETCH);
}

template <typename Data>
void describeItem(const Data& data, FindData& item) {
  item.isDirectory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  item.isFolderLink = isFolderLink(data.dwFileAttributes, data.dwReserved0);
  item.size = (std::uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
  // 100 ns steps since 1601, to seconds since 1970.
  const std::uint64_t ticks =
      (std::uint64_t{data.ftLastWriteTime.dwHighDateTime} << 32) |
      data.ftLastWriteTime.dwLowDateTime;
  item.mtime = static_cast<std::int64_t>(ticks / 10000000) - 11644473600;
}

// Whether the folder's owner is the process's user, asked of advapi32
// loaded at run time, so that the program still imports KERNEL32 alone.
// True when the system can't tell (no advapi32, or without these calls).
bool ownedByProcessUser(const std::string& path) {
  using GetNamedSecurityInfoFunction =
      DWORD(WINAPI*)(LPCSTR, SE_OBJECT_TYPE, SECURITY_INFORMATION, PSID*, PSID*,
                     PACL*, PACL*, PSECURITY_DESCRIPTOR*);
  using OpenProcessTokenFunction = BOOL(WINAPI*)(HANDLE, DWORD, PHANDLE);
  using GetTokenInformationFunction =
      BOOL(WINAPI*)(HANDLE, TOKEN_INFORMATION_CLASS, LPVOID, DWORD, PDWORD);
  using EqualSidFunction = BOOL(WINAPI*)(PSID, PSID);
  const HMODULE library = LoadLibraryExA("advapi32.dll", nullptr, 0);
  if (!library) return true;
  auto find = [library](const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(library, name));
  };
  const auto getOwner = reinterpret_cast<GetNamedSecurityInfoFunction>(
      find("GetNamedSecurityInfoA"));
  const auto openToken =
      reinterpret_cast<OpenProcessTokenFunction>(find("OpenProcessToken"));
  const auto tokenInformation = reinterpret_cast<GetTokenInformationFunction>(
      find("GetTokenInformation"));
  const auto equalSid = reinterpret_cast<EqualSidFunction>(find("EqualSid"));
  if (!getOwner || !openToken || !tokenInformation || !equalSid) return true;

  HANDLE token;
  if (!openToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  alignas(TOKEN_USER) char user[256];
  DWORD length = 0;
  const BOOL haveUser =
      tokenInformation(token, TokenUser, user, sizeof user, &length);
  CloseHandle(token);
  if (!haveUser) return false;
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (getOwner(path.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner,
               nullptr, nullptr, nullptr, &descriptor) != ERROR_SUCCESS) {
    return false;
  }
  const bool same =
      owner && equalSid(owner, reinterpret_cast<TOKEN_USER*>(user)->User.Sid);
  LocalFree(descriptor);
  return same;
}

// Standard output: a console by WriteConsoleW, a file or pipe through the
// runtime, whose text mode turns "\n" into "\r\n".
class StandardOutput final : public ConsoleDevice {
 public:
  bool isConsole() override {
    DWORD mode;
    return GetConsoleMode(handle(), &mode) != 0;
  }

  bool writeWide(std::u16string_view text) override {
    // In pieces the console surely takes, none ending inside a pair.
    constexpr std::size_t kPiece = 8192;
    while (!text.empty()) {
      std::size_t piece = std::min(text.size(), kPiece);
      if (piece < text.size() && text[piece - 1] >= 0xD800 &&
          text[piece - 1] <= 0xDBFF) {
        --piece;
      }
      DWORD written = 0;
      if (!WriteConsoleW(handle(), text.data(), static_cast<DWORD>(piece),
                         &written, nullptr) ||
          written == 0) {
        return false;
      }
      text.remove_prefix(std::min<std::size_t>(written, text.size()));
    }
    return true;
  }

  // A file or pipe gets "\r\n" line ends, as the runtime's text mode
  // writes them.
  bool writeBytes(const char* data, std::size_t size) override {
    std::string text;
    text.reserve(size + size / 16);
    for (std::size_t i = 0; i < size; ++i) {
      if (data[i] == '\n') text += '\r';
      text += data[i];
    }
    return writeHandle(handle(), text.data(), text.size()) == text.size();
  }

 private:
  static HANDLE handle() { return GetStdHandle(STD_OUTPUT_HANDLE); }
};

// What a folder path is now, opened without following a reparse point:
// null when it can't be opened; `isFolder` false when it is no longer a
// folder to walk (a file, a junction or a link to a folder). The handle
// does not share deletion, so while it is open the folder can't be renamed
// or replaced, nor a folder above it.
HANDLE openFolderAsItIs(const std::string& folder, bool& isFolder) {
  const std::u16string path = utf8ToUtf16(extendedLengthPath(folder));
  if (path.empty() || path.size() > kWideRoom) return nullptr;
  HANDLE handle = CreateFileW(
      reinterpret_cast<const wchar_t*>(path.c_str()), FILE_READ_ATTRIBUTES,
      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return nullptr;
  FILE_ATTRIBUTE_TAG_INFO tag{};
  if (!GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag,
                                    sizeof tag)) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(handle, &info)) {
      CloseHandle(handle);
      return nullptr;
    }
    tag.FileAttributes = info.dwFileAttributes;
    tag.ReparseTag = 0;
  }
  isFolder = (tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
             !isFolderLink(tag.FileAttributes, tag.ReparseTag);
  return handle;
}

bool isExtendedLength(const std::string& path) {
  return path.starts_with("\\\\?\\");
}

// One listing at a time: by the ANSI calls, or, for a folder they can't
// name (too long, or given in extended-length form), by the wide calls,
// whose names are kept here in UTF-8. Below the root of a walk, the folder
// is first opened as it is, so that one put in its place as a link is
// never listed.
class WindowsLister : public Lister {
 public:
  explicit WindowsLister(std::uint32_t codePage) : codePage_(codePage) {}
  ~WindowsLister() override { findClose(); }

  bool findFirst(const std::string& pattern, FindData& item) override {
    findClose();
    failure_ = ListFailure::refused;
    if (!pinBelowRoot(pattern)) return false;
    // Only UTF-8 names keep their meaning in UTF-16; in another code page
    // the ANSI calls alone decide.
    const bool utf8 = codePage_ == CP_UTF8;
    const bool fits =
        !utf8 || (fitsAnsiCalls(pattern) && !isExtendedLength(pattern));
    wide_ = false;
    if (fits) handle_ = findFirstAnsi(pattern, data_);
    if (utf8 && (!fits || (handle_ == INVALID_HANDLE_VALUE &&
                           GetLastError() == ERROR_FILENAME_EXCED_RANGE))) {
      wide_ = true;
      handle_ = findFirstWide(pattern, wideData_);
    }
    if (handle_ == INVALID_HANDLE_VALUE) {
      unpin();
      return false;
    }
    describe(item);
    return true;
  }

  ListFailure failure() const override { return failure_; }

  bool findNext(FindData& item) override {
    // The reparse tag is written only for a reparse point.
    bool found;
    if (wide_) {
      wideData_.dwReserved0 = 0;
      found = FindNextFileW(handle_, &wideData_) != 0;
    } else {
      data_.dwReserved0 = 0;
      found = FindNextFileA(handle_, &data_) != 0;
    }
    if (!found) return false;
    describe(item);
    return true;
  }

  void findClose() override {
    unpin();
    if (handle_ == INVALID_HANDLE_VALUE) return;
    FindClose(handle_);
    handle_ = INVALID_HANDLE_VALUE;
  }

  void stayBelow(const std::string& root) override {
    root_ = root;
    while (root_.size() > 1 && root_.back() == '\\') root_.pop_back();
  }

 private:
  // Below the root, holds the folder of `pattern` open as it is; false
  // when it is no longer a folder to walk. A folder that can't be opened
  // so is left to the listing to refuse or not.
  bool pinBelowRoot(const std::string& pattern) {
    std::string_view folder = pattern;
    if (folder.ends_with("*.*")) folder.remove_suffix(3);
    while (!folder.empty() && (folder.back() == '\\' || folder.back() == '/'))
      folder.remove_suffix(1);
    if (root_.empty() || folder.size() <= root_.size() ||
        !folder.starts_with(root_) ||
        (root_.back() != '\\' && folder[root_.size()] != '\\')) {
      return true;
    }
    bool isFolder = true;
    pinned_ = openFolderAsItIs(std::string(folder), isFolder);
    if (!isFolder) {
      unpin();
      failure_ = ListFailure::notFolder;
      return false;
    }
    return true;
  }

  void unpin() {
    if (pinned_) CloseHandle(pinned_);
    pinned_ = nullptr;
  }

  void describe(FindData& item) {
    if (wide_) {
      name_ =
          utf16ToUtf8(reinterpret_cast<const char16_t*>(wideData_.cFileName));
      item.name = name_.c_str();
      describeItem(wideData_, item);
    } else {
      item.name = data_.cFileName;
      describeItem(data_, item);
    }
  }

  const std::uint32_t codePage_;
  HANDLE handle_ = INVALID_HANDLE_VALUE;
  HANDLE pinned_ = nullptr;
  ListFailure failure_ = ListFailure::refused;
  std::string root_;  // empty: no folder is opened as it is first
  bool wide_ = false;
  WIN32_FIND_DATAA data_;
  WIN32_FIND_DATAW wideData_;
  std::string name_;
};

// A volume opened as "\\.\X:". Its reads must start and end on sector
// bounds, so each is widened to whole 4 KiB blocks, the largest sector.
// Each read names its offset, so threads may read at once.
class WindowsRawVolume : public RawVolume {
 public:
  explicit WindowsRawVolume(HANDLE handle) : handle_(handle) {}
  ~WindowsRawVolume() override { CloseHandle(handle_); }
  bool read(std::uint64_t offset, void* into, std::size_t size) override {
    constexpr std::uint64_t kBlock = 4096;
    const std::uint64_t first = offset / kBlock * kBlock;
    const std::uint64_t end = (offset + size + kBlock - 1) / kBlock * kBlock;
    const bool aligned = first == offset && end == offset + size;
    std::vector<char> block;
    if (!aligned) block.resize(static_cast<std::size_t>(end - first));
    char* out = aligned ? static_cast<char*>(into) : block.data();
    std::uint64_t at = first;
    while (at < end) {
      const DWORD want =
          static_cast<DWORD>(std::min<std::uint64_t>(end - at, 1u << 30));
      OVERLAPPED where{};
      where.Offset = static_cast<DWORD>(at);
      where.OffsetHigh = static_cast<DWORD>(at >> 32);
      DWORD got = 0;
      if (!ReadFile(handle_, out, want, &got, &where) || got == 0) return false;
      out += got;
      at += got;
    }
    if (!aligned) std::memcpy(into, block.data() + (offset - first), size);
    return true;
  }
  // A listing of the volume shows an Interix link as the file it is.
  bool listsInterixLinksByTarget() const override { return false; }
  // Its listing gives no details.
  bool detailsAsNtfs3g() const override { return false; }
  // A drive letter shows a volume's root.
  std::string rootFolder() const override { return ""; }

 private:
  HANDLE handle_;
};

class WindowsThread : public Thread {
 public:
  explicit WindowsThread(std::function<void()> body) : body_(std::move(body)) {}
  ~WindowsThread() override {
    if (handle_) CloseHandle(handle_);
  }

  bool start(std::size_t stackBytes) {
    // The size reserved, not committed: the stack grows as it is used.
    handle_ = CreateThread(nullptr, stackBytes, &WindowsThread::run, this,
                           STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    return handle_ != nullptr;
  }

  void join() override { WaitForSingleObject(handle_, INFINITE); }

 private:
  static DWORD WINAPI run(void* self) {
    static_cast<WindowsThread*>(self)->body_();
    return 0;
  }

  std::function<void()> body_;
  HANDLE handle_ = nullptr;
};

// The part of a path up to and with its last separator (or a drive's
// colon), and the name after it.
std::pair<std::string, std::string> splitName(const std::string& path) {
  const std::size_t cut = path.find_last_of("\\/:");
  if (cut == std::string::npos) return {"", path};
  return {path.substr(0, cut + 1), path.substr(cut + 1)};
}

// Drawn once per process, so no other process can tell its names before.
std::uint64_t processToken() {
  static const std::uint64_t token = [] {
    unsigned int high = 0, low = 0;
    if (rand_s(&high) != 0 || rand_s(&low) != 0) {
      std::abort();  // no name could be kept from others
    }
    return std::uint64_t{high} << 32 | low;
  }();
  return token;
}

// A process of that number is running, or may be.
bool processMayRun(std::uint32_t id) {
  const HANDLE process =
      OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id);
  if (process) {
    DWORD code = 0;
    const bool running =
        !GetExitCodeProcess(process, &code) || code == STILL_ACTIVE;
    CloseHandle(process);
    return running;
  }
  return GetLastError() != ERROR_INVALID_PARAMETER;
}

class WindowsPlatform : public Platform {
 public:
  char separator() override { return '\\'; }
  // MAX_PATH characters take up to three bytes each in UTF-8 (a character
  // of two UTF-16 units takes four).
  std::size_t pathRoom() override { return 3 * MAX_PATH; }
  std::uint32_t activeCodePage() override { return codePage_; }

  DriveSplit splitDrive(const std::string& path) override {
    return splitAtColon(path);
  }

  std::unique_ptr<Lister> newLister() override {
    return std::make_unique<WindowsLister>(codePage_);
  }

  std::vector<MountBelow> mountsBelow(const std::string&) override {
    return {};
  }

  std::unique_ptr<RawVolume> openVolume(const std::string& driveRoot,
                                        std::string& why) override {
    if (driveRoot.size() != 3 || driveRoot[1] != ':' || driveRoot[2] != '\\') {
      why = "not a drive letter's root";
      return nullptr;
    }
    const std::string device = "\\\\.\\" + driveRoot.substr(0, 2);
    const HANDLE handle =
        CreateFileA(device.c_str(), GENERIC_READ,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      why = device + " can't be opened (error " +
            std::to_string(GetLastError()) + ")";
      return nullptr;
    }
    return std::make_unique<WindowsRawVolume>(handle);
  }

  bool describeItem(const std::string& path, FindData& out) override {
    WIN32_FIND_DATAA data;
    data.dwReserved0 = 0;
    const HANDLE handle = FindFirstFileA(path.c_str(), &data);
    if (handle == INVALID_HANDLE_VALUE) return false;
    FindClose(handle);
    vandu::describeItem(data, out);
    return true;
  }

  // The process's I/O counters count the reads the cache answers too.
  std::uint64_t diskReads() override { return kUncountedReads; }

  unsigned availableCpus() override {
    DWORD_PTR process = 0, system = 0;
    if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system)) {
      return 1;
    }
    unsigned count = 0;
    for (; process != 0; process &= process - 1) ++count;
    return std::max(1u, count);
  }

  std::unique_ptr<Thread> startThread(std::function<void()> body,
                                      std::size_t stackBytes) override {
    auto thread = std::make_unique<WindowsThread>(std::move(body));
    if (!thread->start(stackBytes)) return nullptr;
    return thread;
  }

  bool getEnvironment(const std::string& name, std::string& value) override {
    // Where names are UTF-8, by the wide call: the ANSI call may size the
    // value as its UTF-16 text (Wine does), and so cut its UTF-8 short.
    if (codePage_ == CP_UTF8) {
      const std::u16string wideName = utf8ToUtf16(name);
      std::u16string wide(64, u'\0');
      for (;;) {
        const DWORD length = GetEnvironmentVariableW(
            reinterpret_cast<LPCWSTR>(wideName.c_str()),
            reinterpret_cast<LPWSTR>(wide.data()), dwordRoom(wide.size()));
        if (length == 0) return false;
        if (length < wide.size()) {
          wide.resize(length);
          value = utf16ToUtf8(wide);
          return true;
        }
        wide.resize(length);  // the room it takes, changed meanwhile or not
      }
    }
    const DWORD length = GetEnvironmentVariableA(name.c_str(), nullptr, 0);
    if (length == 0) return false;
    value.assign(length, '\0');
    const DWORD written =
        GetEnvironmentVariableA(name.c_str(), value.data(), length);
    if (written >= length) return false;  // changed meanwhile
    value.resize(written);
    return true;
  }

  UserFolders userFolders() override {
    std::string localAppData, userName;
    getEnvironment("LOCALAPPDATA", localAppData);
    getEnvironment("USERNAME", userName);
    char temp[MAX_PATH + 1];
    const DWORD length = GetTempPathA(sizeof temp, temp);
    const std::string tempPath =
        length > 0 && length < sizeof temp ? std::string(temp, length) : "";
    return windowsUserFolders(localAppData, tempPath, userName);
  }

  bool makeFolders(const std::string& path) override {
    // Each folder from the top down; a drive, a share or a folder that is
    // there already refuses to be made and is passed.
    for (std::size_t end = path.find('\\');; end = path.find('\\', end + 1)) {
      CreateDirectoryA(path.substr(0, end).c_str(), nullptr);
      if (end == std::string::npos) break;
    }
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES &&
           (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  }

  FolderCheck checkPrivateFolder(const std::string& path) override {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      const DWORD error = GetLastError();
      return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND
                 ? FolderCheck::Missing
                 : FolderCheck::NotAFolder;
    }
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return FolderCheck::Link;
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY))
      return FolderCheck::NotAFolder;
    // Who else may open it is the access list's, inherited from the user's
    // own temporary folder; only the owner is checked.
    return ownedByProcessUser(path) ? FolderCheck::Own : FolderCheck::OtherUser;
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
    return GetVolumeInformationA(
               driveRoot.c_str(), volumeName, dwordRoom(volumeRoom), nullptr,
               nullptr, nullptr, fileSystem, dwordRoom(fileSystemRoom)) != 0;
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

  File* createBeside(const std::string& target,
                     std::string& tempPath) override {
    // It may be renamed while open.
    return createNamed(target, tempPath, GENERIC_WRITE,
                       FILE_SHARE_READ | FILE_SHARE_DELETE,
                       FILE_ATTRIBUTE_NORMAL);
  }

  bool nameBeside(File* /*file*/, const std::string& /*target*/,
                  std::string& tempPath) override {
    return !tempPath.empty();
  }

  std::string ownPrefix(const std::string& target) override {
    return besidePrefix(splitName(target).second, GetCurrentProcessId(),
                        processToken());
  }

  void removeLeftovers(const std::string& target) override {
    const auto [folder, name] = splitName(target);
    WIN32_FIND_DATAW found;
    const HANDLE listing =
        FindFirstFileW(widePath(folder + "*").c_str(), &found);
    if (listing == INVALID_HANDLE_VALUE) return;
    const DWORD self = GetCurrentProcessId();
    do {
      if (found.dwFileAttributes &
          (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) {
        continue;
      }
      const std::u16string wide(
          reinterpret_cast<const char16_t*>(found.cFileName));
      const std::string item = utf16ToUtf8(wide);
      const std::optional<std::uint32_t> maker = besideMaker(name, item);
      if (!maker || *maker == self || processMayRun(*maker) ||
          !ownedByProcessUser(folder + item)) {
        continue;
      }
      DeleteFileW(widePath(folder + item).c_str());
    } while (FindNextFileW(listing, &found));
    FindClose(listing);
  }

  File* createScratch(const std::string& beside) override {
    // Shared with no other handle, so no one opens it by its name.
    std::string path;
    return createNamed(beside, path, GENERIC_READ | GENERIC_WRITE, 0,
                       FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE);
  }

  DirectTarget openDirect(const std::string& target, File*& file) override {
    file = nullptr;
    // A device (NUL, CON, COM1) or a pipe; a disk file is replaced.
    const HANDLE handle = CreateFileW(
        widePath(target).c_str(), GENERIC_WRITE,
        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return DirectTarget::None;
    const DWORD type = GetFileType(handle);
    if (type == FILE_TYPE_DISK || type == FILE_TYPE_UNKNOWN) {
      CloseHandle(handle);
      return DirectTarget::None;
    }
    file = reinterpret_cast<File*>(handle);
    return DirectTarget::Direct;
  }

  File* openStandardOutput() override {
    HANDLE copy = nullptr;
    const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    if (output == nullptr || output == INVALID_HANDLE_VALUE ||
        !DuplicateHandle(GetCurrentProcess(), output, GetCurrentProcess(),
                         &copy, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
      return nullptr;
    }
    return reinterpret_cast<File*>(copy);
  }

  std::size_t writeFile(File* file, const char* data,
                        std::size_t size) override {
    return writeHandle(fileHandle(file), data, size);
  }

  bool closeFile(File* file) override {
    return CloseHandle(fileHandle(file)) != 0;
  }

  bool replaceFile(const std::string& from, const std::string& to) override {
    return MoveFileExW(widePath(from).c_str(), widePath(to).c_str(),
                       MOVEFILE_REPLACE_EXISTING) != 0;
  }

  File* openFileForReading(const std::string& path) override {
    const HANDLE handle =
        CreateFileW(widePath(path).c_str(), GENERIC_READ,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    return handle == INVALID_HANDLE_VALUE ? nullptr
                                          : reinterpret_cast<File*>(handle);
  }

  File* openStandardInput() override {
    HANDLE own = INVALID_HANDLE_VALUE;
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    if (input == nullptr || input == INVALID_HANDLE_VALUE ||
        !DuplicateHandle(GetCurrentProcess(), input, GetCurrentProcess(), &own,
                         0, FALSE, DUPLICATE_SAME_ACCESS))
      return nullptr;
    return reinterpret_cast<File*>(own);
  }

  long long readFile(File* file, char* buffer, std::size_t room) override {
    DWORD n = 0;
    if (!ReadFile(fileHandle(file), buffer, dwordRoom(room), &n, nullptr)) {
      // A pipe whose writer closed it has ended.
      return GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;
    }
    return n;
  }

  long long readFileAt(File* file, std::uint64_t offset, char* buffer,
                       std::size_t room) override {
    // A read at an offset moves the file's pointer, which the writes use:
    // it is put back.
    const HANDLE handle = fileHandle(file);
    LARGE_INTEGER here{};
    if (!SetFilePointerEx(handle, LARGE_INTEGER{}, &here, FILE_CURRENT)) {
      return -1;
    }
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD n = 0;
    const BOOL read = ReadFile(handle, buffer, dwordRoom(room), &n, &at);
    const bool atEnd = !read && GetLastError() == ERROR_HANDLE_EOF;
    if (!SetFilePointerEx(handle, here, nullptr, FILE_BEGIN)) return -1;
    if (!read) return atEnd ? 0 : -1;
    return n;
  }

  bool removeFile(const std::string& path) override {
    return DeleteFileW(widePath(path).c_str()) != 0;
  }

  LockResult lockFile(const std::string& path, bool wait) override {
    const HANDLE handle = CreateFileW(
        widePath(path).c_str(), GENERIC_READ,
        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
        nullptr);
    if (handle == INVALID_HANDLE_VALUE) return LockResult::Failed;
    if (!isPlainFile(handle)) {
      CloseHandle(handle);
      return LockResult::Failed;
    }
    OVERLAPPED at{};
    const DWORD flags =
        LOCKFILE_EXCLUSIVE_LOCK | (wait ? 0 : LOCKFILE_FAIL_IMMEDIATELY);
    if (LockFileEx(handle, flags, 0, 1, 0, &at)) {
      return LockResult::Taken;  // kept open until the end
    }
    const bool busy = GetLastError() == ERROR_LOCK_VIOLATION;
    CloseHandle(handle);
    return busy ? LockResult::Busy : LockResult::Failed;
  }

  bool writeConsole(const char* data, std::size_t size) override {
    StandardOutput output;
    return writeConsoleText(output, codePage_, data, size);
  }

  bool outputIsTerminal() override { return StandardOutput().isConsole(); }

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

  void fillClosedStandardFiles() override {
    for (const DWORD which :
         {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
      // Missing, or, under Wine, a closed descriptor's handle: a "file"
      // that refuses even a write of nothing (which a file takes without
      // a trace).
      const HANDLE handle = GetStdHandle(which);
      if (handle != nullptr && handle != INVALID_HANDLE_VALUE) {
        DWORD written = 0;
        if (which == STD_INPUT_HANDLE ||
            GetFileType(handle) != FILE_TYPE_DISK ||
            WriteFile(handle, "", 0, &written, nullptr) ||
            GetLastError() != ERROR_INVALID_HANDLE) {
          continue;
        }
      }
      const HANDLE null = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr, OPEN_EXISTING, 0, nullptr);
      if (null != INVALID_HANDLE_VALUE) SetStdHandle(which, null);
    }
  }

  void catchInterrupts(void (*onInterrupt)()) override {
    interruptCallback = onInterrupt;
    DuplicateHandle(GetCurrentProcess(), GetCurrentThread(),
                    GetCurrentProcess(), &mainThread, 0, FALSE,
                    DUPLICATE_SAME_ACCESS);
    SetConsoleCtrlHandler(onConsoleControl, TRUE);
  }

  void openReport(const std::string& reportPath) override {
    // The interpreter expands a variable once and doesn't read what it put
    // in again, so the path reaches it as the value of one: a "%", "^",
    // "&", "!" or a blank in it is taken as part of the name. "cmd /c"
    // drops the outer pair of quotes and keeps the quoted path.
    SetEnvironmentVariableA(kReportVariable, reportPath.c_str());
    // The interpreter COMSPEC names, as the runtime's system() takes it,
    // but started here, so that its standard handles are the null device.
    char interpreter[kMaxPathRoom] = "cmd.exe";
    const DWORD found =
        GetEnvironmentVariableA("COMSPEC", interpreter, sizeof interpreter);
    if (found == 0 || found >= sizeof interpreter)
      std::strcpy(interpreter, "cmd.exe");
    std::string command = std::string("\"") + interpreter + "\" /c \"\"%" +
                          kReportVariable + "%\"\"";
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    const HANDLE null = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    &inherited, OPEN_EXISTING, 0, nullptr);
    if (null == INVALID_HANDLE_VALUE) return;
    STARTUPINFOA start{};
    start.cb = sizeof start;
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdInput = start.hStdOutput = start.hStdError = null;
    PROCESS_INFORMATION started{};
    if (CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0,
                       nullptr, nullptr, &start, &started)) {
      WaitForSingleObject(started.hProcess, INFINITE);
      CloseHandle(started.hThread);
      CloseHandle(started.hProcess);
    }
    CloseHandle(null);
  }

 private:
  // A new file under a name of ownPrefix; a name taken is passed over. A
  // new file only, and the name itself even where it is a link.
  File* createNamed(const std::string& target, std::string& tempPath,
                    DWORD access, DWORD share, DWORD flags) {
    const std::string folder = splitName(target).first;
    for (int attempt = 0; attempt < 100; ++attempt) {
      tempPath = folder + ownPrefix(target) + std::to_string(tempCounter_++);
      const HANDLE handle = CreateFileW(
          widePath(tempPath).c_str(), access, share, nullptr, CREATE_NEW,
          flags | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
      if (handle != INVALID_HANDLE_VALUE) {
        if (isPlainFile(handle)) return reinterpret_cast<File*>(handle);
        CloseHandle(handle);
        break;
      }
      const DWORD error = GetLastError();
      if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) break;
    }
    tempPath.clear();
    return nullptr;
  }

  // UTF-8 when the system honours the program's manifest.
  const std::uint32_t codePage_ = GetACP();
  std::atomic<unsigned> tempCounter_ = 0;
};

}  // namespace

Platform& nativePlatform() {
  static WindowsPlatform native;
  return native;
}

}  // namespace vandu
