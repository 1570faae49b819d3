#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <new>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "scan/FolderScan.h"
#include "scan/ScanTestSupport.h"
#include "scan/WalkThreads.h"
#include "settings/Settings.h"
#include "stream/FolderConsumer.h"

namespace vandu {
namespace {

using namespace scantest;

// Zero stands for text that sets no count, so "0" reads the same as a malformed one, while a
// number too large to hold is capped at kMaxWalkThreads instead of refused.
TEST(WalkThreads, OnlyAPositiveWholeNumberSetsTheCount) {
  const struct {
    const char* text;
    unsigned count;
  } cases[] = {
      {"1", 1},
      {"7", 7},
      {"064", 64},
      {"", 0},
      {"0", 0},
      {"-3", 0},
      {"2x", 0},
      {" 4", 0},
      {"4 ", 0},
      {"+4", 0},
      {"1.5", 0},
      {"four", 0},
      {"100000000000000000000", kMaxWalkThreads},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parseWalkThreads(c.text), c.count) << '"' << c.text << '"';
  }
}

TEST(WalkThreads, TheDefaultFollowsTheCpusAndTheSettingOverrulesIt) {
  FakeSystem box;
  box.fake.readsFromDisk = 0;  // counted, as on Linux
  for (const unsigned cpus : {1u, 2u, 4u, 15u, 64u, 256u}) {
    box.fake.cpus = cpus;
    const unsigned chosen = defaultWalkThreads(cpus);
    EXPECT_EQ(walkThreads(0), chosen);
    EXPECT_GE(chosen, 1u);
    EXPECT_LE(chosen, 64u);
    // One worker per CPU at first, the rest once the disk is read; all
    // at once where the reads aren't counted.
    const WorkerCounts workers = walkWorkers(0);
    EXPECT_EQ(workers.first, std::min(cpus, chosen));
    EXPECT_EQ(workers.most, chosen);
    box.fake.readsFromDisk = kUncountedReads;
    EXPECT_EQ(walkWorkers(0).first, chosen);
    box.fake.readsFromDisk = 0;
  }
  EXPECT_EQ(walkThreads(3), 3u);
  const WorkerCounts set = walkWorkers(3);
  EXPECT_EQ(set.first, 3u);
  EXPECT_EQ(set.most, 3u);
}

TEST(WalkThreads, MoreWorkersOnlyWhileTheWalkReadsTheDiskWithWorkLeft) {
  struct Case {
    std::uint64_t before, now, listed;
    std::int64_t queued;
    bool help;
  } const cases[] = {
      {0, 0, 900, 40, false},  // warm: the page cache answers every listing
      {7, 7, 0, 40, false},
      {7, 8, 0, 40, true},        // cold: every listing waits on the disk
      {7, 5007, 400, 40, true},   // cold: a folder's blocks for each listed
      {7, 175, 1200, 40, false},  // warm: a few pages, some folders' only
      {7, 90, 0, 0, false},       // nothing left for another worker
      {0, kUncountedReads, 0, 40, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(moreWorkersHelp(c.before, c.now, c.listed, c.queued), c.help)
        << c.before << " " << c.now << " " << c.listed << " " << c.queued;
  }
}

// Console lines as they come, for other threads to wait on.
class WatchedConsole : public PlatformWrapper {
 public:
  using PlatformWrapper::PlatformWrapper;

  bool writeConsole(const char* data, std::size_t size) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      text_.append(data, size);
    }
    changed_.notify_all();
    return PlatformWrapper::writeConsole(data, size);
  }

  // Waits until `line` has been written, however long that takes. A walk
  // that waits for the held folder before it writes the line never ends;
  // the test's time limit stops it.
  void waitFor(const std::string& line) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock,
                  [&] { return text_.find(line + "\n") != std::string::npos; });
  }

  std::unique_ptr<Lister> newLister() override;

  std::string slowFolder;  // its listing waits for `awaited` to be printed
  std::string awaited;
  // Set in a worker and read by the test once walk has returned; the workers are joined by then,
  // so a plain bool is enough.
  bool sawAwaited = false;

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string text_;
};

