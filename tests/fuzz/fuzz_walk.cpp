// A whole root over any tree: names of any bytes but the separators, sizes
// up to 1 TiB, trees deep enough to pass the path room, any sector size,
// listings that can't be started or that end early, folders that are links
// or other reparse points, in the Windows and the Linux style. The scan must
// count exactly what the listings showed, give each first-level folder that
// could be listed its subtree's sums, write one error line per folder that
// could not be, close every listing and still write the report; and the
// parallel walk must give the same bytes.
#include <cmath>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "app/RunDriver.h"
#include "platform/FakePlatform.h"

namespace vandu::fuzz {
namespace {

struct Node {
  std::string name;
  bool folder = true;
  std::uint64_t size = 0;
  int failAfterStarts = -1;  // as FakePlatform::failListing
  int itemLimit = -1;        // as FakePlatform::failListingAfter
  bool reparsePoint = false;
  std::uint32_t reparseTag = 0;
  std::deque<Node> children;
};

// Tags of a junction, a link to a folder, none filled in (all three not
// walked) and a cloud placeholder (walked).
constexpr std::uint32_t kTags[] = {0xA0000003, 0xA000000C, 0, 0x9000001A};

bool isLink(const Node& node) {
  return node.reparsePoint && node.reparseTag != kTags[3];
}

struct Sums {
  double bytes = 0;
  double estimate = 0;
  std::int32_t files = 0;
  std::int32_t folders = 0;
  void add(const Sums& other) {
    bytes += other.bytes;
    estimate += other.estimate;
    files += other.files;
    folders += other.folders;
  }
  bool operator==(const Sums&) const = default;
};

std::string nameFrom(Input& in) {
  std::string name = in.text(64);
  std::erase_if(name, [](char c) {
    return c == '/' || c == '\\' || c == ':' || c == '\0';
  });
  return name;
}

bool canAdd(const Node& folder, const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (const Node& child : folder.children) {
    if (child.name == name) return false;
  }
  return true;
}

// Up to 256 items, 8 folders deep; ops that don't fit are skipped.
Node treeFrom(Input& in) {
  Node root;
  std::vector<Node*> open{&root};
  for (int budget = 256; budget > 0 && !in.empty(); --budget) {
    Node& top = *open.back();
    switch (in.byte() % 6) {
      case 0:
        if (open.size() > 1) open.pop_back();
        break;
      case 1: {
        Node file;
        file.name = nameFrom(in);
        file.folder = false;
        file.size = in.value<std::uint64_t>() % (std::uint64_t{1} << 40);
        if (canAdd(top, file.name)) top.children.push_back(file);
        break;
      }
      case 2: {
        Node folder;
        folder.name = nameFrom(in);
        if (canAdd(top, folder.name) && open.size() < 8) {
          top.children.push_back(folder);
          open.push_back(&top.children.back());
        }
        break;
      }
      case 3:
        top.failAfterStarts = in.byte() % 3;
        break;
      case 4:
        top.reparsePoint = true;
        top.reparseTag = kTags[in.byte() % 4];
        break;
      default:
        top.itemLimit = in.byte() % 8;
    }
  }
  return root;
}

void build(FakePlatform& fake, const Node& node, const std::string& path) {
  fake.addFolder(path);
  if (node.failAfterStarts >= 0) fake.failListing(path, node.failAfterStarts);
  if (node.itemLimit >= 0) fake.failListingAfter(path, node.itemLimit);
  if (node.reparsePoint) fake.setReparsePoint(path, node.reparseTag);
  for (const Node& child : node.children) {
    const std::string childPath = path + fake.separator() + child.name;
    if (child.folder) {
      build(fake, child, childPath);
    } else {
      fake.addFile(childPath, child.size);
    }
  }
}

// What the walk should find: the scan's sums, the entries by name and the
// folders that can't be listed.
struct Expected {
  Sums total;
  std::map<std::string, Sums> entries;
  int errors = 0;
};

class Model {
 public:
  Model(char separator, std::size_t room, double unit, bool driveRoot)
      : separator_(separator),
        room_(room),
        unit_(unit),
        driveRoot_(driveRoot) {}

