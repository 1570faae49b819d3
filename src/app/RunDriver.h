// The run: read the command line, scan each root in turn, write the report,
// close the log and hand the report to the system to open.
#pragma once

#include <string>
#include <vector>

#include "scan/FolderScan.h"
#include "settings/Settings.h"
#include "stream/FolderConsumer.h"
#include "stream/Source.h"

namespace vandu {

inline constexpr const char* kReportFileName = "tempquon.htm";

// The exit status: every root scanned, the report written and every
// console line written, or not. A subfolder that can't be listed leaves the
// status as it is.
inline constexpr int kStatusDone = 0;
inline constexpr int kStatusFailed = 1;
// The command line can't be carried out; nothing was scanned.
inline constexpr int kStatusCommandLine = 2;

// The body of main; returns the exit status. `settings` are the run's, as
// it reads them from the command line and the environment and completes
// them (the output folder, the report's path).
int vanduMain(int argc, char** argv, Settings& settings);
int vanduMain(int argc, char** argv);

// What an interrupt does before the process ends: takes the status line
// away and removes a report not yet whole. The log needs nothing: each of
// its lines is with the system once written.
void endOnInterrupt();

// True when the argument names a root; false for an option, which has then
// been applied to `settings` ("-v" sets Verbosity, "--src-path="
// SourcePath).
bool classifyArgument(Settings& settings, const std::string& text);

// The settings of a run with these arguments (argv[1] on) and the
// environment's VANDU_THREADS and VANDU_MFT: the one place they are read.
Settings readSettings(int argc, char** argv);

// What a root's walk does besides its lines: the consumers it hands its
// folders to, the start of the names it leaves out (their own files), and
// where the tree comes from in place of the disk (null: the disk).
struct ScanExtras {
  std::vector<FolderConsumer*> consumers;
  std::vector<std::string> hiddenPrefixes;
  Source* source = nullptr;
  std::uint64_t unit = 0;  // of the estimates, as read for the run; 0: none
};

// Prints the progress line, probes the folder and, when it can be listed,
// creates its scan at the end of `scans` and runs it by `settings`, with
// `extras`. Null when the root failed.
FolderScan* processRoot(ScanList& scans, const std::string& argument,
                        const std::string& fullPath, const Settings& settings,
                        const ScanExtras& extras = {});

// A file the run wrote, as the line that ends a run on a terminal names
// it: what it is ("report") and its path.
struct WrittenFile {
  std::string what;
  std::string path;
};
// "Written: report PATH, log PATH\n": the files in their order.
std::string writtenFilesLine(const std::vector<WrittenFile>& files);

// A new empty scan at the end of `scans`.
FolderScan* createScan(ScanList& scans);

// True when a listing of the folder can be started.
bool probeFolder(const std::string& path);

}  // namespace vandu