class WaitingLister : public ListerWrapper {
 public:
  WaitingLister(WatchedConsole& console, std::unique_ptr<Lister> target)
      : ListerWrapper(std::move(target)), console_(console) {}
  bool findFirst(const std::string& pattern, FindData& item) override {
    // This depends on the pattern the walk passes for a folder, its path and then \*.*; if that
    // changed, nothing would wait and sawAwaited would stay false.
    if (pattern == console_.slowFolder + "\\*.*") {
      console_.waitFor(console_.awaited);
      console_.sawAwaited = true;
    }
    return ListerWrapper::findFirst(pattern, item);
  }

 private:
  WatchedConsole& console_;
};

std::unique_ptr<Lister> WatchedConsole::newLister() {
  return std::make_unique<WaitingLister>(*this, PlatformWrapper::newLister());
}

TEST(ParallelWalk, AFirstLevelLineComesOnceItAndTheFoldersBeforeItAreDone) {
  FakeSystem box;
  FakePlatform& fake = box.fake;
  WatchedConsole console(fake);
  ScopedPlatform scope(console);
  build(fake, "C:\\r",
        {{"C:\\r\\a\\f", 1},
         {"C:\\r\\b\\x\\f", 2},
         {"C:\\r\\c\\deep\\slow\\f", 3}});
  // Until b's line is out, c can't be done: c's line must wait, b's not.
  console.slowFolder = "C:\\r\\c\\deep\\slow";
  console.awaited = "b, 0.5 KB, 1 KB,1,1";
  FolderScan scan;
  scan.rootPath = "C:\\r";
  scan.bytesPerSector = 512;
  ScanRequest request;
  request.walk.threads = 4;
  walkScan(scan, request);
  EXPECT_TRUE(console.sawAwaited);
  EXPECT_EQ(fake.console,
            "., 1.5 KB, 1.5 KB, 3, 0\n"
            "a, 0 KB, 0.5 KB,0,1\n"
            "b, 0.5 KB, 1 KB,1,1\n"
            "c, 1 KB, 1.5 KB,2,1\n");
}

// A random tree of a few thousand folders, some of whose listings fail or
// break off, at every depth.
void randomTree(FakePlatform& fake, std::mt19937& rng, const std::string& path,
                int depth) {
  fake.addFolder(path);
  // The figures are drawn from rng in a fixed order, so one seed gives one tree; a draw added or
  // moved changes what the seeds below produce.
  const int files = static_cast<int>(rng() % 6);
  for (int i = 0; i < files; ++i) {
    fake.addFile(path + "\\f" + std::to_string(i),
                 rng() % 3 ? rng() % 5000 : rng());
  }
  // The root gets 9 subfolders, folders at depths 1 and 2 up to 6, and deeper ones up to 2.
  // Nothing is added below depth 7, which bounds the recursion.
  const int folders =
      depth == 0 ? 9 : static_cast<int>(rng() % (depth < 3 ? 7 : 3));
  for (int i = 0; i < folders && depth < 7; ++i) {
    randomTree(fake, rng, path + "\\d" + std::to_string(i), depth + 1);
  }
  // The root is spared, since a root that can't be listed ends the walk with no entries to
  // compare.
  if (depth > 0 && rng() % 23 == 0) fake.failListing(path);
  if (depth > 0 && rng() % 29 == 0)
    fake.failListingAfter(path, static_cast<int>(rng() % 6));
}

struct Walked {
  std::string console;
  std::vector<Row> entries;
  Figures totals;
  std::vector<std::string> recorded;
};

Walked walkWith(unsigned threads, int verbosity, std::size_t sizeBatch = 0) {
  FakeSystem box;
  box.fake.sizeBatch = sizeBatch;
  std::mt19937 rng(12345);
  randomTree(box.fake, rng, "C:\\r", 0);
  FolderScan scan;
  scan.rootPath = "C:\\r";
  scan.bytesPerSector = 512;
  ScanRequest request;
  request.verbosity = verbosity;
  request.walk.threads = threads;
  walkScan(scan, request);
  expectConsistent(scan);
  EXPECT_EQ(box.fake.openListings, 0);
  Walked out{box.fake.console, rowsOf(scan.entries), totalsOf(scan), {}};
  for (const FolderEntry* entry : scan.entryRefs)
    out.recorded.push_back(entry->name);
  return out;
}

