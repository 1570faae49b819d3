// The debug log over any bytes: logText, and printAndLog with its message
// room, into a log file that may run out of room at any byte. Whatever the
// text, every line break reaches the file as CR LF and nothing else changes,
// the writes come in chunks of 1024 or 1025 characters, and a file that
// takes fewer bytes than asked gets one warning and nothing more.
#include <cstring>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "diag/DebugLog.h"
#include "platform/FakePlatform.h"

namespace vandu::fuzz {
namespace {

const std::string kLogPath = "C:\\tools\\tempquon.txt";
const std::string kWarning =
    "Warning: Write to DEBUG file [" + kLogPath + "] ***FAILED***!\n";

// Every line break as a lone "\n": CR LF first, then lone CRs.
std::string breaksAsLf(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      out += '\n';
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

bool everyBreakIsCrLf(const std::string& text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'))
      return false;
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) return false;
  }
  return true;
}

// The sizes of the log's writes, as the platform was asked for them.
class WriteSizes : public PlatformWrapper {
 public:
  using PlatformWrapper::PlatformWrapper;
  std::size_t writeFile(File* file, const char* data,
                        std::size_t size) override {
    sizes.push_back(size);
    return PlatformWrapper::writeFile(file, data, size);
  }
  std::vector<std::size_t> sizes;
};

}  // namespace

void checkOne(Input& in) {
  const std::uint8_t mode = in.byte();
  const bool limited = (mode & 1) != 0;
  const bool throughPrintAndLog = (mode & 2) != 0;
  const std::size_t room = in.value<std::uint16_t>();
  const std::string raw = in.rest();

  resetRunState();
  FakePlatform fake;
  WriteSizes sizes(fake);
  ScopedPlatform scope(sizes);
  if (limited) fake.writeRoom[kLogPath] = room;

  // What reaches the log: the text up to its first NUL, and through
  // printAndLog cut to the message room, keeping its line end.
  std::string logged = raw.substr(0, std::strlen(raw.c_str()));
  if (throughPrintAndLog) {
    logged += '\n';
    if (logged.size() >= kMessageRoom) {
      logged.resize(kMessageRoom - 1);
      logged.back() = '\n';
    }
  }
  // Twice, so a failed log is seen to stay quiet.
  for (int pass = 0; pass < 2; ++pass) {
    if (throughPrintAndLog) {
      printAndLog(raw);
    } else {
      logText(raw.c_str());
    }
  }
  logClose();

  std::string expected;
  for (const std::string& chunk : lineEndChunks(logged)) expected += chunk;
  FUZZ_CHECK(everyBreakIsCrLf(expected));
  FUZZ_CHECK(breaksAsLf(expected) == breaksAsLf(logged));
  expected += expected;

  const std::string written =
      fake.files.count(kLogPath) ? fake.files[kLogPath] : "";
  const bool fellShort = limited && room < expected.size();
  FUZZ_CHECK(written == (fellShort ? expected.substr(0, room) : expected));

  // The warning comes right after the write that fell short, in the first
  // pass or the second.
  const std::string line = throughPrintAndLog ? raw + "\n" : "";
  const std::size_t half = expected.size() / 2;
  std::string console = line;
  if (fellShort && room < half) console += kWarning;
  console += line;
  if (fellShort && room >= half) console += kWarning;
  FUZZ_CHECK(fake.console == console);

  // 1024 or 1025 characters a write, but the last of each text.
  std::size_t total = 0;
  for (std::size_t i = 0; i < sizes.sizes.size(); ++i) {
    FUZZ_CHECK(sizes.sizes[i] > 0 && sizes.sizes[i] <= kChunkSize + 1);
    total += sizes.sizes[i];
    const bool endsAText = total == half || total == expected.size();
    FUZZ_CHECK(endsAText || sizes.sizes[i] >= kChunkSize);
  }
}

}  // namespace vandu::fuzz

VANDU_FUZZ_TARGET(vandu::fuzz::checkOne)
