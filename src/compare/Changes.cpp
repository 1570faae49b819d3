#include "compare/Changes.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <tuple>
#include <unordered_map>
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

ChangeKind kindOf(const ChangeTree& tree, std::uint32_t folder) {
  const bool old = tree.inOld(folder);
  const bool fresh = tree.inNew(folder);
  return old && fresh ? ChangeKind::Changed
         : fresh      ? ChangeKind::New
                      : ChangeKind::Removed;
}

// What a folder adds to the folder that holds it in each scan: itself and
// its own files, nothing when that scan has none.
Totals oldItem(const ChangeTree& tree, std::uint32_t folder,
               std::uint64_t unit) {
  return tree.inOld(folder) ? asItem(ofFiles(tree.oldFiles(folder)), unit)
                            : Totals{};
}
Totals newItem(const ChangeTree& tree, std::uint32_t folder,
               std::uint64_t unit) {
  return tree.inNew(folder) ? asItem(ofFiles(tree.newFiles(folder)), unit)
                            : Totals{};
}

// Every place where the change happened, in no order: each folder found in
// both scans whose own files changed, and each folder found in one only
// below one found in both, with all below it.
std::vector<Candidate> placesOf(const ChangeTree& tree, std::uint64_t unit) {
  struct Top {
    std::uint32_t folder;
    ChangeKind kind;
    Totals sums;
  };
  const std::size_t count = tree.size();
  std::vector<Candidate> places;
  std::vector<Top> tops;
  std::vector<std::uint32_t> topOf(count, ChangeTree::kNone);
  const Change rootFiles =
      difference(ofFiles(tree.newFiles(0)), ofFiles(tree.oldFiles(0)));
  if (rootFiles.any()) places.push_back({0, ChangeKind::Changed, rootFiles});
  for (std::uint32_t i = 1; i < count; ++i) {
    const std::uint32_t parent = tree.parent(i);
    const ChangeKind kind = kindOf(tree, i);
    if (kind == ChangeKind::Changed) {
      const Change own =
          difference(ofFiles(tree.newFiles(i)), ofFiles(tree.oldFiles(i)));
      if (own.any()) places.push_back({i, kind, own});
      continue;
    }
    if (tree.inOld(parent) && tree.inNew(parent)) {
      topOf[i] = static_cast<std::uint32_t>(tops.size());
      tops.push_back({i, kind, {}});
    } else {
      topOf[i] = topOf[parent];
    }
    add(tops[topOf[i]].sums, kind == ChangeKind::New ? newItem(tree, i, unit)
                                                     : oldItem(tree, i, unit));
  }
  for (const Top& top : tops) {
    places.push_back({top.folder, top.kind,
                      top.kind == ChangeKind::New ? difference(top.sums, {})
                                                  : difference({}, top.sums)});
  }
  return places;
}

struct NamedPlace {
  ChangeRow row;
  std::uint32_t folder;
};

// The `count` largest places, named, largest first: those of the `count`
// largest changes, and any that tie with the last of them, are named and
// put in order.
std::vector<NamedPlace> largestPlaces(const ChangeTree& tree,
                                      std::vector<Candidate> places,
                                      std::size_t count, char separator) {
  auto larger = [](const Candidate& a, const Candidate& b) {
    return sizeKey(a.change) > sizeKey(b.change);
  };
  if (count == 0) return {};
  if (places.size() > count) {
    std::nth_element(places.begin(), places.begin() + (count - 1), places.end(),
                     larger);
    const auto last = sizeKey(places[count - 1].change);
    std::erase_if(places,
                  [&](const Candidate& c) { return sizeKey(c.change) < last; });
  }
  // A place found in both scans is its own files, named as the root's are.
  std::vector<NamedPlace> named;
  for (const Candidate& c : places) {
    std::string name = c.folder == ChangeTree::kRoot
                           ? std::string(".")
                           : tree.path(c.folder, separator);
    if (c.kind == ChangeKind::Changed && c.folder != ChangeTree::kRoot)
      name = name + separator + ".";
    named.push_back({{c.kind, std::move(name), c.change}, c.folder});
  }
  std::sort(named.begin(), named.end(),
            [](const NamedPlace& a, const NamedPlace& b) {
              return largerFirst(a.row, b.row);
            });
  if (named.size() > count) named.resize(count);
  return named;
}

}  // namespace

