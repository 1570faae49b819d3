#include "sysinfo/VolumeInfo.h"

#include <cstring>
#include <string>

#include "diag/DebugLog.h"
#include "format/Format.h"
#include "platform/VolumeFigures.h"
#include "settings/Settings.h"
#include "sysinfo/OutputFolder.h"

namespace vandu {

DriveInfo driveInfo;

namespace {

// Fixed buffers, filled only up to the running platform's path room.
char currentFolder[kMaxPathRoom];
char executablePath[kMaxPathRoom];
char freeSpaceExRoot[kMaxPathRoom];

// Never cleared between calls: a failing call shows what the last
// successful one left here.
DiskBytes freeSpaceExOutputs;

// A drive root that doesn't fit the buffer with its terminator is not
// copied; the extended call is then skipped and counts as failed.
bool copyDriveRoot(const std::string& driveRoot) {
  if (driveRoot.size() + 1 > platform().pathRoom()) return false;
  std::memcpy(freeSpaceExRoot, driveRoot.c_str(), driveRoot.size() + 1);
  return true;
}

}  // namespace

std::string programFolder() {
  Platform& os = platform();
  if (os.getModuleFileName(executablePath, os.pathRoom()) == 0) return ".";
  char* lastSeparator = std::strrchr(executablePath, os.separator());
  if (!lastSeparator) return ".";  // a bare name says nothing of its folder
  *lastSeparator = '\0';
  return executablePath;
}

BesideProgram besideProgram() {
  return VANDU_PACKAGED ? BesideProgram::Never : BesideProgram::First;
}

std::string findOutputFolder(std::int32_t verbosity) {
  // Settled, and its files locked for the run, before the first line,
  // which the log in that folder takes.
  const std::string program = programFolder();
  const OutputFolderChoice choice =
      chooseOutputFolder(program, lockOutputFiles, besideProgram());
  logUseFolder(choice.folder);

  identifySystem(verbosity);
  Platform& os = platform();
  if (!os.getCurrentFolder(currentFolder, os.pathRoom())) {
    printAndLog("ERROR: FAILED! _getcwd error ...");
  } else if (verbosity > kDetailVerbosity) {
    printAndLog(std::string("cwd=[") + currentFolder + "]");
  }

  if (!choice.refusal.empty()) {
    printAndLog(choice.refusal);
  } else if (verbosity > kDetailVerbosity && choice.folder != program) {
    printAndLog(outputFolderLine(program, choice.folder));
  }
  return choice.folder;
}

void readVolumeInfo(const std::string& driveRoot, DriveInfo& info,
                    std::int32_t verbosity) {
  info.volumeInfoOk = platform().getVolumeInformation(
      driveRoot, info.volumeName, sizeof info.volumeName, info.fileSystemName,
      sizeof info.fileSystemName);
  // Whatever a failing call left, the names end within their room.
  info.volumeName[kVolumeNameRoom - 1] = '\0';
  info.fileSystemName[kVolumeNameRoom - 1] = '\0';

  if (verbosity <= kVolumeWarningVerbosity) return;
  const std::string names =
      std::string(" [") + info.volumeName + "] [" + info.fileSystemName + "]";
  if (!info.volumeInfoOk) {
    printAndLog("WARNING: Get Volume Info" + names + " FAILED!");
  } else if (verbosity > kDetailVerbosity) {
    printAndLog("Got Volume Info" + names);
  }
}

void readFreeSpaceEx(const std::string& driveRoot, DriveInfo& info,
                     std::int32_t verbosity) {
  if (!FreeSpaceExEntry || driveRoot.empty()) return;
  if (verbosity > kDetailVerbosity) {
    printAndLog("Getting free (X) of [" + driveRoot + "] ...");
  }

  info.extendedOk = copyDriveRoot(driveRoot) &&
                    platform().callDiskFreeSpaceEx(
                        FreeSpaceExEntry, freeSpaceExRoot, freeSpaceExOutputs);
  info.extendedTotalBytes = freeSpaceExOutputs.totalBytes;
  info.extendedFreeBytes = freeSpaceExOutputs.totalFree;

  if (verbosity > kDetailVerbosity) {
    printAndLog(
        "Got (X) size " +
        formatSizeCompact(static_cast<double>(info.extendedTotalBytes)) +
        ", and free " +
        formatSizeCompact(static_cast<double>(info.extendedFreeBytes)) + " (" +
        (info.extendedOk ? "T" : "F") + ")");
  }
}

std::string fullPathOf(const std::string& root) {
  Platform& os = platform();
  const char separator = os.separator();
  std::string p = root;

  // "C:" alone names drive C's current folder; the root folder is meant.
  // An empty root becomes the root of the current drive ("/" on Linux,
  // where a colon means nothing).
  const std::size_t colon = p.find(':');
  const bool bareDrive = separator == '\\' && colon != std::string::npos &&
                         colon != 0 && colon + 1 == p.size();
  if (p.empty() || bareDrive) p += separator;

  std::string fullPath(os.pathRoom(), '\0');
  if (os.getFullPath(p, fullPath.data(), fullPath.size())) {
    p = fullPath.c_str();
  }
  return p;
}

std::string resolveRoot(const std::string& root, std::int32_t verbosity) {
  Platform& os = platform();
  const std::string p = fullPathOf(root);
  const DriveSplit split = os.splitDrive(p);
  if (!split.hasDrive) return p;  // a network path: no drive to ask about
  const std::string& driveRoot = split.driveRoot;

  DriveInfo& info = driveInfo;
  info = DriveInfo{};  // nothing of the previous root's drive is kept
  readVolumeInfo(driveRoot, info, verbosity);
  if (FreeSpaceExEntry) readFreeSpaceEx(driveRoot, info, verbosity);

  const DiskClusters& c = info.clusters;
  info.spaceOk = os.getDiskFreeSpace(driveRoot, info.clusters);
  const VolumeFigures figures =
      volumeFigures({.basicOk = info.spaceOk,
                     .clusters = c,
                     .extendedOk = FreeSpaceExEntry && info.extendedOk,
                     .extendedTotal = info.extendedTotalBytes,
                     .extendedFree = info.extendedFreeBytes},
                    ClusterProduct::LeftToRight);
  info.totalSize = figures.total;
  info.freeSize = figures.free;

  if (verbosity > kDetailVerbosity) {
    printAndLog("Info SecPerClus = " + std::to_string(c.sectorsPerCluster) +
                ", BytesPerSec = " + std::to_string(c.bytesPerSector) +
                ", NumFreeClus = " + std::to_string(c.freeClusters) + ".");
    printAndLog("Total Size = " + formatSizeCompact(info.totalSize) +
                ", free = " + formatSizeCompact(info.freeSize) + " bytes ... ");
  }
  return p;
}

void resetSystemInfo() {
  resetSystemIdentification();
  driveInfo = DriveInfo{};
  currentFolder[0] = executablePath[0] = freeSpaceExRoot[0] = '\0';
  freeSpaceExOutputs = DiskBytes{};
}

}  // namespace vandu
