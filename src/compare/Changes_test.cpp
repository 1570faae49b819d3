/*
 * Checks the comparison of two scans on small trees whose expected figures can be worked out by
 * hand. The tests up to the last go through compare(), which fills one ChangeTree with the earlier
 * scan, then the new one, sums it up, and tests that the rows add up to the root before the caller
 * looks at them. The last test builds its trees itself, because it needs both ways of comparing
 * names and calls changesOf(). Estimates are file sizes rounded up to 512 bytes, and a folder
 * itself counts 512 in both bytes and estimate.
 */
#include "compare/Changes.h"

#include <gtest/gtest.h>

#include "compare/CompareTestSupport.h"

namespace vandu::compare {
namespace {

using test::Scan;
constexpr auto Changed = ChangeKind::Changed;
constexpr auto New = ChangeKind::New;
constexpr auto Removed = ChangeKind::Removed;

}  // namespace

// Prints a row in readable form when an expectation fails. It stands outside the unnamed namespace
// because GoogleTest finds it by argument-dependent lookup in the namespace of ChangeRow; inside,
// it would not be found.
void PrintTo(const ChangeRow& r, std::ostream* os) {
  *os << static_cast<int>(r.kind) << " " << r.name << " {" << r.change.bytes
      << ", " << r.change.estimate << ", " << r.change.folders << ", "
      << r.change.files << "}";
}

namespace {

ChangeSummary compare(const Scan& before, const Scan& now) {
  // Names are compared with their case here, and the earlier scan goes in before the new one, as
  // Comparison loads it.
  ChangeTree tree(false, {});
  test::addScan(tree, true, before);
  test::addScan(tree, false, now);
  ChangeSummary summary = summarize(tree, test::kUnit, '/');
  // Whatever the tree, the first-level rows and the places each add up to
  // the root's change.
  const auto sum = [](const std::vector<ChangeRow>& rows) {
    Change total;
    for (const ChangeRow& row : rows) {
      total.bytes += row.change.bytes;
      total.estimate += row.change.estimate;
      total.folders += row.change.folders;
      total.files += row.change.files;
    }
    return total;
  };
  EXPECT_EQ(sum(summary.firstLevel), summary.root);
  // A list of kMaxPlaces rows may have been cut off there, so its sum says nothing about the root;
  // only a shorter list is known to be whole.
  if (summary.places.size() < kMaxPlaces) {
    EXPECT_EQ(sum(summary.places), summary.root);
  }
  return summary;
}

TEST(Changes, ADeepGrowthIsPlacedWhereTheFileIsNotAbove) {
  const ChangeSummary s =
      compare({{"a/b/c/d"}, {{"a/b/c/d/x", 1000}, {"a/top", 50}}},
              {{"a/b/c/d"}, {{"a/b/c/d/x", 1000000}, {"a/top", 50}}});
  // The file's estimate goes from 1024 to 1000448 (1954 units of 512), which gives 999424; a/top
  // is the same in both scans and adds nothing.
  const Change grew{999000, 999424, 0, 0};
  EXPECT_EQ(s.root, grew);
  EXPECT_EQ(s.firstLevel, (std::vector<ChangeRow>{{Changed, "a", grew}}));
  EXPECT_EQ(s.places, (std::vector<ChangeRow>{{Changed, "a/b/c/d/.", grew}}));
}

TEST(Changes, SisterGrowthsAreTwoPlacesNotTheirParent) {
  const ChangeSummary s = compare(
      {{"a/x", "a/y"}, {{"a/x/f", 100}, {"a/y/f", 100}}},
      {{"a/x", "a/y"}, {{"a/x/f", 100}, {"a/x/g", 4096}, {"a/y/f", 2148}}});
  // a/x gains a file of 4096 bytes, so its file count rises by one; a/y/f only grows, from 100 to
  // 2148 bytes, and its estimate from 512 to 2560.
  EXPECT_EQ(s.places,
            (std::vector<ChangeRow>{{Changed, "a/x/.", {4096, 4096, 0, 1}},
                                    {Changed, "a/y/.", {2048, 2048, 0, 0}}}));
}

TEST(Changes, AGrowthAndAShrinkThatCancelAreBothShown) {
  const ChangeSummary s =
      compare({{"a/up", "a/down"}, {{"a/up/f", 1000}, {"a/down/f", 6000}}},
              {{"a/up", "a/down"}, {{"a/up/f", 6000}, {"a/down/f", 1000}}});
  EXPECT_EQ(s.root, Change{});
  // The two changes below "a" add up to zero, so "a" has no first-level row although two places
  // lie below it.
  EXPECT_TRUE(s.firstLevel.empty());
  // Both places are 5000 bytes in size whatever their sign, so the name decides and a/down comes
  // before a/up.
  EXPECT_EQ(s.places,
            (std::vector<ChangeRow>{{Changed, "a/down/.", {-5000, -5120, 0, 0}},
                                    {Changed, "a/up/.", {5000, 5120, 0, 0}}}));
}

TEST(Changes, AMovedFolderIsRemovedWhereItWasAndNewWhereItIs) {
  const ChangeSummary s =
      compare({{"a/m/n", "b"}, {{"a/m/f", 100}, {"a/m/n/g", 2000}}},
              {{"a", "b/m/n"}, {{"b/m/f", 100}, {"b/m/n/g", 2000}}});
  // Files of 100 and 2000 bytes with the two folders m and n give 2100 + 2 * 512 = 3124 bytes, and
  // 512 + 2048 + 1024 = 3584 of estimate.
  const Change moved{3124, 3584, 2, 2};
  const Change gone{-3124, -3584, -2, -2};
  EXPECT_EQ(s.root, Change{});
  EXPECT_EQ(s.firstLevel, (std::vector<ChangeRow>{{Changed, "a", gone},
                                                  {Changed, "b", moved}}));
  // n moved along with m but is no place of its own: the folder that holds it is itself found in
  // only one scan, so m's row has it.
  EXPECT_EQ(s.places, (std::vector<ChangeRow>{{Removed, "a/m", gone},
                                              {New, "b/m", moved}}));
}

TEST(Changes, ARenamedFirstLevelFolderIsOneNewAndOneRemoved) {
  const ChangeSummary s =
      compare({{"old/sub"}, {{"old/f", 10}}}, {{"new/sub"}, {{"new/f", 10}}});
  EXPECT_EQ(s.root, Change{});
  // Each with the figures of its place; the root's own files are as they
  // were.
  EXPECT_EQ(s.firstLevel,
            (std::vector<ChangeRow>{{New, "new", {1034, 1536, 2, 1}},
                                    {Removed, "old", {-1034, -1536, -2, -1}}}));
  // Each row is 10 bytes of file and two folders: 10 + 1024 = 1034 bytes, 512 + 1024 = 1536 of
  // estimate. The sizes tie, so "new" precedes "old" by name.
  EXPECT_EQ(s.places,
            (std::vector<ChangeRow>{{New, "new", {1034, 1536, 2, 1}},
                                    {Removed, "old", {-1034, -1536, -2, -1}}}));
}

TEST(Changes, TheRootsOwnFilesAndNewFirstLevelFolders) {
  const ChangeSummary s =
      compare({{}, {{"f", 100}}}, {{"d"}, {{"f", 100}, {"g", 1}, {"d/h", 3}}});
  // The root's sum is the new folder d with its file (512 + 3 = 515) and the new file g (1); the
  // unchanged f must not appear in the root's own row.
  EXPECT_EQ(s.root, (Change{516, 1536, 1, 2}));
  EXPECT_EQ(s.firstLevel,
            (std::vector<ChangeRow>{{New, "d", {515, 1024, 1, 1}},
                                    {Changed, ".", {1, 512, 0, 1}}}));
  EXPECT_EQ(s.places, (std::vector<ChangeRow>{{New, "d", {515, 1024, 1, 1}},
                                              {Changed, ".", {1, 512, 0, 1}}}));
}

TEST(Changes, EmptyFirstLevelFoldersAddedOrRemovedAreRows) {
  const ChangeSummary s = compare({{"keep", "empty"}, {{"keep/f", 1}}},
                                  {{"keep", "hollow"}, {{"keep/f", 1}}});
  const Change folder{512, 512, 1, 0};
  const Change gone{-512, -512, -1, 0};
  EXPECT_EQ(s.firstLevel, (std::vector<ChangeRow>{{Removed, "empty", gone},
                                                  {New, "hollow", folder}}));
  // A folder found in one scan is named without "/." in both lists, and holding nothing leaves it
  // just its own unit, so the two lists are the same.
  EXPECT_EQ(s.places, s.firstLevel);
}

TEST(Changes, AnUnchangedTreeHasNoChange) {
  // The empty file h covers a size of zero, which counts as a file but takes no unit.
  const Scan tree{{"a/b", "c"}, {{"a/f", 1}, {"a/b/g", 70000}, {"h", 0}}};
  const ChangeSummary s = compare(tree, tree);
  EXPECT_EQ(s.root, Change{});
  EXPECT_TRUE(s.firstLevel.empty());
  EXPECT_TRUE(s.places.empty());
}

TEST(Changes, TheTenLargestPlacesInOrderWithTiesByName) {
  // The folders are in both scans and empty in the earlier one, so the change is in their own
  // files and the places are named with "/.".
  Scan before;
  Scan now;
  for (int i = 0; i < 30; ++i) {
    const std::string folder = "d" + std::to_string(100 + i);
    before.folders.push_back(folder);
    now.folders.push_back(folder);
    // d100..d119 grow by 1 KB, d120..d129 by 10 KB less one byte each.
    now.files.push_back({folder + "/f", i < 20 ? 1024u : 10239u});
  }
  const ChangeSummary s = compare(before, now);
  // An assertion that ends the test, since front() and back() below need a list that isn't empty.
  ASSERT_EQ(s.places.size(), kMaxPlaces);
  EXPECT_EQ(s.places.front().name, "d120/.");
  EXPECT_EQ(s.places.back().name, "d129/.");
  EXPECT_EQ(s.firstLevel.size(), 30u);
  // The first-level rows are not cut to ten: the ten larger folders take indexes 0 to 9, and d100
  // is the first of the smaller ones.
  EXPECT_EQ(s.firstLevel[10].name, "d100");

  // Now all thirty grow by 1024 bytes, so the name alone decides which ten are kept: d100 to d109.
  for (int i = 20; i < 30; ++i) now.files[i].second = 1024;
  const ChangeSummary ties = compare(before, now);
  ASSERT_EQ(ties.places.size(), kMaxPlaces);
  EXPECT_EQ(ties.places.front().name, "d100/.");
  EXPECT_EQ(ties.places.back().name, "d109/.");
}

TEST(Changes, EachKeptFolderHasItsSubtreesChangeAndThePlacesTheirFolder) {
  const Scan before{{"a/b/c", "a/gone"},
                    {{"a/b/c/f", 100}, {"a/gone/g", 1000}, {"a/h", 10}}};
  const Scan now{{"a/b/c", "x"},
                 {{"a/b/c/f", 5100}, {"x/y", 300}, {"a/h", 10}}};
  // Kept: the root, a (as the page names it), x and a/b; a/b/c is counted
  // in a/b.
  const std::vector<std::string> names{"/root", "A", "x", "b"};
  // Each entry is the index of the folder above: "A" and x lie in the root (0), and b lies in "A"
  // (1).
  const std::vector<std::uint32_t> parents{0, 0, 0, 1};
  const Change grew{5000, 4608, 0, 0}, gone{-1512, -1536, -1, -1},
      added{812, 1024, 1, 1};
  // In figures 5000 - 1512 = 3488 bytes and 4608 - 1536 = 3072 of estimate; with x added, the root
  // has 4300 and 4096.
  const Change inA{grew.bytes + gone.bytes, grew.estimate + gone.estimate, -1,
                   -1};
  const Change all{4300, 4096, 0, 0};
  for (const bool caseBlind : {true, false}) {
    ChangeTree tree(caseBlind, {});
    test::addScan(tree, true, before);
    test::addScan(tree, false, now);
    // The second round asks for one place only, so it also checks that the list is cut to the
    // count given.
    const FolderChanges c =
        changesOf(tree, test::kUnit, '/', names, parents, caseBlind ? 10 : 1);
    EXPECT_EQ(c.change[0], summarize(tree, test::kUnit, '/').root);
    EXPECT_EQ(c.kind,
              (std::vector<ChangeKind>{Changed, Changed, New, Changed}));
    if (caseBlind) {
      EXPECT_EQ(c.change, (std::vector<Change>{all, inA, added, grew}));
      EXPECT_EQ(c.places, (std::vector<ChangeRow>{{Changed, "a/b/c/.", grew},
                                                  {Removed, "a/gone", gone},
                                                  {New, "x", added}}));
      // a/b/c isn't kept, so its place goes to a/b at index 3; a/gone goes to "A", and x is its
      // own folder.
      EXPECT_EQ(c.placeFolder, (std::vector<std::uint32_t>{3, 1, 2}));
    } else {
      // Unmatched, "A" and what is below it are counted in the root.
      EXPECT_EQ(c.change, (std::vector<Change>{all, {}, added, {}}));
      EXPECT_EQ(c.places, (std::vector<ChangeRow>{{Changed, "a/b/c/.", grew}}));
      EXPECT_EQ(c.placeFolder, (std::vector<std::uint32_t>{0}));
    }
  }
}

}  // namespace
}  // namespace vandu::compare
