// A way of reading a root's tree (a listing walk, the NTFS table, an
// export file), which hands it to the consumers as FolderConsumer.h tells.
#pragma once

#include <cstdint>
#include <string>

#include "stream/FolderConsumer.h"

namespace vandu {

// A root as a source is asked to walk it.
struct RootToWalk {
  std::string path;            // the full path, as resolved
  std::string driveRoot;       // its drive's root folder; empty: none
  std::string pathAfterDrive;  // the path after the drive
  bool isDriveRoot = false;    // the root is its drive's root folder
  std::uint64_t unit = 512;    // of the estimate; each folder counts one
};

class Source {
 public:
  virtual ~Source() = default;
  // Walks `root` into `consumers`, from the calling thread (which the
  // summary calls come from). False when this source can't read this root,
  // after no call but sourceChosen() and tableFellBack(): the next source
  // is then asked.
  virtual bool walk(const RootToWalk& root, FolderConsumers& consumers) = 0;
};

}  // namespace vandu
