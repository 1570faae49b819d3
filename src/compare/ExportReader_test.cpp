/*
 * Runs readExport on texts held in memory and checks the tree, the export's information and the
 * error it leaves. The first tests cover what is accepted: two writers' exports of one tree,
 * excluded items, raw name bytes and deep nesting. The later ones pin the exact message and byte
 * offset of each refusal, so a change in the order of the reader's checks shows up here.
 */
#include "compare/ExportReader.h"

#include <gtest/gtest.h>

#include <string>

#include "compare/CompareTestSupport.h"

namespace vandu::compare {
namespace {

using test::folderAt;
using test::StringSource;

// Each text needs a fresh one, since readExport expects an empty tree.
struct Read {
  ChangeTree tree{false};
  ExportInfo info;
  ReadError error;
  bool ok = false;
};

void read(Read& r, const std::string& text, std::size_t piece = 7) {
  StringSource source(text, piece);
  // The unit is 512 throughout, so every expected estimate below is a multiple of 512.
  r.ok = readExport(source, 512, r.tree, r.info, r.error);
}

FileSums filesOf(ChangeTree& tree, const char* path) {
  return tree.oldFiles(folderAt(tree, true, path));
}

// Used inside EXPECT_TRUE: argument-dependent lookup doesn't search an unnamed namespace, so
// EXPECT_EQ's own templates wouldn't find this operator.
bool operator==(const FileSums& a, const FileSums& b) {
  return a.bytes == b.bytes && a.estimate == b.estimate && a.files == b.files;
}

// The same tree as ncdu 1.18 and gdu 5.22 write it on Linux: a FIFO, a
// hard link in two folders, a symbolic link. gdu gives folders no sizes.
const char* const kNcdu =
    R"([1,2,{"progname":"ncdu","progver":"1.18","timestamp":1798121871},
[{"name":"/srv/t","asize":4096,"dsize":4096,"dev":65024},
{"name":"p","notreg":true},
[{"name":"c","asize":4096,"dsize":4096},
{"name":"h","asize":6,"dsize":4096,"ino":11257492,"hlnkc":true,"nlink":2}],
[{"name":"a","asize":4096,"dsize":4096},
[{"name":"b","asize":4096,"dsize":4096},
{"name":"g","asize":3000,"dsize":4096}],
{"name":"f","asize":6,"dsize":4096,"ino":11257492,"hlnkc":true,"nlink":2},
{"name":"s","asize":1,"notreg":true}]]])";
// The items come in another order here, with "p" last and without its "notreg", and the sums must
// still agree with those above.
const char* const kGdu =
    R"([1,2,{"progname":"gdu","progver":"5.22.0-1+b1","timestamp":1798121871},
[{"name":"/srv/t","mtime":1798121871},
[{"name":"a","mtime":1798121871},
{"name":"f","asize":6,"dsize":4096,"mtime":1798121871},
{"name":"s","asize":1,"mtime":1798121871,"notreg":true},
[{"name":"b","mtime":1798121871},
{"name":"g","asize":3000,"dsize":4096,"mtime":1798121871}]],
[{"name":"c","mtime":1798121871},
{"name":"h","asize":6,"dsize":4096,"mtime":1798121871,"ino":11257492,"hlnkc":true}],
{"name":"p","mtime":1798121871}]])";

TEST(ExportReader, ReadsNcduAndGduExportsOfOneTreeAlike) {
  for (const char* text : {kNcdu, kGdu}) {
    Read r;
    read(r, text);
    ASSERT_TRUE(r.ok) << r.error.what;
    EXPECT_EQ(r.info.rootPath, "/srv/t");
    EXPECT_TRUE(r.info.hasTimestamp);
    EXPECT_EQ(r.info.timestamp, 1798121871);
    // The root, "a", "a/b" and "c".
    EXPECT_EQ(r.tree.size(), 4u);
    // Every link counts as a file of its own size, the folders' sizes not.
    EXPECT_TRUE(filesOf(r.tree, "") == (FileSums{0, 0, 1}));
    // "f" has 6 bytes and "s" has 1. Each is rounded up by itself, giving 2 * 512 = 1024; rounding
    // their sum of 7 would give 512.
    EXPECT_TRUE(filesOf(r.tree, "a") == (FileSums{7, 1024, 2}));
    // 3000 is 5 units and 440 bytes over, so 6 * 512 = 3072.
    EXPECT_TRUE(filesOf(r.tree, "a/b") == (FileSums{3000, 3072, 1}));
    EXPECT_TRUE(filesOf(r.tree, "c") == (FileSums{6, 512, 1}));
    // Asked again to show that looking folders up by path has added none.
    EXPECT_EQ(r.tree.size(), 4u);
  }
}

TEST(ExportReader, ExcludedFoldersAreFoldersAndPatternsFiles) {
  Read r;
  read(r, R"([1,0,{},[{"name":"/r"},
    {"name":"o1","excluded":"otherfs"},{"name":"o2","excluded":"othfs"},
    {"name":"k","excluded":"kernfs"},{"name":"l","excluded":"frmlnk"},
    {"name":"x","excluded":"pattern","asize":700},
    {"name":"f","extra":{"deep":[1,{"name":2}]},"asize":5,"read_error":true}]])");
  ASSERT_TRUE(r.ok) << r.error.what;
  // The root and the four excluded folders; "x" and "f" are counted as files of the root.
  EXPECT_EQ(r.tree.size(), 5u);
  for (const char* folder : {"o1", "o2", "k", "l"}) {
    // 0 is the root, the first folder added.
    EXPECT_EQ(r.tree.parent(folderAt(r.tree, true, folder)), 0u) << folder;
  }
  EXPECT_EQ(r.tree.size(), 5u);
  // 700 bytes round up to 1024 and 5 to 512, making 1536. "f" keeps its own name and size although
  // the skipped "extra" holds a "name" too.
  EXPECT_TRUE(filesOf(r.tree, "") == (FileSums{705, 1536, 2}));
  EXPECT_FALSE(r.info.hasTimestamp);
}

