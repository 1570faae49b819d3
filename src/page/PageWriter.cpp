/*
 * Turns the summaries of scanned trees into one HTML text that carries its own style, scripts and
 * data. pageHtml() writes the frame and the security policy, then hands each root to appendRoot(),
 * which writes JSON column by column through the small append helpers; names and paths go through
 * appendJsonString(). The helpers share a convention: a column ends with a comma, and close()
 * takes the last one off. Everything is appended in order to one string, and no state is kept
 * between calls.
 */
#include "page/PageWriter.h"

#include <span>

#include "page/PageAssets.h"

namespace vandu::page {

namespace {

// The length of the valid UTF-8 sequence at the start of `text`, 0 when
// there is none there.
std::size_t validSequence(std::string_view text) {
  // `text` must not be empty, as its first byte is read before any length check. The cast keeps
  // bytes from 0x80 up from turning negative where char is signed, which would upset the
  // comparisons below.
  const auto byte = [&](std::size_t i) {
    return static_cast<unsigned char>(text[i]);
  };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  // The range allowed for the second byte, narrowed below for certain leads to refuse overlong
  // forms, surrogates and code points past U+10FFFF. With lead E0 it starts at A0, so E0 80 AF, a
  // three-byte '/', is refused.
  unsigned char low = 0x80, high = 0xBF;
  // C0 and C1 could only begin overlong forms of ASCII, so two-byte leads start at C2.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text is refused before its missing bytes are read.
  if (text.size() < length) return 0;
  if (byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  }
  return length;
}

// Writes exactly four hex digits, highest first, so `code` must fit in 16 bits: 0x2028 gives 2, 0,
// 2 and 8 at shifts 12, 8, 4 and 0.
void appendEscape(std::string& out, unsigned code) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4)
    out += kHex[(code >> shift) & 15];
}

void appendNumber(std::string& out, std::uint64_t value) {
  out += std::to_string(value);
}
void appendNumber(std::string& out, std::int64_t value) {
  out += std::to_string(value);
}
void appendNumber(std::string& out, std::uint32_t value) {
  out += std::to_string(value);
}
void appendNumber(std::string& out, std::int32_t value) {
  out += std::to_string(value);
}
// The value is promoted to int and comes out as digits; appended directly it would be a single
// character.
void appendNumber(std::string& out, std::uint8_t value) {
  out += std::to_string(value);
}

// The trailing comma lets columns follow one another without knowing which is last, so close()
// must end the object. T can't be deduced from a vector, so the calls spell it out.
template <typename T>
void appendColumn(std::string& out, const char* key,
                  std::span<const T> values) {
  out += '"';
  out += key;
  out += "\":[";
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i) out += ',';
    appendNumber(out, values[i]);
  }
  out += "],";
}

void appendStrings(std::string& out, const char* key,
                   const std::vector<std::string>& values) {
  out += '"';
  out += key;
  out += "\":[";
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i) out += ',';
    appendJsonString(out, values[i]);
  }
  out += "],";
}

// Writes one member of each record as a column, so a vector of Figures becomes parallel arrays in
// which row i is the same folder. `field` is a pointer to member, and its type needs an
// appendNumber() overload.
template <typename T, typename Field>
void appendField(std::string& out, const char* key,
                 const std::vector<T>& records, Field field) {
  out += '"';
  out += key;
  out += "\":[";
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (i) out += ',';
    appendNumber(out, records[i].*field);
  }
  out += "],";
}

// Ends an object whose last member left a comma.
void close(std::string& out, char bracket) {
  // An object without members ends in its '{', which stays, giving "{}". `out` must not be empty.
  if (out.back() == ',') out.pop_back();
  out += bracket;
}

