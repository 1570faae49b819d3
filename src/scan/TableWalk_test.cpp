// The walk from an NTFS table, on a fake drive whose raw bytes are a volume
// built in memory: the listing walk's entries and lines, with a hard link's
// stale listed size mended; a table that doesn't add up falls back to the
// listing walk with one line.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ntfs/ImageBuilder.h"
#include "ntfs/Tree.h"
#include "scan/FolderConsumer.h"
#include "scan/FolderScan.h"
#include "scan/ScanTestSupport.h"

namespace vandu {
namespace {

using namespace scantest;
using ntfs::kRootRecord;
using ntfs::test::ImageBuilder;

constexpr std::uint32_t kCloudFiles = 0x9000001A;

// A consumer that takes everything and keeps nothing.
class NoConsumer : public FolderConsumer {
 public:
  unsigned concurrentCalls() const override { return 0; }
  bool wantsDetails() const override { return false; }
  FolderKey root(const TreeItem&) override { return 0; }
  FolderKey folder(FolderKey, const TreeItem&) override { return 0; }
  void items(FolderKey, std::span<const TreeItem>,
             const walk::LocalSums&) override {}
  void failed(FolderKey) override {}
  void done(FolderKey) override {}
};

class TableWalk : public test::FakeSystemTest {
 protected:
  // The same tree in the fake's listing and in the volume's table, but for
  // the size the listing gives the second name of a hard-linked file.
  void SetUp() override {
    build(fake_, "N:\\",
          {{"N:\\docs", kFolder},
           {"N:\\docs\\a.txt", 100},
           {"N:\\docs\\again", 5},  // stale: the file has grown to 7 bytes
           {"N:\\linked", 7},
           {"N:\\System Volume Information", kFolder},
           {"N:\\System Volume Information\\log", 50},
           {"N:\\deep", kFolder},
           {"N:\\deep\\x", kFolder},
           {"N:\\deep\\x\\y.bin", 1000}});
    fake_.setReparsePoint("N:\\deep\\junction", ntfs::kTagMountPoint);
    // A reparse point that is no link: a folder of cloud files, walked.
    fake_.setReparsePoint("N:\\deep\\cloud", kCloudFiles);
    fake_.addFile("N:\\deep\\cloud\\c.dat", 300);
    image_.add(16, kRootRecord, u"docs", true);
    image_.add(17, 16, u"a.txt", false, 100);
    image_.add(18, kRootRecord, u"linked", false, 7)
        .attributes.push_back(ntfs::test::fileName({16, 1}, u"again"));
    image_.add(19, kRootRecord, u"System Volume Information", true);
    image_.add(20, 19, u"log", false, 50);
    image_.add(21, kRootRecord, u"deep", true);
    image_.add(22, 21, u"x", true);
    image_.add(23, 22, u"y.bin", false, 1000);
    image_.add(24, 21, u"junction", true)
        .attributes.push_back(ntfs::test::reparsePoint(ntfs::kTagMountPoint));
    image_.add(27, 21, u"cloud", true)
        .attributes.push_back(ntfs::test::reparsePoint(kCloudFiles));
    image_.add(28, 27, u"c.dat", false, 300);
  }

  struct Walked {
    std::vector<Row> rows;
    test::Lines lines;
  };
  Walked walk(const std::string& root, bool table = true) {
    fake_.rawVolumes["N:\\"] = image_.build();
    fake_.environment["VANDU_MFT"] = table ? "1" : "0";
    FolderScan scan;
    scan.run(root, 0);
    expectConsistent(scan);
    return {rowsOf(scan.entries), takeLines()};
  }

