// Shared by the platform's tests: listings as comparable items, full paths
// and drive splits held to tables, and the fixture of the tests on the real
// platform of the build, with a folder of their own.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "platform/Platform.h"
#include "support/TestSupport.h"

namespace vandu {

struct Item {
  std::string name;
  bool isDirectory;
  std::uint64_t size;
  bool operator==(const Item&) const = default;
  bool operator<(const Item& other) const { return name < other.name; }
};

inline std::ostream& operator<<(std::ostream& out, const Item& item) {
  return out << item.name << (item.isDirectory ? "/" : "") << ":" << item.size;
}

// Every item of one listing, in the order the lister gave them; `started`
// says whether the listing could be started at all.
inline std::vector<Item> listInOrder(Lister& lister, const std::string& pattern,
                                     bool* started = nullptr) {
  std::vector<Item> items;
  FindData data;
  const bool ok = lister.findFirst(pattern, data);
  if (started) *started = ok;
  if (!ok) return items;
  do {
    items.push_back({data.name, data.isDirectory, data.size});
  } while (lister.findNext(data));
  lister.findClose();
  return items;
}

// The same sorted by name, for the real systems, which give their own order.
inline std::vector<Item> listAll(Lister& lister, const std::string& pattern,
                                 bool* started = nullptr) {
  std::vector<Item> items = listInOrder(lister, pattern, started);
  std::sort(items.begin(), items.end());
  return items;
}

// With a lister of its own from the real platform.
inline std::vector<Item> listAll(const std::string& pattern,
                                 bool* started = nullptr) {
  return listAll(*nativePlatform().newLister(), pattern, started);
}

// The platform's full path of `path`, or "(failed)".
inline std::string fullPathOf(Platform& os, const std::string& path) {
  char buffer[kMaxPathRoom];
  return os.getFullPath(path, buffer, sizeof buffer) ? buffer : "(failed)";
}

// A path and the drive a system's rule must find in it.
struct SplitCase {
  std::string path;
  bool hasDrive;
  std::string driveRoot, after;
  bool isDriveRoot;
};

inline void expectSplit(const DriveSplit& split, const SplitCase& c) {
  EXPECT_EQ(split.hasDrive, c.hasDrive) << c.path;
  EXPECT_EQ(split.driveRoot, c.driveRoot) << c.path;
  EXPECT_EQ(split.pathAfterDrive, c.after) << c.path;
  EXPECT_EQ(split.isDriveRoot, c.isDriveRoot) << c.path;
}

// The real platform of the build, and a fresh folder for each test.
class NativePlatformTest : public ::testing::Test, protected test::TempFolder {
 protected:
  Platform& native = nativePlatform();
  const std::string sep{nativePlatform().separator()};
};

}  // namespace vandu
