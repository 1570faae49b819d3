// The walk's status line in whole runs on the fake, where every listing
// takes 30 ms of a clock of the test's own: when the updates come, what they
// say, and that the console lines arrive whole, in order, on an erased line.
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <string>
#include <vector>

#include "app/RunDriver.h"
#include "platform/FakePlatform.h"
#include "support/TestSupport.h"

namespace vandu {
namespace {

using Clock = WalkProgress::Clock;
using std::chrono::milliseconds;

constexpr milliseconds kListingTime{30};
Clock::time_point fakeNow;
Clock::time_point fakeClock() { return fakeNow; }

// Every listing moves the clock on.
class SlowLister : public ListerWrapper {
 public:
  using ListerWrapper::ListerWrapper;
  bool findFirst(const std::string& pattern, FindData& item) override {
    fakeNow += kListingTime;
    return ListerWrapper::findFirst(pattern, item);
  }
};

// Every write to either stream is kept with the time it was made.
class SlowListings : public PlatformWrapper {
 public:
  struct Write {
    Clock::time_point at;
    bool toError;
    std::string bytes;
  };

  using PlatformWrapper::PlatformWrapper;
  std::unique_ptr<Lister> newLister() override {
    return std::make_unique<SlowLister>(PlatformWrapper::newLister());
  }
  bool writeConsole(const char* data, std::size_t size) override {
    writes.push_back({fakeNow, false, std::string(data, size)});
    return PlatformWrapper::writeConsole(data, size);
  }
  void writeError(const char* data, std::size_t size) override {
    writes.push_back({fakeNow, true, std::string(data, size)});
    PlatformWrapper::writeError(data, size);
  }

  std::vector<Write> writes;
};

// An update rewrites the line with counts; an erase writes only blanks.
bool isUpdate(const SlowListings::Write& write) {
  return write.toError && write.bytes.size() > 1 && write.bytes[1] >= '0' &&
         write.bytes[1] <= '9';
}

// The text an update shows: after the carriage return, before the blanks.
std::string shownText(const std::string& bytes) {
  const std::size_t end = bytes.find("  \b");
  return bytes.substr(1, end == std::string::npos ? end : end - 1);
}

long long countOf(std::string text) {
  std::erase(text, ',');
  return std::stoll(text);
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> out;
  for (std::size_t at = 0, end;
       (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
    out.push_back(text.substr(at, end - at));
  }
  return out;
}

// C:\work holds alpha, beta and gamma, each with 15 folders of one file:
// 49 listings, about 1.5 s of the test's clock.
struct ProgressRun {
  explicit ProgressRun(bool terminal) : slow(fake), scope(slow) {
    resetRunState();
    // The clock moves with each listing, so the walk is the one-thread
    // walk; the parallel walk's updates run on real time.
    fake.environment["VANDU_THREADS"] = "1";
    walkProgressState.now = &fakeClock;
    fake.errorTerminal = terminal;
    for (const std::string first : {"alpha", "beta", "gamma"}) {
      for (int i = 0; i < 15; ++i) {
        fake.addFile("C:\\work\\" + first + "\\sub" + std::to_string(i) + "\\f",
                     100);
      }
    }
    status = test::runMain({"C:\\work", "C:\\work"});
  }
  ~ProgressRun() { resetRunState(); }

  FakePlatform fake;
  SlowListings slow;
  ScopedPlatform scope;
  int status = -1;
};

TEST(WalkProgress, UpdatesFromHalfASecondIntoEachRootAtMostTenASecond) {
  ProgressRun run(true);
  EXPECT_EQ(run.status, kStatusDone);
  const std::regex update(
      "([0-9,]+) folders, ([0-9,]+) files, [0-9.]+ [KMGT]B  in: "
      "(alpha|beta|gamma)");
  int roots = 0;
  int updates = 0;
  Clock::time_point rootShown{};
  const SlowListings::Write* previous = nullptr;  // this root's last update
  for (const SlowListings::Write& write : run.slow.writes) {
    if (!write.toError && write.bytes.rfind("Processing folder [", 0) == 0) {
      ++roots;
      rootShown = write.at;
      previous = nullptr;
    }
    if (!isUpdate(write)) continue;
    ++updates;
    std::smatch parts;
    const std::string text = shownText(write.bytes);
    ASSERT_TRUE(std::regex_match(text, parts, update)) << text;
    if (previous == nullptr) {
      EXPECT_GE(write.at - rootShown, milliseconds(500));
    } else {
      // Each listing is a chance to update: the first past 100 ms takes it.
      EXPECT_GE(write.at - previous->at, milliseconds(100));
      EXPECT_LT(write.at - previous->at, milliseconds(100) + kListingTime);
      std::smatch before;
      const std::string previousText = shownText(previous->bytes);
      std::regex_match(previousText, before, update);
      EXPECT_GE(countOf(parts[1]), countOf(before[1])) << text;
      EXPECT_GT(countOf(parts[2]), countOf(before[2])) << text;
      EXPECT_GE(parts[3].str(), before[3].str()) << text;  // in walk order
    }
    previous = &write;
  }
  EXPECT_EQ(roots, 2);
  EXPECT_GE(updates, 10);

  // Every console line comes on an erased status line, and the run ends on
  // one: the terminal shows the plain lines and nothing else.
  bool lineShown = false;
  for (const SlowListings::Write& write : run.slow.writes) {
    if (write.toError) lineShown = isUpdate(write);
    if (!write.toError) {
      EXPECT_FALSE(lineShown) << write.bytes;
    }
  }
  EXPECT_FALSE(lineShown);
  // And then the files it wrote, on standard error.
  std::vector<std::string> shown = linesOf(run.fake.console);
  shown.push_back(
      "Written: report C:\\tools\\tempquon.htm, log C:\\tools\\tempquon.txt");
  EXPECT_EQ(run.fake.screenRows(), shown);

  // The console and the log are those of the same run off a terminal.
  ProgressRun plain(false);
  EXPECT_EQ(plain.fake.console, run.fake.console);
  EXPECT_EQ(plain.fake.files, run.fake.files);
  EXPECT_TRUE(plain.fake.error.empty());
}

TEST(WalkProgress, TheEndOfARootTakesTheLineAway) {
  FakePlatform fake;
  ScopedPlatform scope(fake);
  resetRunState();
  walkProgressState.now = &fakeClock;
  fake.errorTerminal = true;
  walkProgressStart();
  fakeNow += milliseconds(600);
  walkProgress(1, 2, 3, "x");
  EXPECT_EQ(fake.screenRows(),
            std::vector<std::string>{"1 folders, 2 files, 0 KB  in: x"});
  walkProgressEnd();
  EXPECT_TRUE(fake.screenRows().empty()) << fake.error;
  fakeNow += milliseconds(600);
  walkProgress(1, 2, 3, "x");  // between roots: nothing
  EXPECT_TRUE(fake.screenRows().empty()) << fake.error;
  resetRunState();
}

TEST(WalkProgress, StatusText) {
  EXPECT_EQ(walkStatusText(12345, 234567, 1.2e9, "photos"),
            "12,345 folders, 234,567 files, 1.2 GB  in: photos");
  EXPECT_EQ(walkStatusText(0, 7, 700, ""), "0 folders, 7 files, 0.7 KB");
}

}  // namespace
}  // namespace vandu