  // The root's listing is the fake's second start, after the probe.
  bool walk(const Node& node, const std::string& path, int depth, Sums& sums,
            Expected& out) const {
    std::string pattern = path;
    if (pattern.back() != separator_) pattern += separator_;
    pattern += "*.*";
    const int start = depth == 0 ? 2 : 1;
    if (pattern.size() >= room_ || node.itemLimit == 0 ||
        (node.failAfterStarts >= 0 && start > node.failAfterStarts)) {
      ++out.errors;
      return false;
    }
    std::size_t shown = node.children.size();
    if (node.itemLimit > 0) {
      shown = std::min<std::size_t>(shown, std::max(0, node.itemLimit - 2));
    }
    Sums local;
    std::vector<const Node*> folders;
    for (std::size_t i = 0; i < shown; ++i) {
      const Node& child = node.children[i];
      if (child.folder) {
        if (depth == 0 && driveRoot_ &&
            child.name == "System Volume Information")
          continue;
        ++local.folders;
        local.bytes += unit_;
        local.estimate += unit_;
        if (!isLink(child)) folders.push_back(&child);
      } else {
        ++local.files;
        local.bytes += static_cast<double>(child.size);
        local.estimate +=
            std::ceil(static_cast<double>(child.size) / unit_) * unit_;
      }
    }
    sums.add(local);
    if (depth == 0) out.entries["."] = local;
    for (const Node* folder : folders) {
      const std::string childPath = path + separator_ + folder->name;
      if (depth == 0) {
        Sums subtree;
        if (walk(*folder, childPath, 1, subtree, out))
          out.entries[folder->name] = subtree;
        sums.add(subtree);
      } else {
        walk(*folder, childPath, depth + 1, sums, out);
      }
    }
    return true;
  }

