#include "diag/StatusLine.h"

#include <string>

#include "platform/Platform.h"

namespace vandu {

StatusLine statusLine;

namespace {

// The width taken when the terminal doesn't tell its own.
constexpr int kDefaultColumns = 80;

}  // namespace

std::string_view cutToRoom(std::string_view text, std::size_t room) {
  if (text.size() <= room) return text;
  std::size_t end = room;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
    --end;
  }
  return text.substr(0, end);
}

void StatusLine::show(std::string_view text) {
  Platform& os = platform();
  const int columns = os.terminalColumns();
  const std::size_t room =
      static_cast<std::size_t>(columns > 0 ? columns : kDefaultColumns) - 1;
  const std::string_view cut = cutToRoom(text, room);
  std::string out = "\r";
  for (const char c : cut) {
    const auto byte = static_cast<unsigned char>(c);
    out += byte < 0x20 || byte == 0x7F ? '?' : c;
  }
  if (shown_ > cut.size()) {
    const std::size_t rest = shown_ - cut.size();
    out.append(rest, ' ').append(rest, '\b');
  }
  os.writeError(out.data(), out.size());
  shown_ = cut.size();
}

void StatusLine::erase() {
  if (shown_ == 0) return;
  std::string out = "\r";
  out.append(shown_, ' ') += '\r';
  platform().writeError(out.data(), out.size());
  shown_ = 0;
}

}  // namespace vandu