// Gathers the entries' members into vectors so that the column helpers can write them. With
// `named` false, rows are told apart by position alone; `at` adds a column that needs one row for
// each change. The finished object gets a trailing comma too, so that it can be followed like a
// column.
void appendChanges(std::string& out, const char* key,
                   const std::vector<ChangeEntry>& changes, bool named = true,
                   const std::vector<std::uint32_t>* at = nullptr) {
  out += '"';
  out += key;
  out += "\":{";
  std::vector<std::string> names;
  std::vector<std::uint8_t> kinds;
  std::vector<std::int64_t> bytes, estimate, folders, files;
  for (const ChangeEntry& c : changes) {
    names.push_back(c.name);
    kinds.push_back(c.kind);
    bytes.push_back(c.bytes);
    estimate.push_back(c.estimate);
    folders.push_back(c.folders);
    files.push_back(c.files);
  }
  if (named) appendStrings(out, "n", names);
  if (at) appendColumn<std::uint32_t>(out, "d", *at);
  appendColumn<std::uint8_t>(out, "k", kinds);
  appendColumn<std::int64_t>(out, "b", bytes);
  appendColumn<std::int64_t>(out, "e", estimate);
  appendColumn<std::int64_t>(out, "fo", folders);
  appendColumn<std::int64_t>(out, "fi", files);
  close(out, '}');
  out += ',';
}

void appendRoot(std::string& out, const RootPage& root) {
  const Summary& s = root.summary;
  out += '{';
  // The volume and the comparison are left out when there is none, and each brings its own
  // trailing comma, so what follows needs no test.
  if (root.volumeKnown) {
    out += "\"volume\":[" + std::to_string(root.volumeSize) + "," +
           std::to_string(root.volumeFree) + "],";
  }
  out += "\"bound\":" + std::to_string(s.bound) + ",";
  if (root.compared) {
    out += "\"c\":{";
    appendChanges(out, "root", {root.rootChange});
    appendChanges(out, "first", root.firstLevel);
    appendChanges(out, "d", root.folderChange, false);
    appendChanges(out, "places", root.places, true, &root.placeFolder);
    close(out, '}');
    out += ',';
  }
  // Within each object from here on, row i of the list columns is one item. Some columns hold rows
  // of another object: "p" here and "d" in "f" and "l" are rows of this one, and "x" in "f" is a
  // row of the type object "x".
  out += "\"d\":{";
  appendStrings(out, "n", s.folderName);
  appendColumn<std::uint32_t>(out, "p", s.folderParent);
  appendField(out, "b", s.folder, &Figures::bytes);
  appendField(out, "e", s.folder, &Figures::estimate);
  appendField(out, "fo", s.folder, &Figures::folders);
  appendField(out, "fi", s.folder, &Figures::files);
  appendField(out, "t", s.folder, &Figures::newest);
  appendColumn<std::uint8_t>(out, "g", s.folderGroup);
  appendColumn<std::uint64_t>(out, "i", s.folderItems);
  close(out, '}');
  out += ",\"f\":{";
  appendStrings(out, "n", s.fileName);
  appendColumn<std::uint32_t>(out, "d", s.fileFolder);
  appendColumn<std::uint64_t>(out, "b", s.fileBytes);
  appendColumn<std::uint64_t>(out, "e", s.fileEstimate);
  appendColumn<std::int64_t>(out, "t", s.fileTime);
  appendColumn<std::uint32_t>(out, "x", s.fileType);
  close(out, '}');
  out += ",\"l\":{";
  appendStrings(out, "n", s.largestPath);
  appendColumn<std::uint32_t>(out, "d", s.largestFolder);
  appendColumn<std::uint64_t>(out, "b", s.largestBytes);
  appendColumn<std::uint64_t>(out, "e", s.largestEstimate);
  appendColumn<std::int64_t>(out, "t", s.largestTime);
  close(out, '}');
  out += ",\"x\":{";
  appendStrings(out, "n", s.typeName);
  appendColumn<std::uint64_t>(out, "b", s.typeBytes);
  appendColumn<std::uint64_t>(out, "c", s.typeCount);
  appendColumn<std::uint8_t>(out, "g", s.typeGroup);
  close(out, '}');
  out += ",\"y\":{";
  appendColumn<std::int32_t>(out, "y", s.year);
  appendColumn<std::uint64_t>(out, "b", s.yearBytes);
  appendColumn<std::uint64_t>(out, "c", s.yearCount);
  close(out, '}');
  out += ",\"m\":{\"last\":" + std::to_string(s.lastMonth) + ",";
  appendColumn<std::uint64_t>(out, "b", s.monthBytes);
  appendColumn<std::uint64_t>(out, "c", s.monthCount);
  close(out, '}');
  out += ",\"u\":{\"count\":" + std::to_string(s.unreadableCount) + ",";
  appendStrings(out, "n", s.unreadable);
  close(out, '}');
  out += ",\"w\":{\"count\":" + std::to_string(s.notWalkedCount) + ",";
  appendStrings(out, "n", s.notWalked);
  appendColumn<std::uint8_t>(out, "k", s.notWalkedKind);
  close(out, '}');
  out += '}';
}

}  // namespace

