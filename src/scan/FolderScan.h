// What one scan of one root folder finds: a row per first-level folder and
// one for the root's own files, the root's totals and the figures of its
// drive. A plain result: the run fills its drive figures, a consumer of
// the walk (ScanFigures) its rows and totals, and the report reads it.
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

  FolderEntry lastEntry;
  std::string pathAfterDrive;
  bool isDriveRoot = false;
  // False for a tree read from an export, which has no figures of a drive:
  // its drive line and report row are left out.
  bool fromDisk = true;
  std::string rootPath;
  std::map<std::string, FolderEntry> entryMap;
  std::vector<const FolderEntry*> entryRefs;  // into entryMap, in order
  std::vector<FolderEntry> entries;           // copies; sorted by the run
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
  // Exact: the sums of the entries' figures, never rounded.
  std::uint64_t totalBytes = 0;
  std::uint64_t totalEstimate = 0;
  std::int32_t totalFiles = 0;
  std::int32_t totalFolders = 0;
  std::string driveRoot;
  ProcAddress getDiskFreeSpaceExFn = nullptr;
};

// The run's scans, one per root that passed the probe, in command-line
// order; the run owns them and hands them to the report.
using ScanList = std::vector<std::unique_ptr<FolderScan>>;

}  // namespace vandu
