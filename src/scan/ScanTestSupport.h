// Shared pieces of the scan tests: trees written as item lists, and the
// scan's figures as comparable rows. Each case runs on a FakeSystem of its
// own.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "platform/FakePlatform.h"
#include "scan/FolderScan.h"
#include "support/TestSupport.h"

namespace vandu::scantest {

using test::FakeSystem;

// A tree item: a file of `size` bytes, or a folder.
inline constexpr std::int64_t kFolder = -1;
struct Item {
  std::string path;
  std::int64_t size;
};

inline void build(FakePlatform& fake, const std::string& root,
                  const std::vector<Item>& items) {
  fake.addFolder(root);
  for (const Item& item : items) {
    if (item.size == kFolder) {
      fake.addFolder(item.path);
    } else {
      fake.addFile(item.path, static_cast<std::uint64_t>(item.size));
    }
  }
}

// An entry's figures, or the scan's totals.
struct Figures {
  double bytes;
  double estimate;
  std::int32_t files;
  std::int32_t folders;
  bool operator==(const Figures&) const = default;
};

inline void PrintTo(const Figures& f, std::ostream* out) {
  *out << std::fixed << f.bytes << ", " << f.estimate << ", " << f.files << ", "
       << f.folders;
}

struct Row {
  std::string name;
  Figures figures;
  bool operator==(const Row&) const = default;
};

inline void PrintTo(const Row& row, std::ostream* out) {
  *out << "{" << row.name << ", ";
  PrintTo(row.figures, out);
  *out << "}";
}

inline std::vector<Row> rowsOf(const std::vector<FolderEntry>& entries) {
  std::vector<Row> out;
  for (const FolderEntry& e : entries) {
    out.push_back({e.name, {e.bytes, e.estimate, e.files, e.folders}});
  }
  return out;
}

// The full path of every folder in the list, in order.
inline std::vector<std::string> pathsOf(const FolderList& list) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < list.size(); ++i) out.push_back(list.path(i));
  return out;
}

inline Figures totalsOf(const FolderScan& scan) {
  return {scan.totalBytes, scan.totalEstimate, scan.totalFiles,
          scan.totalFolders};
}

// What holds after every walk: the entries add up to the totals, and the
// references list the entries as they were recorded.
inline void expectConsistent(const FolderScan& scan) {
  Figures sum{0, 0, 0, 0};
  for (const FolderEntry& e : scan.entries) {
    sum.bytes += e.bytes;
    sum.estimate += e.estimate;
    sum.files += e.files;
    sum.folders += e.folders;
  }
  EXPECT_EQ(sum, totalsOf(scan));
  EXPECT_EQ(scan.entryRefs.size(), scan.entries.size());
  for (const FolderEntry* ref : scan.entryRefs) {
    EXPECT_EQ(&scan.entryMap.at(ref->name), ref);
  }
}

}  // namespace vandu::scantest
