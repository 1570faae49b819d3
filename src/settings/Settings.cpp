#include "settings/Settings.h"

namespace vandu {

std::int32_t Verbosity = kDefaultVerbosity;
std::int32_t ReportFlags = kDefaultReportFlags;
std::string SourcePath;
std::string OutputFolder;
std::string ReportPath;
std::vector<std::string> RootList;

void resetSettings() {
  Verbosity = kDefaultVerbosity;
  ReportFlags = kDefaultReportFlags;
  SourcePath.clear();
  OutputFolder.clear();
  ReportPath.clear();
  RootList.clear();
}

}  // namespace vandu