TEST(ParallelWalk, ABigTreeWithBrokenListingsGivesTheOneThreadWalksBytes) {
  for (const int verbosity : {1, 3}) {
    const Walked one = walkWith(1, verbosity);
    // Without a failed listing in the tree, the comparisons below would not show that error lines
    // keep their place.
    ASSERT_NE(one.console.find("ERROR"), std::string::npos);  // some broke
    // Files sized in batches of 2 or as the walk asks (few folders here
    // have that many).
    for (const auto& [threads, batch] :
         {std::pair{2u, 0}, {3u, 2}, {8u, 2}, {64u, 0}}) {
      SCOPED_TRACE(threads);
      const Walked many = walkWith(threads, verbosity, batch);
      EXPECT_EQ(many.console, one.console);
      EXPECT_EQ(many.entries, one.entries);
      EXPECT_EQ(many.totals, one.totals);
      EXPECT_EQ(many.recorded, one.recorded);
    }
  }
}

void walkWithRecorder(FolderScan& scan, const std::string& root,
                      unsigned threads, TreeRecorder& recorder,
                      bool oneFileSystem = false) {
  scan.rootPath = root;
  scan.bytesPerSector = 512;
  ScanRequest request;
  request.walk.threads = threads;
  request.walk.oneFileSystem = oneFileSystem;
  request.extras = {&recorder};
  walkScan(scan, request);
}

TEST(ParallelWalk, EveryThreadCountHandsTheConsumersTheSameTree) {
  const auto walkInto = [](unsigned threads, std::size_t sizeBatch) {
    FakeSystem box;
    box.fake.sizeBatch = sizeBatch;
    std::mt19937 rng(777);
    randomTree(box.fake, rng, "C:\\r", 0);
    box.fake.addFolder("C:\\r\\link");
    box.fake.setReparsePoint("C:\\r\\link", 0xA0000003);  // a junction
    TreeRecorder recorder;
    FolderScan scan;
    walkWithRecorder(scan, "C:\\r", threads, recorder);
    // The pieces add up to the walk's totals.
    const Sums all = recorder.total();
    EXPECT_EQ(
        Figures(static_cast<double>(all.bytes),
                static_cast<double>(all.estimate), all.files, all.folders),
        totalsOf(scan));
    return recorder.tree();
  };
  const auto one = walkInto(1, 0);
  EXPECT_NE(one.at("C:\\r").find("link:0:512"), std::string::npos);
  bool someFailed = false;
  for (const auto& [path, text] : one) someFailed |= text.starts_with("failed");
  EXPECT_TRUE(someFailed);
  for (const auto& [threads, batch] :
       {std::pair{1u, 2}, {3u, 2}, {8u, 0}, {8u, 3}}) {
    SCOPED_TRACE(threads);
    EXPECT_EQ(walkInto(threads, batch), one);
  }
}

