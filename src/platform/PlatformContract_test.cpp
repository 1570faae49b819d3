// What every platform answers alike, run on the fake in both styles and on
// the real platform of the build (under Wine for Windows): the same small
// trees, made in the fake or in a temporary folder, and the same answers.
// The fake is held to the real systems here, so that what the other tests
// show on the fake holds on them too. What only one platform has is tested
// in its own file.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <system_error>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/FakePlatform.h"
#include "platform/PathRules.h"
#include "platform/Platform.h"
#include "platform/PlatformTestSupport.h"
#include "platform/ReplacedFile.h"
#include "support/TestSupport.h"

namespace vandu {
namespace {

namespace fs = std::filesystem;

// A platform under test and a folder of its own to make trees in.
class Host {
 public:
  virtual ~Host() = default;
  virtual Platform& platform() = 0;
  // The folder the trees go in, a full path as the platform names it.
  virtual std::string top() = 0;
  virtual void makeFolder(const std::string& path) = 0;
  // False when the system can't hold a file of that size.
  virtual bool makeFile(const std::string& path, std::uint64_t size) = 0;
  // A one-byte file last changed at `mtime` (seconds since 1970).
  virtual void makeFileChangedAt(const std::string& path,
                                 std::int64_t mtime) = 0;
  virtual void setCurrentFolder(const std::string& path) = 0;
  // Sets a variable of the environment the platform reads, or unsets it
  // when `value` is null, for the rest of the test.
  virtual void setEnvironment(const std::string& name, const char* value) = 0;
  virtual void makeTextFile(const std::string& path,
                            const std::string& text) = 0;
  // A file of `size` bytes all written, none of them a hole.
  virtual void makeWrittenFile(const std::string& path, std::size_t size) = 0;
  // Moves the folder at `path` aside and puts a link to it in its place.
  virtual void swapForLink(const std::string& path) = 0;
  // The bytes of a file; "(none)" where there is none.
  virtual std::string fileText(const std::string& path) = 0;
  // The names of the files in a folder, sorted.
  virtual std::vector<std::string> filesIn(const std::string& folder) = 0;
  // Hands a report to the platform's opener, with a stand-in in place of
  // the program that opens it, which writes to its standard output and
  // error. What the stand-in was handed ("" when nothing was started), and
  // whether anything it wrote reached the program's own.
  struct Opened {
    std::string path;
    bool heard = false;
  };
  virtual Opened openReportCaught() = 0;
  // Standard input holds `text`, or is closed, for the rest of the test.
  virtual void setStandardInput(const std::string& text) = 0;
  virtual void closeStandardInput() = 0;
  // What `body` wrote to standard output and error, each a file meanwhile.
  struct Written {
    std::string output, error;
  };
  virtual Written captureStandard(const std::function<void()>& body) = 0;
  // Runs `body` with standard output and error on a terminal `columns`
  // wide; false, and nothing run, when the test can't make one.
  virtual bool onTerminal(int columns, const std::function<void()>& body) = 0;
  // The name of the system's null device, which takes every write.
  virtual std::string nullDevice() = 0;
  // The drive root of an NTFS volume mounted for the test, which the
  // platform may read raw; empty, with the reason in `why`, when the test
  // can't mount one.
  virtual std::string mountNtfs(std::string& why) = 0;

  // `relative` ("a/b"; "" for the top) inside the top, with the platform's
  // separator.
  std::string path(const std::string& relative) {
    // With the top "C:\top", "a/b" becomes "C:\top\a\b", and "" gives "C:\top" with no separator
    // at its end.
    std::string out = top();
    if (relative.empty()) return out;
    out += platform().separator();
    for (const char c : relative) out += c == '/' ? platform().separator() : c;
    return out;
  }
};

class FakeHost : public Host {
 public:
  explicit FakeHost(FakePlatform::Style style) : fake_(style) {
    fake_.addFolder(top());
    fake_.details = style == FakePlatform::Style::Linux;
    // The top's drive, with figures as a disk of 4 KiB clusters has them;
    // on Linux, /proc.
    const std::string drive = fake_.splitDrive(top()).driveRoot;
    fake_.setDiskFreeSpace(drive, {8, 512, 1000, 4000});
    fake_.setDiskFreeSpaceEx(drive, {4096000, 16384000, 4096000});
    fake_.setVolume(drive, "",
                    style == FakePlatform::Style::Linux ? "ext4" : "NTFS");
    fake_.mountPoints.push_back("/proc");
    fake_.mountTypes["/proc"] = "proc";
  }
  Platform& platform() override { return fake_; }
  std::string top() override {
    return fake_.separator() == '\\' ? "C:\\top" : "/top";
  }
  void makeFolder(const std::string& path) override { fake_.addFolder(path); }
  bool makeFile(const std::string& path, std::uint64_t size) override {
    fake_.addFile(path, size);
    return true;
  }
  void makeFileChangedAt(const std::string& path, std::int64_t mtime) override {
    fake_.addFile(path, 1, mtime);
  }
  void setCurrentFolder(const std::string& path) override {
    fake_.currentFolder = path;
  }
  void setEnvironment(const std::string& name, const char* value) override {
    if (value) {
      fake_.environment[name] = value;
    } else {
      fake_.environment.erase(name);
    }
  }
  void makeTextFile(const std::string& path, const std::string& text) override {
    fake_.files[path] = text;
  }
  void makeWrittenFile(const std::string& path, std::size_t size) override {
    fake_.addFile(path, size);
  }
  void swapForLink(const std::string& path) override {
    fake_.setReparsePoint(path, 0xA000000C);  // a link to a folder
  }
  std::string fileText(const std::string& path) override {
    const auto found = fake_.files.find(path);
    return found == fake_.files.end() ? "(none)" : found->second;
  }
  std::vector<std::string> filesIn(const std::string& folder) override {
    std::vector<std::string> names;
    const std::string prefix = folder + fake_.separator();
    for (const auto& [path, text] : fake_.files) {
      if (path.starts_with(prefix) &&
          path.find(fake_.separator(), prefix.size()) == std::string::npos) {
        names.push_back(path.substr(prefix.size()));
      }
    }
    return names;
  }
  // The fake opens nothing and so can't be heard.
  Opened openReportCaught() override {
    const std::size_t before = fake_.openedReports.size();
    fake_.openReport(path("report.htm"));
    if (fake_.openedReports.size() == before) return {};
    return {fake_.openedReports.back()};
  }
  void setStandardInput(const std::string& text) override {
    fake_.standardInput = text;
  }
  void closeStandardInput() override { fake_.standardInputClosed = true; }
  Written captureStandard(const std::function<void()>& body) override {
    fake_.console.clear();
    fake_.error.clear();
    body();
    return {fake_.console, fake_.error};
  }
  bool onTerminal(int columns, const std::function<void()>& body) override {
    fake_.outputTerminal = fake_.errorTerminal = true;
    fake_.columns = columns;
    body();
    fake_.outputTerminal = fake_.errorTerminal = false;
    return true;
  }
  std::string nullDevice() override {
    const std::string name = fake_.separator() == '\\' ? "NUL" : "/dev/null";
    fake_.devices[name];
    return name;
  }
  // A volume that starts as NTFS does.
  std::string mountNtfs(std::string&) override {
    const std::string drive =
        fake_.separator() == '\\' ? "D:\\" : "/media/ntfs";
    std::vector<std::uint8_t> volume(4096);
    std::memcpy(volume.data() + 3, "NTFS    ", 8);
    fake_.rawVolumes[drive] = volume;
    fake_.mountPoints.push_back(drive);
    fake_.mountTypes[drive] = "fuseblk";
    return drive;
  }

