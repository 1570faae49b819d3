#include "page/TreeSummary.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <numeric>

namespace vandu::page {

namespace {

constexpr std::uint32_t kNone = 0xFFFFFFFF;

struct GroupOf {
  std::string_view type;
  Group group;
};

constexpr GroupOf kGroups[] = {
    {"jpg", kImages},     {"jpeg", kImages},    {"png", kImages},
    {"gif", kImages},     {"bmp", kImages},     {"tif", kImages},
    {"tiff", kImages},    {"webp", kImages},    {"svg", kImages},
    {"ico", kImages},     {"heic", kImages},    {"raw", kImages},
    {"cr2", kImages},     {"nef", kImages},     {"psd", kImages},
    {"mp4", kVideo},      {"mkv", kVideo},      {"avi", kVideo},
    {"mov", kVideo},      {"wmv", kVideo},      {"webm", kVideo},
    {"m4v", kVideo},      {"mpg", kVideo},      {"mpeg", kVideo},
    {"ts", kVideo},       {"vob", kVideo},      {"mp3", kAudio},
    {"wav", kAudio},      {"flac", kAudio},     {"ogg", kAudio},
    {"m4a", kAudio},      {"aac", kAudio},      {"wma", kAudio},
    {"opus", kAudio},     {"zip", kArchives},   {"gz", kArchives},
    {"tgz", kArchives},   {"xz", kArchives},    {"bz2", kArchives},
    {"zst", kArchives},   {"7z", kArchives},    {"rar", kArchives},
    {"tar", kArchives},   {"iso", kArchives},   {"img", kArchives},
    {"vhd", kArchives},   {"vhdx", kArchives},  {"vmdk", kArchives},
    {"qcow2", kArchives}, {"cab", kArchives},   {"deb", kArchives},
    {"rpm", kArchives},   {"msi", kArchives},   {"jar", kArchives},
    {"pdf", kDocuments},  {"doc", kDocuments},  {"docx", kDocuments},
    {"xls", kDocuments},  {"xlsx", kDocuments}, {"ppt", kDocuments},
    {"pptx", kDocuments}, {"odt", kDocuments},  {"ods", kDocuments},
    {"odp", kDocuments},  {"txt", kDocuments},  {"md", kDocuments},
    {"rtf", kDocuments},  {"csv", kDocuments},  {"epub", kDocuments},
    {"html", kDocuments}, {"htm", kDocuments},  {"xml", kDocuments},
    {"json", kDocuments}, {"log", kDocuments},  {"c", kCode},
    {"h", kCode},         {"cc", kCode},        {"cpp", kCode},
    {"hpp", kCode},       {"cxx", kCode},       {"cs", kCode},
    {"java", kCode},      {"py", kCode},        {"js", kCode},
    {"mjs", kCode},       {"go", kCode},        {"rs", kCode},
    {"rb", kCode},        {"php", kCode},       {"sh", kCode},
    {"pl", kCode},        {"swift", kCode},     {"kt", kCode},
    {"css", kCode},       {"sql", kCode},       {"o", kCode},
    {"obj", kCode},       {"a", kCode},         {"lib", kCode},
    {"pyc", kCode},       {"class", kCode},     {"pdb", kCode},
    {"exe", kPrograms},   {"dll", kPrograms},   {"so", kPrograms},
    {"sys", kPrograms},   {"bin", kPrograms},   {"dylib", kPrograms},
    {"com", kPrograms},   {"bat", kPrograms},   {"cmd", kPrograms},
    {"ps1", kPrograms},   {"msix", kPrograms},  {"appx", kPrograms},
};

void addFigures(Figures& into, const Figures& more) {
  into.bytes += more.bytes;
  into.estimate += more.estimate;
  into.files += more.files;
  into.folders += more.folders;
  into.newest = std::max(into.newest, more.newest);
}

}  // namespace

Group groupOf(std::string_view type) {
  for (const GroupOf& entry : kGroups) {
    if (entry.type == type) return entry.group;
  }
  return kOtherGroup;
}

std::string typeOf(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  const std::size_t length = name.size() - dot - 1;
  if (length == 0 || length > 16) return {};
  std::string type(name.substr(dot + 1));
  for (char& c : type) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return type;
}

void yearMonthOf(std::int64_t seconds, std::int32_t& year,
                 std::int32_t& month) {
  // Howard Hinnant's days-to-civil.
  std::int64_t days = seconds / 86400 - (seconds % 86400 < 0 ? 1 : 0);
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const std::int64_t dayOfEra = days - era * 146097;
  const std::int64_t yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const std::int64_t dayOfYear =
      dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const std::int64_t shifted = (5 * dayOfYear + 2) / 153;
  month = static_cast<std::int32_t>(shifted < 10 ? shifted + 3 : shifted - 9);
  year = static_cast<std::int32_t>(yearOfEra + era * 400 + (month <= 2));
}

TreeSummary::TreeSummary(Limits limits, std::int64_t now, char separator)
    : limits_(limits), now_(now), separator_(separator) {
  std::int32_t year = 0, month = 0;
  yearMonthOf(now_, year, month);
  lastMonth_ = year * 12 + month - 1;
}

TreeSummary::~TreeSummary() = default;

std::uint32_t TreeSummary::root(std::string_view path) {
  parent_.push_back(0);
  folders_.push_back(std::make_unique<Folder>());
  folders_.back()->name = path;
  return 0;
}

std::uint32_t TreeSummary::folder(std::uint32_t parent, std::string_view name) {
  const auto id = static_cast<std::uint32_t>(parent_.size());
  parent_.push_back(parent);
  folders_.push_back(std::make_unique<Folder>());
  folders_.back()->name = name;
  ++folders_[parent]->items;
  return id;
}

std::string TreeSummary::pathOf(std::uint32_t folder) const {
  std::vector<std::uint32_t> chain;
  for (std::uint32_t at = folder; at != 0; at = parent_[at])
    chain.push_back(at);
  std::string path;
  for (auto at = chain.rbegin(); at != chain.rend(); ++at) {
    if (!path.empty()) path += separator_;
    path += folders_[*at]->name;
  }
  return path;
}

std::uint64_t TreeSummary::floor() const {
  const auto byShare = static_cast<std::uint64_t>(
      std::ceil(limits_.share * static_cast<double>(seen_)));
  return std::max({byShare, raised_, std::uint64_t{1}});
}

std::uint32_t TreeSummary::typeIndex(std::string_view name) {
  const std::string type = typeOf(name);
  const auto found = typeIndex_.find(std::string_view(type));
  if (found != typeIndex_.end()) return found->second;
  // Past the limit, every new type is summed in one entry, last in the
  // list and named by no extension a file can have.
  const bool overflow = typeNames_.size() + 1 >= limits_.types;
  const std::string key = overflow ? std::string("/") : type;
  if (overflow) {
    const auto other = typeIndex_.find(std::string_view(key));
    if (other != typeIndex_.end()) return other->second;
  }
  const auto index = static_cast<std::uint32_t>(typeNames_.size());
  typeIndex_.emplace(key, index);
  typeNames_.push_back(key);
  types_.emplace_back();
  return index;
}

void TreeSummary::file(std::uint32_t folder, std::string_view name,
                       std::uint64_t bytes, std::uint64_t estimate,
                       std::int64_t mtime) {
  Folder& in = *folders_[folder];
  ++in.items;
  in.total.newest = std::max(in.total.newest, mtime);
  const std::uint32_t type = typeIndex(name);
  types_[type].bytes += bytes;
  ++types_[type].count;
  in.groups[groupOf(typeNames_[type])] += bytes;

  std::int32_t year = 0, month = 0;
  if (mtime != 0) yearMonthOf(mtime, year, month);
  TypeSums& byYear = years_[year];
  byYear.bytes += bytes;
  ++byYear.count;
  const std::int32_t age = lastMonth_ - (year * 12 + month - 1);
  if (mtime != 0 && age >= 0 && age < 12) {
    months_[11 - age].bytes += bytes;
    ++months_[11 - age].count;
  }

  if (bytes >= floor()) {
    if (in.files.size() < limits_.filesPerFolder) {
      in.files.push_back({std::string(name), bytes, estimate, mtime, type});
      ++keptFiles_;
    } else {
      auto smallest =
          std::min_element(in.files.begin(), in.files.end(),
                           [](const KeptFile& a, const KeptFile& b) {
                             return a.bytes < b.bytes;
                           });
      if (smallest->bytes < bytes) {
        *smallest = {std::string(name), bytes, estimate, mtime, type};
      }
    }
    // The files kept at or above the floor are at most 1 / share; past
    // several times that, those the floor has since passed go.
    if (keptFiles_ > 4 / limits_.share) letGoBelowFloor();
  }

  if (largest_.size() < limits_.largest || bytes > largest_.front().bytes) {
    if (largest_.size() == limits_.largest) {
      std::pop_heap(largest_.begin(), largest_.end(), std::greater<>());
      largest_.pop_back();
    }
    std::string path = pathOf(folder);
    if (!path.empty()) path += separator_;
    path += name;
    largest_.push_back({bytes, estimate, mtime, folder, std::move(path)});
    std::push_heap(largest_.begin(), largest_.end(), std::greater<>());
  }
}

void TreeSummary::notWalked(std::uint32_t folder, std::string_view name,
                            NotWalked why) {
  ++folders_[folder]->items;
  ++notWalkedCount_;
  if (notWalked_.size() < limits_.listed) {
    std::string path = pathOf(folder);
    if (!path.empty()) path += separator_;
    path += name;
    notWalked_.push_back(std::move(path));
    notWalkedKind_.push_back(static_cast<std::uint8_t>(why));
  }
}

void TreeSummary::sums(std::uint32_t folder, const Figures& direct) {
  addFigures(folders_[folder]->total, direct);
  seen_ += direct.bytes;
}

void TreeSummary::failed(std::uint32_t folder) {
  ++unreadableCount_;
  if (unreadable_.size() < limits_.listed)
    unreadable_.push_back(pathOf(folder));
}

void TreeSummary::done(std::uint32_t folder) {
  Folder& self = *folders_[folder];
  self.done = true;
  if (folder == 0) return;
  Folder& parent = *folders_[parent_[folder]];
  addFigures(parent.total, self.total);
  for (std::size_t g = 0; g < kGroupCount; ++g)
    parent.groups[g] += self.groups[g];
  if (self.total.bytes < floor()) {
    keptFiles_ -= self.files.size();
    folders_[folder].reset();
    return;
  }
  if (++doneHeld_ <= 2 * limits_.folders) return;
  // More folders held than a page keeps twice over: the page's bound will
  // be above the one past the limit, so what is below that goes now.
  std::vector<std::uint64_t> totals;
  for (const auto& held : folders_) {
    if (held && held->done) totals.push_back(held->total.bytes);
  }
  std::nth_element(totals.begin(), totals.begin() + limits_.folders,
                   totals.end(), std::greater<>());
  raised_ = std::max(raised_, totals[limits_.folders] + 1);
  letGoBelowFloor();
}

void TreeSummary::letGoBelowFloor() {
  const std::uint64_t bound = floor();
  keptFiles_ = doneHeld_ = 0;
  for (std::size_t id = 1; id < folders_.size(); ++id) {
    std::unique_ptr<Folder>& held = folders_[id];
    if (!held) continue;
    if (held->done && held->total.bytes < bound) {
      held.reset();
      continue;
    }
    std::erase_if(held->files,
                  [bound](const KeptFile& f) { return f.bytes < bound; });
    keptFiles_ += held->files.size();
    doneHeld_ += held->done;
  }
  std::erase_if(folders_[0]->files,
                [bound](const KeptFile& f) { return f.bytes < bound; });
  keptFiles_ += folders_[0]->files.size();
}

Summary TreeSummary::summary() {
  Summary out;
  const Figures& total = folders_[0]->total;
  std::uint64_t bound =
      std::max({static_cast<std::uint64_t>(std::ceil(
                    limits_.share * static_cast<double>(total.bytes))),
                raised_, std::uint64_t{1}});
  std::vector<std::uint64_t> totals;
  for (std::size_t id = 1; id < folders_.size(); ++id) {
    if (folders_[id] && folders_[id]->total.bytes >= bound)
      totals.push_back(folders_[id]->total.bytes);
  }
  // The root is always kept, so limit - 1 others.
  const std::size_t others = limits_.folders - 1;
  if (totals.size() > others) {
    std::nth_element(totals.begin(), totals.begin() + others, totals.end(),
                     std::greater<>());
    bound = totals[others] + 1;
  }
  out.bound = bound;

  // Kept folders, parents first, each one's subfolders largest first.
  std::vector<std::vector<std::uint32_t>> children(folders_.size());
  for (std::size_t id = 1; id < folders_.size(); ++id) {
    if (folders_[id] && folders_[id]->total.bytes >= bound)
      children[parent_[id]].push_back(static_cast<std::uint32_t>(id));
  }
  std::vector<std::uint32_t> order{0};
  std::vector<std::uint32_t> newIndex(folders_.size(), kNone);
  newIndex[0] = 0;
  for (std::size_t at = 0; at < order.size(); ++at) {
    std::vector<std::uint32_t>& below = children[order[at]];
    std::stable_sort(
        below.begin(), below.end(), [this](std::uint32_t a, std::uint32_t b) {
          return folders_[a]->total.bytes > folders_[b]->total.bytes;
        });
    for (const std::uint32_t child : below) {
      newIndex[child] = static_cast<std::uint32_t>(order.size());
      order.push_back(child);
    }
  }

  // Types largest first.
  std::vector<std::uint32_t> typeOrder(typeNames_.size());
  std::iota(typeOrder.begin(), typeOrder.end(), 0);
  std::stable_sort(typeOrder.begin(), typeOrder.end(),
                   [this](std::uint32_t a, std::uint32_t b) {
                     return types_[a].bytes > types_[b].bytes;
                   });
  std::vector<std::uint32_t> typeAt(typeNames_.size());
  for (std::size_t i = 0; i < typeOrder.size(); ++i) {
    const std::uint32_t t = typeOrder[i];
    typeAt[t] = static_cast<std::uint32_t>(i);
    out.typeName.push_back(typeNames_[t]);
    out.typeBytes.push_back(types_[t].bytes);
    out.typeCount.push_back(types_[t].count);
    out.typeGroup.push_back(groupOf(typeNames_[t]));
  }

  for (std::size_t i = 0; i < order.size(); ++i) {
    Folder& f = *folders_[order[i]];
    out.folderName.push_back(f.name);
    out.folderParent.push_back(newIndex[parent_[order[i]]]);
    out.folder.push_back(f.total);
    out.folderGroup.push_back(static_cast<std::uint8_t>(
        std::max_element(f.groups.begin(), f.groups.end()) - f.groups.begin()));
    out.folderItems.push_back(f.items);
    std::erase_if(f.files,
                  [bound](const KeptFile& k) { return k.bytes < bound; });
    std::stable_sort(
        f.files.begin(), f.files.end(),
        [](const KeptFile& a, const KeptFile& b) { return a.bytes > b.bytes; });
    for (KeptFile& k : f.files) {
      out.fileName.push_back(std::move(k.name));
      out.fileFolder.push_back(static_cast<std::uint32_t>(i));
      out.fileBytes.push_back(k.bytes);
      out.fileEstimate.push_back(k.estimate);
      out.fileTime.push_back(k.time);
      out.fileType.push_back(typeAt[k.type]);
    }
  }

  std::sort_heap(largest_.begin(), largest_.end(), std::greater<>());
  for (Largest& l : largest_) {
    std::uint32_t at = l.folder;
    while (newIndex[at] == kNone) at = parent_[at];
    out.largestPath.push_back(std::move(l.path));
    out.largestFolder.push_back(newIndex[at]);
    out.largestBytes.push_back(l.bytes);
    out.largestEstimate.push_back(l.estimate);
    out.largestTime.push_back(l.time);
  }

  std::vector<std::int32_t> years;
  for (const auto& [year, sums] : years_) years.push_back(year);
  std::sort(years.begin(), years.end());
  for (const std::int32_t year : years) {
    out.year.push_back(year);
    out.yearBytes.push_back(years_[year].bytes);
    out.yearCount.push_back(years_[year].count);
  }
  out.lastMonth = lastMonth_;
  for (std::size_t m = 0; m < 12; ++m) {
    out.monthBytes[m] = months_[m].bytes;
    out.monthCount[m] = months_[m].count;
  }
  out.unreadable = std::move(unreadable_);
  out.unreadableCount = unreadableCount_;
  out.notWalked = std::move(notWalked_);
  out.notWalkedKind = std::move(notWalkedKind_);
  out.notWalkedCount = notWalkedCount_;
  return out;
}

}  // namespace vandu::page
