// What the Linux platform reads out of the kernel's texts: the mount table,
// the kernel release and the udev label links. Kept apart from the system
// calls so the parsing can be tested on tables this machine doesn't have.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/Platform.h"

namespace vandu::linuxtables {

struct Mount {
  std::string mountPoint;  // escapes such as "\040" decoded
  std::string root;        // the folder of its file system it shows
  std::string fileSystem;  // "ext4", "tmpfs", ...
  std::string source;      // "/dev/sda1", or a name such as "tmpfs"
};

// The lines of /proc/self/mountinfo, in table order; malformed lines are
// left out.
std::vector<Mount> parseMountInfo(std::string_view table);

// "6.1.0-18-amd64" gives 6, 1, 0: the leading digits of the first three
// dot-separated parts, 0 where a part is missing or has none.
OsVersion versionOfRelease(std::string_view release);

// The label of the link in `labelFolder` (/dev/disk/by-label) that resolves
// to `device`, with udev's "\x20"-style escapes decoded; empty when none.
std::string labelOf(const std::string& device, const std::string& labelFolder);

}  // namespace vandu::linuxtables
