// The program's process-wide state back at its program-start values, for
// tests and fuzz targets that run the program's pieces in one process.
// This is the one list of that state: whatever the program keeps from one
// call to the next is reset here, and every fixture resets through it.
#pragma once

#include "diag/DebugLog.h"
#include "diag/StatusLine.h"
#include "report/ReportWriter.h"
#include "scan/FolderScan.h"
#include "scan/WalkProgress.h"
#include "settings/Settings.h"
#include "sysinfo/VolumeInfo.h"

namespace vandu {

// The scans a test hands the report, as a run would.
inline ScanList testScans;

// The log is closed on the platform in place, so call this before that
// platform goes.
inline void resetRunState() {
  logClose();
  debugLog = DebugLog{};
  resetSystemInfo();
  resetReportWriter();
  testScans.clear();
  statusLine = StatusLine{};
  resetWalkProgress();
}

}  // namespace vandu