 private:
  FakePlatform fake_;
};

class NativeHost : public Host {
 public:
  ~NativeHost() override {
    if (inputReplaced_) {
#ifdef _WIN32
      SetStdHandle(STD_INPUT_HANDLE, savedInput_);
      if (ownInput_ != INVALID_HANDLE_VALUE) CloseHandle(ownInput_);
#else
      dup2(savedInput_, STDIN_FILENO);
      close(savedInput_);
#endif
    }
    if (!previousFolder_.empty()) fs::current_path(previousFolder_);
    // Another process passing through it keeps it busy: then it goes once
    // it is left.
    if (!mounted_.empty() && std::system(("umount '" + mounted_ +
                                          "' || umount -l '" + mounted_ + "'")
                                             .c_str()) != 0) {
      ADD_FAILURE() << mounted_ << " stays mounted";
    }
    for (const auto& [name, value] : previousEnvironment_) {
      putEnvironment(name, value ? value->c_str() : nullptr);
    }
  }
  Platform& platform() override { return nativePlatform(); }
  std::string top() override { return folder_.path(); }
  void makeFolder(const std::string& path) override {
    fs::create_directories(path);
  }
  // Sparse: a big file takes no room.
  bool makeFile(const std::string& path, std::uint64_t size) override {
    std::ofstream(path, std::ios::binary).close();
    std::error_code error;
    fs::resize_file(path, size, error);
    return !error;
  }
  void makeFileChangedAt(const std::string& path, std::int64_t mtime) override {
    std::ofstream(path, std::ios::binary) << 'x';
    fs::last_write_time(
        path, std::chrono::file_clock::from_sys(
                  std::chrono::sys_seconds(std::chrono::seconds(mtime))));
  }
  void setCurrentFolder(const std::string& path) override {
    if (previousFolder_.empty()) previousFolder_ = fs::current_path();
    fs::current_path(path);
  }
  void setEnvironment(const std::string& name, const char* value) override {
    if (!previousEnvironment_.count(name)) {
      const char* before = std::getenv(name.c_str());
      previousEnvironment_[name] =
          before ? std::optional<std::string>(before) : std::nullopt;
    }
    putEnvironment(name, value);
  }
  void makeWrittenFile(const std::string& path, std::size_t size) override {
    makeTextFile(path, std::string(size, 'x'));
  }
  void swapForLink(const std::string& path) override {
    fs::rename(path, path + ".moved");
    fs::create_directory_symlink(path + ".moved", path);
  }
  void makeTextFile(const std::string& path, const std::string& text) override {
    std::ofstream(path, std::ios::binary) << text;
  }
  std::string fileText(const std::string& path) override {
    return fs::is_regular_file(path) ? test::TempFolder::readFile(path)
                                     : "(none)";
  }
  std::vector<std::string> filesIn(const std::string& folder) override {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
      if (entry.is_regular_file())
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  Opened openReportCaught() override {
    const std::string record = path("opened.txt");
    fs::remove(record);
#ifdef _WIN32
    // A batch file as the report: cmd /c runs it.
    const std::string report = path("report.cmd");
    makeTextFile(report,
                 "@echo off\r\necho opened>\"%~dp0opened.txt\"\r\n"
                 "echo out\r\necho err 1>&2\r\n");
    const Written heard =
        captureStandard([&] { platform().openReport(report); });
    const bool opened = fileText(record) == "opened\r\n";
#else
    // An xdg-open first on the PATH that notes its argument.
    const std::string report = path("report.htm");
    makeFolder(path("bin"));
    const std::string opener = path("bin/xdg-open");
    makeTextFile(opener,
                 "#!/bin/sh\nprintf '%s' \"$1\" > \"$(dirname \"$0\")/../"
                 "opened.txt\"\necho out\necho err >&2\n");
    fs::permissions(opener, fs::perms::owner_all);
    const char* searched = std::getenv("PATH");
    setEnvironment("PATH",
                   (path("bin") + ":" + (searched ? searched : "")).c_str());
    const Written heard =
        captureStandard([&] { platform().openReport(report); });
    const bool opened = fileText(record) == report;
#endif
    return {opened ? report : "", heard.output + heard.error != ""};
  }

#ifdef _WIN32
  void setStandardInput(const std::string& text) override {
    makeTextFile(path("input.txt"), text);
    replaceInput(CreateFileA(path("input.txt").c_str(), GENERIC_READ,
                             FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                             nullptr));
  }
  void closeStandardInput() override { replaceInput(INVALID_HANDLE_VALUE); }
  // The handles are inherited, so that a program started meanwhile would
  // write to them unless told otherwise.
  Written captureStandard(const std::function<void()>& body) override {
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    const auto sink = [&](const char* name) {
      return CreateFileA(path(name).c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                         &inherited, CREATE_ALWAYS, 0, nullptr);
    };
    const HANDLE output = sink("output.txt"), error = sink("error.txt");
    const HANDLE savedOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    const HANDLE savedError = GetStdHandle(STD_ERROR_HANDLE);
    SetStdHandle(STD_OUTPUT_HANDLE, output);
    SetStdHandle(STD_ERROR_HANDLE, error);
    body();
    SetStdHandle(STD_OUTPUT_HANDLE, savedOutput);
    SetStdHandle(STD_ERROR_HANDLE, savedError);
    CloseHandle(output);
    CloseHandle(error);
    return {fileText(path("output.txt")), fileText(path("error.txt"))};
  }
  // The test has no console of its own to give.
  bool onTerminal(int, const std::function<void()>&) override { return false; }
  std::string nullDevice() override { return "NUL"; }
  std::string mountNtfs(std::string& why) override {
    why =
        "Wine's drives are folders of the host; tests/e2e/test_ntfs_table.py "
        "gives one a volume";
    return "";
  }
#else
  void setStandardInput(const std::string& text) override {
    makeTextFile(path("input.txt"), text);
    const int fd = open(path("input.txt").c_str(), O_RDONLY);
    replaceInput(fd);
    close(fd);
  }
  void closeStandardInput() override { replaceInput(-1); }
  Written captureStandard(const std::function<void()>& body) override {
    const int output =
        open(path("output.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int error =
        open(path("error.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    withStandard(output, error, body);
    close(output);
    close(error);
    return {fileText(path("output.txt")), fileText(path("error.txt"))};
  }
  bool onTerminal(int columns, const std::function<void()>& body) override {
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0) return false;
    const char* name = grantpt(master) == 0 && unlockpt(master) == 0
                           ? ptsname(master)
                           : nullptr;
    const int terminal = name ? open(name, O_RDWR | O_NOCTTY) : -1;
    winsize size{};
    size.ws_row = 24;
    size.ws_col = static_cast<unsigned short>(columns);
    const bool made = terminal >= 0 && ioctl(terminal, TIOCSWINSZ, &size) == 0;
    if (made) withStandard(terminal, terminal, body);
    if (terminal >= 0) close(terminal);
    close(master);
    return made;
  }
  std::string nullDevice() override { return "/dev/null"; }
  // An image made by mkntfs, mounted by ntfs-3g, as the e2e tests do.
  std::string mountNtfs(std::string& why) override {
    if (geteuid() != 0) {
      why = "mounting needs root";
      return "";
    }
    if (std::system("command -v mkntfs >/dev/null && "
                    "command -v ntfs-3g >/dev/null && test -e /dev/fuse") !=
        0) {
      why = "mkntfs, ntfs-3g or /dev/fuse is missing";
      return "";
    }
    const std::string image = path("ntfs.img"), mount = path("ntfs");
    makeFolder(mount);
    if (!makeFile(image, 8 << 20) ||
        std::system(("mkntfs -F -f -q '" + image + "' >/dev/null 2>&1 && " +
                     "ntfs-3g '" + image + "' '" + mount + "'")
                        .c_str()) != 0) {
      why = "ntfs-3g did not mount an image";
      return "";
    }
    mounted_ = mount;
    return mount;
  }
#endif

 private:
  static void putEnvironment(const std::string& name, const char* value) {
#ifdef _WIN32
    // The system's block, which GetEnvironmentVariableA reads, and the
    // runtime's copy alike.
    _putenv((name + "=" + (value ? value : "")).c_str());
    SetEnvironmentVariableA(name.c_str(), value);
#else
    if (value) {
      setenv(name.c_str(), value, 1);
    } else {
      unsetenv(name.c_str());
    }
#endif
  }

#ifdef _WIN32
  // Puts `handle` in standard input's place; the first one is put back at
  // the end.
  void replaceInput(HANDLE handle) {
    if (!inputReplaced_) savedInput_ = GetStdHandle(STD_INPUT_HANDLE);
    inputReplaced_ = true;
    SetStdHandle(STD_INPUT_HANDLE, handle);
    if (ownInput_ != INVALID_HANDLE_VALUE) CloseHandle(ownInput_);
    ownInput_ = handle;
  }
  HANDLE savedInput_ = nullptr;
  HANDLE ownInput_ = INVALID_HANDLE_VALUE;  // closed at the end
#else
  // Puts a copy of `fd` in standard input's place (-1: closes it); the
  // first one is put back at the end.
  void replaceInput(int fd) {
    if (savedInput_ < 0) savedInput_ = dup(STDIN_FILENO);
    inputReplaced_ = true;
    if (fd < 0) {
      close(STDIN_FILENO);
    } else {
      dup2(fd, STDIN_FILENO);
    }
  }
  static void withStandard(int output, int error,
                           const std::function<void()>& body) {
    std::fflush(nullptr);
    const int savedOutput = dup(STDOUT_FILENO);
    const int savedError = dup(STDERR_FILENO);
    dup2(output, STDOUT_FILENO);
    dup2(error, STDERR_FILENO);
    body();
    dup2(savedOutput, STDOUT_FILENO);
    dup2(savedError, STDERR_FILENO);
    close(savedOutput);
    close(savedError);
  }
  int savedInput_ = -1;
#endif
  bool inputReplaced_ = false;
  std::string mounted_;  // the NTFS volume mounted for the test, if any
  test::TempFolder folder_;
  fs::path previousFolder_;
  std::map<std::string, std::optional<std::string>> previousEnvironment_;
};

enum class Kind { FakeWindows, FakeLinux, Native };

// Each call gives a fresh host with an empty top. Native leaves the switch, so the function ends
// in a return whatever the value.
std::unique_ptr<Host> makeHost(Kind kind) {
  switch (kind) {
    case Kind::FakeWindows:
      return std::make_unique<FakeHost>(FakePlatform::Style::Windows);
    case Kind::FakeLinux:
      return std::make_unique<FakeHost>(FakePlatform::Style::Linux);
    case Kind::Native:
      break;
  }
  return std::make_unique<NativeHost>();
}

// These words become part of the test names, so they must stay distinct and hold nothing but
// letters, digits and underscores.
std::string nameOf(Kind kind) {
  switch (kind) {
    case Kind::FakeWindows:
      return "FakeWindows";
    case Kind::FakeLinux:
      return "FakeLinux";
    case Kind::Native:
      break;
  }
  return "Native";
}

// GoogleTest finds this by the namespace of Kind, so it must stay in the same one; a failing test
// then names its platform instead of printing a bare value.
void PrintTo(Kind kind, std::ostream* out) { *out << nameOf(kind); }

const auto kKinds =
    ::testing::Values(Kind::FakeWindows, Kind::FakeLinux, Kind::Native);

// --- Listings of small trees.

inline constexpr std::int64_t kFolder = -1;

// The size is signed so that -1 can mark a folder without taking the place of a real size. Parent
// folders need no entry of their own, because the test makes them.
struct Made {
  std::string path;   // inside the top, "/" between names
  std::int64_t size;  // or kFolder
};

// How the listing's pattern is written: as the walk does (the folder, a
// separator, "*.*"), as the probe does ("/*.*" after the folder), with the
// separator doubled, or as "*.*" alone with the folder as the current one.
enum class Pattern { Walk, Probe, Doubled, Bare };

// `items` must be sorted by name, as listAll sorts what it read and the two vectors are compared
// place by place. Where `starts` is false it has to be empty.
struct TreeCase {
  const char* name;
  std::vector<Made> made;
  std::string listed;  // inside the top
  Pattern pattern;
  bool starts;
  std::vector<Item> items;  // by name
};

// "sub" has no entry: it comes into being as the folder of "sub/inner".
const std::vector<Made> kSmallTree = {
    {"empty", 0}, {"small.txt", 3}, {"sub/inner", 5}};
// What lies directly in the top, so "inner" is absent. Folders are expected with size 0, whatever
// the file system keeps for them.
const std::vector<Item> kSmallTop = {{".", true, 0},
                                     {"..", true, 0},
                                     {"empty", false, 0},
                                     {"small.txt", false, 3},
                                     {"sub", true, 0}};

const TreeCase kTrees[] = {
    {"AnEmptyFolderHasItsDots",
     {{"hollow", kFolder}},
     "hollow",
     Pattern::Walk,
     true,
     {{".", true, 0}, {"..", true, 0}}},
    {"FilesWithTheirSizesAndAFolder", kSmallTree, "", Pattern::Walk, true,
     kSmallTop},
    {"TheFolderBelow",
     kSmallTree,
     "sub",
     Pattern::Walk,
     true,
     {{".", true, 0}, {"..", true, 0}, {"inner", false, 5}}},
    {"TheProbesPattern", kSmallTree, "", Pattern::Probe, true, kSmallTop},
    {"ADoubledSeparator", kSmallTree, "", Pattern::Doubled, true, kSmallTop},
    {"TheBarePatternListsTheCurrentFolder",
     {{"sub/here", 2}},
     "sub",
     Pattern::Bare,
     true,
     {{".", true, 0}, {"..", true, 0}, {"here", false, 2}}},
    // The size's high half counts.
    {"AFileOverFourGiB",
     {{"big.bin", (std::int64_t{5} << 30) + 7}},
     "",
     Pattern::Walk,
     true,
     {{".", true, 0}, {"..", true, 0}, {"big.bin", false, 5368709127ull}}},
    // Longer than MAX_PATH, which Windows lists by the wide calls.
    {"APathPastMaxPath",
     {{std::string(150, 'd') + "/" + std::string(150, 'e') + "/f", 1}},
     std::string(150, 'd') + "/" + std::string(150, 'e'),
     Pattern::Walk,
     true,
     {{".", true, 0}, {"..", true, 0}, {"f", false, 1}}},
    {"AMissingFolder", {}, "missing", Pattern::Walk, false, {}},
    {"AFileGivenAsAFolder", {{"file", 1}}, "file", Pattern::Walk, false, {}},
};

void PrintTo(const TreeCase& c, std::ostream* out) { *out << c.name; }

// Crosses three platforms with nine trees, 27 tests in all. It calls the host's platform directly
// and so needs no ScopedPlatform.
class ListingContract
    : public ::testing::TestWithParam<std::tuple<Kind, TreeCase>> {};

TEST_P(ListingContract, ListsTheTreeAsItWasMade) {
  const auto& [kind, c] = GetParam();
  const std::unique_ptr<Host> host = makeHost(kind);
  for (const Made& made : c.made) {
    const std::string path = host->path(made.path);
    // Everything before the last separator is the parent: "/top/sub/inner" asks for the folder
    // "/top/sub". For a file right in the top this asks for the top again, which already exists.
    const std::size_t cut = path.find_last_of(host->platform().separator());
    host->makeFolder(made.size == kFolder ? path : path.substr(0, cut));
    if (made.size != kFolder &&
        !host->makeFile(path, static_cast<std::uint64_t>(made.size))) {
      GTEST_SKIP() << "this file system can't hold a file of " << made.size
                   << " bytes";
    }
  }
  const std::string folder = host->path(c.listed);
  const std::string sep{host->platform().separator()};
  std::string pattern;
  switch (c.pattern) {
    case Pattern::Walk:
      pattern = folder + sep + "*.*";
      break;
    case Pattern::Probe:
      pattern = folder + "/*.*";
      break;
    case Pattern::Doubled:
      pattern = folder + sep + sep + "*.*";
      break;
    case Pattern::Bare:
      // The pattern carries no folder, so the current one must be set before the listing starts.
      host->setCurrentFolder(folder);
      pattern = "*.*";
      break;
  }
  // Starts as the opposite of the expected answer, so a listing that never sets it fails the check
  // below.
  bool started = !c.starts;
  EXPECT_EQ(listAll(*host->platform().newLister(), pattern, &started), c.items);
  EXPECT_EQ(started, c.starts);
}

INSTANTIATE_TEST_SUITE_P(
    Platforms, ListingContract,
    ::testing::Combine(kKinds, ::testing::ValuesIn(kTrees)),
    [](const ::testing::TestParamInfo<ListingContract::ParamType>& info) {
      // Gives names such as "FakeLinux_TheFolderBelow". The case names must differ from each
      // other, or two tests would share one name.
      return nameOf(std::get<0>(info.param)) + "_" +
             std::get<1>(info.param).name;
    });

// --- Listers as the walk uses them, and the other calls every platform
// answers alike.

class PlatformContract : public ::testing::TestWithParam<Kind> {
 protected:
  // top/a/f (1 byte), top/a/b/f (2), top/a/b/c/f (3) and top/s/f (4).
  void makeChain() {
    // Every "f" has its own size, so a lister that reads the wrong folder is caught by the size
    // even though the name fits. Each folder is made before the file inside it.
    for (const auto& [folder, size] : std::vector<std::pair<std::string, int>>{
             {"a", 1}, {"a/b", 2}, {"a/b/c", 3}, {"s", 4}}) {
      host_->makeFolder(host_->path(folder));
      ASSERT_TRUE(host_->makeFile(host_->path(folder + "/f"), size));
    }
  }
  std::string pattern(const std::string& folder) {
    return host_->path(folder) + host_->platform().separator() + "*.*";
  }
  static std::vector<Item> dotsAnd(std::vector<Item> items) {
    // Sorted after the dots go in, so the result can be compared with what listAll returns,
    // whatever order the caller used.
    items.insert(items.begin(), {{".", true, 0}, {"..", true, 0}});
    std::sort(items.begin(), items.end());
    return items;
  }

  // The order of these three members matters: `os_` refers into the host and `scope_` puts that
  // platform behind platform(), which FileReplacement uses. They are destroyed in reverse, so the
  // scope ends while its platform still exists.
  const std::unique_ptr<Host> host_ = makeHost(GetParam());
  Platform& os_ = host_->platform();
  ScopedPlatform scope_{os_};  // for what goes through platform()
};

// A lister is reused for many listings, so nothing of one may leak into the next: neither its
// place, nor a failed start, nor a listing closed before its end.
TEST_P(PlatformContract, OneListerListsFolderAfterFolder) {
  makeChain();
  const std::vector<Item> inA = dotsAnd({{"b", true, 0}, {"f", false, 1}});
  const std::vector<Item> inC = dotsAnd({{"f", false, 3}});
  const std::unique_ptr<Lister> lister = os_.newLister();
  // Down the chain as the walk goes, back up, across, past a listing that
  // can't start and one that was only started, as the probe does.
  EXPECT_EQ(listAll(*lister, pattern("a")), inA);
  EXPECT_EQ(listAll(*lister, pattern("a/b")),
            dotsAnd({{"c", true, 0}, {"f", false, 2}}));
  EXPECT_EQ(listAll(*lister, pattern("a/b/c")), inC);
  EXPECT_EQ(listAll(*lister, pattern("a")), inA);
  EXPECT_EQ(listAll(*lister, pattern("s")), dotsAnd({{"f", false, 4}}));
  bool started = true;
  EXPECT_EQ(listAll(*lister, pattern("a/missing"), &started),
            std::vector<Item>{});
  EXPECT_FALSE(started);
  EXPECT_EQ(listAll(*lister, pattern("a/b/c")), inC);
  FindData item;
  // Closed after its first item, with the rest of "a/b" unread. The listing that follows must
  // begin afresh at the top and not go on with "c" or "f".
  ASSERT_TRUE(lister->findFirst(pattern("a/b"), item));
  lister->findClose();
  EXPECT_EQ(listAll(*lister, pattern("")),
            dotsAnd({{"a", true, 0}, {"s", true, 0}}));
}

TEST_P(PlatformContract, AFileTellsItsLastChangeListedAndLookedUp) {
  constexpr std::int64_t kChanged = 1600000000;  // 2020-09-13 12:26:40 UTC
  host_->makeFileChangedAt(host_->path("f"), kChanged);
  const std::unique_ptr<Lister> lister = os_.newLister();
  FindData item;
  std::int64_t listed = 0;
  for (bool more = lister->findFirst(pattern(""), item); more;
       more = lister->findNext(item)) {
    if (std::string(item.name) == "f") listed = item.mtime;
  }
  lister->findClose();
  EXPECT_EQ(listed, kChanged);
  FindData described;
  ASSERT_TRUE(os_.describeItem(host_->path("f"), described));
  EXPECT_EQ(described.mtime, kChanged);
}

// Two open listings must share no state, neither the place in the folder nor the item last read,
// and closing one must not disturb the other, whichever goes first.
TEST_P(PlatformContract, TwoListersAtOnceClosedInEitherOrder) {
  makeChain();
  const std::vector<Item> inB = dotsAnd({{"c", true, 0}, {"f", false, 2}});
  const std::vector<Item> inC = dotsAnd({{"f", false, 3}});
  for (const bool outerFirst : {true, false}) {
    SCOPED_TRACE(outerFirst ? "outer closed first" : "inner closed first");
    const std::unique_ptr<Lister> outer = os_.newLister();
    const std::unique_ptr<Lister> inner = os_.newLister();
    FindData outerItem, innerItem;
    ASSERT_TRUE(outer->findFirst(pattern("a/b"), outerItem));
    ASSERT_TRUE(inner->findFirst(pattern("a/b/c"), innerItem));
    // Stepped in turn, each keeps its own place and its own item.
    std::vector<Item> outerItems, innerItems;
    // findFirst has already filled both items, so each is stored before the next step. The outer
    // folder has four items and the inner three, so the outer makes its last turn alone. A lister
    // that has reached its end is not stepped again.
    bool outerGoes = true, innerGoes = true;
    while (outerGoes || innerGoes) {
      if (outerGoes) {
        outerItems.push_back(
            {outerItem.name, outerItem.isDirectory, outerItem.size});
        outerGoes = outer->findNext(outerItem);
      }
      if (innerGoes) {
        innerItems.push_back(
            {innerItem.name, innerItem.isDirectory, innerItem.size});
        innerGoes = inner->findNext(innerItem);
      }
    }
    (outerFirst ? outer : inner)->findClose();
    (outerFirst ? inner : outer)->findClose();
    std::sort(outerItems.begin(), outerItems.end());
    std::sort(innerItems.begin(), innerItems.end());
    EXPECT_EQ(outerItems, inB);
    EXPECT_EQ(innerItems, inC);
    // Once both are closed, a new lister must still work.
    EXPECT_EQ(listAll(*os_.newLister(), pattern("a/b/c")), inC);
  }
}

// The names are Windows ones on every platform, so the Linux platforms must answer for a module
// their system does not have. The function is only looked up here, never called.
TEST_P(PlatformContract, TheSystemModuleAnswersOnlyTheExtendedFreeSpaceLookup) {
  const ModuleHandle kernel = os_.loadLibrary("kernel32.dll");
  ASSERT_NE(kernel, nullptr);
  // Letter case makes no difference, and a second load gives the same handle.
  EXPECT_EQ(os_.loadLibrary("KERNEL32.DLL"), kernel);
  EXPECT_EQ(os_.loadLibrary("no-such-library.dll"), nullptr);
  EXPECT_NE(os_.getProcAddress(kernel, "GetDiskFreeSpaceExA"), nullptr);
  EXPECT_EQ(os_.getProcAddress(kernel, "NoSuchFunctionAtAll"), nullptr);
}

// Of the folders named below the top only "sub" is made; "a", "b", "x" and "y" do not exist. The
// dots must therefore be resolved in the text of the path, without asking the file system.
TEST_P(PlatformContract, FullPathsAreMadeByName) {
  const std::string top = host_->top();
  const std::string sep{os_.separator()};
  host_->makeFolder(host_->path("sub"));
  host_->setCurrentFolder(top);
  struct Case {
    std::string path, expected;
  };
  // In the last case "sub" and the top are both climbed out of: "/top" leaves an empty parent and
  // gives "/x", while "C:\top" gives "C:\x".
  const Case cases[] = {
      {top, top},
      {top + sep + "a" + sep + ".." + sep + "b", top + sep + "b"},
      {top + sep + "." + sep + "x", top + sep + "x"},
      // Windows keeps a trailing separator, Linux drops it.
      {top + sep + "x" + sep, top + sep + "x" + (sep == "\\" ? sep : "")},
      {top + sep + "x" + sep + sep + "y", top + sep + "x" + sep + "y"},
      {top + "/x", top + sep + "x"},
      {".", top},
      {"sub", top + sep + "sub"},
      {"sub" + sep + ".." + sep + ".." + sep + "x",
       top.substr(0, top.find_last_of(sep)) + sep + "x"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(fullPathOf(os_, c.path), c.expected) << c.path;
  // The room holds the terminator too.
  char buffer[kMaxPathRoom];
  // For "/top", of four characters, a room of five is just enough and one of four must be refused
  // rather than filled with a cut path.
  EXPECT_TRUE(os_.getFullPath(top, buffer, top.size() + 1));
  EXPECT_EQ(std::string(buffer), top);
  EXPECT_FALSE(os_.getFullPath(top, buffer, top.size()));
}

TEST_P(PlatformContract, TheCurrentFolderMustFitItsRoom) {
  const std::string top = host_->top();
  host_->setCurrentFolder(top);
  char buffer[kMaxPathRoom];
  // The same limit as for full paths: the length alone is too little by the terminator.
  ASSERT_TRUE(os_.getCurrentFolder(buffer, top.size() + 1));
  EXPECT_EQ(std::string(buffer), top);
  EXPECT_FALSE(os_.getCurrentFolder(buffer, top.size()));
}

TEST_P(PlatformContract, TheUserFoldersAreTheOnesTheEnvironmentNames) {
  const std::string top = host_->top();
  const std::string sep{os_.separator()};
  // All of them are unset first, those of both systems, so that no value from the machine running
  // the test can decide an answer.
  for (const char* name : {"XDG_CACHE_HOME", "HOME", "TMPDIR", "LOCALAPPDATA",
                           "TMP", "TEMP", "USERNAME"}) {
    host_->setEnvironment(name, nullptr);
  }
  // None of these folders is made, so the platform must answer from the variables without finding
  // the folders.
  const std::string cache = top + sep + "cache";
  const std::string home = top + sep + "home";
  const std::string temp = top + sep + "temp";
  if (sep == "\\") {
    host_->setEnvironment("LOCALAPPDATA", cache.c_str());
    // The separator at the end of TMP must not be doubled in the answer. TEMP points elsewhere,
    // which shows that TMP is taken before it.
    host_->setEnvironment("TMP", (temp + sep).c_str());
    host_->setEnvironment("TEMP", home.c_str());
    host_->setEnvironment("USERNAME", "someone");
    const UserFolders folders = os_.userFolders();
    EXPECT_EQ(folders.perUser, cache + "\\vandu");
    EXPECT_EQ(folders.temporary, temp + "\\vandu-someone");
    return;
  }
  struct Case {
    // Pointers, so that null can stand for an unset variable. They point into the strings above,
    // which outlive the table.
    const char *xdgCacheHome, *home, *tmpDir;
    std::string perUser, temporaryFolder;
  };
  const std::string tmp = "/tmp";
  const Case cases[] = {
      {cache.c_str(), home.c_str(), temp.c_str(), cache + "/vandu", temp},
      // A relative folder is no folder to the XDG rules.
      {"cache", home.c_str(), "temp", home + "/.cache/vandu", tmp},
      {nullptr, home.c_str(), nullptr, home + "/.cache/vandu", tmp},
      {nullptr, nullptr, nullptr, "", tmp},
  };
  for (const Case& c : cases) {
    host_->setEnvironment("XDG_CACHE_HOME", c.xdgCacheHome);
    host_->setEnvironment("HOME", c.home);
    host_->setEnvironment("TMPDIR", c.tmpDir);
    const UserFolders folders = os_.userFolders();
    EXPECT_EQ(folders.perUser, c.perUser) << c.perUser;
    // The user's number follows the name.
    EXPECT_TRUE(folders.temporary.starts_with(c.temporaryFolder + "/vandu-"))
        << folders.temporary;
    // The 7 is the length of "/vandu-", so the search starts right after it, and finding nothing
    // means that no character other than a digit follows.
    EXPECT_EQ(folders.temporary.find_first_not_of("0123456789",
                                                  c.temporaryFolder.size() + 7),
              std::string::npos)
        << folders.temporary;
  }
}

TEST_P(PlatformContract, FoldersMadeForTheUserAreItsOwn) {
  const std::string deep = host_->path("a/b/c");
  EXPECT_EQ(os_.checkPrivateFolder(deep), FolderCheck::Missing);
  ASSERT_TRUE(os_.makeFolders(deep));
  EXPECT_EQ(os_.checkPrivateFolder(deep), FolderCheck::Own);
  // The folders made on the way to the deepest one must pass the same check as the last.
  EXPECT_EQ(os_.checkPrivateFolder(host_->path("a")), FolderCheck::Own);
  EXPECT_TRUE(os_.makeFolders(deep));  // already there
  // A file stands in the way.
  ASSERT_TRUE(host_->makeFile(host_->path("f"), 1));
  // A file at the path itself is told apart from a path that leads through a file: "f" is
  // NotAFolder, "f/x" is Missing, and makeFolders refuses both.
  EXPECT_EQ(os_.checkPrivateFolder(host_->path("f")), FolderCheck::NotAFolder);
  EXPECT_FALSE(os_.makeFolders(host_->path("f")));
  EXPECT_FALSE(os_.makeFolders(host_->path("f/x")));
  EXPECT_EQ(os_.checkPrivateFolder(host_->path("f/x")), FolderCheck::Missing);
}

TEST_P(PlatformContract, AWrittenFileReadsBackInPiecesToItsEnd) {
  const std::string path = host_->path("data");
  const std::string bytes("[1,2,\0\xFF\r\n]", 10);
  FileReplacement out(path);
  ASSERT_TRUE(out.write(bytes));
  ASSERT_TRUE(out.commit());

  File* in = os_.openFileForReading(path);
  ASSERT_NE(in, nullptr);
  std::string back;
  char buffer[4];
  long long n;
  ASSERT_EQ(os_.readFile(in, buffer, 2), 2);
  back.append(buffer, 2);
  // At an offset, without moving where the reads go on.
  ASSERT_EQ(os_.readFileAt(in, 7, buffer, sizeof buffer), 3);
  EXPECT_EQ(std::string(buffer, 3), bytes.substr(7));
  EXPECT_EQ(os_.readFileAt(in, 10, buffer, sizeof buffer), 0);
  while ((n = os_.readFile(in, buffer, sizeof buffer)) > 0)
    back.append(buffer, static_cast<std::size_t>(n));
  EXPECT_EQ(n, 0);
  os_.closeFile(in);
  EXPECT_EQ(back, bytes);
  EXPECT_EQ(os_.openFileForReading(host_->path("missing")), nullptr);
}

// --- The files the program writes: made beside their target, renamed over
// it, never left behind.

TEST_P(PlatformContract, AReplacementTakesTheTargetsPlaceOnlyOnceCommitted) {
  const std::string target = host_->path("page.htm");
  host_->makeTextFile(target, "old page");
  const std::string bytes(
      "line\nnext\r\n\0\x1a"
      "end",
      15);
  FileReplacement file(target);
  ASSERT_TRUE(file.isOpen());
  EXPECT_TRUE(file.write(bytes.substr(0, 5)));
  EXPECT_TRUE(file.write(bytes.substr(5)));
  EXPECT_EQ(host_->fileText(target), "old page");
  // The new file beside it, where it has a name yet.
  EXPECT_LE(host_->filesIn(host_->top()).size(), 2u);
  EXPECT_TRUE(file.commit());
  EXPECT_EQ(host_->fileText(target), bytes);
  EXPECT_EQ(host_->filesIn(host_->top()), std::vector<std::string>{"page.htm"});
}

TEST_P(PlatformContract, AReplacementNotCommittedLeavesNothingBehind) {
  const std::string target = host_->path("page.htm");
  host_->makeTextFile(target, "old page");
  {
    FileReplacement dropped(target);
    ASSERT_TRUE(dropped.isOpen());
    dropped.write("new");
  }
  FileReplacement discarded(target);
  ASSERT_TRUE(discarded.isOpen());
  discarded.write("new");
  discarded.discard();
  EXPECT_FALSE(discarded.commit());
  EXPECT_EQ(host_->fileText(target), "old page");
  EXPECT_EQ(host_->filesIn(host_->top()), std::vector<std::string>{"page.htm"});
}

TEST_P(PlatformContract, ReplacementsOfOneTargetAtOnceEachHaveTheirOwnFile) {
  const std::string target = host_->path("page.htm");
  FileReplacement first(target), second(target);
  ASSERT_TRUE(first.isOpen());
  ASSERT_TRUE(second.isOpen());
  first.write("first");
  second.write("second");
  EXPECT_TRUE(first.commit());
  EXPECT_EQ(host_->fileText(target), "first");
  EXPECT_TRUE(second.commit());
  EXPECT_EQ(host_->fileText(target), "second");
  EXPECT_EQ(host_->filesIn(host_->top()), std::vector<std::string>{"page.htm"});
}

// The new file goes beside the folder, so opening and writing succeed and only the rename fails.
// filesIn leaves folders out, so the empty list shows that both ways of writing removed their new
// file.
TEST_P(PlatformContract, AFolderInTheWayIsNotReplaced) {
  const std::string folder = host_->path("page.htm");
  host_->makeFolder(folder);
  FileReplacement file(folder);
  ASSERT_TRUE(file.isOpen());
  EXPECT_TRUE(file.write("page"));
  EXPECT_FALSE(file.commit());
  EXPECT_EQ(createInPlace(folder), nullptr);
  EXPECT_EQ(host_->filesIn(host_->top()), std::vector<std::string>{});
}

TEST_P(PlatformContract, AFileMadeInPlaceIsThereAtOnceAndWrittenThere) {
  const std::string target = host_->path("log.txt");
  host_->makeTextFile(target, "an older log");
  File* file = createInPlace(target);
  ASSERT_NE(file, nullptr);
  // The older text is gone before anything is written, because the rename has already happened.
  EXPECT_EQ(host_->fileText(target), "");
  // Written through the handle from before the rename, which must still reach the file under its
  // new name.
  EXPECT_EQ(os_.writeFile(file, "one\r\n", 5), 5u);
  EXPECT_EQ(host_->fileText(target), "one\r\n");  // no buffer of its own
  EXPECT_EQ(os_.writeFile(file, "two\r\n", 5), 5u);
  EXPECT_TRUE(os_.closeFile(file));
  EXPECT_EQ(host_->fileText(target), "one\r\ntwo\r\n");
  EXPECT_EQ(host_->filesIn(host_->top()), std::vector<std::string>{"log.txt"});
}

TEST_P(PlatformContract, AnInterruptRemovesTheReplacementsUnderWay) {
  const std::string target = host_->path("page.htm");
  host_->makeTextFile(target, "old page");
  FileReplacement file(target);
  ASSERT_TRUE(file.isOpen());
  file.write("half a pa");
  removeTemporaryFiles();
  // Windows removes an open file once it is closed, as it is when the
  // process ends.
  EXPECT_FALSE(file.commit());
  EXPECT_EQ(host_->filesIn(host_->top()), std::vector<std::string>{"page.htm"});
  EXPECT_EQ(host_->fileText(target), "old page");
}

TEST_P(PlatformContract,
       AScratchFileReadsBackThroughItsHandleAndGoesWhenClosed) {
  const std::string beside = host_->path("e.json");
  File* file = os_.createScratch(beside);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(os_.writeFile(file, "abcd", 4), 4u);
  char buffer[16];
  ASSERT_EQ(os_.readFileAt(file, 1, buffer, 2), 2);
  EXPECT_EQ(std::string(buffer, 2), "bc");
  // Reading does not move where the writes go.
  EXPECT_EQ(os_.writeFile(file, "efgh", 4), 4u);
  ASSERT_EQ(os_.readFileAt(file, 2, buffer, sizeof buffer), 6);
  EXPECT_EQ(std::string(buffer, 6), "cdefgh");
  EXPECT_EQ(os_.readFileAt(file, 8, buffer, sizeof buffer), 0);
  // No name of its own shows, or one that the walk leaves out.
  for (const std::string& name : host_->filesIn(host_->top())) {
    EXPECT_TRUE(name.starts_with(os_.ownPrefix(beside))) << name;
  }
  EXPECT_TRUE(os_.closeFile(file));
  EXPECT_EQ(host_->filesIn(host_->top()), std::vector<std::string>{});
  EXPECT_EQ(os_.createScratch(host_->path("missing/e.json")), nullptr);
}

TEST_P(PlatformContract, ATargetWhoseNameTakesNearlyAllTheRoomIsReplaced) {
  std::string accented;
  for (int i = 0; i < 123; ++i) accented += "\xC3\xA9";  // 246 bytes
  for (const std::string& name : {std::string(250, 'n'), accented}) {
    const std::string target = host_->path(name);
    FileReplacement file(target);
    ASSERT_TRUE(file.isOpen()) << name.size();
    EXPECT_TRUE(file.write("bytes"));
    EXPECT_TRUE(file.commit());
    // Read by the platform, whose paths may be longer than the runtime's.
    File* back = os_.openFileForReading(target);
    ASSERT_NE(back, nullptr);
    char buffer[8];
    EXPECT_EQ(os_.readFile(back, buffer, sizeof buffer), 5);
    os_.closeFile(back);
    // Its own files begin with a part of its name that is whole UTF-8.
    const std::string prefix = os_.ownPrefix(target);
    EXPECT_LE(prefix.size(), 240u);
    EXPECT_TRUE(name.starts_with(prefix.substr(0, prefix.find('.'))));
  }
  EXPECT_EQ(host_->filesIn(host_->top()).size(), 2u);
}

TEST_P(PlatformContract, WhatEndedRunsLeftBesideATargetIsRemoved) {
  const std::string target = host_->path("e.json");
  // A process of a number no system gives, so it has surely ended.
  const std::string left =
      besidePrefix("e.json", 2147483646, 0xfeedfacecafebeef) + "3";
  const std::string kept[] = {"e.json", "e.json.2147483646-feed-3",
                              "other.2147483646-feedfacecafebeef-3"};
  host_->makeTextFile(host_->path(left), "half an export");
  for (const std::string& name : kept)
    host_->makeTextFile(host_->path(name), "");
  host_->makeFolder(host_->path(left + "0"));
  FileReplacement file(target);
  ASSERT_TRUE(file.isOpen());
  std::vector<std::string> expected(std::begin(kept), std::end(kept));
  std::sort(expected.begin(), expected.end());
  std::vector<std::string> files = host_->filesIn(host_->top());
  std::erase_if(files, [&](const std::string& name) {
    return name.starts_with(os_.ownPrefix(target));  // its own, if named
  });
  EXPECT_EQ(files, expected);
}

TEST_P(PlatformContract, OnlyADeviceOrAPipeIsWrittenIntoWhereItStands) {
  host_->makeTextFile(host_->path("file"), "text");
  host_->makeFolder(host_->path("folder"));
  for (const char* name : {"file", "folder", "missing"}) {
    File* file = nullptr;
    EXPECT_EQ(os_.openDirect(host_->path(name), file),
              Platform::DirectTarget::None)
        << name;
    EXPECT_EQ(file, nullptr);
  }
  EXPECT_EQ(host_->fileText(host_->path("file")), "text");
  File* output = os_.openStandardOutput();
  ASSERT_NE(output, nullptr);
  EXPECT_TRUE(os_.closeFile(output));
}

TEST_P(PlatformContract, TheOpenerIsStartedQuietlyWhereThereIsADesktop) {
  const bool linux = os_.separator() == '/';
  struct Session {
    const char* display;
    const char* wayland;
    bool opened;  // on Linux; Windows always has its desktop
  };
  for (const Session session :
       {Session{":0", nullptr, true}, Session{nullptr, "wayland-0", true},
        Session{"", "", false}, Session{nullptr, nullptr, false}}) {
    SCOPED_TRACE(std::string("DISPLAY ") +
                 (session.display ? session.display : "unset") +
                 ", WAYLAND_DISPLAY " +
                 (session.wayland ? session.wayland : "unset"));
    host_->setEnvironment("DISPLAY", session.display);
    host_->setEnvironment("WAYLAND_DISPLAY", session.wayland);
    const Host::Opened opened = host_->openReportCaught();
    EXPECT_EQ(!opened.path.empty(), session.opened || !linux);
    EXPECT_FALSE(opened.heard);
  }
}

// Nothing makes "lock" beforehand, so lockFile has to create it.
TEST_P(PlatformContract, ALockIsTakenOnAFileMadeForIt) {
  EXPECT_EQ(os_.lockFile(host_->path("lock"), false),
            Platform::LockResult::Taken);
}

TEST_P(PlatformContract, DeferredSizesComeInTheListingOrInBatches) {
  // Enough files for batches of two and a piece of one left over.
  host_->makeFolder(host_->path("many"));
  std::map<std::string, std::uint64_t> made;
  for (int i = 0; i < 5; ++i) {
    const std::string name = "f" + std::to_string(i);
    ASSERT_TRUE(host_->makeFile(host_->path("many/" + name), 100 + i));
    made[name] = 100 + i;
  }
  host_->makeFolder(host_->path("many/sub"));
  const std::unique_ptr<Lister> lister = os_.newLister();
  lister->deferSizes(2);
  std::map<std::string, std::uint64_t> sized;
  std::vector<FindData> files;
  const auto take = [&](std::unique_ptr<SizeBatch> batch) {
    ASSERT_TRUE(batch);
    batch->items(files);
    for (const FindData& file : files) sized[file.name] = file.size;
  };
  FindData item;
  bool sawFolder = false;
  ASSERT_TRUE(lister->findFirst(pattern("many"), item));
  do {
    const std::string name = item.name;
    if (name == "." || name == "..") continue;
    if (item.isDirectory) {
      EXPECT_FALSE(item.sizeLater);  // a folder is never left for later
      sawFolder = name == "sub";
      continue;
    }
    if (!item.sizeLater) {
      sized[name] = item.size;
    } else if (item.batchReady) {
      take(lister->takeSizes());
    }
  } while (lister->findNext(item));
  // What is left of a batch once the listing ends; then nothing more.
  if (std::unique_ptr<SizeBatch> rest = lister->takeSizes()) {
    take(std::move(rest));
  }
  EXPECT_EQ(lister->takeSizes(), nullptr);
  lister->findClose();
  EXPECT_TRUE(sawFolder);
  EXPECT_EQ(sized, made);
}

TEST_P(PlatformContract, DetailsTellEachItemApartWhereTheListerGivesThem) {
  host_->makeFolder(host_->path("d/inner"));
  host_->makeWrittenFile(host_->path("d/text"), 5000);
  ASSERT_TRUE(host_->makeFile(host_->path("d/empty"), 0));
  const std::unique_ptr<Lister> lister = os_.newLister();
  // Linux's listers give them, Windows's none.
  const bool details = lister->giveDetails();
  EXPECT_EQ(details, os_.separator() == '/');
  FindData folder;
  FindData item;
  std::map<std::string, FindData> items;
  ASSERT_TRUE(lister->findFirst(pattern("d"), item));
  lister->listedFolder(folder);
  do {
    items[item.name] = item;
  } while (lister->findNext(item));
  lister->findClose();
  if (!details) {
    EXPECT_EQ(folder.inode, 0u);
    EXPECT_EQ(items.at("text").links, 0u);
    return;
  }
  const FindData& text = items.at("text");
  const FindData& empty = items.at("empty");
  const FindData& inner = items.at("inner");
  // What a file takes on disk is whole blocks, at least its bytes.
  EXPECT_GE(text.allocated, 5000u);
  EXPECT_EQ(text.allocated % 512, 0u);
  EXPECT_EQ(empty.allocated, 0u);
  EXPECT_EQ(text.links, 1u);
  EXPECT_GE(inner.links, 1u);
  // One device, and an inode of each item's own, the folder's among them.
  EXPECT_NE(folder.device, 0u);
  for (const FindData* one : {&text, &empty, &inner}) {
    EXPECT_EQ(one->device, folder.device);
    EXPECT_NE(one->inode, 0u);
    EXPECT_NE(one->inode, folder.inode);
  }
  EXPECT_NE(text.inode, empty.inode);
  EXPECT_NE(text.inode, inner.inode);
  EXPECT_TRUE(inner.isDirectory);
}

TEST_P(PlatformContract, BelowTheRootAFolderSwappedForALinkIsNoFolder) {
  if (os_.separator() != '/') {
    GTEST_SKIP() << "Windows's walk never lists a folder link";
  }
  host_->makeFolder(host_->path("a/b/c"));
  ASSERT_TRUE(host_->makeFile(host_->path("a/b/c/f"), 1));
  const std::unique_ptr<Lister> lister = os_.newLister();
  lister->stayBelow(host_->top());
  EXPECT_EQ(listAll(*lister, pattern("a/b/c")), dotsAnd({{"f", false, 1}}));
  host_->swapForLink(host_->path("a/b"));
  bool started = true;
  EXPECT_EQ(listAll(*lister, pattern("a/b/c"), &started), std::vector<Item>{});
  EXPECT_FALSE(started);
  EXPECT_EQ(lister->failure(), ListFailure::notFolder);
  // A folder that is missing is refused, as without stayBelow; the link
  // itself is reached through a lister that doesn't stay below a root.
  EXPECT_EQ(listAll(*lister, pattern("a/gone"), &started), std::vector<Item>{});
  EXPECT_EQ(lister->failure(), ListFailure::refused);
  EXPECT_EQ(listAll(*os_.newLister(), pattern("a/b/c")),
            dotsAnd({{"f", false, 1}}));
}

TEST_P(PlatformContract, AHandedOutFolderOpensTheFoldersFoundInIt) {
  makeChain();
  const std::unique_ptr<Lister> lister = os_.newLister();
  lister->stayBelow(host_->top());
  lister->handOutFolders();
  EXPECT_EQ(listAll(*lister, pattern("a")),
            dotsAnd({{"b", true, 0}, {"f", false, 1}}));
  OpenFolder* a = lister->keptFolder();
  if (!a) {
    EXPECT_EQ(os_.separator(), '\\');
    GTEST_SKIP() << "Windows's listers open every folder by its path";
  }
  EXPECT_EQ(lister->keptFolder(), nullptr);  // handed out once
  // Held by each of two folders to be opened in it, on another lister.
  a->hold(1);
  const std::unique_ptr<Lister> other = os_.newLister();
  other->stayBelow(host_->top());
  other->handOutFolders();
  other->listIn(*a, "b");
  EXPECT_EQ(listAll(*other, pattern("a/b")),
            dotsAnd({{"c", true, 0}, {"f", false, 2}}));
  a->letGo();
  // Swapped for a link since its parent was listed: no folder to list.
  host_->swapForLink(host_->path("a/b"));
  other->listIn(*a, "b");
  bool started = true;
  EXPECT_EQ(listAll(*other, pattern("a/b"), &started), std::vector<Item>{});
  EXPECT_FALSE(started);
  EXPECT_EQ(other->failure(), ListFailure::notFolder);
  a->letGo();
  // A folder of files alone may be kept or not; none is left over.
  EXPECT_EQ(listAll(*other, pattern("s")), dotsAnd({{"f", false, 4}}));
  if (OpenFolder* s = other->keptFolder()) s->letGo();
}

TEST_P(PlatformContract, TheStylesFixedAnswers) {
  const bool windows = os_.separator() == '\\';
  EXPECT_TRUE(windows || os_.separator() == '/');
  // What MAX_PATH characters take in UTF-8, or PATH_MAX.
  EXPECT_EQ(os_.pathRoom(), windows ? 780u : 4096u);
  EXPECT_LE(os_.pathRoom(), kMaxPathRoom);
  EXPECT_EQ(os_.activeCodePage(), kUtf8CodePage);
  OsVersion version;
  ASSERT_TRUE(os_.getVersion(version));
  EXPECT_GT(version.major, 0u);
  // VER_PLATFORM_WIN32_NT, or none of the Windows platforms'.
  if (windows) {
    EXPECT_EQ(version.platformId, 2u);
  } else {
    EXPECT_GT(version.platformId, 2u);
  }
  const unsigned cpus = os_.availableCpus();
  EXPECT_GE(cpus, 1u);
  if (std::thread::hardware_concurrency() > 0) {
    EXPECT_LE(cpus, std::thread::hardware_concurrency());
  }
  // Linux counts the reads sent to the disk, and a count never goes back;
  // Windows doesn't tell them apart from those the cache answers.
  const std::uint64_t reads = os_.diskReads();
  const std::uint64_t later = os_.diskReads();
  if (windows) {
    EXPECT_EQ(reads, kUncountedReads);
    EXPECT_EQ(later, kUncountedReads);
  } else {
    EXPECT_NE(reads, kUncountedReads);
    EXPECT_GE(later, reads);
  }
}

TEST_P(PlatformContract, AFullPathsDriveIsFoundByTheSystemsRule) {
  const std::string top = host_->top();
  const DriveSplit split = os_.splitDrive(top);
  ASSERT_TRUE(split.hasDrive);
  EXPECT_FALSE(split.isDriveRoot);
  // "C:\" and "\top", or a mount point and the path below it.
  const std::string drive = split.driveRoot;
  const std::string before = os_.separator() == '\\'
                                 ? drive.substr(0, 2)
                                 : (drive == "/" ? "" : drive);
  EXPECT_EQ(before + split.pathAfterDrive, top) << drive;
  const DriveSplit root = os_.splitDrive(drive);
  EXPECT_TRUE(root.hasDrive);
  EXPECT_TRUE(root.isDriveRoot);
  EXPECT_EQ(root.driveRoot, drive);
}

TEST_P(PlatformContract, TheTopsDriveHasFiguresThatAddUp) {
  const std::string drive = os_.splitDrive(host_->top()).driveRoot;
  DiskClusters clusters;
  ASSERT_TRUE(os_.getDiskFreeSpace(drive, clusters));
  EXPECT_EQ(clusters.bytesPerSector, 512u);
  EXPECT_GE(clusters.sectorsPerCluster, 1u);
  EXPECT_GT(clusters.totalClusters, 0u);
  EXPECT_LE(clusters.freeClusters, clusters.totalClusters);
  const ProcAddress entry = os_.getProcAddress(os_.loadLibrary("KERNEL32.DLL"),
                                               "GetDiskFreeSpaceExA");
  DiskBytes bytes;
  ASSERT_TRUE(os_.callDiskFreeSpaceEx(entry, drive, bytes));
  EXPECT_GT(bytes.totalBytes, 0u);
  EXPECT_LE(bytes.freeToCaller, bytes.totalFree);
  EXPECT_LE(bytes.totalFree, bytes.totalBytes);
  char name[264] = "unset", fileSystem[264] = "unset";
  ASSERT_TRUE(os_.getVolumeInformation(drive, name, sizeof name, fileSystem,
                                       sizeof fileSystem));
  EXPECT_LT(std::strlen(name), sizeof name);
  EXPECT_GT(std::strlen(fileSystem), 0u);
  // A room too small for the file system's name: refused, or the name cut
  // and terminated within it.
  char small[3] = {'?', '?', '?'};
  if (os_.getVolumeInformation(drive, name, sizeof name, small, 3)) {
    EXPECT_EQ(std::string(small), std::string(fileSystem).substr(0, 2));
  }
  // A folder that isn't there has none, and the caller's figures stay.
  const std::string missing = host_->path("missing");
  DiskClusters kept{1, 2, 3, 4};
  EXPECT_FALSE(os_.getDiskFreeSpace(missing, kept));
  EXPECT_EQ(kept.totalClusters, 4u);
  DiskBytes keptBytes{5, 6, 7};
  EXPECT_FALSE(os_.callDiskFreeSpaceEx(entry, missing, keptBytes));
  EXPECT_EQ(keptBytes.totalBytes, 6u);
  EXPECT_FALSE(os_.getVolumeInformation(missing, name, sizeof name, fileSystem,
                                        sizeof fileSystem));
}

TEST_P(PlatformContract, AVolumeOpensRawOnlyWhereItIsNtfs) {
  std::string why;
  EXPECT_EQ(os_.openVolume(host_->top(), why), nullptr);  // no drive root
  EXPECT_NE(why, "");
  // The top's own drive, where it is no NTFS volume (Wine opens its C:,
  // a folder of the host, but reads none of it).
  const std::string drive = os_.splitDrive(host_->top()).driveRoot;
  why.clear();
  if (const std::unique_ptr<RawVolume> top = os_.openVolume(drive, why)) {
    char sector[512];
    if (top->read(0, sector, sizeof sector)) {
      EXPECT_EQ(std::string(sector + 3, 8), "NTFS    ") << drive;
    }
  } else {
    EXPECT_NE(why, "") << drive;
  }
  const std::string ntfs = host_->mountNtfs(why);
  if (ntfs.empty()) GTEST_SKIP() << "no NTFS volume here: " << why;
  const std::unique_ptr<RawVolume> volume = os_.openVolume(ntfs, why);
  ASSERT_NE(volume, nullptr) << why;
  // Its boot sector, read in two pieces; nothing past its end.
  char sector[512];
  ASSERT_TRUE(volume->read(0, sector, 256));
  ASSERT_TRUE(volume->read(256, sector + 256, 256));
  EXPECT_EQ(std::string(sector + 3, 8), "NTFS    ");
  EXPECT_FALSE(volume->read(std::uint64_t{1} << 62, sector, 1));
  EXPECT_EQ(volume->rootFolder(), "");
  // ntfs-3g's listing shows both, a listing of other drivers neither.
  EXPECT_EQ(volume->listsInterixLinksByTarget(), volume->detailsAsNtfs3g());
}

TEST_P(PlatformContract, MountPointsBelowAFolderAreTheSystemsOwn) {
  EXPECT_EQ(os_.mountsBelow(host_->top()), std::vector<MountBelow>{});
  if (os_.separator() == '\\') {
    // A mounted volume is a folder link there, never walked into.
    EXPECT_EQ(os_.mountsBelow("C:\\"), std::vector<MountBelow>{});
    return;
  }
  const std::vector<MountBelow> mounts = os_.mountsBelow("/");
  EXPECT_NE(std::find(mounts.begin(), mounts.end(), MountBelow{"proc", true}),
            mounts.end());
  for (const MountBelow& mount : mounts) {
    EXPECT_FALSE(mount.path.starts_with('/')) << mount.path;
  }
}

TEST_P(PlatformContract, TheModulesFileNameIsAFullPathThatMustFitItsRoom) {
  char buffer[kMaxPathRoom];
  const std::size_t length = os_.getModuleFileName(buffer, sizeof buffer);
  ASSERT_GT(length, 0u);
  const std::string module(buffer);
  EXPECT_EQ(module.size(), length);
  EXPECT_EQ(fullPathOf(os_, module), module);
  EXPECT_EQ(os_.getModuleFileName(buffer, length + 1), length);
  EXPECT_EQ(os_.getModuleFileName(buffer, length), 0u);
}

TEST_P(PlatformContract, TheEnvironmentGivesWhatIsSet) {
  const std::string name = "VANDU_CONTRACT_VARIABLE";
  host_->setEnvironment(name, "a value=with \xC3\xA9");
  std::string value;
  ASSERT_TRUE(os_.getEnvironment(name, value));
  EXPECT_EQ(value, "a value=with \xC3\xA9");
  host_->setEnvironment(name, nullptr);
  value = "kept";
  EXPECT_FALSE(os_.getEnvironment(name, value));
}

// About `bytes` of stack, in frames of 64 KiB.
int useStack(std::size_t bytes) {
  volatile char frame[64 << 10];
  frame[0] = 1;
  frame[sizeof frame - 1] = 1;
  if (bytes <= sizeof frame) return frame[0];
  return useStack(bytes - sizeof frame) + frame[sizeof frame - 1];
}

// More stack than a thread of the system's default has (1 MiB on Windows,
// 8 MiB on Linux).
TEST_P(PlatformContract, AThreadRunsItsBodyOnTheStackAskedFor) {
  constexpr std::size_t kStack = 32 << 20;
  int depth = 0;
  std::thread::id ranOn;
  const std::unique_ptr<Thread> thread = os_.startThread(
      [&] {
        ranOn = std::this_thread::get_id();
        depth = useStack(kStack / 2);
      },
      kStack);
  ASSERT_NE(thread, nullptr);
  thread->join();
  EXPECT_EQ(depth, static_cast<int>(kStack / 2 / (64 << 10)));
  EXPECT_NE(ranOn, std::this_thread::get_id());
}

TEST_P(PlatformContract, DescriptorsAreHeldWithinWhatTheSystemAllows) {
  EXPECT_EQ(os_.descriptorsLacking(), 0);
  ASSERT_TRUE(os_.holdDescriptors(2));
  os_.letGoOfDescriptors(2);
  // More than any limit: refused where there is one, and none held then.
  const bool limited = os_.separator() == '/';
  EXPECT_EQ(os_.holdDescriptors(std::int64_t{1} << 40), !limited);
  if (!limited) os_.letGoOfDescriptors(std::int64_t{1} << 40);
  ASSERT_TRUE(os_.holdDescriptors(1));
  os_.letGoOfDescriptors(1);
  // Listings that had what they needed gave nothing up.
  const std::uint64_t givenUp = os_.listingsGivenUp();
  makeChain();
  EXPECT_EQ(listAll(*os_.newLister(), pattern("a/b/c")),
            dotsAnd({{"f", false, 3}}));
  EXPECT_EQ(os_.listingsGivenUp(), givenUp);
}

TEST_P(PlatformContract, StandardInputIsReadOnAndStaysOpen) {
  const std::string text("first\r\nsecond\0\xFF", 15);
  host_->setStandardInput(text);
  File* in = os_.openStandardInput();
  ASSERT_NE(in, nullptr);
  char buffer[64];
  ASSERT_EQ(os_.readFile(in, buffer, 7), 7);
  EXPECT_EQ(std::string(buffer, 7), "first\r\n");
  EXPECT_TRUE(os_.closeFile(in));
  // Closing it left standard input open, where the last read stopped.
  in = os_.openStandardInput();
  ASSERT_NE(in, nullptr);
  ASSERT_EQ(os_.readFile(in, buffer, sizeof buffer), 8);
  EXPECT_EQ(std::string(buffer, 8), text.substr(7));
  EXPECT_EQ(os_.readFile(in, buffer, sizeof buffer), 0);
  os_.closeFile(in);
}

TEST_P(PlatformContract, AClosedStandardInputIsFilledWithTheNullDevice) {
  host_->closeStandardInput();
  os_.fillClosedStandardFiles();
  File* in = os_.openStandardInput();
  ASSERT_NE(in, nullptr);
  char buffer[8];
  EXPECT_EQ(os_.readFile(in, buffer, sizeof buffer), 0);
  os_.closeFile(in);
  // The open ones stay as they were.
  const Host::Written written = host_->captureStandard([&] {
    os_.fillClosedStandardFiles();
    os_.writeConsole("out", 3);
    os_.writeError("err", 3);
  });
  EXPECT_EQ(written.output, "out");
  EXPECT_EQ(written.error, "err");
}

TEST_P(PlatformContract, TheConsoleAndTheErrorsGetTheBytesAsGiven) {
  const std::string text("one\ntwo\t\xC3\xA9\0end", 15);
  bool outputTerminal = true, errorTerminal = true;
  int columns = -1;
  const Host::Written written = host_->captureStandard([&] {
    EXPECT_TRUE(os_.writeConsole(text.data(), text.size()));
    os_.writeError(text.data(), text.size());
    outputTerminal = os_.outputIsTerminal();
    errorTerminal = os_.errorIsTerminal();
    columns = os_.terminalColumns();
  });
  // A Windows file or pipe gets its text mode's line ends; the fake keeps
  // what the program wrote, which the tests compare.
  std::string output = text;
  if (GetParam() == Kind::Native && os_.separator() == '\\') {
    output.replace(3, 1, "\r\n");
  }
  EXPECT_EQ(written.output, output);
  EXPECT_EQ(written.error, text);
  // Files are no terminals, and have no width.
  EXPECT_FALSE(outputTerminal);
  EXPECT_FALSE(errorTerminal);
  EXPECT_EQ(columns, 0);
}

TEST_P(PlatformContract, ATerminalIsToldWithItsWidth) {
  bool outputTerminal = false, errorTerminal = false;
  int columns = 0;
  if (!host_->onTerminal(123, [&] {
        outputTerminal = os_.outputIsTerminal();
        errorTerminal = os_.errorIsTerminal();
        columns = os_.terminalColumns();
      })) {
    GTEST_SKIP()
        << "no console to give the test here; tests/e2e run the "
           "program on a pseudo-terminal, which Wine makes its console";
  }
  EXPECT_TRUE(outputTerminal);
  EXPECT_TRUE(errorTerminal);
  EXPECT_EQ(columns, 123);
}

TEST_P(PlatformContract, TheNullDeviceIsWrittenIntoWhereItStands) {
  File* file = nullptr;
  ASSERT_EQ(os_.openDirect(host_->nullDevice(), file),
            Platform::DirectTarget::Direct);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(os_.writeFile(file, "bytes", 5), 5u);
  EXPECT_TRUE(os_.closeFile(file));
}

#ifndef _WIN32
void noteInterrupt();
int interruptNote = -1;  // the pipe the handler writes to
void noteInterrupt() {
  const char note = 'i';
  if (write(interruptNote, &note, 1) != 1) _exit(3);
}
#endif

TEST_P(PlatformContract, AnInterruptCallsTheHandlerAndEndsTheProcess) {
  if (GetParam() != Kind::Native) {
    GTEST_SKIP() << "the fake keeps the handler for a test to call, in "
                    "place of the system's signal";
  }
#ifdef _WIN32
  GTEST_SKIP() << "Ctrl-C goes to a console's processes; "
                  "tests/e2e/test_hostile_io.py interrupts the program";
#else
  int note[2];
  ASSERT_EQ(pipe(note), 0);
  std::fflush(nullptr);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(note[0]);
    interruptNote = note[1];
    os_.catchInterrupts(noteInterrupt);
    kill(getpid(), SIGTERM);  // to the process, as a shell sends it
    for (;;) pause();
  }
  close(note[1]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  char heard[4];
  EXPECT_EQ(read(note[0], heard, sizeof heard), 1);
  close(note[0]);
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
#endif
}

INSTANTIATE_TEST_SUITE_P(Platforms, PlatformContract, kKinds,
                         [](const ::testing::TestParamInfo<Kind>& info) {
                           return nameOf(info.param);
                         });

}  // namespace
}  // namespace vandu
