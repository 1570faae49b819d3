/*
 * Runs export texts held in memory through ExportSource and compares the exact sequence of calls
 * the consumers receive. A source is checked first, then walked into recorders that turn each call
 * into one line of text, so order, figures and names are all compared together. The figures in a
 * line read bytes/estimate/folders/files. Covered are a tree with excluded and unlistable entries,
 * a folder with more items than one piece holds, and bytes that differ between check and walk.
 */
#include "compare/ExportSource.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compare/CompareTestSupport.h"

namespace vandu::compare {
namespace {

std::string text(const Sums& s) {
  return std::to_string(s.bytes) + "/" + std::to_string(s.estimate) + "/" +
         std::to_string(s.folders) + "/" + std::to_string(s.files);
}

// Every call of the stream, one line each; folders known by their names.
class Recorder : public FolderConsumer {
 public:
  // With `folders` false the recorder still gets the root, the summary and the root's done, but no
  // folder or item lines between them.
  explicit Recorder(bool folders = true) : folders_(folders) {}
  std::vector<std::string> lines;

  bool wantsFolders() const override { return folders_; }
  FolderKey root(const TreeItem& root) override {
    return key("root " + std::string(root.name), root.name);
  }
  FolderKey folder(FolderKey parent, const TreeItem& f) override {
    return key(names_[parent] + " folder " + std::string(f.name) + " " +
                   std::to_string(f.size),
               f.name);
  }
  // The item names are views into text the streamer clears after this call, so they are copied
  // into the line here. The kind is printed as its number.
  void items(FolderKey folder, std::span<const TreeItem> items,
             const Sums& sums) override {
    std::string line = names_[folder] + " items";
    for (const TreeItem& item : items)
      line += " " + std::string(item.name) + ":" +
              std::to_string(static_cast<int>(item.kind)) + ":" +
              std::to_string(item.size) + ":" + std::to_string(item.allocated);
    lines.push_back(line + " " + text(sums));
  }
  void failed(FolderKey folder) override {
    lines.push_back(names_[folder] + " failed");
  }
  void done(FolderKey folder) override {
    lines.push_back(names_[folder] + " done");
  }
  void sourceChosen(std::string_view what) override {
    lines.push_back("source " + std::string(what));
  }
  void rootListed(const Sums& own) override {
    lines.push_back("root listed " + text(own));
  }
  void listingFailed(ListingFailure, const std::string& path) override {
    lines.push_back("listing failed " + path);
  }
  void firstLevelDone(const std::string& path, const Sums& sums) override {
    lines.push_back("first level " + path + " " + text(sums));
  }

 private:
  // The key is the index of the name just stored, so the root is 0 and later calls find a folder's
  // name by its key.
  FolderKey key(std::string line, std::string_view name) {
    lines.push_back(std::move(line));
    names_.emplace_back(name);
    return names_.size() - 1;
  }
  bool folders_;
  std::vector<std::string> names_;
};

// The text is captured by value and each call of the opener makes a new source, as check() and
// walk() each read from the first byte.
ExportSource sourceOf(const std::string& text) {
  return ExportSource(
      [text] { return std::make_unique<test::StringSource>(text); }, '/');
}

// Entries without "dsize" come out with 0 allocated. "seen" lies in a folder that couldn't be
// listed, so it must appear nowhere.
const char* const kTree =
    R"([1,2,{"progname":"ncdu"},[{"name":"/srv/t","asize":4096},
{"name":"top","asize":700,"dsize":1024},
[{"name":"a","asize":4096},
 {"name":"f","asize":1,"dsize":512},
 [{"name":"b","asize":4096},{"name":"g","asize":513}],
 {"name":"s","asize":9,"notreg":true},
 {"name":"m","excluded":"othfs"},
 {"name":"x","excluded":"pattern","asize":3}],
[{"name":"locked","read_error":true},{"name":"seen","asize":5}],
[{"name":"c"},[{"name":"bad","read_error":true}]]]])";

