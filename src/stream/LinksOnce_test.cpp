#include "stream/LinksOnce.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace vandu {
namespace {

// Bytes, estimate, folders, files, as the lines give them.
std::string text(const Sums& s) {
  return std::to_string(s.bytes) + "/" + std::to_string(s.estimate) + "/" +
         std::to_string(s.folders) + "/" + std::to_string(s.files);
}

// What the consumers behind the stage get, one line a call.
class Recorder : public FolderConsumer {
 public:
  std::vector<std::string> lines;

  FolderKey root(const TreeItem& root) override {
    return name(std::string(root.name));
  }
  FolderKey folder(FolderKey, const TreeItem& f) override {
    return name(std::string(f.name));
  }
  void items(FolderKey folder, std::span<const TreeItem> items,
             const Sums& sums) override {
    std::string line = names_[folder] + " items";
    for (const TreeItem& item : items) line += " " + std::string(item.name);
    lines.push_back(line + " " + text(sums));
  }
  void done(FolderKey folder) override {
    lines.push_back(names_[folder] + " done");
  }
  void rootListed(const Sums& own) override {
    lines.push_back("root listed " + text(own));
  }
  void firstLevelDone(const std::string& path, const Sums& sums) override {
    lines.push_back("first level " + path + " " + text(sums));
  }

 private:
  FolderKey name(std::string text) {
    names_.push_back(std::move(text));
    return names_.size() - 1;
  }
  std::vector<std::string> names_;
};

TreeItem file(std::string_view name, std::uint64_t size, std::uint64_t inode,
              std::uint32_t links) {
  TreeItem item;
  item.name = name;
  item.size = size;
  item.device = 1;
  item.inode = inode;
  item.links = links;
  return item;
}

// A stream in the order a parallel walk may give it: the later first-level
// folder done first, a folder's later subfolder before its first. Each
// file of several names counts where the one-thread walk meets it first,
// and the folders holding a name held back are done once it is placed.
TEST(LinksOnce, CountsEachFileWhereTheOneThreadWalkMeetsItFirst) {
  Recorder recorder;
  FolderConsumers behind;
  behind.add(recorder);
  LinksOnce once(behind, 512);
  FolderConsumers front;
  front.add(once);

  FolderKey r = 0, a = 0, b = 0, a1 = 0, a2 = 0;
  TreeItem folder;
  folder.kind = ItemKind::Folder;
  folder.links = 3;
  front.root((folder.name = "/r", folder), &r);
  front.folder(&r, (folder.name = "a", folder), &a);
  front.folder(&r, (folder.name = "b", folder), &b);
  const TreeItem rootFiles[] = {file("y", 100, 7, 2), file("y2", 100, 7, 2),
                                file("plain", 10, 8, 1)};
  // Two folders' units and the three files.
  front.items(&r, rootFiles, {1234, 2560, 3, 2});
  front.rootListed({1234, 2560, 3, 2});
  front.folder(&a, (folder.name = "a1", folder), &a1);
  front.folder(&a, (folder.name = "a2", folder), &a2);
  const TreeItem inB[] = {file("x-b", 1000, 9, 3), file("z", 600, 5, 2),
                          file("z2", 600, 5, 2), file("y3", 100, 7, 2)};
  front.items(&b, inB, {2300, 3584, 4, 0});
  front.done(&b);
  const TreeItem inA2[] = {file("x-a2", 1000, 9, 3)};
  front.items(&a2, inA2, {1000, 1024, 1, 0});
  front.done(&a2);
  const TreeItem inA1[] = {file("x-a1", 1000, 9, 3), file("own", 1, 3, 1)};
  front.items(&a1, inA1, {1001, 1536, 2, 0});
  front.done(&a1);
  front.items(&a, {}, {1024, 1024, 0, 2});
  front.done(&a);
  front.firstLevelDone("/r/a", {3025, 3584, 3, 2});
  front.firstLevelDone("/r/b", {2300, 3584, 4, 0});
  front.rootDone(&r);

  const std::vector<std::string> expected = {
      "/r items y plain 1134/2048/2/2",
      "root listed 1134/2048/2/2",
      "b items 0/0/0/0",
      "a2 items 0/0/0/0",
      "a1 items own 1/512/0/1",
      "a items 1024/1024/2/0",
      // a's folders, its first name of x placed in a1.
      "a1 items x-a1 1000/1024/0/1",
      "a2 done",
      "a1 done",
      "a done",
      "first level /r/a 2025/2560/2/2",
      "b items z 600/1024/0/1",
      "b done",
      "first level /r/b 600/1024/0/1",
      "/r done",
  };
  EXPECT_EQ(recorder.lines, expected);
}

}  // namespace
}  // namespace vandu
