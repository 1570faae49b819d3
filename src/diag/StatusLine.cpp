/*
 * Draws one line of text on standard error and takes it away again. A text is first cut to the
 * terminal's width, then has its control characters marked, and is written in one call. The byte
 * count kept from each update tells the next one, or the erasing, how much old text there is, and
 * the recursive lock guards that count together with the writing.
 */
#include "diag/StatusLine.h"

#include <string>

#include "platform/Platform.h"

namespace vandu {

StatusLine statusLine;

namespace {

// The width taken when the terminal doesn't tell its own.
constexpr int kDefaultColumns = 80;

}  // namespace

std::recursive_mutex& consoleMutex() {
  static std::recursive_mutex mutex;
  return mutex;
}

std::string shownOnTerminal(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    const auto next =
        i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
    if (byte < 0x20 || byte == 0x7F) {
      out += '?';
    } else if (byte == 0xC2 && next >= 0x80 && next <= 0x9F) {
      out += '?';  // U+0080 to U+009F
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string_view cutToRoom(std::string_view text, std::size_t room) {
  if (text.size() <= room) return text;
  std::size_t end = room;
  // text[end] is the first byte dropped, and a continuation byte there means a character would be
  // split: "caf\xc3\xa9" with room 4 steps back to 3 and gives "caf".
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
    --end;
  }
  return text.substr(0, end);
}

void StatusLine::show(std::string_view text) {
  const std::lock_guard<std::recursive_mutex> lock(consoleMutex());
  Platform& os = platform();
  const int columns = os.terminalColumns();
  // A width of 0 less one would wrap to a huge unsigned room, so the default is taken before the
  // subtraction, giving 79.
  const std::size_t room =
      static_cast<std::size_t>(columns > 0 ? columns : kDefaultColumns) - 1;
  const std::string_view cut = cutToRoom(text, room);
  // Marking after the cut can't overrun the room, as a mark is one byte for one or two.
  const std::string shown = shownOnTerminal(cut);
  std::string out = "\r" + shown;
  if (shown_ > shown.size()) {
    const std::size_t rest = shown_ - shown.size();
    out.append(rest, ' ').append(rest, '\b');
  }
  os.writeError(out.data(), out.size());
  shown_ = shown.size();
}

void StatusLine::erase() {
  const std::lock_guard<std::recursive_mutex> lock(consoleMutex());
  if (shown_ == 0) return;
  std::string out = "\r";
  out.append(shown_, ' ') += '\r';
  platform().writeError(out.data(), out.size());
  shown_ = 0;
}

}  // namespace vandu
