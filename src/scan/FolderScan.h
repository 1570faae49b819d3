// What one scan of one root folder finds: a row per first-level folder and
// one for the root's own files, the running totals of the walk, and the
// figures of the root's drive.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Platform.h"
#include "scan/FolderItems.h"
#include "scan/FolderListing.h"
#include "stream/FolderConsumer.h"

namespace vandu {

class ParallelWalk;

// What a walk is told when it is made, in place of reading settings.
struct WalkSettings {
  unsigned threads = 0;        // as walkThreads() takes it; 0: the default
  bool useTable = true;        // the NTFS table where it can be read
  bool oneFileSystem = false;  // no mount point below the root walked
  std::int32_t verbosity = 1;  // of the lines
  // The start of names the walk never counts (the export's own files).
  std::string hidden;
};

// One folder's row. Byte figures are doubles holding whole numbers.
struct FolderEntry {
  std::string path;
  std::string name;  // relative to the root; "." for the root's own files
  double bytes = 0;
  double estimate = 0;
  std::int32_t files = 0;
  std::int32_t folders = 0;
};

// Every folder the walk found, at every depth, in the order found. Kept as
// names, each with the folder it was found in, so that a tree of millions
// of folders costs its names and a few bytes each, not millions of paths.
class FolderList {
 public:
  static constexpr std::uint32_t kInRoot = 0xFFFFFFFF;

  // The folder the walk started in, and the separator between names.
  void setRoot(const std::string& rootPath, char separator);
  // A folder found in folder `parent`: an index into this list, or kInRoot.
  void add(std::uint32_t parent, const char* name, std::size_t length);

  std::size_t size() const { return folders_.size(); }
  std::string_view name(std::size_t index) const;
  // The full path, as the walk forms it: the root's path, then a separator
  // and a name for each folder down to this one.
  std::string path(std::size_t index) const;

 private:
  struct Folder {
    std::uint32_t parent;
    std::uint32_t nameLength;
    std::size_t nameStart;
  };
  std::string rootPath_;
  char separator_ = '\\';
  std::vector<Folder> folders_;
  std::string names_;
};

class FolderScan {
 public:
  // The path relative to rootPath: "." for the root itself, the path
  // unchanged when it lies outside the root.
  std::string relativeName(const std::string& path) const;

  // Stores a completed entry in entryMap (overwriting one of the same
  // name), and appends a reference to it and a copy of it.
  void recordEntry(const FolderEntry& entry);

  // Prepares the root, walks it, sorts entries by bytes and prints the
  // totals and drive lines. Returns totalFiles + totalFolders.
  int run(std::string rootPath, int flags);

  // Lists one folder and walks its subfolders depth first. A walk of the
  // root (depth 0) spreads the work over settings.threads threads when
  // that is more than one, with the same entries, totals and lines.
  void walk(std::string path, int depth);

  FolderEntry lastEntry;
  FolderEntry currentEntry;
  std::string pathAfterDrive;
  bool isDriveRoot = false;
  std::string rootPath;
  FolderList folderList;
  std::map<std::string, FolderEntry> entryMap;
  std::vector<const FolderEntry*> entryRefs;  // into entryMap, in order
  std::vector<FolderEntry> entries;           // copies; sorted by run
  bool diskFreeOk = false;
  std::uint32_t sectorsPerCluster = 0;
  std::uint32_t bytesPerSector = 0;
  std::uint32_t freeClusters = 0;
  std::uint32_t totalClusters = 0;
  bool diskFreeExOk = false;
  std::uint64_t exFreeToCaller = 0;
  std::uint64_t exTotalBytes = 0;
  std::uint64_t exTotalFree = 0;
  double volumeSize = 0;
  double volumeFree = 0;
  double totalBytes = 0;
  double totalEstimate = 0;
  double startBytes = 0;
  double startEstimate = 0;
  double subBytes = 0;
  double subEstimate = 0;
  std::int32_t startFiles = 0;
  std::int32_t startFolders = 0;
  std::int32_t totalFiles = 0;
  std::int32_t totalFolders = 0;
  std::string driveRoot;
  ProcAddress getDiskFreeSpaceExFn = nullptr;
  // Who else the walk hands its folders to (none by default), and how it
  // walks.
  FolderConsumers consumers;
  WalkSettings settings;

 private:
  friend class ParallelWalk;

  // Lists the folder at `path` that is `self` in folderList (kInRoot: the
  // root), adding its subfolders there; false when it can't be listed.
  bool listFolder(Lister& lister, std::string& path, int depth,
                  std::uint32_t self);

  // The walk of the root from its volume's NTFS table, where the volume
  // can be read and its table adds up; false, with nothing counted, leaves
  // the root to a listing walk.
  bool tableWalk(std::string& path);

  // The steps both walks share: a folder's sums join the totals; the
  // root's entry and line; a first-level folder's snapshots, and its entry
  // and line from the totals since then.
  void addToTotals(const Sums& sums);
  void finishRoot(const std::string& path, const Sums& sums);
  void startFirstLevel();
  void finishFirstLevel(const std::string& path);

  // The rules of this root's walk: the unit, the hidden names, the mount
  // points not walked.
  void prepareRules(const std::string& root);
  walk::ListingRules rules_;

  std::vector<FindData> batchFiles_;  // a size batch's, when a lister makes one

  // The one-thread walk's keys of each folder for the consumers: the
  // root's, then each of folderList's.
  const FolderKey* keysOf(std::uint32_t self) const {
    return keys_.data() +
           (self == FolderList::kInRoot ? 0 : (self + 1) * consumers.size());
  }
  std::vector<FolderKey> keys_;
  ItemPiece piece_;

  // The first-level folder being walked, for the status line.
  std::string firstLevelName_;
};

// The run's scans, one per root that passed the probe, in command-line
// order. Owned here; destroyed in list order at the end of the run.
using ScanList = std::vector<std::unique_ptr<FolderScan>>;
extern ScanList scanList;

}  // namespace vandu
