/*
 * Decodes 16-bit units in order, joins each surrogate pair into one code point and appends it as
 * one to four UTF-8 bytes; on failure, what was appended before the bad unit stays in out.
 */
#include "ntfs/Utf16.h"

#include "ntfs/Bytes.h"

namespace vandu::ntfs {

bool appendUtf8(const std::uint8_t* p, std::size_t units, std::string& out) {
  for (std::size_t i = 0; i < units; ++i) {
    std::uint32_t c = le16(p + 2 * i);
    if (c >= 0xD800 && c <= 0xDFFF) {
      // A low surrogate can't come first, and a high one needs a unit after it.
      if (c >= 0xDC00 || i + 1 == units) return false;
      const std::uint32_t low = le16(p + 2 * (i + 1));
      if (low < 0xDC00 || low > 0xDFFF) return false;
      // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
      ++i;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | c >> 6);
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | c >> 12);
      out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | c >> 18);
      out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
      out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return true;
}

}  // namespace vandu::ntfs
