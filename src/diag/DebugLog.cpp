#include "diag/DebugLog.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "diag/StatusLine.h"
#include "platform/ReplacedFile.h"

namespace vandu {

DebugLog debugLog;

namespace {

// The conversion, working in `buffer` (kConversionRoom) and handing each
// full chunk, and the rest at the end, to `emit(data, size)`.
template <typename Emit>
void convertInChunks(const char* text, std::size_t size, char* buffer,
                     Emit emit) {
  std::size_t fill = 0;
  char last = '\0';  // the previously stored character, across chunks
  auto store = [&](char c) { buffer[fill++] = last = c; };
  for (std::size_t i = 0; i < size; ++i) {
    const char c = text[i];
    if (c == '\r') {
      store('\r');
      if (i + 1 == size || text[i + 1] != '\n') store('\n');
    } else if (c == '\n') {
      if (last != '\r') store('\r');
      store('\n');
    } else {
      store(c);
    }
    if (fill >= kChunkSize) {
      emit(buffer, fill);
      fill = 0;
    }
  }
  if (fill > 0) emit(buffer, fill);
}

void buildLogPath() {
  Platform& os = platform();
  const std::size_t room = os.pathRoom();
  char* path = debugLog.logPath;
  path[0] = '\0';
  // Four characters less than the path room, as the executable's path must
  // leave space for the log's name.
  if (os.getModuleFileName(path, room - 4) == 0) path[0] = '\0';
  char* cut = std::strrchr(path, os.separator());
  if (cut) cut[1] = '\0';
  const std::size_t length = std::strlen(path);
  if (length + std::strlen(kLogFileName) + 1 > room) {
    path[0] = '\0';  // no room for the name: no log this run
  } else {
    std::strcat(path, kLogFileName);
  }
  debugLog.pathBuilt = true;
}

// Standard error's lines of the run: never on standard output, whose lines
// are the log's.
void sayOnError(const std::string& text) {
  statusLine.erase();
  platform().writeError(text.data(), text.size());
}

void logOpen() {
  if (debugLog.file) return;
  if (!debugLog.pathBuilt) buildLogPath();
  if (debugLog.logPath[0] != '\0') {
    debugLog.file = createInPlace(debugLog.logPath);
    if (!debugLog.file) {
      sayOnError(std::string("Warning: Cannot create DEBUG file [") +
                 debugLog.logPath + "]!\n");
    }
  }
  debugLog.openAttempted = true;
}

void warnWriteFailed() {
  char warning[kMaxPathRoom + 64];
  const int length = std::snprintf(
      warning, sizeof warning,
      "Warning: Write to DEBUG file [%s] ***FAILED***!\n", debugLog.logPath);
  statusLine.erase();
  if (debugLog.logOnly) {
    platform().writeError(warning, static_cast<std::size_t>(length));
  } else {
    platform().writeConsole(warning, static_cast<std::size_t>(length));
  }
}

}  // namespace

void logWriteRaw(const char* text, std::size_t size) {
  if (!debugLog.openAttempted) {
    if (size == 0) return;
    logOpen();
  }
  if (size == 0 || !debugLog.file) return;
  Platform& os = platform();
  if (os.writeFile(debugLog.file, text, size) < size) {
    warnWriteFailed();
    os.closeFile(debugLog.file);
    debugLog.file = nullptr;
  }
}

void logText(const char* text) {
  if (!text || text[0] == '\0') return;
  convertInChunks(text, std::strlen(text), debugLog.conversionBuffer,
                  logWriteRaw);
}

std::vector<std::string> lineEndChunks(const std::string& text) {
  std::vector<std::string> chunks;
  char buffer[kConversionRoom];
  convertInChunks(text.data(), text.size(), buffer,
                  [&chunks](const char* data, std::size_t size) {
                    chunks.emplace_back(data, size);
                  });
  return chunks;
}

int logMessage(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int length =
      std::vsnprintf(debugLog.messageBuffer, kMessageRoom, format, args);
  va_end(args);
  if (length < 0) return length;
  // A message cut to the buffer still ends its line.
  const std::size_t formatLength = std::strlen(format);
  if (static_cast<std::size_t>(length) >= kMessageRoom && formatLength > 0 &&
      format[formatLength - 1] == '\n') {
    debugLog.messageBuffer[kMessageRoom - 2] = '\n';
  }
  logText(debugLog.messageBuffer);
  return length;
}

void printAndLog(const std::string& text) {
  const std::lock_guard<std::recursive_mutex> lock(consoleMutex());
  if (debugLog.logOnly) {
    logMessage("%s\n", text.c_str());
    return;
  }
  Platform& os = platform();
  std::string line = os.outputIsTerminal() ? shownOnTerminal(text) : text;
  line += '\n';
  statusLine.erase();
  if (!os.writeConsole(line.data(), line.size()) && !debugLog.consoleFailed) {
    debugLog.consoleFailed = true;
    sayOnError("Warning: Write to standard output ***FAILED***!\n");
  }
  logMessage("%s\n", text.c_str());
}

void logUseFolder(const std::string& folder) {
  // The current folder's log keeps its bare name, as one found beside an
  // executable whose path can't be had.
  const std::string path = folder.empty() ? ""
                           : folder == "."
                               ? std::string(kLogFileName)
                               : folder + platform().separator() + kLogFileName;
  if (path.size() + 1 > platform().pathRoom()) {
    debugLog.logPath[0] = '\0';  // no room: no log this run
  } else {
    std::memcpy(debugLog.logPath, path.c_str(), path.size() + 1);
  }
  debugLog.pathBuilt = true;
}

void logClose() {
  if (debugLog.file) {
    if (!platform().closeFile(debugLog.file)) warnWriteFailed();
    debugLog.file = nullptr;
  }
}

bool lockOutputFiles(const std::string& folder) {
  Platform& os = platform();
  // The current folder's files keep their bare names.
  const std::string lockPath = folder == "."
                                   ? std::string(kLockFileName)
                                   : folder + os.separator() + kLockFileName;
  // A lock file that is already there is locked read-only, so an earlier
  // run's (another user's, root's) would pass a folder where this run can
  // make no file: one is made and let go first.
  if (!FileReplacement(lockPath).isOpen()) return false;
  const Platform::LockResult result = os.lockFile(lockPath, false);
  if (result != Platform::LockResult::Busy) {
    return result == Platform::LockResult::Taken;
  }
  // A drive's root folder as the user knows it, with its separator.
  const std::string shown = !folder.empty() && folder.back() == ':'
                                ? folder + os.separator()
                                : folder;
  sayOnError("waiting for another vandu run to finish with " + shown + "\n");
  return os.lockFile(lockPath, true) == Platform::LockResult::Taken;
}

}  // namespace vandu
