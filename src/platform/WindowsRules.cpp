/*
 * Converts text between UTF-8 and UTF-16, gives absolute paths their extended-length form, tells
 * folder links from walked folders and picks the form in which console text goes out. One decoder
 * reads all the UTF-8 here, so the conversion and the length count agree even on broken input. The
 * console writer converts only when both the code page and the device call for it. The path code
 * compares single bytes, which suits UTF-8 because no byte of a longer sequence equals a
 * separator, a colon or a letter. Nothing is kept between calls.
 */
#include "platform/WindowsRules.h"

#include "platform/Platform.h"

namespace vandu {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// The code point that begins at text[at], moving `at` past it. A broken
// sequence gives U+FFFD and is left after its longest well-formed start,
// or after its first byte.
char32_t decodeAt(std::string_view text, std::size_t& at) {
  // Needs `at` inside the text. The first byte is consumed before any check, so each call advances
  // and the callers' loops end.
  const unsigned char lead = static_cast<unsigned char>(text[at++]);
  if (lead < 0x80) return lead;
  std::size_t extra;
  char32_t code;
  // The second byte's range excludes overlong forms, surrogates' codes and
  // codes beyond U+10FFFF.
  unsigned char low = 0x80, high = 0xBF;
  // 0xC0 and 0xC1 are left out because they could only begin overlong forms. They fall to the last
  // branch, as stray continuation bytes do.
  if (lead >= 0xC2 && lead <= 0xDF) {
    extra = 1;
    code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    extra = 2;
    code = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    extra = 3;
    code = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return kReplacement;
  }
  // The narrowed range holds for the second byte only, so the loop step widens it again for the
  // rest.
  for (std::size_t k = 0; k < extra; ++k, low = 0x80, high = 0xBF) {
    if (at >= text.size()) return kReplacement;
    const unsigned char next = static_cast<unsigned char>(text[at]);
    // The refused byte is not consumed and is read next as a lead: E4 B8 7A gives U+FFFD and then
    // "z".
    if (next < low || next > high) return kReplacement;
    // E4 B8 AD builds up as 0x4, 0x138 and 0x4E2D.
    code = code << 6 | (next & 0x3F);
    ++at;
  }
  return code;
}

bool isSeparator(char c) { return c == '\\' || c == '/'; }

bool isLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

}  // namespace

// Tag 0xA0000003 has the surrogate bit and makes a link; 0x9000001A lacks it and doesn't.
bool isFolderLink(std::uint32_t attributes, std::uint32_t reparseTag) {
  return (attributes & kAttributeDirectory) != 0 &&
         (attributes & kAttributeReparsePoint) != 0 &&
         (reparseTag == 0 || (reparseTag & kReparseTagNameSurrogate) != 0);
}

std::u16string utf8ToUtf16(std::string_view text) {
  std::u16string out;
  // Enough for any input: no sequence gives more units than it has bytes, as four bytes give two.
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const char32_t code = decodeAt(text, at);
    if (code < 0x10000) {
      out += static_cast<char16_t>(code);
    } else {
      // U+1F600 leaves 0xF600 after the subtraction; its upper bits 0x3D give D83D and its lower
      // ten, 0x200, give DE00.
      out += static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
    }
  }
  return out;
}

std::string utf16ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size(); ++at) {
    char32_t code = text[at];
    if (code >= 0xD800 && code <= 0xDFFF) {
      const bool paired = code <= 0xDBFF && at + 1 < text.size() &&
                          text[at + 1] >= 0xDC00 && text[at + 1] <= 0xDFFF;
      if (paired) {
        // The increment consumes the low half here, so the loop doesn't meet it again as a lone
        // surrogate.
        code = 0x10000 + ((code - 0xD800) << 10) + (text[++at] - 0xDC00);
      } else {
        code = kReplacement;
      }
    }
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xC0 | code >> 6);
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      out += static_cast<char>(0xE0 | code >> 12);
      out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | code >> 18);
      out += static_cast<char>(0x80 | (code >> 12 & 0x3F));
      out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }
  return out;
}

std::size_t utf16Length(std::string_view text) {
  std::size_t length = 0;
  for (std::size_t at = 0; at < text.size();) {
    length += decodeAt(text, at) < 0x10000 ? 1 : 2;
  }
  return length;
}

std::string extendedLengthPath(std::string_view path) {
  if (path.starts_with("\\\\?\\") || path.starts_with("\\\\.\\")) {
    // No name holds a "/": one there is a separator the program added (the
    // probe's pattern), which this form would take as part of a name.
    std::string out(path);
    // The four-character prefix stays as it is, and repeated separators are not folded in this
    // branch.
    std::replace(out.begin() + 4, out.end(), '/', '\\');
    return out;
  }
  std::string out;
  std::size_t at;
  // The separator after the colon is required: "C:a" depends on the drive's current folder and
  // gives the empty result.
  if (path.size() >= 3 && isLetter(path[0]) && path[1] == ':' &&
      isSeparator(path[2])) {
    out = "\\\\?\\";
    out.append(path.substr(0, 2));
    at = 2;
  } else if (path.size() >= 3 && isSeparator(path[0]) && isSeparator(path[1]) &&
             !isSeparator(path[2])) {
    out = "\\\\?\\UNC";
    // Starts at the second leading separator, so "\\server" follows the prefix as "\server".
    at = 1;
  } else {
    return out;
  }
  for (; at < path.size(); ++at) {
    const char c = isSeparator(path[at]) ? '\\' : path[at];
    // `out` already holds a prefix ending in ":" or "C", so back() is valid and the first
    // separator is kept.
    if (c == '\\' && out.back() == '\\') continue;
    out += c;
  }
  return out;
}

bool writeConsoleText(ConsoleDevice& device, std::uint32_t codePage,
                      const char* data, std::size_t size) {
  // The data must end on a whole character, since each call is converted by itself and a cut
  // sequence would show as U+FFFD.
  if (codePage == kUtf8CodePage && device.isConsole()) {
    return device.writeWide(utf8ToUtf16({data, size}));
  }
  return device.writeBytes(data, size);
}

}  // namespace vandu
