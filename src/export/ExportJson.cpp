#include "export/ExportJson.h"

#include <array>
#include <cstring>

namespace vandu::exportjson {

namespace {

// How each byte is written in a string: 0 as it is, else the letter after
// the backslash, 'u' for \u00XX.
constexpr std::array<char, 256> kEscapes = [] {
  std::array<char, 256> escapes{};
  for (int byte = 0; byte < 0x20; ++byte) escapes[byte] = 'u';
  escapes[0x7F] = 'u';
  escapes['"'] = '"';
  escapes['\\'] = '\\';
  escapes['\b'] = 'b';
  escapes['\f'] = 'f';
  escapes['\n'] = 'n';
  escapes['\r'] = 'r';
  escapes['\t'] = 't';
  return escapes;
}();

// The texts are written through a pointer into room made beforehand, as
// an item's text is made once for every item of the tree: at most six
// bytes for each byte of a name, and this much for all the rest of a block.
constexpr std::size_t kBlockRoom = 256;

std::size_t roomFor(std::string_view name) { return 6 * name.size() + 2; }

template <std::size_t N>
char* put(char* at, const char (&text)[N]) {
  std::memcpy(at, text, N - 1);
  return at + N - 1;
}

// Two digits at a time from the last, made in a room of their own and
// copied whole: the room after `at` holds them.
char* putNumber(char* at, std::uint64_t value) {
  static constexpr auto kPairs = [] {
    std::array<char, 200> pairs{};
    for (int i = 0; i < 100; ++i) {
      pairs[2 * i] = static_cast<char>('0' + i / 10);
      pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
    return pairs;
  }();
  constexpr std::size_t kDigits = 20;  // of the biggest value
  char digits[kDigits];
  char* first = digits + kDigits;
  while (value >= 100) {
    first -= 2;
    std::memcpy(first, &kPairs[2 * (value % 100)], 2);
    value /= 100;
  }
  if (value >= 10) {
    first -= 2;
    std::memcpy(first, &kPairs[2 * value], 2);
  } else {
    *--first = static_cast<char>('0' + value);
  }
  const auto length = static_cast<std::size_t>(digits + kDigits - first);
  std::memcpy(at, first, length);
  return at + length;
}

template <std::size_t N>
char* putField(char* at, const char (&name)[N], std::uint64_t value) {
  return putNumber(put(at, name), value);
}

// Whether any of the eight bytes of `word` may need an escape: one below
// 0x20, 0x7F, '"' or '\\'. It may say so of a byte that doesn't, never the
// other way round.
bool mayEscape(std::uint64_t word) {
  constexpr std::uint64_t kOnes = 0x0101010101010101;
  constexpr std::uint64_t kHighs = 0x8080808080808080;
  const auto zeroIn = [](std::uint64_t x) { return (x - kOnes) & ~x & kHighs; };
  return (((word - kOnes * 0x20) & ~word & kHighs) |
          zeroIn(word ^ kOnes * '"') | zeroIn(word ^ kOnes * '\\') |
          zeroIn(word ^ kOnes * 0x7F)) != 0;
}

char* putString(char* at, std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  *at++ = '"';
  const char* next = bytes.data();
  const char* const end = next + bytes.size();
  for (;;) {
    // The run of bytes copied as they are, eight at a time first.
    const char* const plain = next;
    for (std::uint64_t word; end - next >= 8; next += 8) {
      std::memcpy(&word, next, 8);
      if (mayEscape(word)) break;
    }
    while (next != end && kEscapes[static_cast<unsigned char>(*next)] == 0) {
      ++next;
    }
    std::memcpy(at, plain, static_cast<std::size_t>(next - plain));
    at += next - plain;
    if (next == end) break;
    const auto byte = static_cast<unsigned char>(*next++);
    const char escape = kEscapes[byte];
    *at++ = '\\';
    *at++ = escape;
    if (escape == 'u') {
      at = put(at, "00");
      *at++ = kHex[byte >> 4];
      *at++ = kHex[byte & 0xF];
    }
  }
  *at++ = '"';
  return at;
}

// The time of the last change, as ncdu -e and gdu write it; none where the
// source gives none, none before 1970, which the readers take unsigned, and
// none past the year 9999, which this program's reader refuses (a damaged
// volume or a clock far off can give such a time).
char* putTime(char* at, std::int64_t mtime) {
  constexpr std::int64_t kLastTime = 253402300799;  // 9999-12-31 23:59:59
  if (mtime <= 0 || mtime > kLastTime) return at;
  return putField(at, ",\"mtime\":", static_cast<std::uint64_t>(mtime));
}

// Makes room for `room` bytes at the end of `out`, hands their start to
// `write`, which returns where it stopped, and keeps what it wrote.
template <typename Write>
void appendWith(std::string& out, std::size_t room, Write write) {
  const std::size_t at = out.size();
  out.resize(at + room);
  char* const start = out.data();
  out.resize(static_cast<std::size_t>(write(start + at) - start));
}

}  // namespace

void appendString(std::string& out, std::string_view bytes) {
  appendWith(out, roomFor(bytes),
             [&](char* at) { return putString(at, bytes); });
}

std::string header(std::string_view version, std::int64_t timestamp) {
  std::string out = "[1,2,{\"progname\":\"vandu\",\"progver\":";
  appendWith(out, roomFor(version) + kBlockRoom, [&](char* at) {
    at = putString(at, version);
    at = putField(at, ",\"timestamp\":",
                  static_cast<std::uint64_t>(timestamp < 0 ? 0 : timestamp));
    *at++ = '}';
    return at;
  });
  return out;
}

std::string_view excludedValue(ItemKind kind) {
  return kind == ItemKind::KernelFs ? "kernfs" : "otherfs";
}

void openFolder(std::string& out, const TreeItem& folder, bool withDevice) {
  appendWith(out, roomFor(folder.name) + kBlockRoom, [&](char* at) {
    at = putString(put(at, "[{\"name\":"), folder.name);
    if (folder.size) at = putField(at, ",\"asize\":", folder.size);
    if (folder.allocated) at = putField(at, ",\"dsize\":", folder.allocated);
    if (withDevice) at = putField(at, ",\"dev\":", folder.device);
    return putTime(at, folder.mtime);
  });
}

void closeFolderBlock(std::string& out, bool readError) {
  if (readError) out += ",\"read_error\":true";
  out += '}';
}

std::size_t itemRoom(std::string_view name) {
  return roomFor(name) + kBlockRoom;
}

char* putItem(char* at, const TreeItem& item, bool withDevice) {
  if (item.kind != ItemKind::File && item.kind != ItemKind::Other) {
    // A folder not walked has no figures of its own, as ncdu writes it.
    at = putString(put(at, "[{\"name\":"), item.name);
    if (withDevice) at = putField(at, ",\"dev\":", item.device);
    at = putTime(at, item.mtime);
    at = put(at, ",\"excluded\":\"");
    const std::string_view excluded = excludedValue(item.kind);
    std::memcpy(at, excluded.data(), excluded.size());
    return put(at + excluded.size(), "\"}]");
  }
  at = putString(put(at, "{\"name\":"), item.name);
  if (item.size) at = putField(at, ",\"asize\":", item.size);
  if (item.allocated) at = putField(at, ",\"dsize\":", item.allocated);
  if (item.links > 1) {
    at = putField(at, ",\"ino\":", item.inode);
    at = putField(at, ",\"hlnkc\":true,\"nlink\":", item.links);
  }
  at = putTime(at, item.mtime);
  if (item.kind == ItemKind::Other) at = put(at, ",\"notreg\":true");
  *at++ = '}';
  return at;
}

}  // namespace vandu::exportjson
