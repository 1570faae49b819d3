// Reads an earlier scan from its export file (the ncdu JSON export, major
// version 1, as vandu, ncdu and gdu write it) into a ChangeTree: each
// folder's name and the files lying directly in it, counted by vandu's
// rules. The files themselves are not kept.
#pragma once

#include <cstdint>
#include <string>

#include "compare/ChangeTree.h"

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
};

struct ReadError {
  std::uint64_t offset = 0;  // the byte the reader stopped at
  std::string what;
};

// No file system allows a name longer than this (in bytes of UTF-8).
inline constexpr std::size_t kMaxExportName = 4096;

// Reads the whole export into `tree` (empty before), each file counted with
// its "asize" as its bytes and that rounded up to whole `unit`s as its
// estimate. The folders' own sizes are not used. Names are refused that
// no item in a folder can have: empty, "." or "..", holding '/',
// `separator` or a NUL. False, with `error` set, when the bytes are not
// such an export; memory is that of the tree and of the deepest folder's
// path, whatever the bytes.
bool readExport(ByteSource& source, std::uint64_t unit, char separator,
                ChangeTree& tree, ExportInfo& info, ReadError& error);

}  // namespace vandu::compare
