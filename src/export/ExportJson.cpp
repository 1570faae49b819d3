#include "export/ExportJson.h"

namespace vandu::exportjson {

namespace {

void appendNumber(std::string& out, std::uint64_t value) {
  char digits[20];
  std::size_t n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (n > 0) out += digits[--n];
}

void appendField(std::string& out, std::string_view name, std::uint64_t value) {
  out += ",\"";
  out += name;
  out += "\":";
  appendNumber(out, value);
}

// The time of the last change, as ncdu -e and gdu write it; none where the
// source gives none, and none before 1970, which the readers take unsigned.
void appendTime(std::string& out, std::int64_t mtime) {
  if (mtime > 0) appendField(out, "mtime", static_cast<std::uint64_t>(mtime));
}

}  // namespace

void appendString(std::string& out, std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  std::size_t plain = 0;  // start of the run of bytes copied as they are
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if (byte >= 0x20 && byte != 0x7F && byte != '"' && byte != '\\') continue;
    out.append(bytes.data() + plain, i - plain);
    plain = i + 1;
    out += '\\';
    switch (byte) {
      case '"':
      case '\\':
        out += static_cast<char>(byte);
        break;
      case '\b':
        out += 'b';
        break;
      case '\f':
        out += 'f';
        break;
      case '\n':
        out += 'n';
        break;
      case '\r':
        out += 'r';
        break;
      case '\t':
        out += 't';
        break;
      default:
        out += "u00";
        out += kHex[byte >> 4];
        out += kHex[byte & 0xF];
    }
  }
  out.append(bytes.data() + plain, bytes.size() - plain);
  out += '"';
}

std::string header(std::string_view version, std::int64_t timestamp) {
  std::string out = "[1,2,{\"progname\":\"vandu\",\"progver\":";
  appendString(out, version);
  out += ",\"timestamp\":";
  appendNumber(out, static_cast<std::uint64_t>(timestamp < 0 ? 0 : timestamp));
  out += '}';
  return out;
}

std::string_view excludedValue(ItemKind kind) {
  return kind == ItemKind::KernelFs ? "kernfs" : "otherfs";
}

void openFolder(std::string& out, const TreeItem& folder, bool withDevice) {
  out += "[{\"name\":";
  appendString(out, folder.name);
  if (folder.size) appendField(out, "asize", folder.size);
  if (folder.allocated) appendField(out, "dsize", folder.allocated);
  if (withDevice) appendField(out, "dev", folder.device);
  appendTime(out, folder.mtime);
}

void closeFolderBlock(std::string& out, bool readError) {
  if (readError) out += ",\"read_error\":true";
  out += '}';
}

void appendItem(std::string& out, const TreeItem& item, bool withDevice) {
  if (item.kind != ItemKind::File && item.kind != ItemKind::Other) {
    // A folder not walked has no figures of its own, as ncdu writes it.
    out += "[{\"name\":";
    appendString(out, item.name);
    if (withDevice) appendField(out, "dev", item.device);
    appendTime(out, item.mtime);
    out += ",\"excluded\":\"";
    out += excludedValue(item.kind);
    out += "\"}]";
    return;
  }
  out += "{\"name\":";
  appendString(out, item.name);
  if (item.size) appendField(out, "asize", item.size);
  if (item.allocated) appendField(out, "dsize", item.allocated);
  if (item.links > 1) {
    appendField(out, "ino", item.inode);
    out += ",\"hlnkc\":true";
    appendField(out, "nlink", item.links);
  }
  appendTime(out, item.mtime);
  if (item.kind == ItemKind::Other) out += ",\"notreg\":true";
  out += '}';
}

}  // namespace vandu::exportjson
