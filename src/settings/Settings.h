// The run's settings: one value, read once from the command line and the
// environment (Options.h) before anything else is done, owned by the run
// and handed down as the parts need it. It depends on nothing, so any
// folder may take it.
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

struct Settings {
  std::int32_t Verbosity = kDefaultVerbosity;      // "-v"
  std::int32_t ReportFlags = kDefaultReportFlags;  // read by the report
  std::string SourcePath;                          // "--src-path="
  std::string OutputFolder;  // where the log and report go; found by the run
  std::string ReportPath;    // OutputFolder + separator + report name
  std::vector<std::string> RootList;
  bool CompareRequested = false;  // "--compare=" given
  std::string ComparePath;        // its file
  int FromCount = 0;              // "--from=" given, so many times
  std::string FromPath;           // its file
  bool OneFileSystem = false;     // "--one-file-system"
  bool ExportRequested = false;   // "--export=" given
  std::string ExportPath;         // its file
  bool HtmlRequested = false;     // "--html=" given
  std::string HtmlPath;           // its file
  bool NoOpen = false;            // "--no-open": the report is not opened
  bool CountLinksOnce = false;    // "--count-links-once"
  unsigned WalkThreads = 0;       // VANDU_THREADS; 0: the default
  bool UseTable = true;           // VANDU_MFT other than "0"
};

}  // namespace vandu
