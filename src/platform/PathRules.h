// The path rules of the systems, as pure functions. The real platforms and
// the fake call the same ones, so what a test shows on the fake holds on
// the real systems too.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Platform.h"

namespace vandu {

// Windows: the drive is the path up to its first colon, its root that colon
// and a backslash. A path without a colon (a network path) has no drive.
DriveSplit splitAtColon(const std::string& path);

// Linux: the drive is the longest of the mount points that is the path
// itself or a prefix of it ending at a "/"; "/" when none is, which also
// stands in for a mount table that could not be read.
DriveSplit splitAtMountPoint(const std::string& path,
                             std::span<const std::string> mountPoints);

// The parts of `path` between separators, each written after a separator:
// empty parts and "." are left out, ".." takes out the part before it (and
// nothing at the top). Empty when no part is left. Only the text counts, so
// a link's ".." is the folder that holds the link.
std::string resolveByName(std::string_view path, char separator);

// Linux: `path` made absolute against `currentFolder` unless it starts with
// "/", then resolved by name; "/" when no part is left.
std::string textualFullPath(std::string_view path,
                            std::string_view currentFolder);

// The folders of UserFolders from the environment's values (empty: unset).
// Linux: a relative XDG_CACHE_HOME, HOME or TMPDIR counts as unset, as the
// XDG rules have it, so no folder lies below the current one.
UserFolders linuxUserFolders(std::string_view xdgCacheHome,
                             std::string_view home, std::string_view tmpDir,
                             unsigned userId);
// Windows: `tempPath` as GetTempPathA gives it, with its final backslash.
UserFolders windowsUserFolders(std::string_view localAppData,
                               std::string_view tempPath,
                               std::string_view userName);

// Linux: whether a mount of this type holds one of the kernel's pseudo
// file systems, whose files are no disk space.
bool isKernelFileSystem(std::string_view type);

// Linux: the mount points strictly below `folder` (a path without links),
// each as a path relative to it, from mount points with their types in
// table order; a point mounted over keeps the type of the last.
struct MountedType {
  std::string mountPoint;
  std::string fileSystem;
};
std::vector<MountBelow> mountsBelowFolder(std::string_view folder,
                                          std::span<const MountedType> mounts);

// The names of the files a process makes beside a target of name
// `targetName`: that name, cut at a character's start to leave room for
// the rest within a name's 255 bytes (or UTF-16 units), a dot, the
// process's number, a dash, its token (a number drawn at random when it
// starts, as 16 hex digits) and a dash; a count follows. No other process
// can tell the names before it starts, and no other file has them.
std::string besidePrefix(std::string_view targetName, std::uint32_t process,
                         std::uint64_t token);
// The number of the process that made `name` for a target named
// `targetName`, when it is such a name: the prefix of some process and
// token, then digits alone.
std::optional<std::uint32_t> besideMaker(std::string_view targetName,
                                         std::string_view name);

// Module and drive names match whatever the case of their letters.
bool equalsIgnoringCase(std::string_view a, std::string_view b);

}  // namespace vandu
