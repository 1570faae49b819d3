// The debug log "tempquon.txt" beside the executable, and printAndLog, the
// one way a console line is written: to standard output, then to the log.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/Platform.h"

namespace vandu {

inline constexpr const char* kLogFileName = "tempquon.txt";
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
};

// One log per run.
extern DebugLog debugLog;

// Takes away the status line, writes `text` and a newline to standard
// output, flushed, then logs it.
void printAndLog(const std::string& text);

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

// Writes bytes to the log, opening it at the first non-empty write.
void logWriteRaw(const char* text, std::size_t size);

// Closes the log; later writes of the run are dropped.
void logClose();

// The line-end conversion alone: the chunks logText hands to logWriteRaw.
std::vector<std::string> lineEndChunks(const std::string& text);

}  // namespace vandu
