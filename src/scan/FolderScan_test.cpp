/*
 * Checks the parts of a scan that need no walk: its starting figures, how a path is cut down to a
 * name below the root, and how recordEntry keeps entryMap, entryRefs, entries and lastEntry in
 * step. The references point into the map while the copies stand alone, and the last two tests
 * tell them apart.
 */
#include "scan/FolderScan.h"

#include <gtest/gtest.h>

namespace vandu {
namespace {

TEST(FolderScan, StartsEmpty) {
  FolderScan scan;
  EXPECT_EQ(scan.totalBytes, 0);
  EXPECT_EQ(scan.totalEstimate, 0);
  EXPECT_EQ(scan.totalFiles, 0);
  EXPECT_EQ(scan.totalFolders, 0);
  EXPECT_TRUE(scan.entries.empty());
  EXPECT_TRUE(scan.entryRefs.empty());
  EXPECT_EQ(scan.getDiskFreeSpaceExFn, nullptr);
}

TEST(FolderScan, RelativeName) {
  struct Case {
    std::string root, path, expected;
  };
  // A path outside the root, or one tried against an empty root, comes back whole; the last case
  // needs the slash taken as a separator too.
  const Case cases[] = {
      {"C:\\work", "C:\\work", "."},
      {"C:\\work", "C:\\work\\src", "src"},
      {"C:\\work", "C:\\work\\src\\lib", "src\\lib"},
      {"C:\\", "C:\\\\Windows", "Windows"},  // a drive root's doubled separator
      {"C:\\work", "D:\\other", "D:\\other"},
      {"", "C:\\work", "C:\\work"},
      {"/home", "/home/user", "user"},
  };
  for (const Case& c : cases) {
    FolderScan scan;
    scan.rootPath = c.root;
    EXPECT_EQ(scan.relativeName(c.path), c.expected) << c.root << " " << c.path;
  }
}

TEST(FolderScan, RecordEntryKeepsMapReferencesAndCopiesInStep) {
  FolderScan scan;
  scan.recordEntry({"C:\\r", ".", 10, 512, 1, 2});
  scan.recordEntry({"C:\\r\\a", "a", 30, 1024, 3, 0});
  // Growing the map must not move what the references point at.
  for (int i = 0; i < 100; ++i) {
    scan.entryMap["filler" + std::to_string(i)] = FolderEntry{};
  }
  ASSERT_EQ(scan.entryRefs.size(), 2u);
  EXPECT_EQ(scan.entryRefs[0]->name, ".");
  EXPECT_EQ(scan.entryRefs[1]->bytes, 30);
  ASSERT_EQ(scan.entries.size(), 2u);
  EXPECT_EQ(scan.entries[1].name, "a");
  EXPECT_EQ(scan.lastEntry.name, "a");
}

TEST(FolderScan, RecordingANameAgainOverwritesTheStoredEntry) {
  FolderScan scan;
  scan.recordEntry({"p1", "a", 1, 1, 1, 1});
  scan.recordEntry({"p2", "a", 2, 2, 2, 2});
  ASSERT_EQ(scan.entryRefs.size(), 2u);
  // Both pointers lead to the single map node of "a": the second call assigns into it, so the
  // first reference now reads 2 bytes, not 1.
  EXPECT_EQ(scan.entryRefs[0], scan.entryRefs[1]);
  EXPECT_EQ(scan.entryRefs[0]->bytes, 2);
  EXPECT_EQ(scan.entryMap.size(), 1u);
  // The copies keep each version.
  EXPECT_EQ(scan.entries[0].bytes, 1);
  EXPECT_EQ(scan.entries[1].bytes, 2);
}

}  // namespace
}  // namespace vandu
