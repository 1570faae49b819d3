// Where the report goes (the executable's folder), and what a root on the
// command line resolves to, with its volume's figures printed for diagnosis.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "sysinfo/OutputFolder.h"
#include "sysinfo/SystemIdentification.h"

namespace vandu {

inline constexpr std::size_t kVolumeNameRoom = 264;

// The drive of the root at hand. Cleared for each root's drive query; it
// feeds only the detail lines.
struct DriveInfo {
  char volumeName[kVolumeNameRoom] = {};
  char fileSystemName[kVolumeNameRoom] = {};
  bool volumeInfoOk = false;
  DiskClusters clusters;  // as GetDiskFreeSpaceA left them
  bool spaceOk = false;
  bool extendedOk = false;
  std::uint64_t extendedTotalBytes = 0;
  std::uint64_t extendedFreeBytes = 0;  // total free, not the caller's share
  double totalSize = 0;
  double freeSize = 0;
};

extern DriveInfo driveInfo;

// The executable's folder, or "." when the executable's path can't be had.
std::string programFolder();

// Chooses the folder of the log and the report (see chooseOutputFolder),
// taking the lock of its files for the run, and points the log there;
// identifies the system, prints the current folder above Verbosity 8 (an error
// line when it can't be read), then the line that names a folder chosen in
// place of the program's (above Verbosity 8) or says why none would do
// (always); returns the folder, empty when none would do.
// Whether this build's first choice of output folder is the program's.
BesideProgram besideProgram();

std::string findOutputFolder(std::int32_t verbosity);

// The full path of a root as typed (the root itself when that fails), after
// querying its drive's volume and space for the detail lines.
std::string resolveRoot(const std::string& root, std::int32_t verbosity);

// The same full path, without the queries or any line.
std::string fullPathOf(const std::string& root);

// Volume label and file system of a drive root, with their lines.
void readVolumeInfo(const std::string& driveRoot, DriveInfo& info,
                    std::int32_t verbosity);

// The extended free-space figures of a drive root, with their lines; does
// nothing without the extended call or a drive root.
void readFreeSpaceEx(const std::string& driveRoot, DriveInfo& info,
                     std::int32_t verbosity);

// Both the identification and this state back to program start (tests).
void resetSystemInfo();

}  // namespace vandu
