/*
 * Simulates a Windows or Linux system in memory, so that code written against the Platform
 * interface can run with chosen folders, disks, files and failures. Listings walk a tree of nodes
 * keyed by canonical path, while file contents live in a separate map keyed by the path as given,
 * so adding to one does not show in the other. Open files are owned by the platform until
 * closeFile, and contentsOf decides which buffer each one reads and writes. Listers share the
 * platform's tree and counters, so the tree has to be set up before listings run. Threads are real
 * ones from the native platform.
 */
#include "platform/FakePlatform.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <utility>

#include "platform/PathRules.h"
#include "platform/WindowsRules.h"

namespace vandu {

// An open file as the callers hold it. It carries no bytes unless it is a scratch file; contentsOf
// finds them by kind and path. A rename changes path but leaves target alone, so the write limits
// and close failures set for a target still apply to its temporary file.
struct File {
  enum class Kind { Named, Scratch, Device, Output, Input };
  File(std::string path, std::string target, Kind kind = Kind::Named)
      : path(std::move(path)), target(std::move(target)), kind(kind) {}

  std::string path;    // its name now; empty for a scratch file
  std::string target;  // what it was made for
  std::size_t readAt = 0;
  Kind kind;
  std::string scratch;  // a scratch file's bytes
};

namespace {

// The terminating null counts towards the room: "C:\work" has 7 characters and needs 8. When the
// text does not fit, the buffer is left untouched rather than cut short.
bool copyOut(const std::string& text, char* buffer, std::size_t room) {
  if (text.size() + 1 > room) return false;
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return true;
}

// Tokens the fake hands out as module and entry point.
char kernelModule;
// Only the address matters: getProcAddress hands it out and callDiskFreeSpaceEx compares against
// it.
char freeSpaceExEntry;

}  // namespace

FakePlatform::FakePlatform(Style style)
    : readsFromDisk(style == Style::Windows ? kUncountedReads : 0),
      style_(style) {
  if (style_ == Style::Windows) {
    version = {6, 1, 7601, 2};
    moduleFileName = "C:\\tools\\vandu.exe";
    currentFolder = "C:\\work";
  } else {
    version = {6, 1, 0, 0x4C};
    moduleFileName = "/opt/vandu/vandu";
    currentFolder = "/home/user";
    // openReport does nothing on Linux without a display variable, so a fresh Linux fake starts
    // out with one.
    environment["DISPLAY"] = ":0";
  }
}

// Defined here because File is complete here, and destroying openFiles_ deletes the files it owns.
FakePlatform::~FakePlatform() = default;

char FakePlatform::separator() { return style_ == Style::Windows ? '\\' : '/'; }

// What MAX_PATH characters take in UTF-8, or PATH_MAX.
std::size_t FakePlatform::pathRoom() {
  return style_ == Style::Windows ? 3 * 260 : 4096;
}

std::uint32_t FakePlatform::activeCodePage() { return codePage; }

// Makes the text form used as a key in nodes_. On Windows "C:/work//a/" becomes "C:\work\a". It
// neither resolves "." and ".." nor makes a path absolute, so callers with a relative path run
// absolute first. Letter case is kept, so keys differing in case are different nodes.
std::string FakePlatform::canonical(const std::string& path) const {
  const char sep = style_ == Style::Windows ? '\\' : '/';
  std::string out;
  std::size_t i = 0;
  if (style_ == Style::Windows && path.size() >= 2 &&
      (path[0] == '\\' || path[0] == '/') &&
      (path[1] == '\\' || path[1] == '/')) {
    out = "\\\\";  // UNC prefix keeps its two separators
    i = 2;
  }
  for (; i < path.size(); ++i) {
    char c = path[i];
    if (style_ == Style::Windows && c == '/') c = '\\';
    if (c == sep && !out.empty() && out.back() == sep && out != "\\\\")
      continue;
    out += c;
  }
  while (out.size() > 1 && out.back() == sep && out != "\\\\") out.pop_back();
  // The loop above strips a drive root's separator too, turning "C:\" into "C:", so it is put back
  // here. An empty path becomes a lone separator.
  if (out.empty() || (style_ == Style::Windows && out.back() == ':'))
    out += sep;
  return out;
}

// Returns the node if the key exists, whatever its kind; otherwise it makes the missing parents
// first by recursion and enters each name in its parent. The key must already be canonical.
FakePlatform::Node& FakePlatform::makeFolder(const std::string& key) {
  auto found = nodes_.find(key);
  if (found != nodes_.end()) return found->second;
  const char sep = separator();
  const std::size_t cut = key.find_last_of(sep);
  // The recursion ends at a name without a separator, at a root such as "/" or "C:\", and at a
  // server such as "\\server", where only the UNC prefix comes before the name.
  const bool isTop = cut == std::string::npos || cut + 1 == key.size() ||
                     key.compare(0, cut + 1, "\\\\") == 0;
  if (!isTop) {
    std::string parent = canonical(key.substr(0, cut + 1));
    if (parent != key)
      makeFolder(parent).children.push_back(key.substr(cut + 1));
  }
  Node& node = nodes_[key];
  node.isFolder = true;
  node.inode = ++lastInode_;
  return node;
}

void FakePlatform::addFolder(const std::string& path) {
  makeFolder(canonical(path));
}

// Enters size and time for listings only; it puts no contents into files. Each call appends the
// name to the parent's children, so add a path once.
void FakePlatform::addFile(const std::string& path, std::uint64_t size,
                           std::int64_t mtime) {
  const std::string key = canonical(path);
  const std::size_t cut = key.find_last_of(separator());
  makeFolder(canonical(key.substr(0, cut + 1)))
      .children.push_back(key.substr(cut + 1));
  Node& node = nodes_[key];
  node.isFolder = false;
  node.size = size;
  node.mtime = mtime;
  node.inode = ++lastInode_;
}

// afterStarts is how many listings of the folder may start before they fail: 0 fails the first, 1
// lets one through and fails the second, and a negative number never fails. Starts made before
// this call count as well.
void FakePlatform::failListing(const std::string& folder, int afterStarts,
                               ListFailure why) {
  Node& node = makeFolder(canonical(folder));
  node.failAfterStarts = afterStarts;
  node.failure = why;
}

// The limit counts "." and ".." too, so 3 shows those and one child, and 0 makes findFirst itself
// fail.
void FakePlatform::failListingAfter(const std::string& folder, int items) {
  makeFolder(canonical(folder)).itemLimit = items;
}

// Marks a node that exists as a link without changing its kind. A path not yet there becomes a
// folder, so a link that is a file needs addFile first.
void FakePlatform::setReparsePoint(const std::string& path, std::uint32_t tag) {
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
  return style_ == Style::Windows ? splitAtColon(path)
                                  : splitAtMountPoint(path, mountPoints);
}

// Keeps the true sizes of files whose size findNext withheld. The names handed out by items point
// into this batch, so they are good only as long as it lives.
class FakeSizeBatch : public SizeBatch {
 public:
  std::size_t add(const FindData& item) {
    names_.emplace_back(item.name);
    items_.push_back(item);
    // The count lets findNext see when the batch has reached its full size.
    return items_.size();
  }
  void items(std::vector<FindData>& out) override {
    out = items_;
    for (std::size_t i = 0; i < out.size(); ++i) {
      // The stored items still name strings of the lister, which its next findFirst replaces, so
      // each is pointed at the batch's own copy.
      out[i].name = names_[i].c_str();
      out[i].sizeLater = out[i].batchReady = false;
    }
  }

