// For tests and fuzz targets that drive whole runs in one process: every
// process-wide setting, buffer, log and scan back to program start.
#pragma once

#include <string>
#include <vector>

#include "app/RunDriver.h"
#include "diag/DebugLog.h"
#include "diag/StatusLine.h"
#include "report/ReportWriter.h"
#include "scan/FolderScan.h"
#include "scan/WalkProgress.h"
#include "settings/Settings.h"
#include "sysinfo/VolumeInfo.h"

namespace vandu {

// The log is closed on the platform in place, so call this before that
// platform goes.
inline void resetRunState() {
  logClose();
  debugLog = DebugLog{};
  resetSettings();
  resetSystemInfo();
  resetReportWriter();
  scanList.clear();
  statusLine = StatusLine{};
  resetWalkProgress();
}

// A whole run with these arguments after the program's name.
inline int runVandu(std::vector<std::string> args) {
  args.insert(args.begin(), "C:\\tools\\vandu.exe");
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  return vanduMain(static_cast<int>(argv.size()), argv.data());
}

}  // namespace vandu