TEST(ParallelWalk, MountPointsOfKernelFileSystemsAndAsAskedOthersAreNotWalked) {
  for (const bool oneFileSystem : {false, true}) {
    for (const unsigned threads : {1u, 4u}) {
      SCOPED_TRACE(testing::Message() << oneFileSystem << " " << threads);
      FakeSystem box(FakePlatform::Style::Linux);
      build(box.fake, "/r",
            {{"/r/f", 100},
             {"/r/proc/1/stat", 5},
             {"/r/a/mnt/big", 7000},
             {"/r/a/sys", kFolder},
             {"/r/a/g", 1}});
      box.fake.mountPoints = {"/", "/r/proc", "/r/a/mnt", "/r/a/sys", "/x"};
      box.fake.mountTypes = {{"/r/proc", "proc"}, {"/r/a/sys", "sysfs"}};
      TreeRecorder recorder;
      FolderScan scan;
      walkWithRecorder(scan, "/r", threads, recorder, oneFileSystem);
      const auto tree = recorder.tree();
      // Each counted as a folder of one unit, its content never listed.
      for (const std::string& listed : box.fake.listingsStarted) {
        EXPECT_NE(listed, "/r/proc");
        EXPECT_NE(listed, "/r/a/sys");
        if (oneFileSystem) {
          EXPECT_NE(listed, "/r/a/mnt");
        }
      }
      EXPECT_NE(tree.at("/r").find("proc:0:512:4"), std::string::npos);
      EXPECT_NE(tree.at("/r/a").find("sys:0:512:4"), std::string::npos);
      EXPECT_EQ(tree.count("/r/a/mnt"), oneFileSystem ? 0u : 1u);
      if (oneFileSystem) {
        EXPECT_NE(tree.at("/r/a").find("mnt:0:512:5"), std::string::npos);
      }
      // The root's own: f, and proc and a as a unit each; a's: sys, mnt
      // and g, and below mnt its file when mnt is walked.
      EXPECT_EQ(box.fake.console, oneFileSystem ? "., 1.1 KB, 1.5 KB, 2, 1\n"
                                                  "a, 1 KB, 1.5 KB,2,1\n"
                                                : "., 1.1 KB, 1.5 KB, 2, 1\n"
                                                  "a, 7.8 KB, 8.5 KB,2,2\n");
    }
  }
}

// Starts only the first `startable` threads it is asked for, and runs out
// of memory when `exhausting` is listed.
class ScarcePlatform : public PlatformWrapper {
 public:
  using PlatformWrapper::PlatformWrapper;
  // Counted down on the calling thread alone, which starts the workers one after another and stops
  // asking at the first refusal.
  unsigned startable = 0;
  std::string exhausting;

  std::unique_ptr<Thread> startThread(std::function<void()> body,
                                      std::size_t stackBytes) override {
    if (startable == 0) return nullptr;
    --startable;
    return PlatformWrapper::startThread(std::move(body), stackBytes);
  }

  std::unique_ptr<Lister> newLister() override {
    class Exhausting : public ListerWrapper {
     public:
      Exhausting(const std::string& folder, std::unique_ptr<Lister> target)
          : ListerWrapper(std::move(target)), pattern_(folder + "\\*.*") {}
      bool findFirst(const std::string& pattern, FindData& item) override {
        // Thrown in whichever thread lists the folder. There list() drops what it found, finishes
        // the folder and passes the exception on to guardedWork, or to run when no worker could
        // start.
        if (pattern == pattern_) throw std::bad_alloc();
        return ListerWrapper::findFirst(pattern, item);
      }

     private:
      const std::string pattern_;
    };
    return std::make_unique<Exhausting>(exhausting,
                                        PlatformWrapper::newLister());
  }
};

// The random tree walked by 8 workers on a ScarcePlatform; `console`, when
// given, gets what the walk printed, also when it throws.
Walked walkScarce(unsigned startable, const std::string& exhausting = "",
                  std::string* console = nullptr) {
  FakeSystem box;
  std::mt19937 rng(12345);
  randomTree(box.fake, rng, "C:\\r", 0);
  ScarcePlatform scarce(box.fake);
  scarce.startable = startable;
  scarce.exhausting = exhausting;
  ScopedPlatform scope(scarce);
  FolderScan scan;
  scan.rootPath = "C:\\r";
  scan.bytesPerSector = 512;
  try {
    ScanRequest request;
    request.walk.threads = 8;
    walkScan(scan, request);
  } catch (...) {
    if (console) *console = box.fake.console;
    throw;
  }
  return {box.fake.console, rowsOf(scan.entries), totalsOf(scan), {}};
}

// Counts the threads started; the listings of `slow` folders wait until
// `awaited` have been.
class CountedThreads : public PlatformWrapper {
 public:
  using PlatformWrapper::PlatformWrapper;
  std::set<std::string> slow;  // their patterns
  unsigned awaited = 0;
  std::atomic<std::uint64_t>* reads = nullptr;  // the fake's diskReads

