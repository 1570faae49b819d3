// The debug log "tempquon.txt" beside the executable, and printAndLog, the
// one way a console line is written: to standard output, then to the log.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/Platform.h"

namespace vandu {

inline constexpr const char* kLogFileName = "tempquon.txt";
// Locked by a run for its whole length, so that runs sharing an output
// folder write their log and report one after the other.
inline constexpr const char* kLockFileName = "tempquon.lck";
inline constexpr std::size_t kMessageRoom = 1024;  // terminator included
inline constexpr std::size_t kChunkSize = 1024;    // written at this fill
inline constexpr std::size_t kConversionRoom = 1056;

struct DebugLog {
  char logPath[kMaxPathRoom] = {};
  bool pathBuilt = false;
  bool openAttempted = false;
  File* file = nullptr;
  char messageBuffer[kMessageRoom] = {};
  char conversionBuffer[kConversionRoom] = {};
  bool consoleFailed = false;  // a console line could not be written
  // Standard output carries an export: the console lines go to the log
  // alone, and warnings to standard error.
  bool logOnly = false;
};

// One log per run.
extern DebugLog debugLog;

// Takes away the status line, writes `text` and a newline to standard
// output, flushed, then logs it. On a terminal, control characters in the
// text show as "?"; the log keeps them. A line standard output doesn't
// take sets consoleFailed, said once on standard error.
void printAndLog(const std::string& text);

// Takes the lock of the output files in `folder` for the rest of the
// process; while another run holds it, says so once on standard error and
// waits. False, and nothing taken, when no file or no lock file can be
// made there (a read-only folder, a link in its place).
bool lockOutputFiles(const std::string& folder);

// printf-style into the message buffer (a longer message is cut, keeping a
// final line end), then to the log only. Returns the formatted length.
int logMessage(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

// Converts every line break (CR LF, lone CR, lone LF) to CR LF and writes
// the result in chunks of 1024 or 1025 characters.
void logText(const char* text);

// Writes bytes to the log, opening it at the first non-empty write. The log
// is made anew beside its place and renamed over whatever stood there, so
// it is never written through a link and no older log passes for this
// run's; one that can't be made is said once on standard error.
void logWriteRaw(const char* text, std::size_t size);

// The log goes to this folder rather than beside the executable; none for
// an empty folder. Before the first line only.
void logUseFolder(const std::string& folder);

// Closes the log; later writes of the run are dropped.
void logClose();

// The line-end conversion alone: the chunks logText hands to logWriteRaw.
std::vector<std::string> lineEndChunks(const std::string& text);

}  // namespace vandu
