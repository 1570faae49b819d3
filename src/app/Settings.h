// The run's settings, process-wide: fixed while the arguments are read and
// read by the scan, the system information and the report afterwards.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vandu {

inline constexpr std::int32_t kDefaultVerbosity = 1;
inline constexpr std::int32_t kDefaultReportFlags = 0x78000000;

extern std::int32_t Verbosity;     // "-v": detail of console and log lines
extern std::int32_t ReportFlags;   // read by the report; never changed
extern std::string SourcePath;     // "--src-path="
extern std::string OutputFolder;   // the executable's folder
extern std::string ReportPath;     // OutputFolder + separator + report name
extern std::vector<std::string> RootList;
extern std::int32_t WalkThreads;   // VANDU_THREADS; 0: the default

// Back to the values at program start (tests).
void resetSettings();

}  // namespace vandu
