/*
 * Runs whole walks over a fake platform's folder trees and compares the entries, totals, printed
 * lines and started listings with figures worked out by hand. Each test builds a tree in a
 * FakeSystem, may plant a fault in it, calls walkRoot and then reads the FolderScan and the fake's
 * records. The fixture hands its thread count to the free helpers through threadsUnderTest, so
 * that is set before a test body runs. The expected figures rest on one rule: a file adds its size
 * to bytes and its size in whole units to the estimate, while a subfolder adds one unit to both,
 * in the entry of its parent.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "scan/FolderScan.h"
#include "scan/ScanTestSupport.h"

namespace vandu {
namespace {

using namespace scantest;

// Every case runs on the one-thread walk and on parallel walks, which must
// give the same entries, totals and lines.
int threadsUnderTest = 1;

// The parameter is the number of walk threads, so each TEST_P body below runs once per value given
// to the suite at the end.
class Walk : public testing::TestWithParam<int> {
 protected:
  // walkRoot and inWalkOrder are free functions and can't call GetParam, so the count is copied to
  // where they can read it before the test body starts.
  void SetUp() override { threadsUnderTest = GetParam(); }
  static bool oneThread() { return threadsUnderTest == 1; }
};

// The walk as the run starts it, with the drive figures it would have set.
void walkRoot(FolderScan& scan, const std::string& root,
              std::uint32_t bytesPerSector = 512, bool isDriveRoot = false,
              std::int32_t verbosity = kDefaultVerbosity) {
  // The scan's fields are filled before walkScan, which takes them as its input. The default of
  // 512 bytes per sector is the unit behind the expected figures of the tests that pass no sector
  // size.
  scan.rootPath = root;
  scan.bytesPerSector = bytesPerSector;
  scan.isDriveRoot = isDriveRoot;
  ScanRequest request;
  request.walk.threads = threadsUnderTest;
  request.verbosity = verbosity;
  walkScan(scan, request);
}

// Reparse tags as Windows gives them.
constexpr std::uint32_t kJunction = 0xA0000003;
constexpr std::uint32_t kLinkToFolder = 0xA000000C;
// Windows marks a tag that stands for another file or folder with the bit 0x20000000. It is set in
// the two tags above and clear in this one, and the cases below expect the first two to be passed
// over and this one to be walked.
constexpr std::uint32_t kCloudFiles = 0x9000001A;

// Folders in the order the one-thread walk lists them; the parallel walk
// lists the same folders in an order of its own.
std::vector<std::string> inWalkOrder(std::vector<std::string> folders) {
  // Sorting both the actual and the expected list leaves a parallel walk tested for the same
  // folders, each the same number of times. With one thread the list stays as it is, so there the
  // order is tested too.
  if (threadsUnderTest != 1) std::sort(folders.begin(), folders.end());
  return folders;
}

// Each row gives a tree, perhaps a fault, and everything the walk should leave behind. In "one
// subfolder", a\f has 100 bytes: the root gets 512 and 512 for the folder a, a gets 100 and one
// unit of 512 for its file, and the totals are 612 and 1024.
TEST_P(Walk, TreesGiveTheirEntriesTotalsAndLines) {
  struct Case {
    const char* what;
    std::vector<Item> items;
    // Changes the fake once the tree is built; null where the tree is walked as it stands.
    std::function<void(FakePlatform&)> fault;
    // At 1 and 2 a first-level folder's line starts with its name, at 3 with "Sub-total"; the
    // figures stay the same.
    int verbosity;
    // A row holds name, bytes, estimate, files, folders. The printed lines turn the last two round
    // and give folders before files.
    std::vector<Row> entries;
    Figures totals;
    // The order counts as well: the root's line comes first, and an error deep in a folder comes
    // before that folder's own line, which is written once its whole subtree is done.
    std::vector<std::string> lines;
  };
  const std::string err = "ERROR: Not valid directory! [";
  // Empty files keep the sizes at zero, so only the counts reach a thousand, which is where a
  // grouped number first differs from a plain one.
  std::vector<Item> thousands;
  for (int i = 0; i < 1000; ++i) {
    thousands.push_back({"C:\\r\\f" + std::to_string(i), 0});
    thousands.push_back({"C:\\r\\a\\f" + std::to_string(i), 0});
  }
  const Case cases[] = {
      {"empty",
       {},
       nullptr,
       1,
       {{".", 0, 0, 0, 0}},
       {0, 0, 0, 0},
       {"., 0 KB, 0 KB, 0, 0"}},
      {"one file",
       {{"C:\\r\\f", 1000}},
       nullptr,
       1,
       {{".", 1000, 1024, 1, 0}},
       {1000, 1024, 1, 0},
       {"., 1 KB, 1 KB, 0, 1"}},
      {"one subfolder",
       {{"C:\\r\\a\\f", 100}},
       nullptr,
       1,
       {{".", 512, 512, 0, 1}, {"a", 100, 512, 1, 0}},
       {612, 1024, 1, 1},
       {"., 0.5 KB, 0.5 KB, 1, 0", "a, 0.1 KB, 0.5 KB,0,1"}},
      {"one subfolder, verbose",
       {{"C:\\r\\a\\f", 100}},
       nullptr,
       3,
       {{".", 512, 512, 0, 1}, {"a", 100, 512, 1, 0}},
       {612, 1024, 1, 1},
       {"., 0.5 KB, 0.5 KB, 1, 0", "Sub-total, 0.1 KB, 0.5 KB,0,1"}},
      // The root line writes counts plain, the first-level line grouped.
      {"a thousand files at each level",
       thousands,
       nullptr,
       2,
       {{".", 512, 512, 1000, 1}, {"a", 0, 0, 1000, 0}},
       {512, 512, 2000, 1},
       {"., 0.5 KB, 0.5 KB, 1, 1000", "a, 0 KB, 0 KB,0,1,000"}},
      {"first-level folder can't be listed",
       {{"C:\\r\\a\\f", 100}, {"C:\\r\\b\\f", 100}},
       [](FakePlatform& f) { f.failListing("C:\\r\\a"); },
       1,
       {{".", 1024, 1024, 0, 2}, {"b", 100, 512, 1, 0}},
       {1124, 1536, 1, 2},
       {"., 1 KB, 1 KB, 2, 0", err + "C:\\r\\a] Check!",
        "b, 0.1 KB, 0.5 KB,0,1"}},
      {"root can't be listed",
       {{"C:\\r\\f", 100}},
       [](FakePlatform& f) { f.failListing("C:\\r"); },
       1,
       {},
       {0, 0, 0, 0},
       {err + "C:\\r] Check!"}},
      {"deeper folder can't be listed",
       {{"C:\\r\\a\\deep\\f", 100}, {"C:\\r\\a\\g", 200}},
       [](FakePlatform& f) { f.failListing("C:\\r\\a\\deep"); },
       1,
       {{".", 512, 512, 0, 1}, {"a", 712, 1024, 1, 1}},
       {1224, 1536, 1, 2},
       {"., 0.5 KB, 0.5 KB, 1, 0", err + "C:\\r\\a\\deep] Check!",
        "a, 0.7 KB, 1 KB,1,1"}},
      // A link to a folder counts like a folder that can't be listed, but
      // quietly; a cloud folder is the user's own and is walked.
      {"first-level folder is a junction",
       {{"C:\\r\\a\\f", 100}, {"C:\\r\\b\\f", 100}},
       [](FakePlatform& f) { f.setReparsePoint("C:\\r\\a", kJunction); },
       1,
       {{".", 1024, 1024, 0, 2}, {"b", 100, 512, 1, 0}},
       {1124, 1536, 1, 2},
       {"., 1 KB, 1 KB, 2, 0", "b, 0.1 KB, 0.5 KB,0,1"}},
      {"first-level folder is a reparse point without a tag",
       {{"C:\\r\\a\\f", 100}, {"C:\\r\\b\\f", 100}},
       [](FakePlatform& f) { f.setReparsePoint("C:\\r\\a", 0); },
       1,
       {{".", 1024, 1024, 0, 2}, {"b", 100, 512, 1, 0}},
       {1124, 1536, 1, 2},
       {"., 1 KB, 1 KB, 2, 0", "b, 0.1 KB, 0.5 KB,0,1"}},
      {"first-level folder is a cloud placeholder",
       {{"C:\\r\\a\\f", 100}, {"C:\\r\\b\\f", 100}},
       [](FakePlatform& f) { f.setReparsePoint("C:\\r\\a", kCloudFiles); },
       1,
       {{".", 1024, 1024, 0, 2}, {"a", 100, 512, 1, 0}, {"b", 100, 512, 1, 0}},
       {1224, 2048, 2, 2},
       {"., 1 KB, 1 KB, 2, 0", "a, 0.1 KB, 0.5 KB,0,1",
        "b, 0.1 KB, 0.5 KB,0,1"}},
      {"deeper folder is a link to a folder",
       {{"C:\\r\\a\\deep\\f", 100}, {"C:\\r\\a\\g", 200}},
       [](FakePlatform& f) {
         // The link still costs its parent one unit, but its contents are not counted: a has 200
         // for g plus 512 for deep, which is 712 bytes, and two units, which is 1024.
         f.setReparsePoint("C:\\r\\a\\deep", kLinkToFolder);
       },
       1,
       {{".", 512, 512, 0, 1}, {"a", 712, 1024, 1, 1}},
       {1224, 1536, 1, 2},
       {"., 0.5 KB, 0.5 KB, 1, 0", "a, 0.7 KB, 1 KB,1,1"}},
      {"file is a link",
       {{"C:\\r\\f", 100}},
       [](FakePlatform& f) { f.setReparsePoint("C:\\r\\f", kLinkToFolder); },
       1,
       {{".", 100, 512, 1, 0}},
       {100, 512, 1, 0},
       {"., 0.1 KB, 0.5 KB, 0, 1"}},
      // ".", ".." and two files come through before the listing breaks off.
      {"listing ends half-way",
       {{"C:\\r\\f1", 10}, {"C:\\r\\f2", 10}, {"C:\\r\\f3", 10}},
       [](FakePlatform& f) { f.failListingAfter("C:\\r", 4); },
       1,
       {{".", 20, 1024, 2, 0}},
       {20, 1024, 2, 0},
       {"., 0 KB, 1 KB, 0, 2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new system for each case, so no lines, faults or listings carry over from the case before.
    FakeSystem box;
    build(box.fake, "C:\\r", c.items);
    // A nullptr fault makes an empty std::function, and calling that would throw.
    if (c.fault) c.fault(box.fake);
    FolderScan scan;
    walkRoot(scan, "C:\\r", 512, false, c.verbosity);
    EXPECT_EQ(rowsOf(scan.entries), c.entries);
    EXPECT_EQ(totalsOf(scan), c.totals);
    EXPECT_EQ(box.lines(), c.lines);
    expectConsistent(scan);
    // A listing has to be closed however it ended, also when it was refused or broke off half-way.
    EXPECT_EQ(box.fake.openListings, 0);
  }
}

// The tree is one file and one empty folder, so the root's bytes are the exact size plus one unit
// and its estimate is the rounded size plus one unit. For 513 bytes in units of 512 that is 1025
// bytes and (2 + 1) * 512 = 1536.
TEST_P(Walk, FilesAreRoundedUpToWholeUnitsAndFoldersTakeOne) {
  struct Case {
    std::uint32_t bytesPerSector;
    // The unit the walk should settle on. In the rows below, sector sizes under 512 (0, 256 and
    // 511) give 1024, while 512 and 4096 are taken as they are.
    double unit;
    std::uint64_t size;
    // Units for the file alone; the folder's one is added in the check.
    double units;
  };
  const std::uint64_t gib = std::uint64_t{1} << 30;
  const Case cases[] = {
      {512, 512, 0, 0},
      {512, 512, 1, 1},
      {512, 512, 512, 1},
      {512, 512, 513, 2},
      {0, 1024, 1, 1},
      {256, 1024, 1024, 1},
      {256, 1024, 1025, 2},
      {511, 1024, 2048, 2},
      {4096, 4096, 4096, 1},
      {4096, 4096, 4097, 2},
      {512, 512, 5 * gib, 10485760},  // the high half of the size counts
      // 2^32 units and more: no wrap-around of the unit count.
      {512, 512, (std::uint64_t{1} << 32) * 512, 4294967296.0},
      {512, 512, (std::uint64_t{1} << 32) * 512 + 1, 4294967297.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bytesPerSector << " " << c.size);
    FakeSystem box;
    build(box.fake, "C:\\r",
          {{"C:\\r\\f", std::int64_t(c.size)}, {"C:\\r\\empty", kFolder}});
    FolderScan scan;
    walkRoot(scan, "C:\\r", c.bytesPerSector);
    ASSERT_EQ(scan.entries.size(), 2u);
    // Exact comparison of doubles is sound here: the largest values are little more than 2^41, and
    // a double holds whole numbers exactly up to 2^53.
    EXPECT_EQ(scan.entries[0].bytes, double(c.size) + c.unit);
    EXPECT_EQ(scan.entries[0].estimate, (c.units + 1) * c.unit);
    EXPECT_EQ(scan.entries[0].files, 1);
    // The empty folder's own unit is counted in its parent, so its entry stays at zero.
    EXPECT_EQ(scan.entries[1].bytes, 0);
  }
}

// Folders below the first level get no entry of their own. Entry a collects the three files, 1 + 2
// + 3 bytes in three units, and one unit each for b and c: 1030 bytes and an estimate of 2560,
// printed as 1 KB and 2.5 KB.
TEST_P(Walk, DeeperFoldersAddUpInTheirFirstLevelFolder) {
  FakeSystem box;
  build(box.fake, "C:\\r",
        {{"C:\\r\\a\\f", 1}, {"C:\\r\\a\\b\\f", 2}, {"C:\\r\\a\\b\\c\\f", 3}});
  FolderScan scan;
  walkRoot(scan, "C:\\r");
  EXPECT_EQ(rowsOf(scan.entries),
            (std::vector<Row>{{".", 512, 512, 0, 1},
                              {"a", 6 + 1024, 3 * 512 + 1024, 3, 2}}));
  EXPECT_EQ(box.lines(), (std::vector<std::string>{"., 0.5 KB, 0.5 KB, 1, 0",
                                                   "a, 1 KB, 2.5 KB,2,3"}));
  EXPECT_EQ(inWalkOrder(box.fake.listingsStarted),
            (std::vector<std::string>{"C:\\r", "C:\\r\\a", "C:\\r\\a\\b",
                                      "C:\\r\\a\\b\\c"}));
  expectConsistent(scan);
}

// The tree is added in the order z, a, m, which is not alphabetical, so a walk that sorted names
// or wrote folders as they happened to finish would fail here.
TEST_P(Walk, KeepsTheListingOrderAndFinishesEachFolderBeforeTheNext) {
  FakeSystem box;
  build(box.fake, "C:\\r",
        {{"C:\\r\\z\\deep\\f", 1},
         {"C:\\r\\z\\broken", kFolder},
         {"C:\\r\\a\\f", 2},
         {"C:\\r\\top", 3},
         {"C:\\r\\m", kFolder}});
  box.fake.failListing("C:\\r\\z\\broken");
  FolderScan scan;
  walkRoot(scan, "C:\\r");

  std::vector<std::string> names;
  for (const FolderEntry& e : scan.entries) names.push_back(e.name);
  EXPECT_EQ(names, (std::vector<std::string>{".", "z", "a", "m"}));
  for (std::size_t i = 0; i < scan.entries.size(); ++i) {
    // The references must run parallel to the entries, each leading to the entry at its own index.
    EXPECT_EQ(scan.entryRefs[i]->name, names[i]);
  }
  EXPECT_EQ(scan.entries[1].path, "C:\\r\\z");
  // After the walk this still holds the first-level folder that was finished last.
  EXPECT_EQ(scan.lastEntry.name, "m");
  // The expected list goes through inWalkOrder as well, because it isn't in sorted order as
  // written.
  EXPECT_EQ(inWalkOrder(box.fake.listingsStarted),
            inWalkOrder((std::vector<std::string>{
                "C:\\r", "C:\\r\\z", "C:\\r\\z\\deep", "C:\\r\\z\\broken",
                "C:\\r\\a", "C:\\r\\m"})));
  // The folder that can't be listed still counts in z: 1 byte and two folder units make 1025
  // bytes, with two folders and one file. Its error comes between the root's line and z's.
  EXPECT_EQ(
      box.lines(),
      (std::vector<std::string>{
          "., 1.5 KB, 2 KB, 3, 1",
          "ERROR: Not valid directory! [C:\\r\\z\\broken] Check!",
          "z, 1 KB, 1.5 KB,2,1", "a, 0 KB, 0.5 KB,0,1", "m, 0 KB, 0 KB,0,0"}));
  expectConsistent(scan);
}

// The name is skipped only when it is a folder directly in a drive root and spelled in exactly
// this letter case. A skipped folder leaves no trace in the totals, not even the one unit that a
// folder which can't be listed costs.
TEST_P(Walk, SkipsTheSystemFolderOnlyInADriveRoot) {
  struct Case {
    const char* what;
    std::string root;
    bool isDriveRoot;
    Item item;  // holds one file of 100 bytes when it is a folder
    bool counted;
  };
  const Case cases[] = {
      {"drive root",
       "C:\\",
       true,
       {"C:\\System Volume Information", kFolder},
       false},
      {"one level deeper",
       "C:\\",
       true,
       {"C:\\a\\System Volume Information", kFolder},
       true},
      {"not a drive root",
       "C:\\data",
       false,
       {"C:\\data\\System Volume Information", kFolder},
       true},
      {"other letter case",
       "C:\\",
       true,
       {"C:\\system volume information", kFolder},
       true},
      {"a file of that name",
       "C:\\",
       true,
       {"C:\\System Volume Information", 100},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeSystem box;
    build(box.fake, c.root, {c.item});
    // The file inside shows whether the folder was entered, since the folder alone would add no
    // file to the totals.
    if (c.item.size == kFolder) box.fake.addFile(c.item.path + "\\f", 100);
    FolderScan scan;
    walkRoot(scan, c.root, 512, c.isDriveRoot);
    // The fake records listings under one form of a path, so the path is brought to that form
    // before the search.
    const std::string folder = box.fake.canonical(c.item.path);
    const bool listed = std::find(box.fake.listingsStarted.begin(),
                                  box.fake.listingsStarted.end(),
                                  folder) != box.fake.listingsStarted.end();
    // The plain file is counted but never listed, so being counted alone is not enough.
    EXPECT_EQ(listed, c.counted && c.item.size == kFolder);
    EXPECT_EQ(scan.totalFiles, c.counted ? 1 : 0);
    // One level deeper there are two folders, so 100 + 2 * 512 = 1124 bytes; for the plain file
    // there are none and 100 is left.
    EXPECT_EQ(scan.totalBytes, c.counted ? 100 + 512 * scan.totalFolders : 0);
    expectConsistent(scan);
  }
}

// A first-level folder of the drive root gets two separators after the
// colon; its name comes out without them.
TEST_P(Walk, DriveRootFoldersGetADoubledSeparator) {
  FakeSystem box;
  build(box.fake, "C:\\", {{"C:\\Windows\\f", 1}});
  FolderScan scan;
  walkRoot(scan, "C:\\", 512, true);
  ASSERT_EQ(scan.entries.size(), 2u);
  // The root's path already ends in a separator and the walk puts another before each name. The
  // entry keeps both, while the fake's record of listings below has one.
  EXPECT_EQ(scan.entries[1].path, "C:\\\\Windows");
  EXPECT_EQ(scan.entries[1].name, "Windows");
  EXPECT_EQ(inWalkOrder(box.fake.listingsStarted),
            inWalkOrder((std::vector<std::string>{"C:\\", "C:\\Windows"})));
}

// A folder whose pattern is too long for the system to list (as for the
// ANSI calls of Windows in another code page than UTF-8, past MAX_PATH)
// fails like any folder that can't be listed, on either system.
TEST_P(Walk, APathBeyondTheListingsRoomCantBeListed) {
  struct Case {
    FakePlatform::Style style;
    std::string root;
    std::size_t room;
    // The 9 is five characters for "C:\r\" and four that the pattern has after the name; the 7 is
    // three for "/r/" and the same four. That leaves names of 250 and 4088 characters, and one
    // character more no longer fits.
    std::size_t longestName;  // its pattern takes the whole room but one
  };
  const Case cases[] = {
      {FakePlatform::Style::Windows, "C:\\r", 260, 260 - 1 - 9},
      {FakePlatform::Style::Linux, "/r", 4096, 4096 - 1 - 7},
  };
  for (const Case& c : cases) {
    FakeSystem box(c.style);
    box.fake.listingRoom = c.room;
    const char sep = box.fake.separator();
    const std::string fits = c.root + sep + std::string(c.longestName, 'x');
    // One character over the limit, with a different letter so the two folders can't be mistaken
    // for each other.
    const std::string tooLong =
        c.root + sep + std::string(c.longestName + 1, 'y');
    build(box.fake, c.root,
          {{fits + sep + "f", 100}, {tooLong + sep + "f", 100}});
    FolderScan scan;
    walkRoot(scan, c.root);
    EXPECT_EQ(
        rowsOf(scan.entries),
        (std::vector<Row>{{".", 1024, 1024, 0, 2},
                          {std::string(c.longestName, 'x'), 100, 512, 1, 0}}));
    EXPECT_EQ(box.lines().at(2),
              "ERROR: Not valid directory! [" + tooLong + "] Check!");
    expectConsistent(scan);
  }
}

// A tree as deep as a Windows path of ten thousand characters: the walk
// goes down to the bottom.
TEST_P(Walk, ATreeFiveThousandFoldersDeepIsWalkedToTheBottom) {
  // The path grows to 4 + 2 * 5000 = 10004 characters. A walk that called itself for each level
  // would need thousands of stack frames here.
  constexpr int kLevels = 5000;
  FakeSystem box;
  // Has to be more than the deepest path and its pattern take, or the listing would fail before
  // the bottom.
  box.fake.listingRoom = 32767;
  std::string deepest = "C:\\r";
  for (int i = 0; i < kLevels; ++i) deepest += "\\d";
  build(box.fake, "C:\\r", {{deepest + "\\f", 100}});
  FolderScan scan;
  walkRoot(scan, "C:\\r");
  // The top d is the root's one subfolder and has the other 4999 below it: 100 + 512 * 4999 bytes,
  // and in the estimate one more unit for the file, 512 * 5000.
  EXPECT_EQ(rowsOf(scan.entries),
            (std::vector<Row>{{".", 512, 512, 0, 1},
                              {"d", 100 + 512.0 * (kLevels - 1),
                               512.0 * kLevels, 1, kLevels - 1}}));
  const std::vector<std::string> lines = box.lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[1].starts_with("d, ")) << lines[1];
  // One listing for the root and one for each level.
  EXPECT_EQ(box.fake.listingsStarted.size(), std::size_t{kLevels + 1});
  expectConsistent(scan);
}

// Names are bytes: nothing in them is quoted, interpreted or split, and a
// folder that vanishes before its turn costs only its own contents.
TEST_P(Walk, OddNamesAndAVanishedFolderLoseNoCounts) {
  for (FakePlatform::Style style :
       {FakePlatform::Style::Windows, FakePlatform::Style::Linux}) {
    FakeSystem box(style);
    const char sep = box.fake.separator();
    const std::string root =
        style == FakePlatform::Style::Windows ? "C:\\r" : "/r";
    std::vector<std::string> names = {"my docs",
                                      "a&b",
                                      "100%",
                                      "%s%n%d",
                                      "say \"hi\" 'there'",
                                      "caf\xc3\xa9",
                                      "\xe9t\xe9",
                                      "line\nbreak",
                                      " lead and trail "};
    // Only on Linux can a name hold a backslash; on Windows it separates folders.
    if (style == FakePlatform::Style::Linux) names.push_back("back\\slash");
    std::vector<Item> items;
    for (const std::string& name : names) {
      items.push_back({root + sep + name + sep + "f", 100});
      items.push_back({root + sep + name + sep + "sub" + sep + "g", 1});
    }
    items.push_back({root + sep + "gone" + sep + "f", 100});
    build(box.fake, root, items);
    // The folder is in its parent's listing but can't be opened itself, as if it had been removed
    // in between.
    box.fake.failListing(root + sep + "gone");

    FolderScan scan;
    walkRoot(scan, root);
    const int n = static_cast<int>(names.size());
    ASSERT_EQ(scan.entries.size(), names.size() + 1);
    EXPECT_EQ(scan.entries[0].folders, n + 1);
    for (int i = 0; i < n; ++i) {
      // Each named folder has files of 100 and 1 bytes and the subfolder sub: 101 + 512 = 613
      // bytes, and three units, 1536, printed as 0.6 KB and 1.5 KB.
      EXPECT_EQ(rowsOf({scan.entries[i + 1]}),
                (std::vector<Row>{{names[i], 101 + 512, 1024 + 512, 2, 1}}));
      const std::string line = names[i] + ", 0.6 KB, 1.5 KB,1,2\n";
      // The whole console text is searched, so the name with a line break in it is matched in one
      // piece.
      EXPECT_NE(box.fake.console.find(line), std::string::npos) << names[i];
    }
    // The n + 1 first-level folders include gone, which adds its unit but no files. On Windows n
    // is 9, which gives 9 * 613 + 10 * 512 = 10637 bytes, 18 files and 19 folders.
    EXPECT_EQ(totalsOf(scan),
              (Figures{n * 613.0 + (n + 1) * 512.0,
                       n * 1536.0 + (n + 1) * 512.0, 2 * n, 2 * n + 1}));
    const std::string gone =
        "ERROR: Not valid directory! [" + root + sep + "gone] Check!\n";
    EXPECT_NE(box.fake.console.find(gone), std::string::npos);
    // The log gets the text as it is, not as a format.
    const std::string log = box.fake.files[style == FakePlatform::Style::Windows
                                               ? "C:\\tools\\tempquon.txt"
                                               : "/opt/vandu/tempquon.txt"];
    EXPECT_NE(log.find("%s%n%d, 0.6 KB, 1.5 KB,1,2"), std::string::npos);
    expectConsistent(scan);
  }
}

// A folder the lister can't open costs its contents alone, whatever the
// reason; its line says why, and none comes for one that is no longer a
// folder (a link put in its place after its parent was listed).
TEST_P(Walk, AFolderThatCantBeListedSaysWhy) {
  const struct {
    ListFailure why;
    const char* line;  // before the folder's path; null: no line
  } cases[] = {
      {ListFailure::refused, "ERROR: Not valid directory! ["},
      {ListFailure::descriptors, "ERROR: Too many open files to list! ["},
      {ListFailure::notFolder, nullptr},
  };
  for (const auto& c : cases) {
    FakeSystem box;
    build(box.fake, "C:\\r",
          {{"C:\\r\\a\\f", 100}, {"C:\\r\\b\\c\\f", 200}, {"C:\\r\\b\\g", 10}});
    // The same failure is set at the first level and one below it, as the walk handles the two
    // differently: a gets no line of its own, while c counts as a folder inside b.
    box.fake.failListing("C:\\r\\a", 0, c.why);
    box.fake.failListing("C:\\r\\b\\c", 0, c.why);
    FolderScan scan;
    walkRoot(scan, "C:\\r");
    std::string expected = "., 1 KB, 1 KB, 2, 0\n";
    if (c.line) expected += std::string(c.line) + "C:\\r\\a] Check!\n";
    if (c.line) expected += std::string(c.line) + "C:\\r\\b\\c] Check!\n";
    expected += "b, 0.5 KB, 1 KB,1,1\n";
    // The console is compared as a whole, so a line too many for a folder that is no longer one
    // would show.
    EXPECT_EQ(box.fake.console, expected) << static_cast<int>(c.why);
    // The same for each reason: 1024 for a and b, 512 for c and 10 for g make 1546 bytes, and four
    // units make 2048.
    EXPECT_EQ(totalsOf(scan), (Figures{1546, 2048, 1, 3}));
    expectConsistent(scan);
  }
}

// A count that is set is used as it is, whatever the number of CPUs, so the same walks run on any
// machine: 1 takes the one-thread path, 2 and 7 start that many workers at once.
INSTANTIATE_TEST_SUITE_P(Threads, Walk, testing::Values(1, 2, 7),
                         [](const testing::TestParamInfo<int>& info) {
                           // The count becomes the last part of the test's name, so a failure
                           // shows which walk it came from. GoogleTest needs these suffixes to be
                           // unique and free of spaces and punctuation, which plain digits are.
                           return std::to_string(info.param);
                         });

}  // namespace
}  // namespace vandu
