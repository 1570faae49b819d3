// What one scan of one root folder finds: a row per first-level folder and
// one for the root's own files, the running totals of the walk, and the
// figures of the root's drive.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/Platform.h"

namespace vandu {

// One folder's row. Byte figures are doubles holding whole numbers.
struct FolderEntry {
  std::string path;
  std::string name;  // relative to the root; "." for the root's own files
  double bytes = 0;
  double estimate = 0;
  std::int32_t files = 0;
  std::int32_t folders = 0;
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

  // Lists one folder and walks its subfolders depth first.
  void walk(std::string path, int depth);

  FolderEntry lastEntry;
  FolderEntry currentEntry;
  std::string pathAfterDrive;
  bool isDriveRoot = false;
  std::string rootPath;
  std::vector<std::string> folderList;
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
};

// The run's scans, one per root that passed the probe, in command-line
// order. Owned here; destroyed in list order at the end of the run.
using ScanList = std::vector<std::unique_ptr<FolderScan>>;
extern ScanList scanList;

}  // namespace vandu