TEST(ExportReader, NamesAreTheBytesAsWritten) {
  Read r;
  read(r, "[1,2,{},[{\"name\":\"/r\"},[{\"name\":\"\xFF\xFE\\n\\u00e9\"}]]]");
  ASSERT_TRUE(r.ok) << r.error.what;
  EXPECT_EQ(r.tree.name(1), "\xFF\xFE\n\xC3\xA9");
}

// A chain of folders, each directly in the one before, with a single file in the innermost. The
// head is 8 characters and each folder's opening 14, which the offset of the depth test relies on.
std::string deepExport(std::size_t depth) {
  std::string text = "[1,2,{},";
  for (std::size_t i = 0; i < depth; ++i) text += "[{\"name\":\"d\"},";
  text += "{\"name\":\"f\",\"asize\":1}";
  text.append(depth, ']');
  return text + "]";
}

TEST(ExportReader, ReadsTheDeepestRealTrees) {
  Read r;
  read(r, deepExport(20000), 65536);
  ASSERT_TRUE(r.ok) << r.error.what;
  EXPECT_EQ(r.tree.size(), 20000u);
}

TEST(ExportReader, SaysWhereAndWhatIsWrong) {
  // Offsets follow the reader's habit: a refused bracket is reported where it stands, a refused
  // number or string just past its end. In "[2,0," the version ends at 2, and in "[1,2,[]]" the
  // wrong bracket is at 5.
  struct Case {
    std::string text;
    std::uint64_t offset;
    const char* what;
  } cases[] = {
      {"", 0, "the file is empty"},
      {"[1,2,{},[{\"name\":\"/r\"},", 23,
       "truncated: the file ends inside the export"},
      {"[1,2,{\"timestamp\":17", 20,
       "truncated: the file ends inside the export"},
      {"[2,0,{},[{\"name\":\"/r\"}]]", 2, "export format version 2, not 1"},
      {"{\"a\":1}", 0, "not an export: not a JSON array"},
      {"[\"1\",2]", 4, "not an export: no version number first"},
      {"[1,2,[]]", 5, "not an export: no information block"},
      {"[1,2,{},{\"name\":\"/r\"}]", 8, "the root is not a folder"},
      {"[1,2,{},[{\"name\":\"/r\"}],5]", 25,
       "the export goes on after its root folder"},
      {"[1,2,{}]", 7, "the export ends before its root folder"},
      {"[1,2,{},[{\"asize\":1}]]", 19, "an item without a name"},
      {"[1,2,{},[{\"name\":\"/r\"},{\"name\":\"\"}]]", 33,
       "an item without a name"},
      {"[1,2,{},[{\"name\":\"/r\"},{\"name\":\"f\",\"asize\":1.5}]]", 46,
       "asize is not a whole number of bytes"},
      {"[1,2,{},[{\"name\":\"/r\"},{\"name\":\"f\",\"dsize\":-1}]]", 45,
       "dsize is not a whole number of bytes"},
      {"[1,2,{},[{\"name\":\"/r\"},{\"name\":\"f\",\"asize\":\"12\"}]]", 47,
       "asize is not a number"},
      {"[1,2,{},[{\"name\":\"/r\"},[]]]", 24,
       "a folder that does not begin with its information"},
      {"[1,2,{},[{\"name\":\"/r\"},7]]", 24,
       "an item that is neither a folder nor a file"},
      {"[1,2,{},[{\"name\":\"/r\"}]] x", 25,
       "not JSON: The document root must not be followed by other values."},
      {"[1,2,{},[{\"name\":\"/r\"}},", 22,
       "not JSON: Missing a comma or ']' after an array element."},
      {"\x89PNG\r\n", 0, "not JSON: Invalid value."},
  };
  for (const Case& c : cases) {
    Read r;
    read(r, c.text);
    EXPECT_FALSE(r.ok) << c.text;
    EXPECT_EQ(r.error.what, c.what) << c.text;
    EXPECT_EQ(r.error.offset, c.offset) << c.text;
  }
  Read deep;
  // One folder too many: the limit's worth of folders open, then the next bracket is refused at 8
  // + 14 * 32768 = 458760, before it is taken.
  read(deep, deepExport(kMaxExportDepth + 1), 65536);
  EXPECT_FALSE(deep.ok);
  EXPECT_EQ(deep.error.what, "folders nested deeper than 32768 levels");
  EXPECT_EQ(deep.error.offset, 8 + 14 * kMaxExportDepth);
}

TEST(ExportReader, AFailedReadIsNoExport) {
  struct Failing : ByteSource {
    int calls = 0;
    long long read(char* buffer, std::size_t) override {
      // The second read comes as soon as the first byte is taken, because the stream refills at
      // once.
      if (calls++ > 0) return -1;
      buffer[0] = '[';
      return 1;
    }
  } source;
  ChangeTree tree(false);
  ExportInfo info;
  ReadError error;
  EXPECT_FALSE(readExport(source, 512, tree, info, error));
  // To the parser this looks like a text cut after "[", so the failed read must win over the
  // truncation message. The offset counts the one byte that did arrive.
  EXPECT_EQ(error.what, "the file could not be read to its end");
  EXPECT_EQ(error.offset, 1u);
}

}  // namespace
}  // namespace vandu::compare
