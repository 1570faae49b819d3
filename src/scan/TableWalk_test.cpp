// The walk from an NTFS table, on a fake drive whose raw bytes are a volume
// built in memory: the listing walk's entries and lines, with a hard link's
// stale listed size mended; a table that doesn't add up falls back to the
// listing walk with one line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "ntfs/ImageBuilder.h"
#include "ntfs/Tree.h"
#include "scan/FolderScan.h"
#include "scan/ScanTestSupport.h"
#include "scan/WalkThreads.h"
#include "settings/Settings.h"
#include "stream/FolderConsumer.h"

namespace vandu {
namespace {

using namespace scantest;
using ntfs::kRootRecord;
using ntfs::test::ImageBuilder;

constexpr std::uint32_t kCloudFiles = 0x9000001A;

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
    image_.upCase = ntfs::test::upCaseTable();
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
    settings_.walk.useTable = table;
    FolderScan scan;
    runScan(scan, root, settings_);
    expectConsistent(scan);
    return {rowsOf(scan.entries), takeLines()};
  }

  ImageBuilder image_{512, 1024, 32, 4};
  ScanRequest settings_;  // what the run would hand down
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

// A root the table doesn't hold by its path, as one past a link, is the
// listing's to walk: nothing says the table doesn't add up.
TEST_F(TableWalk, ARootPastALinkIsListed) {
  fake_.addFile("N:\\deep\\junction\\inside", 10);
  settings_.verbosity = 9;
  const Walked listed = walk("N:\\deep\\junction", false);
  const Walked table = walk("N:\\deep\\junction");
  EXPECT_EQ(table.rows, listed.rows);
  EXPECT_TRUE(std::find(table.lines.begin(), table.lines.end(),
                        "Source of the walk: folder listing (no folder "
                        "\\deep\\junction in the table)") != table.lines.end());
  for (const std::string& line : table.lines) {
    EXPECT_EQ(line.find("doesn't add up"), std::string::npos) << line;
  }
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

// The first-level subtrees are checked several at once; what is said when
// more than one doesn't add up is the first in the root's order, for any
// count of threads.
TEST_F(TableWalk, TheFirstFaultInTheRootsOrderIsSaidWhateverTheThreads) {
  enum Kind { kFine, kMissing, kLink };  // kMissing: not in the table
  struct Case {
    const char* root;
    Kind kinds[3];  // of its folders a, b and c, listed in that order
    std::string reason;
  };
  const Case cases[] = {
      {"r1",
       {kLink, kMissing, kLink},
       "a link the listing shows otherwise: N:\\r1\\a\\l"},
      {"r2", {kFine, kMissing, kLink}, "a folder the table doesn't hold: b"},
      {"r3",
       {kFine, kLink, kLink},
       "a link the listing shows otherwise: N:\\r3\\b\\l"}};
  image_ = ImageBuilder{512, 1024, 64, 4};
  image_.upCase = ntfs::test::upCaseTable();
  std::uint32_t record = 16;
  for (const Case& k : cases) {
    const std::uint32_t root = record++;
    image_.add(root, kRootRecord,
               std::u16string(k.root, k.root + std::strlen(k.root)), true);
    for (int i = 0; i < 3; ++i) {
      const std::string folder =
          std::string("N:\\") + k.root + "\\" + static_cast<char>('a' + i);
      // In the listing "l" is a folder; in the table a folder or a link.
      fake_.addFolder(folder + "\\l");
      if (k.kinds[i] == kMissing) continue;
      const std::uint32_t own = record++;
      image_.add(own, root, std::u16string(1, static_cast<char16_t>('a' + i)),
                 true);
      ntfs::test::Record& l = image_.add(record++, own, u"l", true);
      if (k.kinds[i] == kLink) {
        l.attributes.push_back(ntfs::test::reparsePoint(ntfs::kTagSymlink));
      }
    }
  }
  for (const Case& k : cases) {
    for (const int threads : {1, 4}) {
      SCOPED_TRACE(std::string(k.root) + ", threads " +
                   std::to_string(threads));
      settings_.walk.threads = threads;
      const Walked table = walk(std::string("N:\\") + k.root);
      ASSERT_FALSE(table.lines.empty());
      EXPECT_EQ(table.lines[0],
                "Warning: the NTFS table of [N:\\] doesn't "
                "add up (" +
                    k.reason + "); the folders are listed instead");
    }
  }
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
  settings_.verbosity = 9;
  const auto has = [](const test::Lines& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  };
  EXPECT_TRUE(has(walk("N:\\deep").lines,
                  "Source of the walk: the NTFS master file table of [N:\\]"));
  EXPECT_TRUE(has(walk("N:\\deep", false).lines,
                  "Source of the walk: folder listing (VANDU_MFT is 0)"));
  const int reads = fake_.rawReads;
  settings_.walk.useTable = true;
  fake_.rawVolumes.clear();
  // Without a table to read, a run with consumers is listed, for that
  // reason; with one, the table feeds them.
  TreeRecorder recorder;
  FolderScan scan;
  ScanRequest request = settings_;
  request.extras.push_back(&recorder);
  runScan(scan, "N:\\deep", request);
  EXPECT_TRUE(hasLine("Source of the walk: folder listing (no raw access)"));
  EXPECT_EQ(fake_.rawReads, reads);
  fake_.rawVolumes["N:\\"] = image_.build();
  TreeRecorder fedRecorder;
  FolderScan fed;
  ScanRequest fedRequest = settings_;
  fedRequest.extras.push_back(&fedRecorder);
  runScan(fed, "N:\\deep", fedRequest);
  EXPECT_TRUE(has(takeLines(),
                  "Source of the walk: the NTFS master file "
                  "table of [N:\\]"));
}

// What a walk hands a consumer, by folder.
using Recorded = std::map<std::string, std::string>;

class TableWalkFeeds : public TableWalk {
 protected:
  struct Fed {
    Recorded tree;
    test::Lines lines;
  };
  Fed feed(const std::string& root, bool table,
           const std::string& hidden = "") {
    fake_.rawVolumes["N:\\"] = image_.build();
    settings_.walk.useTable = table;
    TreeRecorder recorder;
    FolderScan scan;
    ScanRequest request = settings_;
    request.walk.hidden = {hidden};
    request.extras.push_back(&recorder);
    runScan(scan, root, request);
    expectConsistent(scan);
    // The pieces add up to the walk's totals.
    const Sums all = recorder.total();
    EXPECT_EQ(
        Figures(static_cast<double>(all.bytes),
                static_cast<double>(all.estimate), all.files, all.folders),
        totalsOf(scan));
    return {recorder.tree(), takeLines()};
  }

  static void replace(std::string& text, const std::string& from,
                      const std::string& to) {
    const std::size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from << " in " << text;
    text.replace(at, from.size(), to);
  }
};

TEST_F(TableWalkFeeds, TheListingWalksTreeWithTheTablesSizes) {
  // A hard link in the root too, its listed size stale: 30 where the file
  // has 40 bytes.
  fake_.addFile("N:\\docs\\hard", 40);
  fake_.addFile("N:\\hard again", 30);
  image_.add(29, 16, u"hard", false, 40)
      .attributes.push_back(
          ntfs::test::fileName({kRootRecord, 5}, u"hard again"));
  settings_.walk.threads = 1;
  const Fed listed = feed("N:\\", false);
  const Fed table = feed("N:\\", true);
  EXPECT_GT(fake_.rawReads, 0);
  // Item by item the listing's, folder links and all, but for the stale
  // sizes, which are the table's, in the sums as in the items.
  Recorded mended = listed.tree;
  replace(mended.at("N:\\/docs"), " again:5:512:", " again:7:512:");
  replace(mended.at("N:\\/docs"), "= 145,", "= 147,");
  replace(mended.at("N:\\"), " hard again:30:512:", " hard again:40:512:");
  replace(mended.at("N:\\"), "= 1061,", "= 1071,");
  EXPECT_EQ(table.tree, mended);
  EXPECT_NE(table.tree.at("N:\\/deep").find(" junction:0:512:3"),
            std::string::npos);
  EXPECT_EQ(table.tree.count("N:\\/System Volume Information"), 0u);
  EXPECT_EQ(table.tree.count("N:\\/deep/cloud"), 1u);
  EXPECT_EQ(table.lines.size(), listed.lines.size());
  // Every thread count of the listing walk hands on that tree.
  settings_.walk.threads = 4;
  EXPECT_EQ(feed("N:\\", false).tree, listed.tree);
}

TEST_F(TableWalkFeeds, HiddenNamesAreLeftOutAsTheListingLeavesThemOut) {
  // The export's own files, in the root and below it.
  fake_.addFile("N:\\out.json.1.2", 9);
  fake_.addFile("N:\\deep\\x\\out.json.1.3", 99);
  image_.add(30, kRootRecord, u"out.json.1.2", false, 9);
  image_.add(31, 22, u"out.json.1.3", false, 99);
  const Fed listed = feed("N:\\", false, "out.json.");
  const Fed table = feed("N:\\", true, "out.json.");
  EXPECT_TRUE(fake_.rawReads > 0);
  Recorded mended = listed.tree;
  replace(mended.at("N:\\/docs"), " again:5:512:", " again:7:512:");
  replace(mended.at("N:\\/docs"), "= 105,", "= 107,");
  EXPECT_EQ(table.tree, mended);
  for (const auto& [path, text] : table.tree) {
    EXPECT_EQ(text.find("out.json"), std::string::npos) << path;
  }
}

TEST_F(TableWalkFeeds, EachFolderBelowTheRootIsHandedOnInItsIndexOrder) {
  // Made in an order neither the index's nor the bytes'.
  const std::pair<std::uint32_t, const char16_t*> names[] = {
      {25, u"b"}, {26, u"\u00E9"}, {29, u"A"}, {30, u"a"}, {31, u"ab"}};
  for (const auto& [record, name] : names) image_.add(record, 22, name);
  fake_.rawVolumes["N:\\"] = image_.build();
  TreeRecorder recorder;
  FolderScan scan;
  ScanRequest request = settings_;
  request.extras.push_back(&recorder);
  runScan(scan, "N:\\", request);
  EXPECT_EQ(recorder.given("N:\\/deep/x"),
            (std::vector<std::string>{"A", "a", "ab", "b", "y.bin", "\u00E9"}));
  // Without the volume's upper-case table the order can't be known.
  settings_.verbosity = 9;
  image_.upCase.resize(100);
  fake_.rawVolumes["N:\\"] = image_.build();
  TreeRecorder unordered;
  FolderScan listed;
  ScanRequest listedRequest = settings_;
  listedRequest.extras.push_back(&unordered);
  runScan(listed, "N:\\", listedRequest);
  EXPECT_TRUE(
      hasLine("Source of the walk: folder listing (the table doesn't "
              "add up)"));
}

// Each item's time of last change, by name, as a walk hands it on.
class TimeRecorder : public FolderConsumer {
 public:
  FolderKey root(const TreeItem&) override { return 0; }
  FolderKey folder(FolderKey, const TreeItem& folder) override {
    times[std::string(folder.name)] = folder.mtime;
    return 0;
  }
  void items(FolderKey, std::span<const TreeItem> items, const Sums&) override {
    for (const TreeItem& item : items) {
      times[std::string(item.name)] = item.mtime;
    }
  }
  void done(FolderKey) override {}
  std::map<std::string, std::int64_t> times;
};

TEST_F(TableWalkFeeds, ItemsBelowTheRootHaveTheTablesTimesOfLastChange) {
  constexpr std::uint64_t k1970 = 116444736000000000;
  constexpr std::uint64_t kSecond = 10000000;
  // The root's items are the listing's, their times too.
  fake_.addFile("N:\\dated", 3, 1111);
  image_.add(30, kRootRecord, u"dated", false, 3).attributes[0] =
      ntfs::test::standardInformation(0x20, k1970 + 99 * kSecond);
  image_.record(22).attributes[0] =
      ntfs::test::standardInformation(0x10, k1970 + 1600000000 * kSecond);
  image_.record(23).attributes[0] =
      ntfs::test::standardInformation(0x20, k1970 + 1700000000 * kSecond + 1);
  image_.record(18).attributes[0] =
      ntfs::test::standardInformation(0x20, k1970 + 5 * kSecond);
  // A record without its standard information: no time.
  image_.record(17).attributes.erase(image_.record(17).attributes.begin());
  fake_.rawVolumes["N:\\"] = image_.build();
  TimeRecorder recorder;
  FolderScan scan;
  settings_.verbosity = 9;
  ScanRequest request = settings_;
  request.extras.push_back(&recorder);
  runScan(scan, "N:\\", request);
  ASSERT_TRUE(
      hasLine("Source of the walk: the NTFS master file table of [N:\\]"));
  EXPECT_EQ(recorder.times.at("dated"), 1111);
  EXPECT_EQ(recorder.times.at("x"), 1600000000);
  EXPECT_EQ(recorder.times.at("y.bin"), 1700000000);
  EXPECT_EQ(recorder.times.at("again"), 5);  // the hard link's record
  EXPECT_EQ(recorder.times.at("a.txt"), 0);
}

// A Linux volume with a kernel file system mounted inside it: counted as
// one folder and not walked, by the table as by the listing.
class TableWalkOnLinux : public test::FakeSystemTest {
 protected:
  TableWalkOnLinux() : FakeSystemTest(FakePlatform::Style::Linux) {}
};

TEST_F(TableWalkOnLinux, AMountPointBelowTheRootIsNotWalked) {
  build(fake_, "/vol",
        {{"/vol/docs", kFolder},
         {"/vol/docs/a.txt", 100},
         {"/vol/docs/proc", kFolder},
         {"/vol/docs/proc/stat", 0}});
  fake_.mountPoints = {"/", "/vol", "/vol/docs/proc"};
  fake_.mountTypes["/vol/docs/proc"] = "proc";
  ImageBuilder image{512, 1024, 32, 4};
  image.upCase = ntfs::test::upCaseTable();
  image.add(16, kRootRecord, u"docs", true);
  image.add(17, 16, u"a.txt", false, 100);
  image.add(18, 16, u"proc", true);
  image.add(19, 18, u"hidden below the mount", false, 5000);
  fake_.rawVolumes["/vol"] = image.build();
  const auto feed = [&](bool table) {
    TreeRecorder recorder;
    FolderScan scan;
    ScanRequest request;
    request.verbosity = 9;
    request.walk.useTable = table;
    request.extras.push_back(&recorder);
    runScan(scan, "/vol", request);
    return std::pair{recorder.tree(), takeLines()};
  };
  const auto listed = feed(false);
  const auto table = feed(true);
  EXPECT_TRUE(std::find(table.second.begin(), table.second.end(),
                        "Source of the walk: the NTFS master file table of "
                        "[/vol]") != table.second.end());
  EXPECT_EQ(table.first, listed.first);
  EXPECT_NE(table.first.at("/vol/docs").find(" proc:0:512:4"),
            std::string::npos);
}

// A mount of a folder of the volume (a bind mount): the table walk starts
// at that folder, found by its path in the table, or leaves the walk to
// the listing where the table has no such folder.
TEST_F(TableWalkOnLinux, AMountOfAFolderIsWalkedFromThatFolder) {
  build(fake_, "/bound", {{"/bound/docs", kFolder}, {"/bound/docs/a.txt", 2}});
  fake_.mountPoints = {"/", "/bound"};
  ImageBuilder image{512, 1024, 32, 4};
  image.upCase = ntfs::test::upCaseTable();
  image.add(16, kRootRecord, u"sub", true);
  image.add(17, 16, u"docs", true);
  image.add(18, 17, u"a.txt", false, 2);
  // The same names at the volume's root, other sizes.
  image.add(19, kRootRecord, u"docs", true);
  image.add(20, 19, u"a.txt", false, 5000000);
  fake_.rawVolumes["/bound"] = image.build();
  const auto walk = [&](bool table) {
    FolderScan scan;
    ScanRequest request;
    request.verbosity = 9;
    request.walk.useTable = table;
    runScan(scan, "/bound/docs", request);
    expectConsistent(scan);
    return std::pair{rowsOf(scan.entries), takeLines()};
  };
  const auto has = [](const test::Lines& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  };
  const auto listed = walk(false);
  for (const char* folder : {"/sub", "sub/"}) {
    SCOPED_TRACE(folder);
    fake_.rawRootFolders["/bound"] = folder;
    const auto table = walk(true);
    EXPECT_TRUE(has(table.second,
                    "Source of the walk: the NTFS master file table of "
                    "[/bound]"));
    EXPECT_EQ(table.first, listed.first);
  }
  // Renamed or removed since it was mounted: the listing walks it, and no
  // line says the table doesn't add up.
  fake_.rawRootFolders["/bound"] = "/sub//deleted";
  const auto gone = walk(true);
  EXPECT_TRUE(has(gone.second,
                  "Source of the walk: folder listing (no folder "
                  "/sub//deleted/docs in the table)"));
  EXPECT_EQ(gone.first, listed.first);
  for (const std::string& line : gone.second) {
    EXPECT_EQ(line.find("doesn't add up"), std::string::npos) << line;
  }
}

}  // namespace
}  // namespace vandu