 private:
  std::deque<std::string> names_;
  std::vector<FindData> items_;
};

// A listed folder a Linux-style lister hands out: opening a folder in it
// names the folder in its parent, not by its path.
class FakeOpenFolder : public OpenFolder {
 public:
  // The count goes up here and down in the destructor, so heldFolders shows how many folders are
  // held at any moment.
  FakeOpenFolder(std::string key, std::atomic<int>& held)
      : key(std::move(key)), held_(held) {
    ++held_;
  }
  ~FakeOpenFolder() override { --held_; }

  const std::string key;

 private:
  std::atomic<int>& held_;
};

// Runs one listing at a time. stayBelow, giveDetails, deferSizes and handOutFolders set it up, and
// listIn names the folder for the next findFirst. After findClose, keptFolder can take the listed
// folder, but only until the next findFirst drops it. It keeps pointers to the platform's nodes,
// so the platform must outlive it.
class FakeLister : public Lister {
 public:
  explicit FakeLister(FakePlatform& fake) : fake_(fake) {}
  ~FakeLister() override { findClose(); }

  bool findFirst(const std::string& pattern, FindData& item) override {
    findClose();
    keptKey_.clear();  // a kept folder not taken is closed now
    // What listIn named serves a single findFirst, even one that fails, so it cannot leak into a
    // later listing.
    const std::string in = std::exchange(inKey_, {});
    failure_ = ListFailure::refused;
    const std::string wildcard = "*.*";
    // The pattern has to end in the wildcard, and what comes before it names the folder:
    // "C:\work\*.*" lists "C:\work". A pattern that is too long or lacks the wildcard fails as
    // refused, the value preset above.
    if (pattern.size() >= fake_.listingRoom ||
        pattern.size() < wildcard.size() ||
        pattern.compare(pattern.size() - wildcard.size(), wildcard.size(),
                        wildcard) != 0) {
      return false;
    }
    // As on the systems, a relative pattern lies in the current folder, so
    // "*.*" alone lists that folder.
    std::string key = fake_.canonical(
        fake_.absolute(pattern.substr(0, pattern.size() - wildcard.size())));
    const FakePlatform::Node* node = nullptr;
    {
      // Listers on several threads change the start counts and the log of started listings, hence
      // the lock. The children are read after it is released, which is why the tree must not
      // change while listings run.
      std::lock_guard<std::mutex> lock(fake_.listingMutex_);
      // The folder in the parent it was found in; one removed since then
      // is looked up by its path, as Linux's lister does.
      if (!in.empty() && fake_.nodes_.count(in) != 0) key = in;
      // Logged before the checks below, so the log also holds listings that then fail.
      fake_.listingsStarted.push_back(key);
      if (!reachedBelow(key)) {
        failure_ = ListFailure::notFolder;
        return false;
      }
      auto found = fake_.nodes_.find(key);
      if (found == fake_.nodes_.end() || !found->second.isFolder) return false;
      FakePlatform::Node& started = found->second;
      ++started.starts;
      if (started.failAfterStarts >= 0 &&
          started.starts > started.failAfterStarts) {
        failure_ = started.failure;
        if (failure_ == ListFailure::descriptors) ++fake_.givenUp_;
        return false;
      }
      node = &started;
    }
    // names_ and nodes_ run in parallel. The two entries without a node must stay in front, as
    // findClose skips exactly two.
    names_ = {".", ".."};
    nodes_ = {nullptr, nullptr};
    const char sep = fake_.separator();
    const std::string prefix = key.back() == sep ? key : key + sep;
    for (const std::string& name : node->children) {
      names_.push_back(name);
      // Throws when a child has no node, so whatever adds a name to children must also add its
      // node.
      nodes_.push_back(&fake_.nodes_.at(fake_.canonical(prefix + name)));
    }
    limit_ = node->itemLimit;
    listed_ = node;
    listedKey_ = key;
    next_ = 0;
    open_ = true;
    filling_.reset();
    ready_.reset();
    deferLeft_ = 0;
    if (batchSize_ > 0) {
      std::size_t files = 0;
      for (const FakePlatform::Node* child : nodes_)
        files += child && !child->isFolder;
      // Only whole batches are deferred: with 25 files and a batch of 10, the first 20 come
      // without sizes and the last 5 carry theirs at once.
      deferLeft_ = files / batchSize_ * batchSize_;
    }
    ++fake_.openListings;
    // Since "." is in every listing, this fails only under an item limit of 0; failure_ is then
    // still refused.
    if (!findNext(item)) {
      findClose();
      return false;
    }
    return true;
  }

