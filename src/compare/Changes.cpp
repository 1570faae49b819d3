#include "compare/Changes.h"

#include <algorithm>
#include <cstdlib>
#include <tuple>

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

  std::vector<Totals> before(count);
  std::vector<Totals> now(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    if (tree.inOld(i)) before[i] = ofFiles(tree.oldFiles(i));
    if (tree.inNew(i)) now[i] = ofFiles(tree.newFiles(i));
  }
  // A folder comes after the one holding it, so from the last one back
  // each subtree is whole when it is added to its parent's.
  for (std::uint32_t i = static_cast<std::uint32_t>(count) - 1; i > 0; --i) {
    const std::uint32_t parent = tree.parent(i);
    if (tree.inOld(i)) add(before[parent], asItem(before[i], unit));
    if (tree.inNew(i)) add(now[parent], asItem(now[i], unit));
  }
  summary.root = difference(now[0], before[0]);

  // The root's own row: its files, and its subfolders as such.
  Totals rootBefore = ofFiles(tree.oldFiles(0));
  Totals rootNow = ofFiles(tree.newFiles(0));
  std::vector<Candidate> places;
  {
    const Change files = difference(rootNow, rootBefore);
    if (files.any()) places.push_back({0, ChangeKind::Changed, files});
  }
  for (std::uint32_t i = 1; i < count; ++i) {
    const std::uint32_t parent = tree.parent(i);
    const bool old = tree.inOld(i);
    const bool fresh = tree.inNew(i);
    const ChangeKind kind = old && fresh ? ChangeKind::Changed
                            : fresh      ? ChangeKind::New
                                         : ChangeKind::Removed;
    if (parent == ChangeTree::kRoot) {
      if (old) add(rootBefore, asItem({}, unit));
      if (fresh) add(rootNow, asItem({}, unit));
      const Change change = difference(now[i], before[i]);
      if (change.any())
        summary.firstLevel.push_back({kind, std::string(tree.name(i)), change});
    }
    Change own;
    if (kind == ChangeKind::Changed) {
      own = difference(ofFiles(tree.newFiles(i)), ofFiles(tree.oldFiles(i)));
    } else if (tree.inOld(parent) && tree.inNew(parent)) {
      own = kind == ChangeKind::New ? difference(asItem(now[i], unit), {})
                                    : difference({}, asItem(before[i], unit));
    }
    if (own.any()) places.push_back({i, kind, own});
  }
  const Change rootRow = difference(rootNow, rootBefore);
  if (rootRow.any())
    summary.firstLevel.push_back({ChangeKind::Changed, ".", rootRow});
  std::sort(summary.firstLevel.begin(), summary.firstLevel.end(), largerFirst);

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
  for (const Candidate& c : places)
    summary.places.push_back(
        {c.kind, tree.path(c.folder, separator), c.change});
  std::sort(summary.places.begin(), summary.places.end(), largerFirst);
  if (summary.places.size() > kMaxPlaces) summary.places.resize(kMaxPlaces);
  return summary;
}

}  // namespace vandu::compare
