#include "compare/Changes.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <tuple>
#include <utility>

namespace vandu::compare {

namespace {

// A subtree's figures below its folder, as the folder's own line counts
// them (the folder itself not among them).
struct Totals {
  std::uint64_t bytes = 0;
  std::uint64_t estimate = 0;
  std::uint64_t folders = 0;
  std::uint64_t files = 0;
};

Totals ofFiles(const FileSums& sums) {
  return {sums.bytes, sums.estimate, 0, sums.files};
}

// What a folder adds to the folder that holds it: itself and its subtree.
Totals asItem(Totals t, std::uint64_t unit) {
  t.bytes += unit;
  t.estimate += unit;
  t.folders += 1;
  return t;
}

void add(Totals& to, const Totals& t) {
  to.bytes += t.bytes;
  to.estimate += t.estimate;
  to.folders += t.folders;
  to.files += t.files;
}

std::int64_t diff(std::uint64_t now, std::uint64_t before) {
  return static_cast<std::int64_t>(now - before);
}

Change difference(const Totals& now, const Totals& before) {
  return {diff(now.bytes, before.bytes), diff(now.estimate, before.estimate),
          diff(now.folders, before.folders), diff(now.files, before.files)};
}

// Larger changes first: by bytes, then estimate, files and folders, each
// whatever its sign.
auto sizeKey(const Change& c) {
  return std::make_tuple(std::llabs(c.bytes), std::llabs(c.estimate),
                         std::llabs(c.files), std::llabs(c.folders));
}

bool largerFirst(const ChangeRow& a, const ChangeRow& b) {
  const auto ka = sizeKey(a.change);
  const auto kb = sizeKey(b.change);
  if (ka != kb) return ka > kb;
  return a.name < b.name;
}

struct Candidate {
  std::uint32_t folder;
  ChangeKind kind;
  Change change;
};

}  // namespace

ChangeSummary summarize(const ChangeTree& tree, std::uint64_t unit,
                        char separator) {
  ChangeSummary summary;
  const std::size_t count = tree.size();
  if (count == 0) return summary;

  // One pass down the tree, each folder after the one holding it: every
  // folder's figures join the totals of the root, of its first-level
  // folder and of the folder found in only one scan that holds it, each
  // known by a number of its own here, so that what is kept per folder
  // is these two numbers.
  struct FirstLevel {
    std::uint32_t folder;
    Totals before, now;
  };
  struct Top {
    std::uint32_t folder;
    ChangeKind kind;
    Totals sums;
  };
  constexpr std::uint32_t kNone = ChangeTree::kNone;
  std::vector<FirstLevel> firstLevels;
  std::vector<Top> tops;
  std::vector<std::uint32_t> firstOf(count, kNone);
  std::vector<std::uint32_t> topOf(count, kNone);
  std::vector<Candidate> places;

  Totals before = ofFiles(tree.oldFiles(0));
  Totals now = ofFiles(tree.newFiles(0));
  // The root's own row, its files: its subfolders found in both scans are
  // the same as such, and one found in one scan is a row of its own.
  const Change rootFiles = difference(now, before);
  if (rootFiles.any()) places.push_back({0, ChangeKind::Changed, rootFiles});
  for (std::uint32_t i = 1; i < count; ++i) {
    const std::uint32_t parent = tree.parent(i);
    const bool old = tree.inOld(i);
    const bool fresh = tree.inNew(i);
    const ChangeKind kind = old && fresh ? ChangeKind::Changed
                            : fresh      ? ChangeKind::New
                                         : ChangeKind::Removed;
    const Totals oldItem =
        old ? asItem(ofFiles(tree.oldFiles(i)), unit) : Totals{};
    const Totals newItem =
        fresh ? asItem(ofFiles(tree.newFiles(i)), unit) : Totals{};
    add(before, oldItem);
    add(now, newItem);

    if (parent == ChangeTree::kRoot) {
      firstOf[i] = static_cast<std::uint32_t>(firstLevels.size());
      // A first-level row holds the folder with all it holds: one found in
      // both scans changes as its line does, one added or removed counts
      // itself too, as its place does.
      firstLevels.push_back({i, oldItem, newItem});
    } else {
      firstOf[i] = firstOf[parent];
      FirstLevel& first = firstLevels[firstOf[i]];
      add(first.before, oldItem);
      add(first.now, newItem);
    }

    if (kind == ChangeKind::Changed) {
      const Change own =
          difference(ofFiles(tree.newFiles(i)), ofFiles(tree.oldFiles(i)));
      if (own.any()) places.push_back({i, kind, own});
    } else {
      if (tree.inOld(parent) && tree.inNew(parent)) {
        topOf[i] = static_cast<std::uint32_t>(tops.size());
        tops.push_back({i, kind, {}});
      } else {
        topOf[i] = topOf[parent];
      }
      add(tops[topOf[i]].sums, kind == ChangeKind::New ? newItem : oldItem);
    }
  }
  summary.root = difference(now, before);

  for (const FirstLevel& first : firstLevels) {
    const Change change = difference(first.now, first.before);
    const bool old = tree.inOld(first.folder);
    const bool fresh = tree.inNew(first.folder);
    if (!change.any()) continue;
    summary.firstLevel.push_back({old && fresh ? ChangeKind::Changed
                                  : fresh      ? ChangeKind::New
                                               : ChangeKind::Removed,
                                  std::string(tree.name(first.folder)),
                                  change});
  }
  if (rootFiles.any())
    summary.firstLevel.push_back({ChangeKind::Changed, ".", rootFiles});
  std::sort(summary.firstLevel.begin(), summary.firstLevel.end(), largerFirst);
  for (const Top& top : tops) {
    places.push_back({top.folder, top.kind,
                      top.kind == ChangeKind::New ? difference(top.sums, {})
                                                  : difference({}, top.sums)});
  }

  // The largest places: those of the ten largest changes, and any that tie
  // with the tenth, are named and put in order.
  auto larger = [](const Candidate& a, const Candidate& b) {
    return sizeKey(a.change) > sizeKey(b.change);
  };
  if (places.size() > kMaxPlaces) {
    std::nth_element(places.begin(), places.begin() + (kMaxPlaces - 1),
                     places.end(), larger);
    const auto tenth = sizeKey(places[kMaxPlaces - 1].change);
    std::erase_if(
        places, [&](const Candidate& c) { return sizeKey(c.change) < tenth; });
  }
  // A place found in both scans is its own files, named as the root's are.
  for (const Candidate& c : places) {
    std::string name = c.folder == ChangeTree::kRoot
                           ? std::string(".")
                           : tree.path(c.folder, separator);
    if (c.kind == ChangeKind::Changed && c.folder != ChangeTree::kRoot)
      name = name + separator + ".";
    summary.places.push_back({c.kind, std::move(name), c.change});
  }
  std::sort(summary.places.begin(), summary.places.end(), largerFirst);
  if (summary.places.size() > kMaxPlaces) summary.places.resize(kMaxPlaces);
  return summary;
}

}  // namespace vandu::compare
