/*
 * Checks the matching of folders from the bottom up: comparing names, finding a folder of one scan
 * in the other, finding folders while the table grows, and spreading hashes under a key. The tree
 * tests add the earlier scan before asking for new folders, the order the tree's old-folder count
 * relies on.
 */
#include "compare/ChangeTree.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "compare/CompareTestSupport.h"

namespace vandu::compare {
namespace {

TEST(SameName, CaseBlindFoldsTheLettersWindowsDoes) {
  struct Case {
    const char* a;
    const char* b;
    bool blind;
    bool same;
  } cases[] = {
      {"Photos", "photos", true, true},
      {"Photos", "photos", false, false},
      {"\xC3\x89t\xC3\xA9", "\xC3\xA9T\xC3\x89", true, true},  // Été / éTÉ
      {"\xD0\x94\xD0\xB0", "\xD0\xB4\xD0\x90", true, true},    // Да / дА
      {"\xD0\x81", "\xD1\x91", true, true},                    // Ё / ё
      {"\xCE\xA3", "\xCF\x83", true, true},                    // Σ / σ
      {"\xC3\x97", "\xC3\xB7", true, false},  // × is no letter
      {"ab", "abc", true, false},
      {"a\xC3", "A\xC3", true, true},  // a cut sequence is a byte
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sameName(c.a, c.b, c.blind), c.same) << c.a << " / " << c.b;
  }
}

TEST(ChangeTree, MatchesFoldersByPathAndKeepsNewOnesApart) {
  ChangeTree tree(true, {});
  test::addScan(tree, true, {{"Music/Rock", "music2"}, {{"Music/Rock/s", 1}}});
  const std::uint32_t rock = test::folderAt(tree, false, "music/ROCK");
  EXPECT_TRUE(tree.inOld(rock));
  EXPECT_TRUE(tree.inNew(rock));
  EXPECT_EQ(tree.path(rock, '\\'), "Music\\Rock");  // the earlier spelling
  // The same name directly below the root is another folder, since the parent is part of the
  // match.
  const std::uint32_t other = test::folderAt(tree, false, "Rock");
  EXPECT_FALSE(tree.inOld(other));
  EXPECT_FALSE(tree.inNew(test::folderAt(tree, true, "music2")));
  // The root, Music, Music/Rock and music2 come from the earlier scan; only the Rock below the
  // root was added.
  EXPECT_EQ(tree.size(), 5u);
}

TEST(ChangeTree, ManyFoldersStayFoundAcrossGrowth) {
  ChangeTree tree(false, {});
  tree.addOld(ChangeTree::kNone, "/r");
  for (int i = 0; i < 50000; ++i) {
    // Folder i gets index i + 1, as the root is 0, so parent i / 7 is already there: folders 0 to
    // 6 lie in the root, 7 to 13 in index 1. The table doubles from 1024 up to 65536 buckets on
    // the way.
    tree.addOld(static_cast<std::uint32_t>(i / 7), "f" + std::to_string(i));
  }
  for (int i = 0; i < 50000; i += 997) {
    const std::uint32_t found =
        tree.addNew(static_cast<std::uint32_t>(i / 7), "f" + std::to_string(i));
    EXPECT_EQ(found, static_cast<std::uint32_t>(i + 1));
  }
  // An unchanged size shows that no lookup missed and appended a second node.
  EXPECT_EQ(tree.size(), 50001u);
}

// Names that share the low 16 bits of FNV-1a: any unkeyed hash can be
// aimed at like this.
std::vector<std::string> namesOfOneFnvBucket(std::size_t count) {
  auto fnv = [](const std::string& name) {
    std::uint64_t h = 1469598103934665603ull;
    for (const char c : name) {
      h ^= static_cast<unsigned char>(c);
      h *= 1099511628211ull;
    }
    return h & 0xFFFF;
  };
  std::vector<std::string> names;
  for (int i = 0; names.size() < count; ++i) {
    std::string name = "n" + std::to_string(i);
    // About one name in 65536 can be expected to pass, so 64 names take some four million tries.
    if (fnv(name) == 0) names.push_back(std::move(name));
  }
  return names;
}

TEST(ChangeTree, NoNamesCanBeChosenToShareABucket) {
  const std::vector<std::string> names = namesOfOneFnvBucket(64);
  ChangeTree one(false, {1, 2});
  ChangeTree other(false, {3, 4});
  std::set<std::size_t> buckets;
  int sameInBoth = 0;
  for (const std::string& name : names) {
    // The low 16 bits are the bucket in a table of 65536. The limit of 60 out of 64 leaves room
    // for a few chance collisions.
    buckets.insert(one.hashOf(0, name) & 0xFFFF);
    // Compares whole hashes, so it counts the names for which the key made no difference.
    sameInBoth += one.hashOf(0, name) == other.hashOf(0, name);
  }
  EXPECT_GE(buckets.size(), 60u);
  EXPECT_EQ(sameInBoth, 0);
  // Names that are the same have one hash, case-blind with their letters
  // folded.
  ChangeTree blind(true, {5, 6});
  EXPECT_EQ(blind.hashOf(7, "\xC3\x89t\xC3\xA9 Photos"),
            blind.hashOf(7, "\xC3\xA9T\xC3\x89 PHOTOS"));
  // One name under two parents must hash differently, or common names would crowd into one bucket.
  EXPECT_NE(blind.hashOf(7, "Photos"), blind.hashOf(8, "Photos"));
}

}  // namespace
}  // namespace vandu::compare
