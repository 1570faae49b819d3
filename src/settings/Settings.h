// The run's settings, process-wide: fixed while the arguments are read and
// read by the scan, the system information and the report afterwards. They
// depend on nothing, so any folder may read them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vandu {

inline constexpr std::int32_t kDefaultVerbosity = 1;
inline constexpr std::int32_t kDefaultReportFlags = 0x78000000;

// A line, or a form of one, needs a Verbosity above its threshold.
// The warning of a volume whose information can't be read.
inline constexpr std::int32_t kVolumeWarningVerbosity = 0;
// First-level lines named "Sub-total" instead of by their folder.
inline constexpr std::int32_t kSubTotalVerbosity = 2;
// The detail lines of the system, the current folder and the volumes.
inline constexpr std::int32_t kDetailVerbosity = 8;

extern std::int32_t Verbosity;    // "-v": detail of console and log lines
extern std::int32_t ReportFlags;  // read by the report; never changed
extern std::string SourcePath;    // "--src-path="
extern std::string OutputFolder;  // the executable's folder
extern std::string ReportPath;    // OutputFolder + separator + report name
extern std::vector<std::string> RootList;
extern std::int32_t WalkThreads;  // VANDU_THREADS; 0: the default
extern bool CompareRequested;     // "--compare=" given
extern std::string ComparePath;   // its file
extern bool OneFileSystem;        // "--one-file-system"
extern bool ExportRequested;      // "--export=" given
extern std::string ExportPath;    // its file
extern bool HtmlRequested;        // "--html=" given
extern std::string HtmlPath;      // its file
extern bool NoOpen;               // "--no-open": the report is not opened

// Back to the values at program start (tests).
void resetSettings();

}  // namespace vandu
