#include "report/ReportWriter.h"

#include "platform/VolumeFigures.h"

namespace vandu {

void ReportWriter::queryDriveSpace(const std::string& path) {
  driveTotalBytes = 0;
  driveFreeBytes = 0;
  bytesPerSector = 512;
  driveRoot.clear();

  Platform& os = platform();
  const DriveSplit split = os.splitDrive(path);
  if (!split.hasDrive) return;  // no drive in the path (a network path)
  driveRoot = split.driveRoot;

  // The calls write straight into the figures, so whatever a failing call
  // leaves behind is kept, and an untouched figure keeps its last value.
  DiskClusters clusters{sectorsPerCluster, bytesPerSector, freeClusters,
                        totalClusters};
  diskFreeOk = os.getDiskFreeSpace(driveRoot, clusters);
  sectorsPerCluster = clusters.sectorsPerCluster;
  bytesPerSector = clusters.bytesPerSector;
  freeClusters = clusters.freeClusters;
  totalClusters = clusters.totalClusters;

  // Looked up again at every query until it is found; the module is not
  // kept.
  if (!getDiskFreeSpaceExFn) {
    if (ModuleHandle kernel = os.loadLibrary("KERNEL32.DLL")) {
      getDiskFreeSpaceExFn = os.getProcAddress(kernel, "GetDiskFreeSpaceExA");
    }
  }
  diskFreeExOk = false;
  if (getDiskFreeSpaceExFn) {
    DiskBytes bytes{exFreeToCaller, exTotalBytes, exTotalFree};
    diskFreeExOk =
        os.callDiskFreeSpaceEx(getDiskFreeSpaceExFn, driveRoot, bytes);
    exFreeToCaller = bytes.freeToCaller;
    exTotalBytes = bytes.totalBytes;
    exTotalFree = bytes.totalFree;
  }

  const VolumeFigures figures = volumeFigures({.basicOk = diskFreeOk,
                                               .clusters = clusters,
                                               .extendedOk = diskFreeExOk,
                                               .extendedTotal = exTotalBytes,
                                               .extendedFree = exTotalFree},
                                              ClusterProduct::LeftToRight);
  driveTotalBytes = figures.total;
  driveFreeBytes = figures.free;
}

}  // namespace vandu