void appendJsonString(std::string& out, std::string_view text) {
  out += '"';
  while (!text.empty()) {
    const std::size_t length = validSequence(text);
    // Only one byte is replaced and reading resumes at the next, so a cut E4 B8 gives two U+FFFD,
    // and a valid character right after a bad byte survives.
    if (length == 0) {
      appendEscape(out, 0xFFFD);
      text.remove_prefix(1);
      continue;
    }
    const auto c = static_cast<unsigned char>(text[0]);
    // U+2028 and U+2029 are E2 80 A8 and E2 80 A9. The mask drops the bit in which they differ,
    // and that bit then picks the code: A9 gives 0x2028 + 1.
    if (length == 3 && c == 0xE2 &&
        static_cast<unsigned char>(text[1]) == 0x80 &&
        (static_cast<unsigned char>(text[2]) & 0xFE) == 0xA8) {
      appendEscape(out, 0x2028 + (static_cast<unsigned char>(text[2]) & 1));
    } else if (length > 1) {
      out.append(text.substr(0, length));
    } else if (c < 0x20 || c == 0x7F || c == '<' || c == '>' || c == '&') {
      // With '<' written as an escape, no name can form "</script" and end the data block early. A
      // JSON parser reads the escape back as the same character.
      appendEscape(out, c);
    } else if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else {
      out += static_cast<char>(c);
    }
    text.remove_prefix(length);
  }
  out += '"';
}

std::string pageHtml(const PageHeader& header,
                     const std::vector<RootPage>& roots) {
  std::string out;
  out.reserve(1 << 20);
  out +=
      "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n"
      // Nothing is fetched, sent or framed, and nothing runs or styles the
      // page but its own script and style, known by their hashes.
      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src "
      "'none'; script-src 'sha256-";
  // The policy allows a script or style only when the bytes between its tags have one of these
  // hashes. That is why each is appended below with nothing added: even a newline after "<script>"
  // would block it.
  out += kLayoutLibraryHash;
  out += "' 'sha256-";
  out += kPageScriptHash;
  out += "'; style-src 'sha256-";
  out += kPageStyleHash;
  out +=
      "'; img-src data:; form-action 'none'; base-uri 'none'\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, "
      "initial-scale=1\">\n<meta name=\"referrer\" content=\"no-referrer\">\n"
      "<title>vandu</title>\n<style>";
  out += kPageStyle;
  out += "</style></head><body>\n<div id=\"app\"></div>\n";
  // Browsers don't run a script element of type application/json, so it needs no hash. It stands
  // before both scripts, which run in document order and so find it already in the page.
  out += "<script type=\"application/json\" id=\"vandu-data\">{\"program\":";
  appendJsonString(out, header.program);
  out += ",\"time\":" + std::to_string(header.time) + ",\"sep\":";
  appendJsonString(out, std::string(1, header.separator));
  out += ",\"license\":";
  appendJsonString(out, kLayoutLicense);
  out += ",\"roots\":[";
  for (std::size_t i = 0; i < roots.size(); ++i) {
    if (i) out += ',';
    appendRoot(out, roots[i]);
  }
  out += "]}</script>\n<script>";
  out += kLayoutLibrary;
  out += "</script>\n<script>";
  out += kPageScript;
  out += "</script>\n</body></html>\n";
  return out;
}

}  // namespace vandu::page
