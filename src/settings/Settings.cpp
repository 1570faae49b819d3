/*
 * Holds the run's settings as namespace variables that start at their defaults, and puts those
 * same defaults back on request.
 */
#include "settings/Settings.h"

namespace vandu {

std::int32_t Verbosity = kDefaultVerbosity;
std::int32_t ReportFlags = kDefaultReportFlags;
std::string SourcePath;
std::string OutputFolder;
std::string ReportPath;
std::vector<std::string> RootList;
std::int32_t WalkThreads = 0;
bool CompareRequested = false;
std::string ComparePath;
bool OneFileSystem = false;
bool ExportRequested = false;
std::string ExportPath;
bool HtmlRequested = false;
std::string HtmlPath;
bool NoOpen = false;

// Mirrors the initializers above one for one: a variable added there needs its line here, or its
// last value outlasts the reset.
void resetSettings() {
  Verbosity = kDefaultVerbosity;
  ReportFlags = kDefaultReportFlags;
  SourcePath.clear();
  OutputFolder.clear();
  ReportPath.clear();
  RootList.clear();
  WalkThreads = 0;
  CompareRequested = false;
  ComparePath.clear();
  OneFileSystem = false;
  ExportRequested = false;
  ExportPath.clear();
  HtmlRequested = false;
  HtmlPath.clear();
  NoOpen = false;
}

}  // namespace vandu
