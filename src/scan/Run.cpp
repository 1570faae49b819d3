// A scan's run: the root's drive and its figures, the walk, the sort of the
// entries by bytes, and the totals and drive lines.
#include <algorithm>
#include <string>
#include <utility>

#include "diag/DebugLog.h"
#include "format/Format.h"
#include "platform/VolumeFigures.h"
#include "scan/FolderScan.h"
#include "scan/WalkProgress.h"

namespace vandu {

namespace {

// Reads the drive's cluster figures, then its 64-bit figures, and sets the
// volume's size and free space from the best of them.
void readDriveFigures(FolderScan& scan, Platform& os) {
  // A failing call may leave figures behind, so it starts from the presets.
  DiskClusters clusters{scan.sectorsPerCluster, scan.bytesPerSector,
                        scan.freeClusters, scan.totalClusters};
  scan.diskFreeOk = os.getDiskFreeSpace(scan.driveRoot, clusters);
  scan.sectorsPerCluster = clusters.sectorsPerCluster;
  scan.bytesPerSector = clusters.bytesPerSector;
  scan.freeClusters = clusters.freeClusters;
  scan.totalClusters = clusters.totalClusters;

  // Older systems lack the extended call; it is looked up by name.
  if (scan.getDiskFreeSpaceExFn == nullptr) {
    if (ModuleHandle kernel = os.loadLibrary("KERNEL32.DLL")) {
      scan.getDiskFreeSpaceExFn =
          os.getProcAddress(kernel, "GetDiskFreeSpaceExA");
    }
  }
  if (scan.getDiskFreeSpaceExFn != nullptr) {
    DiskBytes bytes{scan.exFreeToCaller, scan.exTotalBytes, scan.exTotalFree};
    scan.diskFreeExOk = os.callDiskFreeSpaceEx(scan.getDiskFreeSpaceExFn,
                                               scan.driveRoot, bytes);
    scan.exFreeToCaller = bytes.freeToCaller;
    scan.exTotalBytes = bytes.totalBytes;
    scan.exTotalFree = bytes.totalFree;
  }

  const VolumeFigures figures = volumeFigures(
      {.basicOk = scan.diskFreeOk,
       .clusters = clusters,
       .extendedOk = scan.getDiskFreeSpaceExFn != nullptr && scan.diskFreeExOk,
       .extendedTotal = scan.exTotalBytes,
       .extendedFree = scan.exTotalFree},
      ClusterProduct::ClusterSizeFirst);
  scan.volumeSize = figures.total;
  scan.volumeFree = figures.free;
}

}  // namespace

int FolderScan::run(std::string root, int /*flags*/) {
  rootPath = std::move(root);
  totalBytes = totalEstimate = startBytes = startEstimate = 0;
  volumeSize = volumeFree = 0;
  bytesPerSector = 512;
  sectorsPerCluster = freeClusters = totalClusters = 0;

  Platform& os = platform();
  const DriveSplit split = os.splitDrive(rootPath);
  driveRoot = split.driveRoot;
  pathAfterDrive = split.pathAfterDrive;
  if (split.hasDrive) readDriveFigures(*this, os);
  isDriveRoot = split.isDriveRoot;

  walkProgressStart();
  walk(rootPath, 0);
  walkProgressEnd();

  // Equal sizes keep the order in which the walk finished them.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const FolderEntry& a, const FolderEntry& b) {
                     return a.bytes < b.bytes;
                   });

  printAndLog("Totals, " + formatSize(totalBytes) + ", " +
              formatSize(totalEstimate) + ", " + formatNumber(totalFolders) +
              ", " + formatNumber(totalFiles) + ", " +
              formatNumber(totalBytes) + ", " + formatNumber(totalEstimate));
  printAndLog(driveRoot + ", " + formatSize(volumeSize) + ", " +
              formatSize(volumeFree) + ", " + formatGrouped(sectorsPerCluster) +
              "," + formatGrouped(bytesPerSector));

  return totalFiles + totalFolders;
}

}  // namespace vandu