  ImageBuilder image_{512, 1024, 32, 4};
};

TEST_F(TableWalk, GivesTheListingWalksEntriesWithTheTablesSizes) {
  const Walked listed = walk("N:\\", false);
  EXPECT_EQ(fake_.rawReads, 0);
  const Walked table = walk("N:\\");
  EXPECT_GT(fake_.rawReads, 0);
  // The folder link counted and not walked, the cloud folder walked; the
  // system folder of the drive root left out; the hard link's size the
  // table's.
  EXPECT_EQ(table.rows, (std::vector<Row>{{"docs", {107, 1024, 2, 0}},
                                          {".", {1031, 1536, 1, 2}},
                                          {"deep", {2836, 3072, 2, 3}}}));
  std::vector<Row> mended = listed.rows;
  for (Row& row : mended) row.figures.bytes += row.name == "docs" ? 2 : 0;
  std::sort(mended.begin(), mended.end(), [](const Row& a, const Row& b) {
    return a.figures.bytes < b.figures.bytes;
  });
  EXPECT_EQ(table.rows, mended);
  EXPECT_EQ(table.lines.size(), listed.lines.size());
}

TEST_F(TableWalk, ARootBelowTheDriveRootIsFoundInTheTable) {
  const Walked listed = walk("N:\\deep", false);
  const Walked table = walk("N:\\deep");
  EXPECT_GT(fake_.rawReads, 0);
  EXPECT_EQ(table.rows, listed.rows);
  EXPECT_EQ(table.lines, listed.lines);
}

TEST_F(TableWalk, ATableThatDoesntAddUpFallsBackWithOneLine) {
  image_.add(25, 26, u"cycle a", true);
  image_.add(26, 25, u"cycle b", true);
  const Walked listed = walk("N:\\deep", false);
  const Walked table = walk("N:\\deep");
  ASSERT_FALSE(table.lines.empty());
  EXPECT_EQ(table.lines[0],
            "Warning: the NTFS table of [N:\\] doesn't add up (a cycle of "
            "folders (record 25)); the folders are listed instead");
  test::Lines without = table.lines;
  without.erase(without.begin());
  EXPECT_EQ(without, listed.lines);
  EXPECT_EQ(table.rows, listed.rows);
}

// An Interix link's size: its ASCII target's length where the volume says
// its listing shows that, else what the listing shows, looked at.
TEST_F(TableWalk, AnInterixLinkIsSizedByItsTargetWhereTheVolumeListsItSo) {
  const auto interix = [](const std::u16string& target) {
    ntfs::test::Blob data(ntfs::kInterixMark.begin(), ntfs::kInterixMark.end());
    for (const char16_t unit : target) {
      data.push_back(static_cast<std::uint8_t>(unit));
      data.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    return data;
  };
  struct Case {
    std::u16string target;
    bool byTarget;
    double bytes;  // of the folder "deep"
  };
  // "deep" holds 2836 bytes besides the link, which the listing shows at
  // 40 bytes.
  for (const Case& c : {Case{u"../some/target", true, 2836 + 14},
                        Case{u"../some/target", false, 2836 + 40},
                        Case{u"caf\u00e9", true, 2836 + 40},
                        Case{std::u16string(u"a\0b", 3), true, 2836 + 40}}) {
    SCOPED_TRACE(c.byTarget);
    fake_.rawInterixByTarget = c.byTarget;
    fake_.addFile("N:\\deep\\link", 40);
    ntfs::test::Record& link = image_.add(29, 21, u"link");
    link.attributes[0] = ntfs::test::standardInformation(0x04);
    link.attributes.push_back(
        ntfs::test::resident(ntfs::kData, interix(c.target)));
    const Walked table = walk("N:\\");
    ASSERT_EQ(table.rows.size(), 3u);
    EXPECT_EQ(table.rows[2].name, "deep");
    EXPECT_EQ(table.rows[2].figures.bytes, c.bytes);
  }
}

TEST_F(TableWalk, AtV9ALineNamesTheSourceAndWhyNotTheTable) {
  Verbosity = 9;
  const auto has = [](const test::Lines& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  };
  EXPECT_TRUE(has(walk("N:\\deep").lines,
                  "Source of the walk: the NTFS master file table of [N:\\]"));
  EXPECT_TRUE(has(walk("N:\\deep", false).lines,
                  "Source of the walk: folder listing (VANDU_MFT is 0)"));
  const int reads = fake_.rawReads;
  fake_.environment.erase("VANDU_MFT");
  fake_.rawVolumes.clear();
  // A consumer is no reason where there is no table to read.
  NoConsumer consumer;
  FolderScan scan;
  scan.consumers.add(consumer);
  scan.run("N:\\deep", 0);
  EXPECT_TRUE(hasLine("Source of the walk: folder listing (no raw access)"));
  EXPECT_FALSE(hasLine("Source of the walk: folder listing (the table feeds "
                       "no consumers)"));
  EXPECT_EQ(fake_.rawReads, reads);
  fake_.rawVolumes["N:\\"] = image_.build();
  FolderScan fed;
  fed.consumers.add(consumer);
  fed.run("N:\\deep", 0);
  EXPECT_TRUE(hasLine("Source of the walk: folder listing (the table feeds "
                      "no consumers)"));
}

}  // namespace
}  // namespace vandu