  ListFailure failure() const override { return failure_; }

  bool giveDetails() override {
    details_ = fake_.details;
    return details_;
  }

  void listedFolder(FindData& folder) override {
    if (details_ && open_ && listed_) describe(*listed_, folder);
  }

  // As Linux's: the style whose listers open the folders below a name at a
  // time.
  void stayBelow(const std::string& root) override {
    // The root is compared as text with keys that went through absolute, so it has to be an
    // absolute path. In the Windows style below_ stays empty, which also turns listIn off.
    if (fake_.separator() == '/') below_ = fake_.canonical(root);
  }

  bool findNext(FindData& item) override {
    if (next_ >= names_.size()) return false;
    if (limit_ >= 0 && next_ >= std::size_t(limit_)) return false;
    const std::size_t i = next_++;
    item.name = names_[i].c_str();
    const FakePlatform::Node* node = nodes_[i];
    item.isDirectory = node == nullptr || node->isFolder;
    // The node's kind and link mark are put as Windows attributes in both styles, so that the
    // shared isFolderLink rule decides and not a second copy of it.
    item.isFolderLink =
        node != nullptr &&
        isFolderLink((node->isFolder ? kAttributeDirectory : 0) |
                         (node->isReparsePoint ? kAttributeReparsePoint : 0),
                     node->reparseTag);
    item.size = node == nullptr ? 0 : node->size;
    item.mtime = node == nullptr ? 0 : node->mtime;
    // The caller may pass the same item again and again, and "." and ".." have no node to
    // describe, so the old figures are cleared first.
    if (details_) {
      item.allocated = item.device = item.inode = item.links = 0;
      if (node) describe(*node, item);
    }
    item.sizeLater = false;
    item.batchReady = false;
    if (!item.isDirectory && deferLeft_ > 0) {
      --deferLeft_;
      if (!filling_) filling_ = std::make_unique<FakeSizeBatch>();
      // The item goes into the batch before its size is set to 0 below, as the batch must keep the
      // real one. A full batch moves to ready_ and replaces what is there, so the caller has to
      // take it once batchReady is set and before the next one fills.
      if (filling_->add(item) == batchSize_) ready_ = std::move(filling_);
      item.size = 0;
      item.sizeLater = true;
      item.batchReady = ready_ != nullptr;
    }
    return true;
  }

  void deferSizes(std::size_t batchSize) override {
    // A sizeBatch set on the fake wins over the caller's number, even over 0. Either takes effect
    // at the next findFirst, which works out how many files to defer.
    batchSize_ = fake_.sizeBatch ? fake_.sizeBatch : batchSize;
  }

  std::unique_ptr<SizeBatch> takeSizes() override {
    // An item limit can end a listing with a batch part full, and this hands over that one too.
    // With neither batch there the result is null.
    if (!ready_) ready_ = std::move(filling_);
    return std::move(ready_);
  }

