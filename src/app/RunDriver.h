// The run: read the command line, scan each root in turn, write the report,
// close the log and hand the report to the system to open.
#pragma once

#include <string>

#include "scan/FolderScan.h"

namespace vandu {

inline constexpr const char* kReportFileName = "tempquon.htm";

// The body of main. Always returns 0.
int vanduMain(int argc, char** argv);

// True when the argument names a root; false for an option, which has then
// been applied ("-v" sets Verbosity, "--src-path=" SourcePath).
bool classifyArgument(const std::string& text);

// Prints the progress line, probes the folder and, when it can be listed,
// creates and runs its scan. Null when the root failed.
FolderScan* processRoot(const std::string& argument,
                        const std::string& fullPath, int flags);

// A new empty scan at the end of scanList.
FolderScan* createScan();

// True when a listing of the folder can be started.
bool probeFolder(const std::string& path);

}  // namespace vandu
