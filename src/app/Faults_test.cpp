// Faults injected into whole runs: on the fake system, listings that break
// off, every drive query failing and a log that stops taking bytes; and on
// the real system of the build (under Wine for Windows), a wrapper that makes
// chosen calls fail on a real temporary tree. Whatever fails, the run ends
// with status 0, counts exactly what the listings showed, and still writes
// and opens its report.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/FakePlatform.h"
#include "support/TestSupport.h"

namespace vandu {
namespace {

using test::hasLine;
using test::Lines;
using test::linesOf;
using test::runMain;

Lines errorLines(const Lines& lines) {
  Lines out;
  for (const std::string& line : lines) {
    if (line.rfind("ERROR", 0) == 0) out.push_back(line);
  }
  return out;
}

const std::string kReport = "C:\\tools\\tempquon.htm";
const std::string kLog = "C:\\tools\\tempquon.txt";

// One run's fake system: C:\work holds a.txt (1000 bytes), one\x (100),
// one\deep\y (200) and two\z (300); drive C answers nothing unless told.
struct FakeRun : test::FakeSystem {
  FakeRun() {
    fake.addFile("C:\\work\\a.txt", 1000);
    fake.addFile("C:\\work\\one\\x", 100);
    fake.addFile("C:\\work\\one\\deep\\y", 200);
    fake.addFile("C:\\work\\two\\z", 300);
  }

  void answerDriveC() {
    fake.setVolume("C:\\", "SYSTEM", "NTFS");
    fake.setDiskFreeSpace("C:\\", {8, 512, 1000, 2000});
    fake.setDiskFreeSpaceEx("C:\\", {4096000, 8192000, 4096000});
  }