  std::unique_ptr<Thread> startThread(std::function<void()> body,
                                      std::size_t stackBytes) override {
    std::unique_ptr<Thread> thread =
        PlatformWrapper::startThread(std::move(body), stackBytes);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++started_;
    }
    changed_.notify_all();
    return thread;
  }

  std::unique_ptr<Lister> newLister() override {
    class Waiting : public ListerWrapper {
     public:
      Waiting(CountedThreads& threads, std::unique_ptr<Lister> target)
          : ListerWrapper(std::move(target)), threads_(threads) {}
      bool findFirst(const std::string& pattern, FindData& item) override {
        if (threads_.slow.count(pattern)) {
          *threads_.reads += 64;  // the folder's blocks, from the disk
          threads_.waitForAll();
        }
        return ListerWrapper::findFirst(pattern, item);
      }

     private:
      CountedThreads& threads_;
    };
    return std::make_unique<Waiting>(*this, PlatformWrapper::newLister());
  }

  // However long it takes: a walk that never starts them never ends, and
  // the test's time limit stops it.
  void waitForAll() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return started_ >= awaited; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  unsigned started_ = 0;
};

// At the default count, two CPUs start two workers; both wait on their
// listings, which read the disk, while folders are left for more, so the
// rest are started, and the walk gives what one thread gives.
TEST(ParallelWalk, WorkersWaitingOnTheirListingsGetMoreBesideThem) {
  // The one-thread walk, for comparison, without the waiting listings.
  const auto walk = [](unsigned threads) {
    FakeSystem box;
    box.fake.cpus = 2;
    build(box.fake, "C:\\r",
          {{"C:\\r\\a\\f", 100},
           {"C:\\r\\b\\f", 200},
           {"C:\\r\\c\\x\\f", 300},
           {"C:\\r\\d\\f", 400}});
    CountedThreads counted(box.fake);
    // The first worker takes the first folder, the second the last.
    counted.slow = {"C:\\r\\a\\*.*", "C:\\r\\d\\*.*"};
    counted.awaited = walkWorkers(0).most;
    box.fake.readsFromDisk = 0;  // counted, as on Linux
    counted.reads = &box.fake.readsFromDisk;
    EXPECT_EQ(counted.awaited, 4u);
    ScopedPlatform scope(threads == 1 ? static_cast<Platform&>(box.fake)
                                      : counted);
    FolderScan scan;
    scan.rootPath = "C:\\r";
    scan.bytesPerSector = 512;
    ScanRequest request;
    request.walk.threads = threads;
    walkScan(scan, request);
    return box.fake.console;
  };
  EXPECT_EQ(walk(0), walk(1));
}

TEST(ParallelWalk, ThreadsThatCantStartLeaveTheWorkToTheOthers) {
  const Walked one = walkWith(1, 1);
  // Eight workers are asked for. With none started, run does the work itself before it prints;
  // with one or five, those empty the queues between them.
  for (const unsigned startable : {0u, 1u, 5u}) {
    SCOPED_TRACE(startable);
    const Walked scarce = walkScarce(startable);
    EXPECT_EQ(scarce.console, one.console);
    EXPECT_EQ(scarce.entries, one.entries);
  }
}

// Out of memory in a worker, the walk ends in the calling thread, as it
// would in the one-thread walk, with no worker left running. What it
// printed is what a whole walk prints first: the first-level folder whose
// part was lost is not printed short, however the workers ran.
TEST(ParallelWalk, RunningOutOfMemoryInAWorkerEndsTheWalk) {
  const std::string whole = walkWith(1, 1).console;
  for (const unsigned startable : {0u, 2u, 8u}) {
    SCOPED_TRACE(startable);
    std::string console;
    EXPECT_THROW(walkScarce(startable, "C:\\r\\d3\\d0", &console),
                 std::bad_alloc);
    EXPECT_EQ(console, whole.substr(0, console.size()));
    EXPECT_EQ(console.find("d3,"), std::string::npos);
  }
}

}  // namespace
}  // namespace vandu