// The folder "a" sums to 1550 bytes: 1 + 9 + 3 for its files, 512 each for "b" and "m", and 513
// for "g" inside "b".
TEST(ExportSource, HandsOnTheTreeAsAWalkOfItsDisk) {
  ExportSource source = sourceOf(kTree);
  ReadError error;
  ASSERT_TRUE(source.check(error)) << error.what;
  EXPECT_EQ(source.info().rootPath, "/srv/t");
  Recorder recorder;
  Recorder summaryOnly(false);
  FolderConsumers consumers;
  consumers.add(recorder);
  consumers.add(summaryOnly);
  RootToWalk root;
  root.path = "/srv/t";
  root.unit = 512;
  ASSERT_TRUE(source.walk(root, consumers));
  // walk() returns true even when it stops short, so only an empty walkError() shows that the
  // whole tree was handed on.
  EXPECT_TRUE(source.walkError().what.empty());
  // A folder that couldn't be listed counts as a folder where it lies and
  // for nothing of what the export has in it.
  const std::vector<std::string> summary = {
      "root listed 2236/2560/3/1", "first level /srv/t/a 1550/3584/2/4",
      "listing failed /srv/t/locked", "listing failed /srv/t/c/bad",
      "first level /srv/t/c 512/512/1/0"};
  // Gathered items go out before a subfolder opens, with that subfolder already counted: 700 + 512
  // = 1212 bytes, and 1024 + 512 = 1536 estimated. A piece can therefore hold no items and still
  // carry 512/512/1/0.
  std::vector<std::string> expected = {
      "source an export file",
      "root /srv/t",
      "/srv/t items top:0:700:1024 1212/1536/1/1",
      "/srv/t folder a 4096",
      "a items f:0:1:512 513/1024/1/1",
      "a folder b 4096",
      "b items g:0:513:0 513/1024/0/1",
      "b done",
      "a items s:2:9:0 m:5:0:0 x:0:3:0 524/1536/1/2",
      "a done",
      "/srv/t items 512/512/1/0",
      "/srv/t folder locked 0",
      "locked failed",
      "locked done",
      "/srv/t items 512/512/1/0",
      "/srv/t folder c 0",
      "c items 512/512/1/0",
      "c folder bad 0",
      "bad failed",
      "bad done",
      "c done"};
  // The summary precedes the root's done, since the root's own listing is complete only at its
  // end.
  expected.insert(expected.end(), summary.begin(), summary.end());
  expected.push_back("/srv/t done");
  EXPECT_EQ(recorder.lines, expected);
  std::vector<std::string> alone = {"source an export file", "root /srv/t"};
  alone.insert(alone.end(), summary.begin(), summary.end());
  alone.push_back("/srv/t done");
  EXPECT_EQ(summaryOnly.lines, alone);
}

// The 5000 files make pieces of 4096 and 904. Each one-byte file is estimated at one unit of 512,
// hence 4096 * 512 = 2097152.
TEST(ExportSource, ManyItemsComeInPiecesAndAChangedFileEndsTheWalk) {
  std::string many = "[1,2,{},[{\"name\":\"/r\"}";
  for (int i = 0; i < 5000; ++i)
    many += ",{\"name\":\"f" + std::to_string(i) + "\",\"asize\":1}";
  many += "]]";
  ExportSource source = sourceOf(many);
  ReadError error;
  ASSERT_TRUE(source.check(error));
  Recorder recorder;
  FolderConsumers consumers;
  consumers.add(recorder);
  RootToWalk root;
  root.path = "/r";
  source.walk(root, consumers);
  // Source, root, two pieces, root listed and done make six lines; the indexes below depend on it.
  ASSERT_EQ(recorder.lines.size(), 6u);
  EXPECT_TRUE(recorder.lines[2].ends_with(" f4095:0:1:0 4096/2097152/0/4096"));
  EXPECT_TRUE(recorder.lines[3].ends_with(" f4999:0:1:0 904/462848/0/904"));
  EXPECT_EQ(recorder.lines[4], "root listed 5000/2560000/0/5000");

  // Bytes that are no longer those checked: the folders open are ended.
  int opened = 0;
  // The first opening serves check() and the second serves walk(), whose text breaks off while "a"
  // and the root are both open. close() then ends "a" before the root, and the summary still comes
  // out.
  ExportSource changing(
      [&opened] {
        return std::make_unique<test::StringSource>(
            opened++ == 0 ? "[1,2,{},[{\"name\":\"/r\"},[{\"name\":\"a\"}]]]"
                          : "[1,2,{},[{\"name\":\"/r\"},[{\"name\":\"a\"},");
      },
      '/');
  ASSERT_TRUE(changing.check(error));
  Recorder cut;
  FolderConsumers one;
  one.add(cut);
  changing.walk(root, one);
  EXPECT_EQ(changing.walkError().what,
            "truncated: the file ends inside the export");
  EXPECT_EQ(cut.lines,
            (std::vector<std::string>{"source an export file", "root /r",
                                      "/r items 512/512/1/0", "/r folder a 0",
                                      "a done", "root listed 512/512/1/0",
                                      "first level /r/a 0/0/0/0", "/r done"}));
}

}  // namespace
}  // namespace vandu::compare
