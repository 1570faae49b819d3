// Reads an export file (the ncdu JSON export, major version 1, as vandu,
// ncdu and gdu write it) as a stream of its folders and items, checked as
// it goes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vandu::compare {

// Where the export's bytes come from.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Up to `room` bytes into `buffer`: how many, 0 at the end, or -1 when
  // reading failed.
  virtual long long read(char* buffer, std::size_t room) = 0;
};

// What the export says of itself.
struct ExportInfo {
  bool hasTimestamp = false;
  std::int64_t timestamp = 0;  // seconds since 1970, UTC
  std::string rootPath;        // the root's name: its full path
  std::string program;         // "progname", when it has one
};

struct ReadError {
  std::uint64_t offset = 0;  // the byte the reader stopped at
  std::string what;
};

// No file system allows a name longer than this (in bytes of UTF-8).
inline constexpr std::size_t kMaxExportName = 4096;

// One item as the export has it: a folder that was walked (an array of its
// own), or an item counted and not walked.
struct ExportEntry {
  std::string_view name;
  bool walked = false;        // a folder with its items
  bool notRegular = false;    // "notreg": a link, a device, a FIFO
  std::string_view excluded;  // "excluded": why it was not walked
  bool readError = false;     // "read_error"
  std::uint64_t asize = 0;    // a folder's own: 0 from gdu, whose folders
  std::uint64_t dsize = 0;    // carry their subtree's totals
  std::uint64_t device = 0;   // its folder's where the export has none
  std::uint64_t inode = 0;    // these 0 where the export has none
  std::uint32_t links = 0;
  std::int64_t mtime = 0;
};

// Excluded values of a folder that was counted and not entered: another
// file system (ncdu 1.x "otherfs", 2.x "othfs"), a kernel file system, a
// firm link. Anything else excluded (a pattern) is counted as a file.
bool excludedFolder(std::string_view excluded);

// What reading an export finds, in the export's order: each walked folder,
// the root first, before what it holds; each other item in the folder that
// holds it; a folder's end after everything in it. A folder with an
// "excluded" value of a folder counted and not entered is such an item,
// also when the export writes it as an array. Keys are the visitor's.
class ExportVisitor {
 public:
  static constexpr std::uint64_t kNoParent = ~std::uint64_t{0};
  virtual ~ExportVisitor() = default;
  // After the metadata, before the root.
  virtual void begin(const ExportInfo& /*info*/) {}
  virtual std::uint64_t folder(std::uint64_t parent,
                               const ExportEntry& folder) = 0;
  virtual void item(std::uint64_t folder, const ExportEntry& item) = 0;
  virtual void end(std::uint64_t folder) = 0;
};

// Reads the whole export into `visitor`. Names are refused that no item in
// a folder can have: empty, "." or "..", holding '/', `separator` or a
// NUL; so are sizes of 2^63 and more and times outside the years 1 to
// 9999. False, with `error` set, when the bytes are not such an export;
// the visitor has then had the calls of what came before. What the reader
// holds is the deepest folder's keys, whatever the bytes.
bool readExport(ByteSource& source, char separator, ExportVisitor& visitor,
                ExportInfo& info, ReadError& error);

}  // namespace vandu::compare
