/*
 * Tests name folding on its own, then the matching of two scans in one tree, and last the lookup
 * after the hash table has grown several times. Trees are built through the helpers or directly,
 * earlier folders first, as the tree requires.
 */
#include "compare/ChangeTree.h"

#include <gtest/gtest.h>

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
  // The × and ÷ signs lie 0x20 apart like a letter pair, so that case fails if the sign isn't left
  // out of the folding.
  for (const Case& c : cases) {
    EXPECT_EQ(sameName(c.a, c.b, c.blind), c.same) << c.a << " / " << c.b;
  }
}

TEST(ChangeTree, MatchesFoldersByPathAndKeepsNewOnesApart) {
  ChangeTree tree(true);
  test::addScan(tree, true, {{"Music/Rock", "music2"}, {{"Music/Rock/s", 1}}});
  const std::uint32_t rock = test::folderAt(tree, false, "music/ROCK");
  EXPECT_TRUE(tree.inOld(rock));
  EXPECT_TRUE(tree.inNew(rock));
  EXPECT_EQ(tree.path(rock, '\\'), "Music\\Rock");  // the earlier spelling
  const std::uint32_t other = test::folderAt(tree, false, "Rock");
  EXPECT_FALSE(tree.inOld(other));
  // This folder has a lower index than the new "Rock", so it has an entry among the new figures,
  // but one never marked as seen.
  EXPECT_FALSE(tree.inNew(test::folderAt(tree, true, "music2")));
  // The root, Music, its Rock, music2 and the new Rock at the top; the differently cased path
  // added none.
  EXPECT_EQ(tree.size(), 5u);
}

TEST(ChangeTree, ManyFoldersStayFoundAcrossGrowth) {
  ChangeTree tree(false);
  tree.addOld(ChangeTree::kNone, "/r");
  for (int i = 0; i < 50000; ++i) {
    // Folder i gets index i + 1, so the parent i / 7 is there already: f0 to f6 lie in the root,
    // f7 in f0. The table doubles from 1024 to 65536 buckets on the way.
    tree.addOld(static_cast<std::uint32_t>(i / 7), "f" + std::to_string(i));
  }
  for (int i = 0; i < 50000; i += 997) {
    const std::uint32_t found =
        tree.addNew(static_cast<std::uint32_t>(i / 7), "f" + std::to_string(i));
    EXPECT_EQ(found, static_cast<std::uint32_t>(i + 1));
  }
  EXPECT_EQ(tree.size(), 50001u);
}

}  // namespace
}  // namespace vandu::compare
