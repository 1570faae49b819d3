#include "platform/FakePlatform.h"

#include <algorithm>
#include <cstring>

#include "platform/WindowsRules.h"

namespace vandu {

struct Listing {
  std::vector<std::string> names;
  std::vector<const void*> nodes;  // FakePlatform::Node, or null for . and ..
  std::size_t next = 0;
  int limit = -1;
};

struct File {
  std::string path;
};

namespace {

bool copyOut(const std::string& text, char* buffer, std::size_t room) {
  if (text.size() + 1 > room) return false;
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return true;
}

bool equalsIgnoringCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// Tokens the fake hands out as module and entry point.
char kernelModule;
char freeSpaceExEntry;

}  // namespace

FakePlatform::FakePlatform(Style style)
    : listingRoom(style == Style::Windows ? 260 : 4096), style_(style) {
  if (style_ == Style::Windows) {
    moduleFileName = "C:\\tools\\vandu.exe";
    currentFolder = "C:\\work";
  } else {
    moduleFileName = "/opt/vandu/vandu";
    currentFolder = "/home/user";
  }
}

FakePlatform::~FakePlatform() = default;

char FakePlatform::separator() { return style_ == Style::Windows ? '\\' : '/'; }

std::size_t FakePlatform::pathRoom() {
  return style_ == Style::Windows ? 260 : 4096;
}

std::uint32_t FakePlatform::activeCodePage() { return codePage; }

std::string FakePlatform::canonical(const std::string& path) const {
  const char sep = style_ == Style::Windows ? '\\' : '/';
  std::string out;
  std::size_t i = 0;
  if (style_ == Style::Windows && path.size() >= 2 &&
      (path[0] == '\\' || path[0] == '/') && (path[1] == '\\' || path[1] == '/')) {
    out = "\\\\";  // UNC prefix keeps its two separators
    i = 2;
  }
  for (; i < path.size(); ++i) {
    char c = path[i];
    if (style_ == Style::Windows && c == '/') c = '\\';
    if (c == sep && !out.empty() && out.back() == sep && out != "\\\\") continue;
    out += c;
  }
  while (out.size() > 1 && out.back() == sep && out != "\\\\") out.pop_back();
  if (out.empty() || (style_ == Style::Windows && out.back() == ':')) out += sep;
  return out;
}

FakePlatform::Node& FakePlatform::makeFolder(const std::string& key) {
  auto found = nodes_.find(key);
  if (found != nodes_.end()) return found->second;
  const char sep = separator();
  const std::size_t cut = key.find_last_of(sep);
  const bool isTop = cut == std::string::npos || cut + 1 == key.size() ||
                     key.compare(0, cut + 1, "\\\\") == 0;
  if (!isTop) {
    std::string parent = canonical(key.substr(0, cut + 1));
    if (parent != key) makeFolder(parent).children.push_back(key.substr(cut + 1));
  }
  Node& node = nodes_[key];
  node.isFolder = true;
  return node;
}

void FakePlatform::addFolder(const std::string& path) {
  makeFolder(canonical(path));
}

void FakePlatform::addFile(const std::string& path, std::uint64_t size) {
  const std::string key = canonical(path);
  const std::size_t cut = key.find_last_of(separator());
  makeFolder(canonical(key.substr(0, cut + 1)))
      .children.push_back(key.substr(cut + 1));
  Node& node = nodes_[key];
  node.isFolder = false;
  node.size = size;
}

void FakePlatform::failListing(const std::string& folder, int afterStarts) {
  makeFolder(canonical(folder)).failAfterStarts = afterStarts;
}

void FakePlatform::failListingAfter(const std::string& folder, int items) {
  makeFolder(canonical(folder)).itemLimit = items;
}

void FakePlatform::setReparsePoint(const std::string& path,
                                   std::uint32_t tag) {
  const std::string key = canonical(path);
  Node& node = nodes_.count(key) != 0 ? nodes_[key] : makeFolder(key);
  node.isReparsePoint = true;
  node.reparseTag = tag;
}

void FakePlatform::setDiskFreeSpace(const std::string& driveRoot,
                                    DiskClusters figures, bool ok) {
  disks_[driveRoot] = {figures, ok};
}

void FakePlatform::setDiskFreeSpaceEx(const std::string& driveRoot,
                                      DiskBytes figures, bool ok) {
  disksEx_[driveRoot] = {figures, ok};
}

void FakePlatform::setVolume(const std::string& driveRoot,
                             const std::string& name,
                             const std::string& fileSystem, bool ok) {
  volumes_[driveRoot] = {name, fileSystem, ok};
}

DriveSplit FakePlatform::splitDrive(const std::string& path) {
  DriveSplit split;
  if (style_ == Style::Windows) {
    split.pathAfterDrive = path;
    const std::size_t colon = path.find(':');
    if (colon == std::string::npos) return split;
    split.hasDrive = true;
    split.driveRoot = path.substr(0, colon + 1) + "\\";
    split.pathAfterDrive = path.substr(colon + 1);
    split.isDriveRoot = split.pathAfterDrive == "\\";
    return split;
  }
  std::string best = "/";
  for (const std::string& mount : mountPoints) {
    const bool holds =
        path == mount ||
        (path.compare(0, mount.size(), mount) == 0 &&
         (mount == "/" || (path.size() > mount.size() && path[mount.size()] == '/')));
    if (holds && mount.size() > best.size()) best = mount;
  }
  split.hasDrive = true;
  split.driveRoot = best;
  split.isDriveRoot = path == best;
  split.pathAfterDrive =
      split.isDriveRoot ? "/" : (best == "/" ? path : path.substr(best.size()));
  return split;
}

Listing* FakePlatform::findFirst(const std::string& pattern, FindData& item) {
  const std::string wildcard = "*.*";
  if (pattern.size() >= listingRoom) return nullptr;
  if (pattern.size() < wildcard.size() ||
      pattern.compare(pattern.size() - wildcard.size(), wildcard.size(),
                      wildcard) != 0) {
    return nullptr;
  }
  const std::string key =
      canonical(pattern.substr(0, pattern.size() - wildcard.size()));
  listingsStarted.push_back(key);
  auto found = nodes_.find(key);
  if (found == nodes_.end() || !found->second.isFolder) return nullptr;
  Node& node = found->second;
  ++node.starts;
  if (node.failAfterStarts >= 0 && node.starts > node.failAfterStarts) {
    return nullptr;
  }
  auto* listing = new Listing;
  listing->names = {".", ".."};
  listing->nodes = {nullptr, nullptr};
  const std::string prefix =
      key.back() == separator() ? key : key + separator();
  for (const std::string& name : node.children) {
    listing->names.push_back(name);
    listing->nodes.push_back(&nodes_.at(canonical(prefix + name)));
  }
  listing->limit = node.itemLimit;
  ++openListings;
  if (!findNext(listing, item)) {
    findClose(listing);
    return nullptr;
  }
  return listing;
}

bool FakePlatform::findNext(Listing* listing, FindData& item) {
  if (listing->next >= listing->names.size()) return false;
  if (listing->limit >= 0 && listing->next >= std::size_t(listing->limit)) {
    return false;
  }
  const std::size_t i = listing->next++;
  item.name = listing->names[i].c_str();
  const auto* node = static_cast<const Node*>(listing->nodes[i]);
  item.isDirectory = node == nullptr || node->isFolder;
  item.isFolderLink =
      node != nullptr &&
      isFolderLink((node->isFolder ? kAttributeDirectory : 0) |
                       (node->isReparsePoint ? kAttributeReparsePoint : 0),
                   node->reparseTag);
  item.size = node == nullptr ? 0 : node->size;
  return true;
}

void FakePlatform::findClose(Listing* listing) {
  --openListings;
  delete listing;
}

bool FakePlatform::getDiskFreeSpace(const std::string& driveRoot,
                                    DiskClusters& out) {
  diskFreeSpaceCalls.push_back(driveRoot);
  auto found = disks_.find(driveRoot);
  if (found == disks_.end()) return false;
  out = found->second.figures;
  return found->second.ok;
}

ModuleHandle FakePlatform::loadLibrary(const std::string& name) {
  ++loadLibraryCalls;
  return libraryLoads && equalsIgnoringCase(name, "KERNEL32.DLL")
             ? &kernelModule
             : nullptr;
}

ProcAddress FakePlatform::getProcAddress(ModuleHandle module,
                                         const std::string& name) {
  ++getProcAddressCalls;
  return module == &kernelModule && hasFreeSpaceEx &&
                 name == "GetDiskFreeSpaceExA"
             ? &freeSpaceExEntry
             : nullptr;
}

bool FakePlatform::callDiskFreeSpaceEx(ProcAddress entry,
                                       const std::string& driveRoot,
                                       DiskBytes& out) {
  if (entry != &freeSpaceExEntry) return false;
  diskFreeSpaceExCalls.push_back(driveRoot);
  auto found = disksEx_.find(driveRoot);
  if (found == disksEx_.end()) return false;
  out = found->second.figures;
  return found->second.ok;
}

bool FakePlatform::getVolumeInformation(const std::string& driveRoot,
                                        char* volumeName,
                                        std::size_t volumeRoom,
                                        char* fileSystem,
                                        std::size_t fileSystemRoom) {
  auto found = volumes_.find(driveRoot);
  if (found == volumes_.end() || !found->second.ok) return false;
  return copyOut(found->second.name, volumeName, volumeRoom) &&
         copyOut(found->second.fileSystem, fileSystem, fileSystemRoom);
}

bool FakePlatform::getVersion(OsVersion& out) {
  if (!versionOk) return false;
  out = version;
  return true;
}

std::size_t FakePlatform::getModuleFileName(char* buffer, std::size_t room) {
  if (moduleFileName.empty() || !copyOut(moduleFileName, buffer, room)) return 0;
  return moduleFileName.size();
}

bool FakePlatform::getCurrentFolder(char* buffer, std::size_t room) {
  return !currentFolder.empty() && copyOut(currentFolder, buffer, room);
}

// The path made absolute against the current folder, "." and ".." taken
// out, by the rules of the style's runtime.
std::string FakePlatform::absolute(const std::string& path) const {
  const char sep = style_ == Style::Windows ? '\\' : '/';
  std::string prefix;  // "C:", "\\\\server\\share" or "" (Linux)
  std::string rest;
  if (style_ == Style::Windows) {
    std::string p = path;
    std::replace(p.begin(), p.end(), '/', '\\');
    const std::string drive = currentFolder.substr(0, 2);
    if (p.compare(0, 2, "\\\\") == 0) {
      const std::size_t share = p.find('\\', p.find('\\', 2) + 1);
      prefix = p.substr(0, share);
      rest = share == std::string::npos ? "" : p.substr(share);
    } else if (p.size() >= 2 && p[1] == ':') {
      prefix = p.substr(0, 2);
      rest = p.substr(2);
      if (rest.empty() || rest[0] != '\\') {
        const bool sameDrive = equalsIgnoringCase(prefix, drive);
        rest = (sameDrive ? currentFolder.substr(2) : "") + "\\" + rest;
      }
    } else if (!p.empty() && p[0] == '\\') {
      prefix = drive;
      rest = p;
    } else {
      prefix = drive;
      rest = currentFolder.substr(2) + "\\" + p;
    }
  } else {
    rest = !path.empty() && path[0] == '/' ? path : currentFolder + "/" + path;
  }
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= rest.size()) {
    std::size_t end = rest.find(sep, start);
    if (end == std::string::npos) end = rest.size();
    const std::string part = rest.substr(start, end - start);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::string out = prefix;
  for (const std::string& part : parts) out += sep + part;
  if (out.empty() || (style_ == Style::Windows && out.back() == ':')) out += sep;
  return out;
}

bool FakePlatform::getFullPath(const std::string& path, char* buffer,
                               std::size_t room) {
  if (fullPathFails) return false;
  auto found = fullPaths.find(path);
  return copyOut(found != fullPaths.end() ? found->second : absolute(path),
                 buffer, room);
}

File* FakePlatform::openFileForWriting(const std::string& path) {
  if (unwritablePaths.count(path) != 0) return nullptr;
  files[path].clear();
  openFiles_.push_back(std::make_unique<File>(File{path}));
  return openFiles_.back().get();
}

std::size_t FakePlatform::writeFile(File* file, const char* data,
                                    std::size_t size) {
  std::string& contents = files[file->path];
  std::size_t taken = size;
  auto room = writeRoom.find(file->path);
  if (room != writeRoom.end()) {
    const std::size_t left =
        room->second > contents.size() ? room->second - contents.size() : 0;
    taken = std::min(size, left);
  }
  contents.append(data, taken);
  return taken;
}

void FakePlatform::flushFile(File*) {}

void FakePlatform::closeFile(File* file) {
  std::erase_if(openFiles_, [file](const auto& open) { return open.get() == file; });
}

void FakePlatform::writeConsole(const char* data, std::size_t size) {
  console.append(data, size);
}

void FakePlatform::openReport(const std::string& reportPath) {
  openedReports.push_back(reportPath);
  openFilesWhenReportOpened = static_cast<int>(openFiles_.size());
}

}  // namespace vandu