  // The run's status is 0, its report was written whole and opened once,
  // and no listing was left open.
  void expectReportedAndClosed(int status) {
    EXPECT_EQ(status, 0);
    EXPECT_EQ(fake.openedReports, Lines{kReport});
    const std::string& page = fake.files[kReport];
    EXPECT_EQ(page.rfind("<HTML>\r\n", 0), 0u);
    EXPECT_NE(page.find("</HTML>\r\n"), std::string::npos);
    EXPECT_EQ(fake.openListings, 0);
  }
};

TEST(FakeFaults, ListingsThatBreakOffCountWhatTheyShowed) {
  struct Case {
    const char* what;
    std::string folder;
    int items;        // failListingAfter: items shown, "." and ".." included
    int afterStarts;  // failListing: starts that work (-1: no such fault)
    Lines errors;
    std::string totals;
  };
  const Case cases[] = {
      {"nothing broken",
       "",
       -1,
       -1,
       {},
       "Totals, 3.1 KB, 4 KB, 3, 4, 3,136, 4,096"},
      {"the root stops after its first item",
       "C:\\work",
       1,
       -1,
       {},
       "Totals, 0 KB, 0 KB, 0, 0, 0, 0"},
      {"the root stops half-way, before two",
       "C:\\work",
       4,
       -1,
       {},
       "Totals, 2.3 KB, 3 KB, 2, 3, 2,324, 3,072"},
      {"one stops before deep",
       "C:\\work\\one",
       3,
       -1,
       {},
       "Totals, 2.4 KB, 3 KB, 2, 3, 2,424, 3,072"},
      {"deep can't be listed",
       "C:\\work\\one\\deep",
       -1,
       0,
       {"ERROR: Not valid directory! [C:\\work\\one\\deep] Check!"},
       "Totals, 2.9 KB, 3.5 KB, 3, 3, 2,936, 3,584"},
      {"the root fails after its probe passed",
       "C:\\work",
       -1,
       1,
       {"ERROR: Not valid directory! [C:\\work] Check!"},
       "Totals, 0 KB, 0 KB, 0, 0, 0, 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeRun run;
    run.answerDriveC();
    if (c.items >= 0) run.fake.failListingAfter(c.folder, c.items);
    if (c.afterStarts >= 0) run.fake.failListing(c.folder, c.afterStarts);
    const int status = runMain({"C:\\work"});
    const Lines lines = linesOf(run.fake.console);
    EXPECT_EQ(errorLines(lines), c.errors);
    EXPECT_TRUE(hasLine(lines, c.totals)) << run.fake.console;
    EXPECT_FALSE(hasLine(lines, "Directory C:\\work FAILED! (C:\\work)"));
    run.expectReportedAndClosed(status);
  }
}

TEST(FakeFaults, EveryDriveQueryFailingLeavesZerosAndTheRunGoesOn) {
  struct Case {
    const char* what;
    bool leaveFigures;  // the failing calls write figures all the same
    bool extendedCall;  // the system has GetDiskFreeSpaceExA
    Lines lines;        // in this order, among the run's lines
  };
  const Case cases[] = {
      {"nothing answered",
       false,
       true,
       {"WARNING: Get Volume Info [] [] FAILED!",
        "Getting free (X) of [C:\\] ...", "Got (X) size 0KB, and free 0KB (F)",
        "Info SecPerClus = 0, BytesPerSec = 0, NumFreeClus = 0.",
        "Total Size = 0KB, free = 0KB bytes ... ",
        "Processing folder [C:\\work] ...", "., 2 KB, 2 KB, 2, 1",
        "Totals, 3.1 KB, 4 KB, 3, 4, 3,136, 4,096", "C:\\, 0 KB, 0 KB, 0,512"}},
      {"failing calls leave figures behind",
       true,
       true,
       {"WARNING: Get Volume Info [] [] FAILED!",
        "Got (X) size 8MB, and free 4MB (F)",
        "Info SecPerClus = 3, BytesPerSec = 256, NumFreeClus = 7.",
        "Total Size = 0KB, free = 0KB bytes ... ",
        "Processing folder [C:\\work] ...",
        // A sector size below 512 makes the unit 1024.
        "., 3 KB, 3 KB, 2, 1", "Totals, 4.6 KB, 7 KB, 3, 4, 4,672, 7,168",
        "C:\\, 0 KB, 0 KB, 3,256"}},
      {"and no extended call at all",
       false,
       false,
       {"Warning: Vandu No [GetDiskFreeSpaceExA]",
        "WARNING: Get Volume Info [] [] FAILED!",
        "Info SecPerClus = 0, BytesPerSec = 0, NumFreeClus = 0.",
        "Total Size = 0KB, free = 0KB bytes ... ",
        "Totals, 3.1 KB, 4 KB, 3, 4, 3,136, 4,096", "C:\\, 0 KB, 0 KB, 0,512"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeRun run;
    run.fake.hasFreeSpaceEx = c.extendedCall;
    if (c.leaveFigures) {
      run.fake.setDiskFreeSpace("C:\\", {3, 256, 7, 9}, false);
      run.fake.setDiskFreeSpaceEx("C:\\", {1, 8192000, 4096000}, false);
      run.fake.setVolume("C:\\", "", "", false);
    }
    const int status = runMain({"-v9", "C:\\work"});
    const Lines lines = linesOf(run.fake.console);
    auto at = lines.begin();
    for (const std::string& line : c.lines) {
      at = std::find(at, lines.end(), line);
      ASSERT_NE(at, lines.end()) << line << "\n" << run.fake.console;
    }
    // The report's drive row has the same zeros.
    EXPECT_NE(
        run.fake.files[kReport].find(
            "  <TD>\r\nC:\\\r\n  </TD>\r\n  <TD align=\"right\">\r\n0 KB\r\n"),
        std::string::npos);
    run.expectReportedAndClosed(status);
  }
}

TEST(FakeFaults, ALogThatStopsTakingBytesWarnsOnceAndTheRunGoesOn) {
  std::string cleanConsole, cleanLog;
  {
    FakeRun clean;
    clean.answerDriveC();
    ASSERT_EQ(runMain({"C:\\work"}), 0);
    cleanConsole = clean.fake.console;
    cleanLog = clean.fake.files[kLog];
  }
  ASSERT_EQ(linesOf(cleanConsole).size(), 6u);
  // Ten bytes into the third line.
  const std::size_t thirdLine =
      cleanLog.find("\r\n", cleanLog.find("\r\n") + 2) + 2;

  const std::string warning =
      "Warning: Write to DEBUG file [" + kLog + "] ***FAILED***!\n";
  struct Case {
    const char* what;
    bool openRefused;
    std::size_t room;
    std::size_t warnedAfterLine;  // 0: no warning
  };
  const Case cases[] = {
      {"the first byte", false, 0, 1},
      {"half-way through the third line", false, thirdLine + 10, 3},
      {"the open itself, which is not told", true, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeRun run;
    run.answerDriveC();
    if (c.openRefused) {
      run.fake.unwritablePaths.insert(kLog);
    } else {
      run.fake.writeRoom[kLog] = c.room;
    }
    const int status = runMain({"C:\\work"});
    // The console is the clean run's, with the warning once, right after
    // the line whose write fell short.
    std::string expected = cleanConsole;
    if (c.warnedAfterLine > 0) {
      std::size_t at = 0;
      for (std::size_t i = 0; i < c.warnedAfterLine; ++i)
        at = expected.find('\n', at) + 1;
      expected.insert(at, warning);
    }
    EXPECT_EQ(run.fake.console, expected);
    if (c.openRefused) {
      EXPECT_EQ(run.fake.files.count(kLog), 0u);
    } else {
      EXPECT_EQ(run.fake.files[kLog], cleanLog.substr(0, c.room));
    }
    run.expectReportedAndClosed(status);
  }
}

namespace fs = std::filesystem;

// The build's own system, with its console, log, report and opener kept in
// a temporary folder, and chosen calls made to fail. It counts what its
// listings hand out, so a run can be held to exactly that.
class FailingSystem : public PlatformWrapper {
 public:
  explicit FailingSystem(const fs::path& home)
      : PlatformWrapper(nativePlatform()),
        exe_((home / "vandu.exe").string()) {}

  bool drivesFail = false;
  std::string brokenFolder;  // its listings end after `brokenAfter` items
  int brokenAfter = 0;
  int brokenStartsThatWork = -1;  // then its listings can't be started

  std::string console;
  std::vector<std::string> opened;
  std::uint64_t filesShown = 0, foldersShown = 0, fileBytesShown = 0;

  std::unique_ptr<Lister> newLister() override {
    return std::make_unique<BreakingLister>(*this,
                                            PlatformWrapper::newLister());
  }
  bool getDiskFreeSpace(const std::string& root, DiskClusters& out) override {
    return !drivesFail && PlatformWrapper::getDiskFreeSpace(root, out);
  }
  bool callDiskFreeSpaceEx(ProcAddress entry, const std::string& root,
                           DiskBytes& out) override {
    return !drivesFail &&
           PlatformWrapper::callDiskFreeSpaceEx(entry, root, out);
  }
  bool getVolumeInformation(const std::string& root, char* name,
                            std::size_t nameRoom, char* fileSystem,
                            std::size_t fileSystemRoom) override {
    return !drivesFail && PlatformWrapper::getVolumeInformation(
                              root, name, nameRoom, fileSystem, fileSystemRoom);
  }
  std::size_t getModuleFileName(char* buffer, std::size_t room) override {
    if (exe_.size() + 1 > room) return 0;
    std::copy(exe_.c_str(), exe_.c_str() + exe_.size() + 1, buffer);
    return exe_.size();
  }
  bool writeConsole(const char* data, std::size_t size) override {
    console.append(data, size);
    return true;
  }
  void openReport(const std::string& path) override { opened.push_back(path); }
  // The test process keeps its own signals and standard files, and its
  // runs follow one another.
  void fillClosedStandardFiles() override {}
  void catchInterrupts(void (*)()) override {}
  LockResult lockFile(const std::string&, bool) override {
    return LockResult::Taken;
  }

 private:
  struct Item {
    std::string name;
    bool isDirectory;
    std::uint64_t size;
  };

  // Breaks the listings of the broken folder and counts what it hands out;
  // the walk's threads each have one.
  class BreakingLister : public ListerWrapper {
   public:
    BreakingLister(FailingSystem& system, std::unique_ptr<Lister> target)
        : ListerWrapper(std::move(target)), system_(system) {}

    bool findFirst(const std::string& pattern, FindData& item) override {
      const bool broken = folderOf(pattern) == system_.brokenFolder;
      if (broken && system_.brokenStartsThatWork >= 0 &&
          system_.starts_++ >= system_.brokenStartsThatWork) {
        return false;
      }
      if (!ListerWrapper::findFirst(pattern, item)) return false;
      left_ =
          broken && system_.brokenStartsThatWork < 0 ? system_.brokenAfter : -1;
      handOut();
      // A probe looks at no item: the first one counts once the listing
      // is stepped.
      first_ = Item{item.name, item.isDirectory, item.size};
      hasFirst_ = true;
      return true;
    }
    bool findNext(FindData& item) override {
      if (hasFirst_) {
        system_.count(first_);
        hasFirst_ = false;
      }
      if (left_ == 0) return false;
      if (!ListerWrapper::findNext(item)) return false;
      handOut();
      system_.count({item.name, item.isDirectory, item.size});
      return true;
    }
    void findClose() override {
      hasFirst_ = false;
      ListerWrapper::findClose();
    }

   private:
    static std::string folderOf(const std::string& pattern) {
      std::string folder = pattern.substr(0, pattern.size() - 3);  // "*.*"
      while (folder.size() > 1 &&
             (folder.back() == '/' || folder.back() == '\\')) {
        folder.pop_back();
      }
      return folder;
    }
    void handOut() {
      if (left_ > 0) --left_;
    }

    FailingSystem& system_;
    int left_ = -1;  // items still to hand out; -1: no limit
    Item first_;
    bool hasFirst_ = false;
  };

  void count(const Item& item) {
    if (item.name == "." || item.name == "..") return;
    std::lock_guard<std::mutex> lock(countMutex_);
    if (item.isDirectory) {
      ++foldersShown;
    } else {
      ++filesShown;
      fileBytesShown += item.size;
    }
  }

  std::string exe_;
  std::atomic<int> starts_ = 0;
  std::mutex countMutex_;
};

// Totals line figures: folders, files, bytes.
struct Totals {
  std::uint64_t folders, files, bytes;
  bool operator==(const Totals&) const = default;
};

Totals totalsOf(const Lines& lines) {
  for (const std::string& line : lines) {
    if (line.rfind("Totals, ", 0) != 0) continue;
    std::vector<std::string> fields;
    std::stringstream in(line.substr(8));
    for (std::string field; std::getline(in, field, ' ');) {
      if (!field.empty() && field.back() == ',') field.pop_back();
      std::erase(field, ',');
      fields.push_back(field);
    }
    // size, unit, size, unit, folders, files, bytes, estimate
    return {std::stoull(fields[4]), std::stoull(fields[5]),
            std::stoull(fields[6])};
  }
  ADD_FAILURE() << "no Totals line";
  return {};
}

class RealFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    write("tree/a.txt", 1000);
    write("tree/one/x", 100);
    write("tree/one/deep/y", 200);
    write("tree/one/deep/w", 700);
    write("tree/two/z", 300);
    resetRunState();
  }
  void TearDown() override { resetRunState(); }

  void write(const std::string& name, std::size_t size) {
    temp_.writeFile(name, std::string(size, 'v'));
  }

  // One whole run of the tree through `system`; its totals must be what the
  // listings handed out, with one allocation unit per folder.
  Lines runAndCheck(FailingSystem& system) {
    int status;
    {
      ScopedPlatform scope(system);
      status = runMain({tree_.string()});
      resetRunState();
    }
    EXPECT_EQ(status, 0);
    const Lines lines = linesOf(system.console);
    const std::uint64_t unit = 512;  // both builds' sector size here
    EXPECT_EQ(totalsOf(lines),
              (Totals{system.foldersShown, system.filesShown,
                      system.fileBytesShown + unit * system.foldersShown}))
        << system.console;
    EXPECT_EQ(system.opened, Lines{(home_ / "tempquon.htm").string()});
    EXPECT_TRUE(fs::is_regular_file(home_ / "tempquon.htm"));
    return lines;
  }

  test::TempFolder temp_;
  const fs::path home_{temp_.path()};
  const fs::path tree_ = home_ / "tree";
};

TEST_F(RealFaults, ListingsThatBreakOffOnARealTree) {
  struct Case {
    const char* what;
    fs::path folder;
    int after;
    int startsThatWork;
    int errors;
  };
  const Case cases[] = {
      {"nothing broken", {}, 0, -1, 0},
      {"the root stops at its first item", tree_, 1, -1, 0},
      {"the root stops half-way", tree_, 3, -1, 0},
      {"one stops half-way", tree_ / "one", 3, -1, 0},
      {"deep can't be listed", tree_ / "one" / "deep", 0, 0, 1},
      {"the root fails after its probe passed", tree_, 0, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FailingSystem system(home_);
    system.brokenFolder = c.folder.string();
    system.brokenAfter = c.after;
    system.brokenStartsThatWork = c.startsThatWork;
    const Lines lines = runAndCheck(system);
    EXPECT_EQ(errorLines(lines).size(), static_cast<std::size_t>(c.errors))
        << system.console;
  }
}

TEST_F(RealFaults, EveryDriveQueryFailingOnARealTree) {
  FailingSystem system(home_);
  system.drivesFail = true;
  const Lines lines = runAndCheck(system);
  EXPECT_EQ(system.foldersShown, 3u);
  EXPECT_EQ(system.filesShown, 5u);
  // The drive line: the drive's root, no sizes, the preset sector size.
  ASSERT_GE(lines.size(), 2u);
  const std::string& drive = lines.back();
  const std::string tail = ", 0 KB, 0 KB, 0,512";
  ASSERT_GT(drive.size(), tail.size());
  EXPECT_EQ(drive.substr(drive.size() - tail.size()), tail);
  EXPECT_TRUE(hasLine(lines, "WARNING: Get Volume Info [] [] FAILED!"));
}

}  // namespace
}  // namespace vandu
