// The order of a folder's names by the volume's upper-case table, and the
// table read from its record.
#include "ntfs/Collation.h"

#include <gtest/gtest.h>

#include "ntfs/ImageBuilder.h"
#include "ntfs/ReadTree.h"

namespace vandu::ntfs {
namespace {

using test::Blob;
using test::ImageBuilder;
using test::MemorySource;

int sign(int v) { return (v > 0) - (v < 0); }

TEST(Collation, NamesCompareAsUpperCaseCodeUnitsThenAsTheyAre) {
  const std::vector<std::uint16_t> upCase = test::upCaseTable();
  struct Case {
    const char* a;
    const char* b;
    int order;
  } cases[] = {
      {"abc", "ABD", -1},  // case doesn't decide
      {"Zebra", "apple", 1},
      {"a_", "aB", 1},  // '_' sorts after the upper-case 'B'
      {"a b", "AB", -1},
      {"ab", "abc", -1},  // a name before every longer one it begins
      {"ABC", "ab", 1},
      {"é", "F", 1},  // é is É, after every ASCII letter
      {"éa", "Éb", -1},
      {"aé", "aè", 1},  // the same first byte of two: É after È
      {"ÿ", "Ÿ", -1},   // ÿ (U+00FF) is Ÿ (U+0178): as they are
      {"ω", "Ψ", 1},    // Greek: ω is Ω, after Ψ
      {"ς", "σ", -1},   // both Σ: then as they are
      {"я", "Ю", 1},    // Cyrillic: я is Я, after Ю
      {"ё", "Ж", -1},   // ё is Ё (U+0401), before Ж
      // Past the first plane a name is two code units, a surrogate pair,
      // which sorts before U+E000 and above though its code point is higher.
      {"\xF0\x9D\x84\x9E", "\xEF\xBD\x9A", -1},  // U+1D11E, U+FF5A
      {"\xF0\x9D\x84\x9E", "\xED\x9F\xBF", 1},   // U+1D11E, U+D7FF
      // Equal upcased: by the units as they are, upper case first.
      {"A", "a", -1},
      {"aB", "Ab", 1},
      {"Ab", "AB", 1},
      {"same", "same", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sign(collate(upCase, c.a, c.b)), c.order) << c.a << " " << c.b;
    EXPECT_EQ(sign(collate(upCase, c.b, c.a)), -c.order) << c.b << " " << c.a;
  }
}

TEST(Collation, TheVolumesOwnTableDecides) {
  // A table that upcases nothing leaves 'a' after 'B'.
  std::vector<std::uint16_t> identity(kUpCaseEntries);
  for (std::size_t i = 0; i < identity.size(); ++i) {
    identity[i] = static_cast<std::uint16_t>(i);
  }
  EXPECT_GT(collate(identity, "a", "B"), 0);
  EXPECT_LT(collate(test::upCaseTable(), "a", "B"), 0);
}

TEST(Collation, AFolderIsReadInItsIndexOrder) {
  ImageBuilder image;
  image.upCase = test::upCaseTable();
  image.add(16, 5, u"top", true);
  // Made in an order neither the table's nor the index's.
  const char16_t* names[] = {u"b", u"A", u"\u00E9", u"a", u"C", u"ab"};
  for (std::uint32_t i = 0; i < 6; ++i) image.add(17 + i, 16, names[i]);
  MemorySource source(image.build());
  Tree tree;
  std::string why;
  ASSERT_TRUE(readTree(source, tree, why, {.order = true})) << why;
  ASSERT_EQ(tree.upCase().size(), kUpCaseEntries);
  std::vector<const Tree::Name*> order;
  indexOrder(tree, 16, order);
  std::string listed;
  for (const Tree::Name* name : order)
    listed += std::string(tree.text(*name)) + " ";
  EXPECT_EQ(listed, "A a ab b C \u00E9 ");
}

TEST(Collation, AnUpperCaseTableNotWhatItMustBeIsRefused) {
  struct Case {
    const char* what;
    std::size_t entries;
    bool inUse;
  } cases[] = {
      {"missing", 0, true},
      {"short", kUpCaseEntries - 1, true},
      {"long", kUpCaseEntries + 1, true},
      {"record not in use", kUpCaseEntries, false},
  };
  for (const Case& c : cases) {
    ImageBuilder image;
    image.upCase = test::upCaseTable();
    image.upCase.resize(c.entries);
    image.record(10).inUse = c.inUse;
    MemorySource source(image.build());
    Tree tree;
    std::string why;
    EXPECT_FALSE(readTree(source, tree, why, {.order = true})) << c.what;
    EXPECT_NE(why.find("upper-case table"), std::string::npos) << why;
    // A walk that needs no order doesn't read it.
    EXPECT_TRUE(readTree(source, tree, why)) << c.what << ": " << why;
  }
}

}  // namespace
}  // namespace vandu::ntfs
