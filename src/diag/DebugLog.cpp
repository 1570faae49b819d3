#include "diag/DebugLog.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "diag/StatusLine.h"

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

void logOpen() {
  if (debugLog.file) return;
  if (!debugLog.pathBuilt) buildLogPath();
  if (debugLog.logPath[0] != '\0') {
    debugLog.file = platform().openFileForWriting(debugLog.logPath);
  }
  debugLog.openAttempted = true;
}

}  // namespace

void logWriteRaw(const char* text, std::size_t size) {
  if (!debugLog.openAttempted) {
    if (size == 0) return;
    logOpen();
  }
  if (size == 0 || !debugLog.file) return;
  Platform& os = platform();
  const std::size_t written = os.writeFile(debugLog.file, text, size);
  os.flushFile(debugLog.file);
  if (written < size) {
    char warning[kMaxPathRoom + 64];
    const int length = std::snprintf(
        warning, sizeof warning,
        "Warning: Write to DEBUG file [%s] ***FAILED***!\n", debugLog.logPath);
    statusLine.erase();
    os.writeConsole(warning, static_cast<std::size_t>(length));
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
  std::string line = text;
  line += '\n';
  statusLine.erase();
  platform().writeConsole(line.data(), line.size());
  logMessage("%s\n", text.c_str());
}

void logClose() {
  if (debugLog.file) {
    platform().closeFile(debugLog.file);
    debugLog.file = nullptr;
  }
}

}  // namespace vandu
