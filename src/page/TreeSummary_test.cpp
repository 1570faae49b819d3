/*
 * Feeds small made-up trees into TreeSummary and checks the columns that come out, with sizes
 * picked so that the expected figures can be worked out by hand. Each tree is built through
 * addFolder and addFile, a folder's done() comes after the done() of those below it, and summary()
 * is read only after the root's. The last test needs no tree and checks how names and times are
 * turned into types and months.
 */
#include "page/TreeSummary.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace vandu::page {
namespace {

// A file as the walk counts it: its bytes, and an estimate of whole 4 KiB
// units.
using Key = TreeSummary::Key;

void addFile(TreeSummary& tree, Key folder, const std::string& name,
             std::uint64_t bytes, std::int64_t mtime = 0) {
  // Rounds up to whole units: 1,500 bytes give 4,096, 50,000 give 13 units or 53,248, and 0 stays
  // 0.
  const std::uint64_t estimate = (bytes + 4095) / 4096 * 4096;
  const FileEntry file{name, bytes, estimate, mtime};
  // The sums leave newest at 0 even when mtime is set, so the newest times expected below have to
  // come from the file entries.
  tree.piece(folder, {&file, 1}, {}, {bytes, estimate, 1, 0, 0});
}
// Charges the new folder's own 4,096 bytes to the parent as a piece, then opens it. A folder's
// expected bytes therefore leave out its own unit but include those of its subfolders.
Key addFolder(TreeSummary& tree, Key parent, const std::string& name) {
  tree.piece(parent, {}, {}, {4096, 4096, 0, 1, 0});
  return tree.folder(parent, name);
}

TEST(TreeSummary, KeepsWhatPassesTheBoundWithExactSubtreeFigures) {
  Limits limits;
  limits.share = 0.01;  // 1 %: of 100,000 bytes, 1,000
  limits.filesPerFolder = 2;
  TreeSummary tree(limits, 1700000000, '/');
  const Key root = tree.root("/r");
  const Key big = addFolder(tree, root, "big");
  addFile(tree, big, "a.MP4", 50000, 1600000000);
  addFile(tree, big, "b.txt", 20000, 1690000000);
  addFile(tree, big, "c.txt", 9000);
  addFile(tree, big, "tiny", 10);
  const Key deep = addFolder(tree, big, "deep");
  addFile(tree, deep, "d", 1500, 1699000000);
  tree.done(deep);
  tree.done(big);
  const Key small = addFolder(tree, root, "small");
  addFile(tree, small, "s", 1000);
  tree.done(small);
  addFile(tree, root, "r.jpg", 5000);
  tree.done(root);
  const Summary s = tree.summary();

  const std::uint64_t all =
      3 * 4096 + 50000 + 20000 + 9000 + 10 + 1500 + 1000 + 5000;
  // Rounded up: the tree's 98,798 bytes give a bound of 988, which "small" and its file pass with
  // 1,000 and "tiny" misses with 10.
  EXPECT_EQ(s.bound, (all + 99) / 100);
  // A folder's own unit is its parent's: "small" holds 1,000 bytes.
  ASSERT_EQ(s.folderName,
            (std::vector<std::string>{"/r", "big", "small", "deep"}));
  // "small" comes before the larger "deep" because the root's subfolders are listed before those
  // one level down; size orders siblings only.
  EXPECT_EQ(s.folderParent, (std::vector<std::uint32_t>{0, 0, 0, 1}));
  EXPECT_EQ(s.folder[0].bytes, all);
  EXPECT_EQ(s.folder[0].files, 7u);
  EXPECT_EQ(s.folder[0].folders, 3u);
  EXPECT_EQ(s.folder[0].newest, 1699000000);
  EXPECT_EQ(s.folder[1].bytes, 4096 + 50000 + 20000 + 9000 + 10 + 1500);
  EXPECT_EQ(s.folder[1].folders, 1u);
  EXPECT_EQ(s.folder[1].files, 5u);
  // Four files and "deep" itself.
  EXPECT_EQ(s.folderItems[1], 5u);
  EXPECT_EQ(s.folderGroup[1], kVideo);
  // Each folder's largest files that pass, at most two.
  EXPECT_EQ(s.fileName,
            (std::vector<std::string>{"r.jpg", "a.MP4", "b.txt", "s", "d"}));
  EXPECT_EQ(s.fileFolder, (std::vector<std::uint32_t>{0, 1, 1, 2, 3}));
  // The largest files, with the kept folder above each.
  EXPECT_EQ(s.largestPath[0], "big/a.MP4");
  EXPECT_EQ(s.largestPath[4], "big/deep/d");
  EXPECT_EQ(s.largestFolder[4], 3u);
  EXPECT_EQ(s.largestPath[5], "small/s");
  EXPECT_EQ(s.largestFolder[5], 2u);
  // The bound and the two files per folder don't apply to this list, so "c.txt" and "tiny" are in
  // it too.
  EXPECT_EQ(s.largestPath.size(), 7u);
  // Types largest first, by lower-case extension.
  EXPECT_EQ(s.typeName, (std::vector<std::string>{"mp4", "txt", "jpg", ""}));
  EXPECT_EQ(s.typeBytes[1], 29000u);
  // "tiny", "d" and "s" have no dot; their 2,510 bytes rank below the 5,000 of "jpg".
  EXPECT_EQ(s.typeCount[3], 3u);
  EXPECT_EQ(s.typeName[s.fileType[0]], "jpg");
  // Years, unknown first; 2023-11 is the scan's month.
  EXPECT_EQ(s.year, (std::vector<std::int32_t>{0, 2020, 2023}));
  EXPECT_EQ(s.yearBytes[2], 21500u);
  EXPECT_EQ(s.lastMonth, 2023 * 12 + 10);
  EXPECT_EQ(s.monthBytes[11], 1500u);
  // The last slot is the scan's month, November, so four slots earlier is July.
  EXPECT_EQ(s.monthBytes[7], 20000u);  // 2023-07
}

TEST(TreeSummary, RaisesTheBoundPastTheFolderLimitAndHoldsFewFolders) {
  Limits limits;
  limits.share = 0;  // every folder would pass
  limits.folders = 10;
  TreeSummary tree(limits, 0, '/');
  const Key root = tree.root("/r");
  for (int i = 1; i <= 100; ++i) {
    const Key f = addFolder(tree, root, "f" + std::to_string(i));
    addFile(tree, f, "x", static_cast<std::uint64_t>(i) * 10000);
    tree.done(f);
  }
  tree.done(root);
  const Summary s = tree.summary();
  ASSERT_EQ(s.folderName.size(), 10u);
  EXPECT_EQ(s.folderName[1], "f100");
  EXPECT_EQ(s.folderName[9], "f92");
  // The root takes one of the ten places, leaving nine for f100 down to f92. The bound ends one
  // byte above f91, the largest folder dropped.
  EXPECT_EQ(s.bound, 91 * 10000 + 1);
}

TEST(TreeSummary, ListsUnreadableFoldersAndItemsNotWalkedByPath) {
  TreeSummary tree(Limits{}, 0, '\\');
  const Key root = tree.root("C:\\r");
  const Key a = addFolder(tree, root, "a");
  tree.failed(a);
  tree.done(a);
  const NotWalkedEntry link{"link", NotWalked::FolderLink};
  tree.piece(root, {}, {&link, 1}, {4096, 4096, 0, 1, 0});
  tree.done(root);
  const Summary s = tree.summary();
  EXPECT_EQ(s.unreadable, (std::vector<std::string>{"a"}));
  EXPECT_EQ(s.unreadableCount, 1u);
  EXPECT_EQ(s.notWalked, (std::vector<std::string>{"link"}));
  // The folder "a" and the link, which is counted as a folder in the sums passed with it.
  EXPECT_EQ(s.folderItems[0], 2u);
}

TEST(TreeSummary, PiecesFromManyThreadsAddUpExactly) {
  TreeSummary tree(Limits{}, 1700000000, '/');
  const Key root = tree.root("/r");
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&tree, root, t] {
      const Key mine = addFolder(tree, root, "t" + std::to_string(t));
      for (int f = 0; f < 50; ++f) {
        const Key sub = addFolder(tree, mine, "f" + std::to_string(f));
        // Two pieces of one folder, from this thread and another.
        std::thread other(
            [&] { addFile(tree, sub, "b.txt", 1000 + f, 1600000000); });
        addFile(tree, sub, "a.jpg", 5000 + t, 1690000000);
        // Both pieces must be in before done(sub), and the other thread uses sub and f by
        // reference, so it has to end within this pass of the loop.
        other.join();
        tree.done(sub);
      }
      tree.done(mine);
    });
  }
  for (std::thread& t : threads) t.join();
  tree.done(root);
  const Summary s = tree.summary();
  std::uint64_t files = 0;
  // Adds up bytes: 50 "a.jpg" of 5000 + t each, and 50 "b.txt" of 1000 + f, where f from 0 to 49
  // sums to 1,225.
  for (int t = 0; t < 8; ++t) files += 50 * (5000 + t) + 50 * 1000 + 1225;
  EXPECT_EQ(s.folder[0].files, 800u);
  // 8 folders of the threads and 8 * 50 below them.
  EXPECT_EQ(s.folder[0].folders, 408u);
  EXPECT_EQ(s.folder[0].bytes, files + 408 * 4096);
  EXPECT_EQ(s.typeName, (std::vector<std::string>{"jpg", "txt"}));
  EXPECT_EQ(s.typeCount, (std::vector<std::uint64_t>{400, 400}));
  EXPECT_EQ(s.yearCount, (std::vector<std::uint64_t>{400, 400}));
  EXPECT_EQ(s.largestBytes.size(), 800u);
  EXPECT_EQ(s.largestBytes[0], 5007u);
}

TEST(TreeSummary, TypesAndDates) {
  EXPECT_EQ(typeOf("a.TaR.Gz"), "gz");
  EXPECT_EQ(typeOf(".bashrc"), "");
  EXPECT_EQ(typeOf("noext"), "");
  EXPECT_EQ(typeOf("trailing."), "");
  // 17 characters after the dot, one more than a type may have.
  EXPECT_EQ(typeOf("x.abcdefghijklmnopq"), "");
  std::int32_t year = 0, month = 0;
  yearMonthOf(0, year, month);
  EXPECT_EQ(year * 100 + month, 197001);
  yearMonthOf(951782400, year, month);  // 2000-02-29
  EXPECT_EQ(year * 100 + month, 200002);
  // A second before 1970 belongs to December 1969; dividing with truncation toward zero would put
  // it in January 1970.
  yearMonthOf(-1, year, month);
  EXPECT_EQ(year * 100 + month, 196912);
}

}  // namespace
}  // namespace vandu::page
