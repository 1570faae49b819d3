/*
 * Derives drives, full paths, user folders, mounts below a folder and the names of side files from
 * the text it is given, keeping no state between calls. Full paths and the Linux user folders go
 * through resolveByName, which gives an empty string for the root, so its callers supply the slash
 * themselves. besidePrefix writes names that besideMaker reads back; both shorten the target's
 * name through keptName, and a change to the cut or the layout has to reach both.
 */
#include "platform/PathRules.h"

#include <algorithm>
#include <cctype>

namespace vandu {

DriveSplit splitAtColon(const std::string& path) {
  DriveSplit split;
  const std::size_t colon = path.find(':');
  if (colon == std::string::npos) {
    split.pathAfterDrive = path;
    return split;
  }
  split.hasDrive = true;
  split.driveRoot = path.substr(0, colon + 1) + "\\";
  split.pathAfterDrive = path.substr(colon + 1);
  // Only a single backslash counts: "C:" leaves an empty rest and "C:/" leaves "/", and neither is
  // the root.
  split.isDriveRoot = split.pathAfterDrive == "\\";
  return split;
}

DriveSplit splitAtMountPoint(const std::string& path,
                             std::span<const std::string> mountPoints) {
  // Starting from "/" gives an answer for an empty list and for a path that no mount point holds.
  std::string best = "/";
  for (const std::string& point : mountPoints) {
    // The character after the match keeps "/home" from holding "/homework". It is read only when
    // the path is longer than the point, as a shorter path fails the comparison.
    const bool holds =
        path.compare(0, point.size(), point) == 0 &&
        (path.size() == point.size() || path[point.size()] == '/');
    if (holds && point.size() > best.size()) best = point;
  }
  DriveSplit split;
  split.hasDrive = true;
  split.isDriveRoot = path == best;
  if (split.isDriveRoot) {
    split.pathAfterDrive = "/";
  } else {
    // Cutting "/" off would take the path's leading slash with it; "/home/x" on "/home" leaves
    // "/x".
    split.pathAfterDrive = best == "/" ? path : path.substr(best.size());
  }
  // Moved only now, as the lines above still read it.
  split.driveRoot = std::move(best);
  return split;
}

// The result is either empty or starts with a separator, and never ends in one. "/a/./b/../c"
// grows as "/a", "/a/b", back to "/a", then "/a/c".
std::string resolveByName(std::string_view path, char separator) {
  std::string out;
  std::size_t start = 0;
  while (start < path.size()) {
    std::size_t end = path.find(separator, start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(start, end - start);
    // After the last part this lies one past the end, which the loop's condition allows for.
    start = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // Each part was added with its separator, so rfind finds one whenever the text isn't empty;
      // "/a" shrinks to an empty string.
      if (!out.empty()) out.resize(out.rfind(separator));
    } else {
      out += separator;
      out += part;
    }
  }
  return out;
}

std::string textualFullPath(std::string_view path,
                            std::string_view currentFolder) {
  const std::string whole = path.starts_with('/') ? std::string(path)
                                                  : std::string(currentFolder) +
                                                        "/" + std::string(path);
  std::string out = resolveByName(whole, '/');
  if (out.empty()) out = "/";
  return out;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  // The sizes are compared first because std::equal reads as many characters of b as a has.
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // A plain char may be negative, which tolower must not be given, hence the casts.
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

namespace {
constexpr std::string_view kFolderName = "vandu";
}

// perUser stays empty when neither folder is absolute, while temporary always gets a value, with
// "/tmp" as the fallback.
UserFolders linuxUserFolders(std::string_view xdgCacheHome,
                             std::string_view home, std::string_view tmpDir,
                             unsigned userId) {
  auto absolute = [](std::string_view path) { return path.starts_with('/'); };
  UserFolders out;
  if (absolute(xdgCacheHome)) {
    out.perUser =
        resolveByName(xdgCacheHome, '/') + "/" + std::string(kFolderName);
  } else if (absolute(home)) {
    out.perUser =
        resolveByName(home, '/') + "/.cache/" + std::string(kFolderName);
  }
  const std::string temp =
      absolute(tmpDir) ? resolveByName(tmpDir, '/') : "/tmp";
  // The user's number keeps users who share one temporary folder apart: "/t/" and 7 give
  // "/t/vandu-7".
  out.temporary =
      temp + "/" + std::string(kFolderName) + "-" + std::to_string(userId);
  return out;
}

UserFolders windowsUserFolders(std::string_view localAppData,
                               std::string_view tempPath,
                               std::string_view userName) {
  // The folder and the name with one backslash between them.
  auto join = [](std::string_view folder, const std::string& name) {
    // All trailing separators go before one is added, so "C:\" becomes "C:" and then "C:\vandu".
    std::string out(folder);
    while (!out.empty() && (out.back() == '\\' || out.back() == '/')) {
      out.pop_back();
    }
    return out + "\\" + name;
  };
  UserFolders out;
  const std::string name(kFolderName);
  // An empty value is left empty; joined, it would become "\vandu", a folder at the root of the
  // current drive.
  if (!localAppData.empty()) out.perUser = join(localAppData, name);
  if (!tempPath.empty()) {
    out.temporary = join(
        tempPath, userName.empty() ? name : name + "-" + std::string(userName));
  }
  return out;
}

bool isKernelFileSystem(std::string_view type) {
  static constexpr std::string_view kTypes[] = {
      "proc",    "sysfs",   "devtmpfs",   "devpts", "cgroup",      "cgroup2",
      "debugfs", "tracefs", "securityfs", "pstore", "bpf",         "configfs",
      "fusectl", "mqueue",  "hugetlbfs",  "autofs", "binfmt_misc", "efivarfs"};
  for (const std::string_view known : kTypes) {
    if (type == known) return true;
  }
  return false;
}

std::vector<MountBelow> mountsBelowFolder(std::string_view folder,
                                          std::span<const MountedType> mounts) {
  // With the slash at its end, "/r/" matches "/r/proc" but not "/rx/sys".
  std::string prefix(folder);
  if (prefix.empty() || prefix.back() != '/') prefix += '/';
  std::vector<MountBelow> below;
  for (const MountedType& mount : mounts) {
    const std::string& point = mount.mountPoint;
    if (point.size() <= prefix.size() ||
        point.compare(0, prefix.size(), prefix) != 0) {
      continue;
    }
    MountBelow entry{point.substr(prefix.size()),
                     isKernelFileSystem(mount.fileSystem)};
    // A point seen before is overwritten where it stands, so each path appears once, at its first
    // position but with its last type.
    const auto same = std::find_if(
        below.begin(), below.end(),
        [&](const MountBelow& known) { return known.path == entry.path; });
    if (same != below.end()) {
      *same = std::move(entry);
    } else {
      below.push_back(std::move(entry));
    }
  }
  return below;
}

namespace {

// What is kept of a target's name: the suffix takes at most 40 more.
constexpr std::size_t kKeptName = 200;

// The cut depends on the name alone, so the same target gives the same kept part when names are
// made and when they are read.
std::string_view keptName(std::string_view name) {
  if (name.size() <= kKeptName) return name;
  // name[cut] is the first byte left out. While it is a continuation byte, the cut moves back to
  // where that character starts.
  std::size_t cut = kKeptName;
  // Not inside a character's bytes, so the name stays UTF-8.
  while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) {
    --cut;
  }
  return name.substr(0, cut);
}

// Digits alone, at least one, none of them a leading zero but a lone 0.
bool isNumber(std::string_view text) {
  // Twenty digits are enough for the largest 64-bit number.
  return !text.empty() && text.size() <= 20 &&
         text.find_first_not_of("0123456789") == std::string_view::npos &&
         (text[0] != '0' || text.size() == 1);
}

}  // namespace

std::string besidePrefix(std::string_view targetName, std::uint32_t process,
                         std::uint64_t token) {
  static const char hex[] = "0123456789abcdef";
  std::string out(keptName(targetName));
  out += '.';
  out += std::to_string(process);
  out += '-';
  // Highest digit first and with leading zeros, so the token is 16 digits wide whatever its value;
  // besideMaker relies on that width.
  for (int shift = 60; shift >= 0; shift -= 4)
    out += hex[(token >> shift) & 15];
  out += '-';
  return out;
}

std::optional<std::uint32_t> besideMaker(std::string_view targetName,
                                         std::string_view name) {
  // The target's name may hold dots and dashes of its own, so it is matched as a whole before the
  // rest is searched.
  const std::string_view kept = keptName(targetName);
  if (!name.starts_with(kept) || name.size() <= kept.size() + 1 ||
      name[kept.size()] != '.') {
    return std::nullopt;
  }
  std::string_view rest = name.substr(kept.size() + 1);
  const std::size_t dash = rest.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  const std::string_view process = rest.substr(0, dash);
  rest.remove_prefix(dash + 1);
  // The 18 characters are the token's 16, a dash and at least one digit of the count; this test
  // comes before rest[16] is read. At most ten digits for the process keep stoull from
  // overflowing.
  if (!isNumber(process) || process.size() > 10 || rest.size() < 18 ||
      rest[16] != '-' ||
      rest.substr(0, 16).find_first_not_of("0123456789abcdef") !=
          std::string_view::npos ||
      !isNumber(rest.substr(17))) {
    return std::nullopt;
  }
  const std::uint64_t value = std::stoull(std::string(process));
  // Ten digits can still exceed 32 bits: 4294967296 would turn into 0 in the cast.
  if (value > 0xFFFFFFFFu) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

}  // namespace vandu