  // Handing out folders, a listing that showed a folder keeps its own for
  // keptFolder.
  void findClose() override {
    // Makes a second close harmless: findFirst, the destructor and the caller may each close, and
    // openListings still goes down once per listing.
    if (!open_) return;
    open_ = false;
    --fake_.openListings;
    // The first two nodes are null and would be dereferenced by the test. A listing without
    // subfolders keeps nothing, since no folder would be opened in it.
    if (handOut_ && std::any_of(nodes_.begin() + 2, nodes_.end(),
                                [](const FakePlatform::Node* child) {
                                  return child->isFolder;
                                })) {
      keptKey_ = listedKey_;
    }
  }

  // As Linux's: the style whose listers keep folders open.
  void handOutFolders() override { handOut_ = fake_.separator() == '/'; }

  OpenFolder* keptFolder() override {
    if (keptKey_.empty()) return nullptr;
    // The caller owns the folder and must delete it, or heldFolders stays raised. The exchange
    // empties keptKey_, so a listing's folder is handed out once.
    return new FakeOpenFolder(std::exchange(keptKey_, {}), fake_.heldFolders);
  }

  void listIn(const OpenFolder& parent, const char* name) override {
    if (below_.empty()) return;  // only a walk below a root hands them out
    const auto& folder = static_cast<const FakeOpenFolder&>(parent);
    // The parent must come from keptFolder, because of the cast. A parent of "/" gives "//home"
    // here, which canonical makes "/home". The key is a copy, so the parent may be released before
    // the listing starts.
    inKey_ = fake_.canonical(folder.key + '/' + name);
  }

 private:
  static void describe(const FakePlatform::Node& node, FindData& item) {
    // Rounds up to whole blocks of 4096: a size of 0 takes 0, 1 takes 4096 and 4097 takes 8192.
    item.allocated = node.isFolder ? 4096 : (node.size + 4095) / 4096 * 4096;
    item.device = 1;
    item.inode = node.inode;
    item.links = node.isFolder ? 2 : 1;
  }

  // Whether the folder at `key` is reached from below_ through folders
  // alone, no link on the way; a folder outside below_ is reached as it
  // is. Under the fake's lock.
  bool reachedBelow(const std::string& key) const {
    // The character after the root must be a separator, or with a root of "/data" the folder
    // "/database" would count as below it. A root of "/" ends in the separator itself.
    if (below_.empty() || key.size() <= below_.size() ||
        key.compare(0, below_.size(), below_) != 0 ||
        (key[below_.size()] != '/' && below_.back() != '/')) {
      return true;
    }
    // Checks each folder after the root, the last one included. With the root "/a" and the key
    // "/a/b/c" it looks up "/a/b", then the whole key, where no further separator is found. The
    // root itself may be a link. A missing node passes here and is refused by findFirst.
    for (std::size_t at = key.find('/', below_.size() + 1);;
         at = key.find('/', at + 1)) {
      const auto found = fake_.nodes_.find(key.substr(0, at));
      if (found != fake_.nodes_.end() &&
          (!found->second.isFolder ||
           (found->second.isReparsePoint &&
            isFolderLink(kAttributeDirectory | kAttributeReparsePoint,
                         found->second.reparseTag)))) {
        return false;
      }
      if (at == std::string::npos) return true;
    }
  }

  FakePlatform& fake_;
  ListFailure failure_ = ListFailure::refused;
  std::vector<std::string> names_;
  std::vector<const FakePlatform::Node*> nodes_;  // null for "." and ".."
  std::size_t next_ = 0;
  // Negative means no limit.
  int limit_ = -1;
  bool open_ = false;
  bool details_ = false;
  const FakePlatform::Node* listed_ = nullptr;
  std::string below_;  // stayBelow's root; empty: none
  bool handOut_ = false;
  std::string listedKey_;  // the open or last listing's folder
  std::string keptKey_;    // the folder kept for keptFolder; empty: none
  std::string inKey_;      // the folder listIn named for the next listing
  std::size_t batchSize_ = 0;
  // Files of this listing whose size is still to be withheld; a multiple of batchSize_ at the
  // start.
  std::size_t deferLeft_ = 0;
  std::unique_ptr<FakeSizeBatch> filling_;
  std::unique_ptr<FakeSizeBatch> ready_;
};

std::unique_ptr<Lister> FakePlatform::newLister() {
  return std::make_unique<FakeLister>(*this);
}

std::vector<MountBelow> FakePlatform::mountsBelow(const std::string& folder) {
  if (style_ == Style::Windows) return {};
  std::vector<MountedType> mounts;
  for (const std::string& point : mountPoints) {
    const auto type = mountTypes.find(point);
    mounts.push_back({point, type == mountTypes.end() ? "ext4" : type->second});
  }
  return mountsBelowFolder(canonical(absolute(folder)), mounts);
}

unsigned FakePlatform::availableCpus() { return cpus; }

std::uint64_t FakePlatform::diskReads() { return readsFromDisk.load(); }

// Takes all of count or nothing: with 5 to spare, a first call for 3 leaves 2 and a second one
// fails without taking them. When another thread gets in between, the exchange reloads left and
// the loop checks it afresh.
bool FakePlatform::holdDescriptors(std::int64_t count) {
  if (style_ == Style::Windows) return true;
  std::int64_t left = descriptorsToSpare.load();
  while (left >= count) {
    if (descriptorsToSpare.compare_exchange_weak(left, left - count))
      return true;
  }
  return false;
}

void FakePlatform::letGoOfDescriptors(std::int64_t count) {
  // Windows held nothing, so nothing is given back. On Linux, pass just what a successful
  // holdDescriptors took, or the spare count drifts.
  if (style_ == Style::Linux) descriptorsToSpare += count;
}

std::int64_t FakePlatform::descriptorsLacking() { return lackingDescriptors; }

std::uint64_t FakePlatform::listingsGivenUp() { return givenUp_.load(); }

namespace {

// Refers to the platform's own bytes and read counter without copying, so it must not outlive the
// platform or the volume's entry in rawVolumes.
class FakeRawVolume : public RawVolume {
 public:
  FakeRawVolume(const std::vector<std::uint8_t>& bytes, std::atomic<int>& reads,
                bool byTarget, std::string root)
      : bytes_(bytes),
        reads_(reads),
        byTarget_(byTarget),
        root_(std::move(root)) {}
  bool read(std::uint64_t offset, void* into, std::size_t size) override {
    ++reads_;
    // The first test keeps the subtraction from wrapping, and comparing with what is left avoids
    // an offset plus size that could overflow. In 10 bytes, reading 3 from offset 8 fails and
    // nothing is copied.
    if (offset > bytes_.size() || size > bytes_.size() - offset) return false;
    std::memcpy(into, bytes_.data() + offset, size);
    return true;
  }
  bool listsInterixLinksByTarget() const override { return byTarget_; }
  // Its listing gives no details.
  bool detailsAsNtfs3g() const override { return false; }
  std::string rootFolder() const override { return root_; }