ChangeSummary summarize(const ChangeTree& tree, std::uint64_t unit,
                        char separator) {
  ChangeSummary summary;
  const std::size_t count = tree.size();
  if (count == 0) return summary;

  // One pass down the tree, each folder after the one holding it: every
  // folder's figures join the totals of the root and of its first-level
  // folder, known by a number of its own here.
  struct FirstLevel {
    std::uint32_t folder;
    Totals before, now;
  };
  std::vector<FirstLevel> firstLevels;
  std::vector<std::uint32_t> firstOf(count, ChangeTree::kNone);

  Totals before = ofFiles(tree.oldFiles(0));
  Totals now = ofFiles(tree.newFiles(0));
  // The root's own row, its files: its subfolders found in both scans are
  // the same as such, and one found in one scan is a row of its own.
  const Change rootFiles = difference(now, before);
  for (std::uint32_t i = 1; i < count; ++i) {
    const std::uint32_t parent = tree.parent(i);
    const Totals oldSums = oldItem(tree, i, unit);
    const Totals newSums = newItem(tree, i, unit);
    add(before, oldSums);
    add(now, newSums);
    if (parent == ChangeTree::kRoot) {
      firstOf[i] = static_cast<std::uint32_t>(firstLevels.size());
      // A first-level row holds the folder with all it holds: one found in
      // both scans changes as its line does, one added or removed counts
      // itself too, as its place does.
      firstLevels.push_back({i, oldSums, newSums});
    } else {
      firstOf[i] = firstOf[parent];
      FirstLevel& first = firstLevels[firstOf[i]];
      add(first.before, oldSums);
      add(first.now, newSums);
    }
  }
  summary.root = difference(now, before);

  for (const FirstLevel& first : firstLevels) {
    const Change change = difference(first.now, first.before);
    if (!change.any()) continue;
    summary.firstLevel.push_back({kindOf(tree, first.folder),
                                  std::string(tree.name(first.folder)),
                                  change});
  }
  if (rootFiles.any())
    summary.firstLevel.push_back({ChangeKind::Changed, ".", rootFiles});
  std::sort(summary.firstLevel.begin(), summary.firstLevel.end(), largerFirst);
  for (NamedPlace& place :
       largestPlaces(tree, placesOf(tree, unit), kMaxPlaces, separator))
    summary.places.push_back(std::move(place.row));
  return summary;
}

FolderChanges changesOf(const ChangeTree& tree, std::uint64_t unit,
                        char separator, const std::vector<std::string>& names,
                        const std::vector<std::uint32_t>& parents,
                        std::size_t placeCount) {
  FolderChanges out;
  const std::size_t kept = names.size();
  out.kind.assign(kept, ChangeKind::Changed);
  out.change.assign(kept, {});
  const std::size_t count = tree.size();
  if (count == 0 || kept == 0) return out;

  // The kept folders by the folder that holds them and their name, found
  // as the tree finds its own.
  struct Key {
    std::uint32_t parent;
    std::string_view name;
  };
  const auto hash = [&tree](const Key& k) {
    return tree.hashOf(k.parent, k.name);
  };
  const auto same = [&tree](const Key& a, const Key& b) {
    return a.parent == b.parent && sameName(a.name, b.name, tree.caseBlind());
  };
  std::unordered_map<Key, std::uint32_t, decltype(hash), decltype(same)> byName(
      kept, hash, same);
  for (std::uint32_t i = 1; i < kept; ++i)
    byName.emplace(Key{parents[i], names[i]}, i);

  // Each folder of the tree is counted in the nearest kept folder at or
  // above it; then each kept folder's sums go up to those above it.
  constexpr std::uint32_t kNone = ChangeTree::kNone;
  std::vector<std::uint32_t> keptAs(count, kNone), nearest(count, 0);
  keptAs[0] = 0;
  std::vector<Totals> before(kept), now(kept);
  before[0] = ofFiles(tree.oldFiles(0));
  now[0] = ofFiles(tree.newFiles(0));
  for (std::uint32_t i = 1; i < count; ++i) {
    const std::uint32_t parent = tree.parent(i);
    if (keptAs[parent] != kNone && tree.inNew(i)) {
      const auto found = byName.find(Key{keptAs[parent], tree.name(i)});
      if (found != byName.end()) keptAs[i] = found->second;
    }
    nearest[i] = keptAs[i] != kNone ? keptAs[i] : nearest[parent];
    add(before[nearest[i]], oldItem(tree, i, unit));
    add(now[nearest[i]], newItem(tree, i, unit));
    if (keptAs[i] != kNone) out.kind[keptAs[i]] = kindOf(tree, i);
  }
  for (std::size_t i = kept - 1; i > 0; --i) {
    add(before[parents[i]], before[i]);
    add(now[parents[i]], now[i]);
  }
  for (std::size_t i = 0; i < kept; ++i)
    out.change[i] = difference(now[i], before[i]);

  for (NamedPlace& place :
       largestPlaces(tree, placesOf(tree, unit), placeCount, separator)) {
    out.places.push_back(std::move(place.row));
    out.placeFolder.push_back(nearest[place.folder]);
  }
  return out;
}

}  // namespace vandu::compare