 private:
  char separator_;
  std::size_t room_;
  double unit_;
  bool driveRoot_;
};

// Each console line as it was written.
class ConsoleLines : public PlatformWrapper {
 public:
  using PlatformWrapper::PlatformWrapper;
  bool writeConsole(const char* data, std::size_t size) override {
    lines.emplace_back(data, size);
    return PlatformWrapper::writeConsole(data, size);
  }
  int errorLines() const {
    const std::string head = "ERROR: Not valid directory! [";
    const std::string tail = "] Check!\n";
    int n = 0;
    for (const std::string& line : lines) {
      n += line.size() >= head.size() + tail.size() &&
           line.compare(0, head.size(), head) == 0 &&
           line.compare(line.size() - tail.size(), tail.size(), tail) == 0;
    }
    return n;
  }
  std::vector<std::string> lines;
};

Sums sumsOf(const FolderEntry& entry) {
  return {entry.bytes, entry.estimate, entry.files, entry.folders};
}

// Everything a walk leaves behind that a user or the report sees.
struct Outcome {
  bool scanned = false;
  std::vector<std::string> lines;
  std::map<std::string, std::string> files;  // the log and the report
  std::vector<FolderEntry> entries;
  std::vector<std::string> entryRefs;
  Sums total;
  bool operator==(const Outcome& other) const {
    if (entries.size() != other.entries.size()) return false;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const FolderEntry& a = entries[i];
      const FolderEntry& b = other.entries[i];
      if (a.path != b.path || a.name != b.name || !(sumsOf(a) == sumsOf(b))) {
        return false;
      }
    }
    return scanned == other.scanned && lines == other.lines &&
           files == other.files && entryRefs == other.entryRefs &&
           total == other.total;
  }
};

// One whole root on a fresh fake with `threads` walk threads; with one
// thread the scan is also held to the model.
Outcome scanOnce(const Node& tree, std::uint8_t mode,
                 std::uint32_t bytesPerSector, unsigned threads,
                 std::size_t sizeBatch = 0) {
  const bool linuxStyle = (mode & 1) != 0;
  const bool driveRoot = (mode & 2) != 0;
  resetRunState();
  FakePlatform fake(linuxStyle ? FakePlatform::Style::Linux
                               : FakePlatform::Style::Windows);
  fake.sizeBatch = sizeBatch;
  ConsoleLines console(fake);
  ScopedPlatform scope(console);
  const std::string drive = linuxStyle ? "/" : "C:\\";
  const std::string root = driveRoot ? drive : drive + "r";
  fake.setDiskFreeSpace(drive, {8, bytesPerSector, 1000, 2000},
                        (mode & 4) != 0);
  build(fake, tree, root);

  Outcome outcome;
  Settings settings;
  settings.WalkThreads = threads;
  ScanList scans;
  FolderScan* scan = processRoot(scans, root, root, settings);
  const bool probeFails = tree.itemLimit == 0 || tree.failAfterStarts == 0;
  FUZZ_CHECK((scan == nullptr) == probeFails);
  FUZZ_CHECK(fake.openListings == 0);
  if (!scan) {
    FUZZ_CHECK(console.errorLines() == 1);
    outcome.lines = console.lines;
    resetRunState();
    return outcome;
  }
  outcome.scanned = true;
  outcome.total = {static_cast<double>(scan->totalBytes),
                   static_cast<double>(scan->totalEstimate), scan->totalFiles,
                   scan->totalFolders};
  outcome.entries = scan->entries;
  for (const FolderEntry* entry : scan->entryRefs) {
    outcome.entryRefs.push_back(entry->name);
  }

  if (threads == 1) {
    const double unit = bytesPerSector < 512 ? 1024 : bytesPerSector;
    Expected expected;
    Model(fake.separator(), fake.pathRoom(), unit, driveRoot)
        .walk(tree, root, 0, expected.total, expected);
    FUZZ_CHECK(outcome.total == expected.total);
    FUZZ_CHECK(console.errorLines() == expected.errors);
    FUZZ_CHECK(scan->entryMap.size() == expected.entries.size());
    FUZZ_CHECK(scan->entries.size() == expected.entries.size());
    FUZZ_CHECK(scan->entryRefs.size() == expected.entries.size());
    Sums ofEntries;
    for (const FolderEntry& entry : scan->entries) {
      const auto found = expected.entries.find(entry.name);
      FUZZ_CHECK(found != expected.entries.end());
      FUZZ_CHECK(sumsOf(entry) == found->second);
      ofEntries.add(sumsOf(entry));
    }
    FUZZ_CHECK(ofEntries == outcome.total);
    for (std::size_t i = 1; i < scan->entries.size(); ++i) {
      FUZZ_CHECK(scan->entries[i - 1].bytes <= scan->entries[i].bytes);
    }
  }

  FUZZ_CHECK(
      writeReport("C:\\tools\\tempquon.htm", settings.ReportFlags, scans));
  logClose();
  outcome.lines = console.lines;
  outcome.files = fake.files;
  resetRunState();
  return outcome;
}

}  // namespace

void checkOne(Input& in) {
  const std::uint8_t mode = in.byte();
  const std::uint32_t bytesPerSector = in.value<std::uint32_t>();
  const Node tree = treeFrom(in);
  const unsigned threads = 2 + in.byte() % 15;
  const std::size_t sizeBatch = 1 + in.byte() % 4;
  // The parallel walk gives the one-thread walk's bytes, whatever the
  // number of threads, also when files are sized in batches.
  const Outcome oneThread = scanOnce(tree, mode, bytesPerSector, 1);
  FUZZ_CHECK(scanOnce(tree, mode, bytesPerSector, 2) == oneThread);
  FUZZ_CHECK(scanOnce(tree, mode, bytesPerSector, threads, sizeBatch) ==
             oneThread);
}

}  // namespace vandu::fuzz

VANDU_FUZZ_TARGET(vandu::fuzz::checkOne)