 private:
  const std::vector<std::uint8_t>& bytes_;
  std::atomic<int>& reads_;
  bool byTarget_;
  std::string root_;
};

}  // namespace

std::unique_ptr<RawVolume> FakePlatform::openVolume(
    const std::string& driveRoot, std::string& why) {
  const auto found = rawVolumes.find(driveRoot);
  if (found == rawVolumes.end()) {
    why = "no raw access";
    return nullptr;
  }
  const auto root = rawRootFolders.find(driveRoot);
  return std::make_unique<FakeRawVolume>(
      found->second, rawReads, rawInterixByTarget,
      root == rawRootFolders.end() ? "" : root->second);
}

// Sets the kind, link mark, size and time only, and leaves the other fields of out as the caller
// had them.
bool FakePlatform::describeItem(const std::string& path, FindData& out) {
  const auto found = nodes_.find(canonical(absolute(path)));
  if (found == nodes_.end()) return false;
  const Node& node = found->second;
  out.isDirectory = node.isFolder;
  out.isFolderLink =
      isFolderLink((node.isFolder ? kAttributeDirectory : 0) |
                       (node.isReparsePoint ? kAttributeReparsePoint : 0),
                   node.reparseTag);
  out.size = node.size;
  out.mtime = node.mtime;
  return true;
}

std::unique_ptr<Thread> FakePlatform::startThread(std::function<void()> body,
                                                  std::size_t stackBytes) {
  // The bodies really run at the same time, which is why the counters they share are atomic and
  // starting a listing takes a lock.
  return nativePlatform().startThread(std::move(body), stackBytes);
}

bool FakePlatform::getEnvironment(const std::string& name, std::string& value) {
  const auto found = environment.find(name);
  if (found == environment.end()) return false;
  value = found->second;
  return true;
}

// Looks at the folder directly around the path, not at those further up. The entries of
// readOnlyFolders must be canonical to be found.
bool FakePlatform::inReadOnlyFolder(const std::string& path) const {
  const std::string key = canonical(path);
  return readOnlyFolders.count(canonical(key.substr(
             0, key.find_last_of(style_ == Style::Windows ? '\\' : '/') + 1))) >
         0;
}

UserFolders FakePlatform::userFolders() {
  auto variable = [this](const char* name) {
    const auto found = environment.find(name);
    return found == environment.end() ? std::string() : found->second;
  };
  if (style_ == Style::Linux) {
    return linuxUserFolders(variable("XDG_CACHE_HOME"), variable("HOME"),
                            variable("TMPDIR"), userId);
  }
  // TMP goes before TEMP, and an empty TMP counts as unset.
  const std::string temp =
      variable("TMP").empty() ? variable("TEMP") : variable("TMP");
  return windowsUserFolders(variable("LOCALAPPDATA"), temp,
                            variable("USERNAME"));
}

// Works from the root down by recursion. It fails where a file stands in the way or where a new
// folder would go into a read-only one; a folder that exists already succeeds even there. Parents
// made before a failure stay.
bool FakePlatform::makeFolders(const std::string& path) {
  const std::string key = canonical(path);
  const auto found = nodes_.find(key);
  if (found != nodes_.end()) return found->second.isFolder;
  const std::size_t cut = key.find_last_of(separator());
  if (cut != std::string::npos) {
    const std::string parent = canonical(key.substr(0, cut + 1));
    if (parent != key &&
        (!makeFolders(parent) || readOnlyFolders.count(parent) > 0)) {
      return false;
    }
  }
  makeFolder(key);
  return true;
}

FolderCheck FakePlatform::checkPrivateFolder(const std::string& path) {
  const std::string key = canonical(path);
  const auto node = nodes_.find(key);
  if (node == nodes_.end()) return FolderCheck::Missing;
  // Tested before the kind, so that a link is reported as a link even when it is not a folder. A
  // result set in folderChecks counts only for a plain folder.
  if (node->second.isReparsePoint) return FolderCheck::Link;
  if (!node->second.isFolder) return FolderCheck::NotAFolder;
  const auto check = folderChecks.find(key);
  return check == folderChecks.end() ? FolderCheck::Own : check->second;
}

bool FakePlatform::getDiskFreeSpace(const std::string& driveRoot,
                                    DiskClusters& out) {
  diskFreeSpaceCalls.push_back(driveRoot);
  auto found = disks_.find(driveRoot);
  if (found == disks_.end()) return false;
  // The figures are written even when the call is set to fail, so only the return value tells
  // whether they hold.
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
  // The function's name must match exactly, while loadLibrary ignores the case of the module's
  // name.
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
  // Both texts must fit. When only the second does not, the volume name has already been written
  // although the result is false.
  return copyOut(found->second.name, volumeName, volumeRoom) &&
         copyOut(found->second.fileSystem, fileSystem, fileSystemRoom);
}

bool FakePlatform::getVersion(OsVersion& out) {
  if (!versionOk) return false;
  out = version;
  return true;
}

std::size_t FakePlatform::getModuleFileName(char* buffer, std::size_t room) {
  if (moduleFileName.empty() || !copyOut(moduleFileName, buffer, room))
    return 0;
  // The length leaves out the terminating null, and 0 stands for failure.
  return moduleFileName.size();
}

bool FakePlatform::getCurrentFolder(char* buffer, std::size_t room) {
  return !currentFolder.empty() && copyOut(currentFolder, buffer, room);
}

// The path made absolute against the current folder, "." and ".." taken
// out, by the rules of the style's runtime.
std::string FakePlatform::absolute(const std::string& path) const {
  if (style_ == Style::Linux) return textualFullPath(path, currentFolder);
  std::string prefix;  // "C:" or "\\\\server\\share"
  std::string rest;
  // Splits the path into a prefix and a rest, and only the rest is resolved, so ".." cannot climb
  // above a drive or a share.
  std::string p = path;
  std::replace(p.begin(), p.end(), '/', '\\');
  const std::string drive = currentFolder.substr(0, 2);
  if (p.compare(0, 2, "\\\\") == 0) {
    // Finds the separator after the share: "\\srv\share\x" splits into "\\srv\share" and "\x".
    // With nothing after the share, the rest is empty.
    const std::size_t share = p.find('\\', p.find('\\', 2) + 1);
    prefix = p.substr(0, share);
    rest = share == std::string::npos ? "" : p.substr(share);
  } else if (p.size() >= 2 && p[1] == ':') {
    prefix = p.substr(0, 2);
    rest = p.substr(2);
    if (rest.empty() || rest[0] != '\\') {
      const bool sameDrive = equalsIgnoringCase(prefix, drive);
      // A path relative to a drive follows the current folder only on that drive: in "C:\work",
      // "C:x" gives the rest "\work\x" and "D:x" gives "\x".
      rest = (sameDrive ? currentFolder.substr(2) : "") + "\\" + rest;
    }
  } else if (!p.empty() && p[0] == '\\') {
    prefix = drive;
    rest = p;
  } else {
    prefix = drive;
    rest = currentFolder.substr(2) + "\\" + p;
  }
  std::string out = prefix + resolveByName(rest, '\\');
  // A drive's root keeps its separator, and so does a path that ends in
  // one, as GetFullPathNameA has it.
  const bool endsInSeparator = !p.empty() && p.back() == '\\';
  if (out.empty() || out.back() == ':' ||
      (endsInSeparator && out.back() != '\\')) {
    out += '\\';
  }
  return out;
}

bool FakePlatform::getFullPath(const std::string& path, char* buffer,
                               std::size_t room) {
  if (fullPathFails) return false;
  // A result set for this exact text replaces the computed one.
  auto found = fullPaths.find(path);
  return copyOut(found != fullPaths.end() ? found->second : absolute(path),
                 buffer, room);
}

namespace {

// Goes into the temporary names made here, and lets removeLeftovers tell this process's files from
// those of others.
constexpr std::uint32_t kFakeProcess = 4242;
constexpr std::uint64_t kFakeToken = 0x0123456789abcdef;

}  // namespace

File* FakePlatform::createBeside(const std::string& target,
                                 std::string& tempPath) {
  // Stays empty when no file can be made, which nameBeside later reads as having no name.
  tempPath.clear();
  if (unwritablePaths.count(target) != 0 || inReadOnlyFolder(target)) {
    return nullptr;
  }
  const std::size_t cut = target.find_last_of("\\/");
  // The temporary file lies in the target's folder, and the counter keeps two files for the same
  // target apart. Its empty entry in files exists from here on, before anything is written.
  tempPath = target.substr(0, cut == std::string::npos ? 0 : cut + 1) +
             ownPrefix(target) + std::to_string(tempCounter_++);
  files[tempPath].clear();
  openFiles_.push_back(std::make_unique<File>(tempPath, target));
  return openFiles_.back().get();
}

// createBeside has named the file already, so this only reports whether there is a name.
bool FakePlatform::nameBeside(File* /*file*/, const std::string& /*target*/,
                              std::string& tempPath) {
  return !tempPath.empty();
}

std::string FakePlatform::ownPrefix(const std::string& target) {
  const std::size_t cut = target.find_last_of("\\/");
  return besidePrefix(
      cut == std::string::npos ? target : target.substr(cut + 1), kFakeProcess,
      kFakeToken);
}

void FakePlatform::removeLeftovers(const std::string& target) {
  const std::size_t cut = target.find_last_of("\\/");
  const std::string folder =
      target.substr(0, cut == std::string::npos ? 0 : cut + 1);
  const std::string name = target.substr(folder.size());
  std::erase_if(files, [&](const auto& file) {
    const std::string& path = file.first;
    // Only names directly in the target's folder are looked at, not those in folders below it. Of
    // these, the ones that besideMaker traces to another process go; names it does not recognise
    // stay.
    if (!path.starts_with(folder) ||
        path.find_first_of("\\/", folder.size()) != std::string::npos) {
      return false;
    }
    const auto maker = besideMaker(name, path.substr(folder.size()));
    return maker && *maker != kFakeProcess;
  });
}

File* FakePlatform::createScratch(const std::string& beside) {
  const std::size_t cut = beside.find_last_of("\\/");
  // Here the folder must exist in the tree. For a target such as "/x" the cut leaves an empty
  // text, which canonical turns into the root.
  const auto folder = nodes_.find(
      canonical(cut == std::string::npos ? "." : beside.substr(0, cut)));
  if (unwritablePaths.count(beside) != 0 || inReadOnlyFolder(beside) ||
      folder == nodes_.end() || !folder->second.isFolder) {
    return nullptr;
  }
  openFiles_.push_back(std::make_unique<File>("", beside, File::Kind::Scratch));
  return openFiles_.back().get();
}

Platform::DirectTarget FakePlatform::openDirect(const std::string& target,
                                                File*& file) {
  file = nullptr;
  if (standardOutputNames.count(target) != 0) {
    file = openStandardOutput();
    return DirectTarget::StandardOutput;
  }
  if (devices.count(target) == 0) return DirectTarget::None;
  openFiles_.push_back(
      std::make_unique<File>(target, target, File::Kind::Device));
  file = openFiles_.back().get();
  return DirectTarget::Direct;
}

File* FakePlatform::openStandardOutput() {
  openFiles_.push_back(std::make_unique<File>("", "-", File::Kind::Output));
  return openFiles_.back().get();
}

// The reference goes straight to the stored bytes, so writes through it take effect at once. A
// named file or device without an entry gets an empty one.
std::string& FakePlatform::contentsOf(File* file) {
  switch (file->kind) {
    case File::Kind::Scratch:
      return file->scratch;
    case File::Kind::Device:
      return devices[file->path];
    case File::Kind::Output:
      return console;
    case File::Kind::Input:
      return standardInput;
    case File::Kind::Named:
      break;
  }
  return files[file->path];
}

std::size_t FakePlatform::writeFile(File* file, const char* data,
                                    std::size_t size) {
  if (file->kind == File::Kind::Output && consoleFails) return 0;
  std::string& contents = contentsOf(file);
  std::size_t taken = size;
  auto room = writeRoom.find(file->target);
  if (room != writeRoom.end()) {
    // The limit is on the whole size: with room for 10 and 8 there already, a write of 5 takes 2.
    // The caller learns of the full disk by the short count.
    const std::size_t left =
        room->second > contents.size() ? room->second - contents.size() : 0;
    taken = std::min(size, left);
  }
  contents.append(data, taken);
  if (file->kind == File::Kind::Output) terminal.append(data, taken);
  return taken;
}

bool FakePlatform::closeFile(File* file) {
  // Read before the file is destroyed below. The pointer is gone after this call even when the
  // close reports a failure.
  const bool kept = failingCloses.count(file->target) == 0;
  std::erase_if(openFiles_,
                [file](const auto& open) { return open.get() == file; });
  return kept;
}

File* FakePlatform::openFileForReading(const std::string& path) {
  if (files.count(path) == 0) return nullptr;
  openFiles_.push_back(std::make_unique<File>(path, path));
  return openFiles_.back().get();
}

File* FakePlatform::openStandardInput() {
  if (standardInputClosed) return nullptr;
  openFiles_.push_back(std::make_unique<File>("", "", File::Kind::Input));
  return openFiles_.back().get();
}

long long FakePlatform::readFile(File* file, char* buffer, std::size_t room) {
  // Every reader of standard input reads on where the last one stopped.
  std::size_t& at = file->kind == File::Kind::Input ? inputRead_ : file->readAt;
  const long long n = readFileAt(file, at, buffer, room);
  // At the end or on an error the position stays; adding -1 as an unsigned number would move it
  // back.
  if (n > 0) at += static_cast<std::size_t>(n);
  return n;
}

long long FakePlatform::readFileAt(File* file, std::uint64_t offset,
                                   char* buffer, std::size_t room) {
  // A scratch file has no path, so it is made unreadable through its target.
  if (unreadablePaths.count(
          file->kind == File::Kind::Scratch ? file->target : file->path) != 0) {
    return -1;
  }
  const std::string& contents = contentsOf(file);
  // Also needed because copy throws for a position past the end.
  if (offset >= contents.size()) return 0;
  return static_cast<long long>(
      contents.copy(buffer, room, static_cast<std::size_t>(offset)));
}

bool FakePlatform::replaceFile(const std::string& from, const std::string& to) {
  const auto found = files.find(from);
  const auto folder = nodes_.find(canonical(to));
  if (found == files.end() ||
      (folder != nodes_.end() && folder->second.isFolder)) {
    return false;
  }
  // The contents are taken out before the erase, so that renaming a file to its own name keeps
  // them.
  std::string contents = std::move(found->second);
  files.erase(found);
  files[to] = std::move(contents);
  // Files still open under the old name have to follow, or contentsOf would create an empty entry
  // there and they would lose their bytes.
  for (const auto& open : openFiles_) {
    if (open->path == from) open->path = to;
  }
  return true;
}

bool FakePlatform::removeFile(const std::string& path) {
  return files.erase(path) != 0;
}

// A Busy result leaves no trace in the logs, while a lock that was waited for is entered in both
// locksWaitedFor and locksTaken.
Platform::LockResult FakePlatform::lockFile(const std::string& path,
                                            bool wait) {
  // As on the systems, a lock file already there is locked read-only.
  if (inReadOnlyFolder(path) && files.count(path) == 0) {
    return LockResult::Failed;
  }
  if (lockedElsewhere.count(path) != 0) {
    if (!wait) return LockResult::Busy;
    // The other process is taken to finish while this one waits.
    locksWaitedFor.push_back(path);
    lockedElsewhere.erase(path);
  }
  locksTaken.push_back(path);
  return LockResult::Taken;
}

// Shows what is still open, in the order of opening, so that a file left unclosed can be noticed.
// Standard input appears as an empty text and standard output as "-".
std::vector<std::string> FakePlatform::openFileTargets() const {
  std::vector<std::string> targets;
  for (const auto& open : openFiles_) targets.push_back(open->target);
  return targets;
}

bool FakePlatform::writeConsole(const char* data, std::size_t size) {
  if (consoleFails) return false;
  console.append(data, size);
  terminal.append(data, size);
  return true;
}

bool FakePlatform::outputIsTerminal() { return outputTerminal; }

bool FakePlatform::errorIsTerminal() { return errorTerminal; }

int FakePlatform::terminalColumns() { return errorTerminal ? columns : 0; }

void FakePlatform::writeError(const char* data, std::size_t size) {
  error.append(data, size);
  terminal.append(data, size);
}

// Replays what went to the terminal, output and errors in their real order, one column per byte. A
// carriage return or backspace moves without erasing, so "abc\rX" leaves "Xbc".
std::vector<std::string> FakePlatform::screenRows() const {
  std::vector<std::string> rows(1);
  std::size_t column = 0;
  for (const char c : terminal) {
    if (c == '\r') {
      column = 0;
    } else if (c == '\b') {
      if (column > 0) --column;
    } else if (c == '\n') {
      rows.emplace_back();
      column = 0;
    } else {
      std::string& row = rows.back();
      if (row.size() <= column) row.resize(column + 1, ' ');
      row[column++] = c;
    }
  }
  // A row of blanks only becomes empty, as not found plus one is 0; a line wiped with spaces
  // therefore shows as empty.
  for (std::string& row : rows) row.erase(row.find_last_not_of(' ') + 1);
  if (rows.back().empty()) rows.pop_back();
  return rows;
}

// A closed standard input becomes the null device, which reads nothing.
void FakePlatform::fillClosedStandardFiles() {
  standardFilesFilled = true;
  if (!standardInputClosed) return;
  standardInputClosed = false;
  // With the input emptied and read from the start, openStandardInput succeeds from now on and a
  // read returns 0 at once.
  standardInput.clear();
  inputRead_ = 0;
}

void FakePlatform::catchInterrupts(void (*callback)()) {
  onInterrupt = callback;
}

void FakePlatform::openReport(const std::string& reportPath) {
  if (style_ == Style::Linux) {
    const auto set = [this](const char* name) {
      std::string value;
      return getEnvironment(name, value) && !value.empty();
    };
    if (!set("DISPLAY") && !set("WAYLAND_DISPLAY")) return;
  }
  openedReports.push_back(reportPath);
  // Records how many files were still open at that moment, so that it can be checked whether they
  // were closed before the report was opened.
  openFilesWhenReportOpened = static_cast<int>(openFiles_.size());
}

}  // namespace vandu
