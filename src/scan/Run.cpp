// A scan's run: the root's drive and its figures, the walk into the root's
// consumers, and the sort of the entries by bytes.
#include <algorithm>
#include <string>
#include <utility>

#include "platform/VolumeFigures.h"
#include "scan/Scan.h"
#include "scan/ScanConsumers.h"
#include "stream/LinksOnce.h"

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

namespace {

void walkWith(FolderScan& scan, const ScanRequest& request, bool totals) {
  ScanFigures figures(scan);
  RootLines lines(scan, request.verbosity, totals);
  WalkStatus status;
  const RootToWalk root{
      scan.rootPath, scan.driveRoot, scan.pathAfterDrive, scan.isDriveRoot,
      request.unit ? request.unit : allocationUnit(scan.bytesPerSector)};
  // Counted once, a file's names pass a stage ahead of every consumer but
  // those that take each name (an export).
  FolderConsumers behind;
  LinksOnce once(behind, root.unit);
  FolderConsumers front;
  FolderConsumers& consumers = request.linksOnce ? behind : front;
  consumers.add(figures);
  consumers.add(lines);
  consumers.add(status);
  for (FolderConsumer* extra : request.extras) {
    (request.linksOnce && extra->takesEveryName() ? front : consumers)
        .add(*extra);
  }
  if (request.linksOnce) front.add(once);
  if (request.source) {
    request.source->walk(root, front);
  } else {
    walkFromDisk(root, request.walk, front);
  }
}

}  // namespace

void walkScan(FolderScan& scan, const ScanRequest& request) {
  walkWith(scan, request, false);
}

int runScan(FolderScan& scan, std::string rootPath,
            const ScanRequest& request) {
  scan.rootPath = std::move(rootPath);
  scan.totalBytes = scan.totalEstimate = 0;
  scan.volumeSize = scan.volumeFree = 0;
  scan.bytesPerSector = 512;
  scan.sectorsPerCluster = scan.freeClusters = scan.totalClusters = 0;

  Platform& os = platform();
  const DriveSplit split = os.splitDrive(scan.rootPath);
  scan.driveRoot = split.driveRoot;
  scan.pathAfterDrive = split.pathAfterDrive;
  scan.fromDisk = request.source == nullptr;
  if (split.hasDrive && scan.fromDisk) readDriveFigures(scan, os);
  scan.isDriveRoot = split.isDriveRoot;

  walkWith(scan, request, true);

  // Equal sizes keep the order in which the walk finished them.
  std::stable_sort(scan.entries.begin(), scan.entries.end(),
                   [](const FolderEntry& a, const FolderEntry& b) {
                     return a.bytes < b.bytes;
                   });
  return scan.totalFiles + scan.totalFolders;
}

}  // namespace vandu
