/*
 * Gathers the figures of a scanned tree while the scan runs, holding on only to folders and files
 * large enough to matter, and turns them into the columns of a Summary. root() comes first, then
 * folder() and piece() as entries are found, on several threads if need be; done() follows for a
 * folder once its pieces and subfolders are finished, and adds its totals to its parent. A floor
 * that rises with the bytes seen decides what is let go on the way. summary() comes last, once, as
 * it moves data out.
 */
#include "page/TreeSummary.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <numeric>

namespace vandu::page {

namespace {

// Marks a folder id that has no row in the summary.
constexpr std::uint32_t kNone = 0xFFFFFFFF;
// 0001-01-01 and 9999-12-31 23:59:59, in seconds since 1970.
constexpr std::int64_t kFirstTime = -62135596800;
constexpr std::int64_t kLastTime = 253402300799;

// A time outside the years 1 to 9999 is no time a calendar shows: unknown.
std::int64_t knownTime(std::int64_t time) {
  // 0 stands for unknown from here on, so a time of exactly 1970-01-01 00:00:00 counts as unknown
  // as well.
  return time < kFirstTime || time > kLastTime ? 0 : time;
}

struct GroupOf {
  std::string_view type;
  Group group;
};

// Keys are in lower case, because typeOf() lowers a name's extension before it is looked up here.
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

}  // namespace

// A linear search is enough, as piece() asks only when a type is new to its shard. The empty type
// and "/" aren't in the table and so fall to kOtherGroup.
Group groupOf(std::string_view type) {
  for (const GroupOf& entry : kGroups) {
    if (entry.type == type) return entry.group;
  }
  return kOtherGroup;
}

// The result points into `room`, so it holds only until `room` is used again. "a.tar.GZ" gives
// "gz"; ".profile", "name." and an extension longer than kLongestType give an empty type. Only
// ASCII letters are lowered; other bytes stay as they are.
std::string_view typeOf(std::string_view name,
                        std::array<char, kLongestType>& room) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  const std::size_t length = name.size() - dot - 1;
  if (length == 0 || length > kLongestType) return {};
  for (std::size_t i = 0; i < length; ++i) {
    const char c = name[dot + 1 + i];
    room[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return {room.data(), length};
}

std::string typeOf(std::string_view name) {
  // `room` ends with this call, so the view is copied into a string before it goes.
  std::array<char, kLongestType> room;
  return std::string(typeOf(name, room));
}

void yearMonthOf(std::int64_t seconds, std::int32_t& year,
                 std::int32_t& month) {
  // Howard Hinnant's days-to-civil.
  std::int64_t days = seconds / 86400 - (seconds % 86400 < 0 ? 1 : 0);
  // Moves day 0 from 1970-01-01 to 0000-03-01. With years that start in March, the leap day comes
  // last and doesn't shift the months before it. For 1600000000 the day is 18518, and 737986 after
  // this step.
  days += 719468;
  // An era is 400 years, or 146097 days. The adjustment rounds down for negative days as well.
  // 737986 lies in era 5, at day 7501 of it.
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const std::int64_t dayOfEra = days - era * 146097;
  // Takes out the leap days before dividing by 365: (7501 - 5 + 0 - 0) / 365 is year 20 of the
  // era, and the day of that year is 7501 - 7305 = 196.
  const std::int64_t yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const std::int64_t dayOfYear =
      dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  // Months from March on, as 0 to 11, by their average of 30.6 days: (5 * 196 + 2) / 153 is 6,
  // which is September.
  const std::int64_t shifted = (5 * dayOfYear + 2) / 153;
  month = static_cast<std::int32_t>(shifted < 10 ? shifted + 3 : shifted - 9);
  // January and February close the March-based year but belong to the next calendar year. The
  // example ends as 20 + 5 * 400 = 2020, month 9.
  year = static_cast<std::int32_t>(yearOfEra + era * 400 + (month <= 2));
}

// A Key is the address of one of these. Each is held by its own pointer, so it stays put while
// folders_ grows. `name`, `parent` and `id` are fixed once the folder is listed, so they can be
// read without a lock.
struct TreeSummary::Folder {
  std::string name;
  Folder* parent = nullptr;
  std::uint32_t id = 0;
  // Added to by pieces on any thread, and by done() of its subfolders.
  std::atomic<std::uint64_t> bytes{0}, estimate{0}, files{0}, folders{0};
  std::atomic<std::uint64_t> items{0};
  std::atomic<std::int64_t> newest{0};
  std::array<std::atomic<std::uint64_t>, kGroupCount> groups{};
  // Guards `kept` while pieces of the same folder arrive on several threads. `done` is under
  // foldersMutex_ instead.
  std::mutex filesMutex;
  std::vector<KeptFile> kept;  // at most filesPerFolder, unordered
  bool done = false;

  // The members are loaded one by one, so they belong together only when nothing is adding to the
  // folder any more.
  Figures figures() const {
    return {bytes.load(), estimate.load(), files.load(), folders.load(),
            newest.load()};
  }
  void add(const Figures& more) {
    bytes += more.bytes;
    estimate += more.estimate;
    files += more.files;
    folders += more.folders;
    raiseNewest(more.newest);
  }
  void raiseNewest(std::int64_t time) {
    std::int64_t now = newest.load(std::memory_order_relaxed);
    // A failed exchange puts the current value into `now`, so the loop ends as soon as another
    // thread has stored a time at least as late.
    while (time > now && !newest.compare_exchange_weak(now, time)) {
    }
  }
};

TreeSummary::TreeSummary(Limits limits, std::int64_t now, char separator)
    : limits_(limits), now_(knownTime(now)), separator_(separator) {
  std::int32_t year = 0, month = 0;
  yearMonthOf(now_, year, month);
  // Months are counted as year * 12 + month - 1, which makes an age in months a plain subtraction.
  // For November 2023 this is 24286.
  lastMonth_ = year * 12 + month - 1;
}

// Defined here because destroying the held folders needs the complete Folder type.
TreeSummary::~TreeSummary() = default;

// Has to be called once and before folder(): the root takes id 0, which the rest relies on. It is
// its own parent in parent_, and it takes no lock, so no other thread may be at work yet.
TreeSummary::Key TreeSummary::root(std::string_view path) {
  parent_.push_back(0);
  folders_.push_back(std::make_unique<Folder>());
  folders_.back()->name = path;
  return reinterpret_cast<Key>(folders_.back().get());
}

// The parent must not be done yet, since done() may free it. Only its `items` grows here; its
// count of folders comes with the figures given to piece().
TreeSummary::Key TreeSummary::folder(Key parent, std::string_view name) {
  Folder& above = at(parent);
  auto made = std::make_unique<Folder>();
  made->name = name;
  made->parent = &above;
  ++above.items;
  const Key key = reinterpret_cast<Key>(made.get());
  const std::lock_guard<std::mutex> lock(foldersMutex_);
  // The id is the index in both folders_ and parent_, so it is taken and both are extended under
  // one lock.
  made->id = static_cast<std::uint32_t>(folders_.size());
  parent_.push_back(above.id);
  folders_.push_back(std::move(made));
  return key;
}

// The root's own name is left out, so the root gives an empty path and folder b in a gives "a/b"
// with '/' as separator.
std::string TreeSummary::pathOf(const Folder& folder) const {
  std::vector<const Folder*> chain;
  for (const Folder* at = &folder; at->parent; at = at->parent) {
    chain.push_back(at);
  }
  std::string path;
  for (auto at = chain.rbegin(); at != chain.rend(); ++at) {
    if (!path.empty()) path += separator_;
    path += (*at)->name;
  }
  return path;
}

// The least size still worth holding. It only rises, as both seen_ and raised_ do, so what falls
// below it can't qualify later. With a share of 0.001 and 1000000 bytes seen it is 1000; the 1
// keeps empty files and folders out.
std::uint64_t TreeSummary::floor() const {
  const auto byShare = static_cast<std::uint64_t>(
      std::ceil(limits_.share * static_cast<double>(seen_.load())));
  return std::max({byShare, raised_.load(), std::uint64_t{1}});
}

void TreeSummary::keepLargest(const Folder& in, const FileEntry& file) {
  // A look without the lock spares most files the path and the wait. An outdated value can only be
  // too low, and the test is made again under the lock.
  if (file.bytes <= largestFloor_.load(std::memory_order_relaxed)) return;
  std::string path = pathOf(in);
  if (!path.empty()) path += separator_;
  path += file.name;
  const std::lock_guard<std::mutex> lock(largestMutex_);
  // std::greater makes this a heap with the smallest entry in front, which is the one to give up
  // when the list is full. A file of the same size as that one doesn't replace it.
  if (largest_.size() == limits_.largest) {
    if (file.bytes <= largest_.front().bytes) return;
    std::pop_heap(largest_.begin(), largest_.end(), std::greater<>());
    largest_.pop_back();
  }
  largest_.push_back({file.bytes, file.estimate, knownTime(file.mtime), in.id,
                      std::move(path)});
  std::push_heap(largest_.begin(), largest_.end(), std::greater<>());
  // While there is still room no file may be turned away, so the unlocked limit is raised only
  // once the list is full.
  if (largest_.size() == limits_.largest) {
    largestFloor_.store(largest_.front().bytes, std::memory_order_relaxed);
  }
}

// `direct` holds the figures of these entries, summed by the caller; the loops below don't add
// file sizes to the folder's bytes again. They do supply the newest time, the bytes by group and
// the kept files.
void TreeSummary::piece(Key key, std::span<const FileEntry> files,
                        std::span<const NotWalkedEntry> notWalked,
                        const Figures& direct) {
  Folder& in = at(key);
  seen_ += direct.bytes;
  in.add(direct);
  in.items += files.size() + notWalked.size();

  // Types and times, in this thread's shard.
  std::array<std::uint64_t, kGroupCount> groups{};
  std::int64_t newest = 0;
  {
    // Each thread takes a number at its first call and keeps it, so it returns to the same shard.
    // Threads may share a shard when there are more of them than shards, hence the lock.
    static std::atomic<std::size_t> threads{0};
    thread_local const std::size_t thread = threads++;
    Shard& shard = shards_[thread % shards_.size()];
    const std::lock_guard<std::mutex> lock(shard.mutex);
    // The files of a folder often share a type: the last one's sums are
    // looked up again only for another (the map's elements never move).
    std::array<char, kLongestType> room;
    TypeMap::value_type* last = nullptr;
    for (const FileEntry& file : files) {
      const std::int64_t mtime = knownTime(file.mtime);
      const std::string_view type = typeOf(file.name, room);
      // `type` is a view into `room`, so a new entry gets its own string as key.
      if (!last || last->first != type) {
        auto found = shard.types.find(type);
        if (found == shard.types.end()) {
          found = shard.types
                      .emplace(std::string(type), TypeSums{0, 0, groupOf(type)})
                      .first;
        }
        last = &*found;
      }
      TypeSums& sums = last->second;
      sums.bytes += file.bytes;
      ++sums.count;
      groups[sums.group] += file.bytes;
      newest = std::max(newest, mtime);
      // Unknown times count as the year 0.
      const std::int64_t day = mtime == 0
                                   ? std::numeric_limits<std::int64_t>::min()
                                   : mtime / 86400 - (mtime % 86400 < 0);
      // The year and month are worked out again only when the day differs from the previous file's
      // in this shard. Unknown times use a day that no real time reaches, so they never pass for a
      // known one.
      if (!shard.year || day != shard.day) {
        std::int32_t year = 0, month = 0;
        if (mtime != 0) yearMonthOf(mtime, year, month);
        shard.day = day;
        shard.month = year * 12 + month - 1;
        shard.year = &shard.years[year];
      }
      shard.year->bytes += file.bytes;
      ++shard.year->count;
      const std::int32_t age = lastMonth_ - shard.month;
      // Slot 11 is the month of the scan and slot 0 the one eleven months before. With 24286 as
      // last month, a file from October 2023 (24285) has age 1 and goes to slot 10. Later months
      // give a negative age and count in their year only.
      if (mtime != 0 && age >= 0 && age < 12) {
        shard.months[11 - age].bytes += file.bytes;
        ++shard.months[11 - age].count;
      }
    }
  }
  // Summed locally first, so the shared counters are touched once for each group and not once for
  // each file.
  for (std::size_t g = 0; g < kGroupCount; ++g) {
    if (groups[g]) in.groups[g] += groups[g];
  }
  in.raiseNewest(newest);

  // Read once for the piece, with its own bytes already in seen_. If the floor rises meanwhile, a
  // few files too many are kept, and later passes remove them.
  const std::uint64_t bound = floor();
  for (const FileEntry& file : files) {
    // Comes before the test against the bound, because the list of largest files has its own
    // limit.
    keepLargest(in, file);
    if (file.bytes < bound) continue;
    const std::lock_guard<std::mutex> lock(in.filesMutex);
    if (in.kept.size() < limits_.filesPerFolder) {
      in.kept.push_back({std::string(file.name), file.bytes, file.estimate,
                         knownTime(file.mtime)});
      ++keptFiles_;
      continue;
    }
    // The folder is full, so the file takes the place of the smallest one if it is larger. The
    // number kept doesn't change, and neither does keptFiles_.
    auto smallest = std::min_element(
        in.kept.begin(), in.kept.end(),
        [](const KeptFile& a, const KeptFile& b) { return a.bytes < b.bytes; });
    if (smallest->bytes < file.bytes) {
      *smallest = {std::string(file.name), file.bytes, file.estimate,
                   knownTime(file.mtime)};
    }
  }

  if (!notWalked.empty()) {
    const std::string above = pathOf(in);
    const std::lock_guard<std::mutex> lock(notWalkedMutex_);
    for (const NotWalkedEntry& item : notWalked) {
      ++notWalkedCount_;
      // The count goes on past the limit while the list stops. Name and kind are added together so
      // that their rows match.
      if (notWalked_.size() >= limits_.listed) continue;
      const std::string name(item.name);
      notWalked_.push_back(above.empty() ? name : above + separator_ + name);
      notWalkedKind_.push_back(static_cast<std::uint8_t>(item.why));
    }
  }
}

// Must come before done() for the same key, as the path is read from the folder. The count goes on
// when the list is full.
void TreeSummary::failed(Key key) {
  const std::lock_guard<std::mutex> lock(foldersMutex_);
  ++unreadableCount_;
  if (unreadable_.size() < limits_.listed)
    unreadable_.push_back(pathOf(at(key)));
}

// To be called once for a folder, after its pieces and after done() of its subfolders. The key may
// be invalid from then on.
void TreeSummary::done(Key key) {
  Folder& self = at(key);
  if (self.parent) {
    Folder& parent = *self.parent;
    // The totals go up before the folder can be freed, so the parent counts it whether or not it
    // is held. `items` isn't passed on: it counts direct entries only.
    parent.add(self.figures());
    for (std::size_t g = 0; g < kGroupCount; ++g) {
      parent.groups[g] += self.groups[g].load();
    }
  }
  const std::lock_guard<std::mutex> lock(foldersMutex_);
  self.done = true;
  if (!self.parent) return;
  // A folder is at least as large as its subfolders, so letting it go can't cut a larger one off
  // from the root. Its slot stays empty and its entry in parent_ remains, so ids stay valid.
  if (self.bytes.load() < floor()) {
    keptFiles_ -= self.kept.size();
    folders_[self.id].reset();
    return;
  }
  ++doneHeld_;
  // The files kept at or above the floor are at most 1 / share; past
  // several times that, those the floor has since passed go.
  if (keptFiles_.load() > 4 / limits_.share) letGoBelowFloor();
  if (doneHeld_ <= 2 * limits_.folders) return;
  // More folders held than a page keeps twice over: the page's bound will
  // be above the one past the limit, so what is below that goes now.
  std::vector<std::uint64_t> totals;
  // More than twice limits_.folders are done and held here, so the index used below exists. The
  // root isn't among them, as done() returned early for it.
  for (const auto& held : folders_) {
    if (held && held->done) totals.push_back(held->bytes.load());
  }
  std::nth_element(totals.begin(), totals.begin() + limits_.folders,
                   totals.end(), std::greater<>());
  // One above the first total past the limit. With a limit of 2 and totals of 90, 70, 50, 40 and
  // 30, totals[2] is 50 and the floor becomes 51, which leaves 90 and 70.
  raised_ = std::max(raised_.load(), totals[limits_.folders] + 1);
  letGoBelowFloor();
}

// Needs foldersMutex_ held by the caller, and counts doneHeld_ and keptFiles_ afresh. It locks
// each folder's filesMutex inside that, so code holding a filesMutex must not ask for
// foldersMutex_.
void TreeSummary::letGoBelowFloor() {
  const std::uint64_t bound = floor();
  std::size_t kept = 0;
  doneHeld_ = 0;
  for (std::size_t id = 0; id < folders_.size(); ++id) {
    std::unique_ptr<Folder>& held = folders_[id];
    if (!held) continue;
    // A folder that isn't done stays even when small: its total may still grow, and a thread may
    // hold its key.
    if (id != 0 && held->done && held->bytes.load() < bound) {
      held.reset();
      continue;
    }
    const std::lock_guard<std::mutex> lock(held->filesMutex);
    std::erase_if(held->kept,
                  [bound](const KeptFile& f) { return f.bytes < bound; });
    kept += held->kept.size();
    doneHeld_ += held->done && id != 0;
  }
  keptFiles_ = kept;
}

// Needs a finished scan, because it reads the folders and shards without their locks. It also
// moves names, paths and lists out of the object, so a second call wouldn't give the same result.
Summary TreeSummary::summary() {
  Summary out;
  const std::uint64_t rootBytes = folders_[0]->bytes.load();
  std::uint64_t bound =
      std::max({static_cast<std::uint64_t>(
                    std::ceil(limits_.share * static_cast<double>(rootBytes))),
                raised_.load(), std::uint64_t{1}});
  std::vector<std::uint64_t> totals;
  for (std::size_t id = 1; id < folders_.size(); ++id) {
    if (folders_[id] && folders_[id]->bytes.load() >= bound)
      totals.push_back(folders_[id]->bytes.load());
  }
  // The root is always kept, so limit - 1 others.
  const std::size_t others = limits_.folders - 1;
  if (totals.size() > others) {
    std::nth_element(totals.begin(), totals.begin() + others, totals.end(),
                     std::greater<>());
    // Folders equal to the first one past the limit go too. With room for 2 others and totals of
    // 90, 70 and 50, the bound becomes 51. Files below it are dropped as well.
    bound = totals[others] + 1;
  }
  out.bound = bound;

  // Kept folders, parents first, each one's subfolders largest first.
  std::vector<std::vector<std::uint32_t>> children(folders_.size());
  for (std::size_t id = 1; id < folders_.size(); ++id) {
    if (folders_[id] && folders_[id]->bytes.load() >= bound)
      children[parent_[id]].push_back(static_cast<std::uint32_t>(id));
  }
  std::vector<std::uint32_t> order{0};
  std::vector<std::uint32_t> newIndex(folders_.size(), kNone);
  newIndex[0] = 0;
  // `order` grows while it is walked, level by level, so a parent gets its row before its
  // subfolders. The stable sort leaves equal ones in the order they were found.
  for (std::size_t at = 0; at < order.size(); ++at) {
    std::vector<std::uint32_t>& below = children[order[at]];
    std::stable_sort(
        below.begin(), below.end(), [this](std::uint32_t a, std::uint32_t b) {
          return folders_[a]->bytes.load() > folders_[b]->bytes.load();
        });
    for (const std::uint32_t child : below) {
      newIndex[child] = static_cast<std::uint32_t>(order.size());
      order.push_back(child);
    }
  }

  // Types largest first, those past the limit summed as "/", which no
  // extension can be.
  TypeMap types;
  std::unordered_map<std::int32_t, TypeSums> years;
  std::array<TypeSums, 12> months{};
  for (Shard& shard : shards_) {
    for (const auto& [type, sums] : shard.types) {
      TypeSums& into = types[type];
      into.bytes += sums.bytes;
      into.count += sums.count;
    }
    for (const auto& [year, sums] : shard.years) {
      years[year].bytes += sums.bytes;
      years[year].count += sums.count;
    }
    for (std::size_t m = 0; m < 12; ++m) {
      months[m].bytes += shard.months[m].bytes;
      months[m].count += shard.months[m].count;
    }
  }
  std::vector<std::pair<std::string, TypeSums>> byBytes(types.begin(),
                                                        types.end());
  // Equal sizes are ordered by name, since the map's own order isn't a fixed one.
  std::sort(byBytes.begin(), byBytes.end(), [](const auto& a, const auto& b) {
    return a.second.bytes != b.second.bytes ? a.second.bytes > b.second.bytes
                                            : a.first < b.first;
  });
  if (byBytes.size() > limits_.types) {
    TypeSums rest;
    // With a limit of 3 and five types, the entries at 2, 3 and 4 are summed and "/" becomes the
    // third and last row.
    for (std::size_t i = limits_.types - 1; i < byBytes.size(); ++i) {
      rest.bytes += byBytes[i].second.bytes;
      rest.count += byBytes[i].second.count;
    }
    byBytes.resize(limits_.types - 1);
    byBytes.emplace_back("/", rest);
  }
  // The keys are views of the strings in byBytes, which must not change from here on.
  std::unordered_map<std::string_view, std::uint32_t> typeAt;
  for (std::size_t i = 0; i < byBytes.size(); ++i) {
    typeAt.emplace(byBytes[i].first, static_cast<std::uint32_t>(i));
    out.typeName.push_back(byBytes[i].first);
    out.typeBytes.push_back(byBytes[i].second.bytes);
    out.typeCount.push_back(byBytes[i].second.count);
    out.typeGroup.push_back(groupOf(byBytes[i].first));
  }
  // Each kept file's type was counted in a shard, so a type not found here was summed into "/",
  // and that row exists.
  const auto typeIndex = [&](const std::string& type) {
    const auto found = typeAt.find(type);
    return found != typeAt.end() ? found->second : typeAt.at("/");
  };

  for (std::size_t i = 0; i < order.size(); ++i) {
    Folder& f = *folders_[order[i]];
    out.folderName.push_back(f.name);
    // The root is its own parent, so its row here is 0.
    out.folderParent.push_back(newIndex[parent_[order[i]]]);
    out.folder.push_back(f.figures());
    // The group with the most bytes; on a tie the lower number wins, and a folder without bytes
    // gets 0.
    std::size_t group = 0;
    for (std::size_t g = 1; g < kGroupCount; ++g) {
      if (f.groups[g].load() > f.groups[group].load()) group = g;
    }
    out.folderGroup.push_back(static_cast<std::uint8_t>(group));
    out.folderItems.push_back(f.items.load());
    std::erase_if(f.kept,
                  [bound](const KeptFile& k) { return k.bytes < bound; });
    std::stable_sort(
        f.kept.begin(), f.kept.end(),
        [](const KeptFile& a, const KeptFile& b) { return a.bytes > b.bytes; });
    for (KeptFile& k : f.kept) {
      // Reads the name, so it has to come before the name is moved out.
      out.fileType.push_back(typeIndex(typeOf(k.name)));
      out.fileName.push_back(std::move(k.name));
      out.fileFolder.push_back(static_cast<std::uint32_t>(i));
      out.fileBytes.push_back(k.bytes);
      out.fileEstimate.push_back(k.estimate);
      out.fileTime.push_back(k.time);
    }
  }

  // With std::greater the sorted heap runs from the largest file to the smallest.
  std::sort_heap(largest_.begin(), largest_.end(), std::greater<>());
  for (Largest& l : largest_) {
    // The file's folder may have been let go, so this climbs through parent_, which keeps every
    // id, to the nearest folder with a row. The root has one, so the climb ends.
    std::uint32_t at = l.folder;
    while (newIndex[at] == kNone) at = parent_[at];
    out.largestPath.push_back(std::move(l.path));
    out.largestFolder.push_back(newIndex[at]);
    out.largestBytes.push_back(l.bytes);
    out.largestEstimate.push_back(l.estimate);
    out.largestTime.push_back(l.time);
  }

  // Years ascend, so files of unknown time, counted under 0, come first.
  std::vector<std::int32_t> yearList;
  for (const auto& [year, sums] : years) yearList.push_back(year);
  std::sort(yearList.begin(), yearList.end());
  for (const std::int32_t year : yearList) {
    out.year.push_back(year);
    out.yearBytes.push_back(years[year].bytes);
    out.yearCount.push_back(years[year].count);
  }
  out.lastMonth = lastMonth_;
  for (std::size_t m = 0; m < 12; ++m) {
    out.monthBytes[m] = months[m].bytes;
    out.monthCount[m] = months[m].count;
  }
  out.unreadable = std::move(unreadable_);
  out.unreadableCount = unreadableCount_;
  out.notWalked = std::move(notWalked_);
  out.notWalkedKind = std::move(notWalkedKind_);
  out.notWalkedCount = notWalkedCount_;
  return out;
}

}  // namespace vandu::page
