// A consumer written here, for this test alone, takes the stream of every
// source the chooser picks from (the one-thread walk, the parallel walk,
// the NTFS table) without a change to any of them, and gets the same tree
// from each.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "ntfs/ImageBuilder.h"
#include "ntfs/Tree.h"
#include "scan/Scan.h"
#include "scan/ScanTestSupport.h"
#include "stream/FolderConsumer.h"

namespace vandu {
namespace {

using namespace scantest;
using ntfs::kRootRecord;

// The files of the tree and their bytes, by the end of their names.
class FilesByExtension : public FolderConsumer {
 public:
  unsigned concurrentCalls() const override { return kFolder | kDone; }
  FolderKey root(const TreeItem&) override { return 0; }
  void items(FolderKey, std::span<const TreeItem> items, const Sums&) override {
    for (const TreeItem& item : items) {
      if (item.kind != ItemKind::File) continue;
      const std::size_t dot = item.name.rfind('.');
      const std::string_view extension =
          dot == std::string_view::npos ? "" : item.name.substr(dot);
      Count& count = counts_[std::string(extension)];
      ++count.files;
      count.bytes += item.size;
    }
  }
  void done(FolderKey) override { ++done_; }

  struct Count {
    int files = 0;
    std::uint64_t bytes = 0;
    bool operator==(const Count&) const = default;
  };
  std::map<std::string, Count> counts_;
  std::atomic<int> done_ = 0;
};

class Sources : public test::FakeSystemTest {
 protected:
  void SetUp() override {
    build(fake_, "N:\\",
          {{"N:\\a.txt", 10},
           {"N:\\docs\\b.txt", 200},
           {"N:\\docs\\c.TXT", 3000},
           {"N:\\docs\\deeper\\d.bin", 40000},
           {"N:\\e", 5}});
    image_.upCase = ntfs::test::upCaseTable();
    image_.add(16, kRootRecord, u"a.txt", false, 10);
    image_.add(17, kRootRecord, u"docs", true);
    image_.add(18, 17, u"b.txt", false, 200);
    image_.add(19, 17, u"c.TXT", false, 3000);
    image_.add(20, 17, u"deeper", true);
    image_.add(21, 20, u"d.bin", false, 40000);
    image_.add(22, kRootRecord, u"e", false, 5);
    fake_.rawVolumes["N:\\"] = image_.build();
  }

  ntfs::test::ImageBuilder image_{512, 1024, 32, 4};
};

TEST_F(Sources, AConsumerOfItsOwnTakesEverySourcesStream) {
  const std::map<std::string, FilesByExtension::Count> expected{
      {"", {1, 5}},
      {".TXT", {1, 3000}},
      {".bin", {1, 40000}},
      {".txt", {2, 210}}};
  struct Case {
    unsigned threads;
    bool table;
    const char* source;
  };
  for (const Case& c :
       {Case{1, false, "folder listing (VANDU_MFT is 0)"},
        Case{4, false, "folder listing (VANDU_MFT is 0)"},
        Case{1, true, "the NTFS master file table of [N:\\]"},
        Case{4, true, "the NTFS master file table of [N:\\]"}}) {
    SCOPED_TRACE(c.source + std::string(", threads ") +
                 std::to_string(c.threads));
    FilesByExtension counter;
    FolderScan scan;
    ScanRequest request;
    request.walk.threads = c.threads;
    request.walk.useTable = c.table;
    request.verbosity = 9;
    request.extras = {&counter};
    runScan(scan, "N:\\", request);
    EXPECT_TRUE(hasLine(std::string("Source of the walk: ") + c.source));
    EXPECT_EQ(counter.counts_, expected);
    EXPECT_EQ(counter.done_, 3);  // the root, docs and deeper
    takeLines();
  }
}

}  // namespace
}  // namespace vandu
