// Shared pieces of the scan tests: trees written as item lists, and the
// scan's figures as comparable rows. Each case runs on a FakeSystem of its
// own.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "platform/FakePlatform.h"
#include "scan/FolderScan.h"
#include "scan/Scan.h"
#include "stream/FolderConsumer.h"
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

inline Figures totalsOf(const FolderScan& scan) {
  return {static_cast<double>(scan.totalBytes),
          static_cast<double>(scan.totalEstimate), scan.totalFiles,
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

// Rebuilds the tree from what a walk hands its consumers, and checks the
// order of the calls: nothing of a folder before its folder() or after its
// done(), and a folder done only after every folder below it.
class TreeRecorder : public FolderConsumer {
 public:
  unsigned concurrentCalls() const override { return 0; }
  bool wantsDetails() const override { return false; }

  FolderKey root(const TreeItem& root) override {
    EXPECT_TRUE(nodes_.empty());
    return add(FolderList::kInRoot, root);
  }
  FolderKey folder(FolderKey parent, const TreeItem& folder) override {
    EXPECT_EQ(folder.kind, ItemKind::Folder);
    EXPECT_FALSE(nodes_.at(parent).done) << folder.name;
    return add(static_cast<std::uint32_t>(parent), folder);
  }
  void items(FolderKey key, std::span<const TreeItem> items,
             const Sums& sums) override {
    Node& node = nodes_.at(key);
    EXPECT_FALSE(node.done || node.failed) << node.path;
    for (const TreeItem& item : items) {
      node.given.emplace_back(item.name);
      node.items.push_back(std::string(item.name) + ":" +
                           std::to_string(item.size) + ":" +
                           std::to_string(item.allocated) + ":" +
                           std::to_string(static_cast<int>(item.kind)));
    }
    node.sums.bytes += sums.bytes;
    node.sums.estimate += sums.estimate;
    node.sums.files += sums.files;
    node.sums.folders += sums.folders;
  }
  void failed(FolderKey key) override { nodes_.at(key).failed = true; }
  void done(FolderKey key) override {
    Node& node = nodes_.at(key);
    EXPECT_FALSE(node.done) << node.path;
    for (const std::size_t child : node.children)
      EXPECT_TRUE(nodes_[child].done) << nodes_[child].path;
    node.done = true;
  }

  // Each folder, by path: its items sorted, its sums and whether it failed.
  std::map<std::string, std::string> tree() const {
    std::map<std::string, std::string> out;
    for (const Node& node : nodes_) {
      EXPECT_TRUE(node.done) << node.path;
      std::vector<std::string> items = node.items;
      std::sort(items.begin(), items.end());
      std::string text = node.failed ? "failed" : "";
      for (const std::string& item : items) text += " " + item;
      text += " = " + std::to_string(node.sums.bytes) + "," +
              std::to_string(node.sums.estimate) + "," +
              std::to_string(node.sums.files) + "," +
              std::to_string(node.sums.folders);
      EXPECT_TRUE(out.emplace(node.path, text).second) << node.path;
    }
    return out;
  }

  // The names of a folder's items, in the order they were handed on.
  std::vector<std::string> given(const std::string& path) const {
    for (const Node& node : nodes_) {
      if (node.path == path) return node.given;
    }
    ADD_FAILURE() << path;
    return {};
  }

  Sums total() const {
    Sums all;
    for (const Node& node : nodes_) {
      all.bytes += node.sums.bytes;
      all.estimate += node.sums.estimate;
      all.files += node.sums.files;
      all.folders += node.sums.folders;
    }
    return all;
  }

 private:
  struct Node {
    std::string path;
    std::vector<std::size_t> children;
    std::vector<std::string> items;
    std::vector<std::string> given;
    Sums sums;
    bool failed = false;
    bool done = false;
  };
  FolderKey add(std::uint32_t parent, const TreeItem& item) {
    Node node;
    node.path = parent == FolderList::kInRoot
                    ? std::string(item.name)
                    : nodes_[parent].path + "/" + std::string(item.name);
    if (parent != FolderList::kInRoot)
      nodes_[parent].children.push_back(nodes_.size());
    nodes_.push_back(std::move(node));
    return nodes_.size() - 1;
  }
  std::vector<Node> nodes_;
};

}  // namespace vandu::scantest
