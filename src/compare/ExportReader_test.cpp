/*
 * Checks readExport from two sides: what it hands on for good exports, and the message and byte
 * offset it stops with for bad ones. Most tests go through test::readEarlier, which fills a
 * ChangeTree, and then look at its folders and at the sums of the files in each. The test of call
 * order gives readExport a visitor that writes down its calls. Bytes come from strings, from a
 * source that never ends and from one that fails after its first byte. Messages are compared word
 * for word, so rewording one in the reader means changing the tables here.
 */
#include "compare/ExportReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "compare/CompareTestSupport.h"

namespace vandu::compare {
namespace {

using test::folderAt;
using test::StringSource;

// Everything one read leaves behind. Each text gets a fresh one, so no folders or errors carry
// over from the text before.
struct Read {
  ChangeTree tree{false, {}};
  ExportInfo info;
  ReadError error;
  bool ok = false;
};

// The separator is fixed at '/' here. A test that needs another one, or a source of its own, calls
// test::readEarlier itself.
void read(Read& r, const std::string& text, std::size_t piece = 7) {
  StringSource source(text, piece);
  r.ok = test::readEarlier(source, '/', r.tree, r.info, r.error);
}

// Sums the files directly in the folder at `path`, not those further down: "a" in the exports
// below gives 7 bytes although a/b holds 3000 more. An empty path is the root.
FileSums filesOf(ChangeTree& tree, const char* path) {
  return tree.oldFiles(folderAt(tree, true, path));
}

// Argument-dependent lookup does not reach into an unnamed namespace, so EXPECT_EQ would not find
// this operator. The tests therefore write == themselves, inside EXPECT_TRUE.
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
// Differs from the ncdu text in more than the folders' sizes: the items come in another order, "h"
// has no "nlink", "f" no inode, and "p" is not marked "notreg". The sums must come out the same
// all the same.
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
    // The root, a, a/b and c: files are not nodes of the tree.
    EXPECT_EQ(r.tree.size(), 4u);
    // Every link counts as a file of its own size, the folders' sizes not.
    EXPECT_TRUE(filesOf(r.tree, "") == (FileSums{0, 0, 1}));
    // f has 6 bytes and s has 1. The estimate rounds each file up to 512 before adding, so it is
    // 1024, and the "dsize" of 4096 does not enter into it.
    EXPECT_TRUE(filesOf(r.tree, "a") == (FileSums{7, 1024, 2}));
    EXPECT_TRUE(filesOf(r.tree, "a/b") == (FileSums{3000, 3072, 1}));
    // The 6 bytes of the hard link count here again, though ncdu gives h the same inode as a/f.
    EXPECT_TRUE(filesOf(r.tree, "c") == (FileSums{6, 512, 1}));
    // Looking up paths must only find folders. A lookup that added one would show as a larger size
    // here.
    EXPECT_EQ(r.tree.size(), 4u);
  }
}

TEST(ExportReader, ExcludedFoldersAreFoldersAndPatternsFiles) {
  Read r;
  // Item f also carries an unknown key with nested values. They must be skipped whole, so that the
  // inner "name":2 is not taken for the item's own name.
  read(r, R"([1,0,{},[{"name":"/r"},
    {"name":"o1","excluded":"otherfs"},{"name":"o2","excluded":"othfs"},
    {"name":"k","excluded":"kernfs"},{"name":"l","excluded":"frmlnk"},
    {"name":"x","excluded":"pattern","asize":700},
    {"name":"f","extra":{"deep":[1,{"name":2}]},"asize":5,"read_error":true}]])");
  ASSERT_TRUE(r.ok) << r.error.what;
  // The root and the four folders not entered; x and f are files.
  EXPECT_EQ(r.tree.size(), 5u);
  for (const char* folder : {"o1", "o2", "k", "l"}) {
    EXPECT_EQ(r.tree.parent(folderAt(r.tree, true, folder)), 0u) << folder;
  }
  EXPECT_EQ(r.tree.size(), 5u);
  // 700 and 5 bytes make 705. Rounded up to 512 one by one they are 1024 and 512, together 1536.
  // An item with "read_error" still counts.
  EXPECT_TRUE(filesOf(r.tree, "") == (FileSums{705, 1536, 2}));
  EXPECT_FALSE(r.info.hasTimestamp);
}

// The calls of a read, one line each.
struct Calls : ExportVisitor {
  std::vector<std::string> lines;
  // The key the next folder gets. Keys count up from 0 in the order folders are entered, so the
  // root is 0 and the expected lines can name folders by number.
  std::uint64_t next = 0;
  // Writes only the fields that are not zero, so a field the export lacks and one it gives as 0
  // look the same in a line.
  static std::string text(const ExportEntry& e) {
    std::string out(e.name);
    // All elements of the braced list must have one type. `links` is narrower than the others and
    // `mtime` is signed, so the first needs its pair type spelled out and the second a cast.
    for (const auto& [field, value] :
         {std::pair{"a", e.asize}, std::pair{"d", e.dsize},
          std::pair{"dev", e.device}, std::pair{"ino", e.inode},
          std::pair<const char*, std::uint64_t>{"n", e.links},
          std::pair{"t", static_cast<std::uint64_t>(e.mtime)}})
      if (value) out += " " + std::string(field) + std::to_string(value);
    if (e.notRegular) out += " notreg";
    if (e.readError) out += " error";
    if (!e.excluded.empty()) out += " x:" + std::string(e.excluded);
    return out;
  }
  void begin(const ExportInfo& info) override {
    lines.push_back("begin " + info.program);
  }
  std::uint64_t folder(std::uint64_t parent, const ExportEntry& f) override {
    lines.push_back(
        (parent == kNoParent ? "root " : std::to_string(parent) + " folder ") +
        text(f));
    // The reader passes this key back as the parent of what the folder holds and to end(), which
    // is how the lines show that nesting is right.
    return next++;
  }
  void item(std::uint64_t folder, const ExportEntry& item) override {
    lines.push_back(std::to_string(folder) + " item " + text(item));
  }
  void end(std::uint64_t folder) override {
    lines.push_back("end " + std::to_string(folder));
  }
};

TEST(ExportReader, HandsOnEachFolderAndItemInTheExportsOrder) {
  struct Case {
    const char* text;
    std::vector<std::string> lines;
  } cases[] = {
      // vandu writes a folder not entered as an array.
      {R"([1,2,{"progname":"vandu"},[{"name":"/r","asize":4096,"dev":7},
         {"name":"h","asize":3,"dsize":4096,"ino":77,"hlnkc":true,"nlink":2},
         [{"name":"mnt","dev":8,"excluded":"otherfs"}],
         [{"name":"d","asize":4096,"read_error":true,"mtime":9},
          {"name":"s","asize":1,"notreg":true}],
         {"name":"p","excluded":"pattern","asize":5}]])",
       // An item without a device lies on its folder's.
       {"begin vandu", "root /r a4096 dev7", "0 item h a3 d4096 dev7 ino77 n2",
        "0 item mnt dev8 x:otherfs", "0 folder d a4096 dev7 t9 error",
        "1 item s a1 dev7 notreg", "end 1", "0 item p a5 dev7 x:pattern",
        "end 0"}},
      // gdu 5.37 gives folders their subtree's totals: not their own.
      {R"([1,2,{"progname":"gdu"},[{"name":"/r","asize":10,"dsize":4096,
         "items":2},[{"name":"a","asize":10,"dsize":4096},
         {"name":"f","asize":10,"dsize":4096}]]])",
       {"begin gdu", "root /r", "0 folder a", "1 item f a10 d4096", "end 1",
        "end 0"}},
  };
  for (const Case& c : cases) {
    StringSource source(c.text);
    Calls calls;
    ExportInfo info;
    ReadError error;
    ASSERT_TRUE(readExport(source, '/', calls, info, error)) << error.what;
    EXPECT_EQ(calls.lines, c.lines);
  }
  // The array form of a folder not entered may hold its information and nothing more. Here an item
  // follows, and the export is refused instead of the item being dropped.
  StringSource source(
      R"([1,2,{},[{"name":"/r"},[{"name":"m","excluded":"othfs"},{"name":"f"}]]])");
  Calls calls;
  ExportInfo info;
  ReadError error;
  EXPECT_FALSE(readExport(source, '/', calls, info, error));
  EXPECT_EQ(error.what, "a folder not entered that holds items");
}

TEST(ExportReader, NamesAreTheBytesAsWritten) {
  Read r;
  read(r, "[1,2,{},[{\"name\":\"/r\"},[{\"name\":\"\xFF\xFE\\n\\u00e9\"}]]]");
  ASSERT_TRUE(r.ok) << r.error.what;
  // Folder 1 is the first one after the root.
  EXPECT_EQ(r.tree.name(1), "\xFF\xFE\n\xC3\xA9");
}

// Builds `depth` folders, each inside the one before, with one file in the innermost. The root is
// one of them, and the last bracket closes the export itself. Depth 1 gives
// [1,2,{},[{"name":"d"},{"name":"f","asize":1}]].
std::string deepExport(std::size_t depth) {
  std::string text = "[1,2,{},";
  for (std::size_t i = 0; i < depth; ++i) text += "[{\"name\":\"d\"},";
  text += "{\"name\":\"f\",\"asize\":1}";
  text.append(depth, ']');
  return text + "]";
}

TEST(ExportReader, ReadsTreesOfAnyDepth) {
  Read r;
  // A reader that called itself once for each folder would risk running out of stack at this
  // depth.
  read(r, deepExport(100000), 65536);
  ASSERT_TRUE(r.ok) << r.error.what;
  EXPECT_EQ(r.tree.size(), 100000u);
}

// An export whose bytes go on without end after `start`, each `fill`.
class EndlessSource : public ByteSource {
 public:
  EndlessSource(std::string start, char fill)
      : start_(std::move(start)), fill_(fill) {}
  // Fills the whole buffer each time, first with what is left of `start_` and then with `fill_`,
  // and never returns 0. `at_` stops at the end of `start_`, which keeps the copy's position
  // valid.
  long long read(char* buffer, std::size_t room) override {
    const std::size_t n = std::min(room, start_.size() - at_);
    start_.copy(buffer, n, at_);
    at_ += n;
    std::fill(buffer + n, buffer + room, fill_);
    read_ += room;
    return static_cast<long long>(room);
  }
  // Bytes handed out so far, for checking that the reader gave up early.
  std::uint64_t read_ = 0;

 private:
  std::string start_;
  char fill_;
  std::size_t at_ = 0;
};

TEST(ExportReader, EndlessStringsAreRefusedOnceTooLong) {
  const std::string item = "[1,2,{},[{\"name\":\"/r\"},{\"";
  struct Case {
    std::string start;
    std::uint64_t offset;
    const char* what;
  } cases[] = {
      {item + "name\":\"", item.size() + 7 + 6 * kMaxExportName + 1,
       "a name longer than any file system allows"},
      {item, item.size() + 6 * 64 + 1, "a key longer than any export's"},
      {"[1,2,{\"progname\":[\"", 19 + 6 * kMaxExportName + 1,
       "a name longer than any file system allows"},
  };
  for (const Case& c : cases) {
    EndlessSource source(c.start, 'a');
    ChangeTree tree(false, {});
    ExportInfo info;
    ReadError error;
    EXPECT_FALSE(test::readEarlier(source, '/', tree, info, error)) << c.start;
    EXPECT_EQ(error.what, c.what) << c.start;
    EXPECT_EQ(error.offset, c.offset) << c.start;
    // The refusal must come from the limit while the string is still being read, not after
    // collecting it.
    EXPECT_LE(source.read_, 2u * 65536) << c.start;
  }
}

// The offset depends on what is refused. After a number or string it is the byte behind the value:
// 2 for the version in "[2,0". For an array or object in the wrong place it is the opening
// bracket: 5 in "[1,2,[]]". For a truncated file it is the length of the text.
TEST(ExportReader, SaysWhereAndWhatIsWrong) {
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
  // The value of an unknown key may nest 64 deep. The offset is that of the last bracket, the
  // 65th, so the ones before it were accepted.
  std::string nested = "[1,2,{},[{\"name\":\"/r\",\"x\":";
  nested.append(65, '[');
  Read deep;
  read(deep, nested);
  EXPECT_FALSE(deep.ok);
  EXPECT_EQ(deep.error.what, "values nested deeper than any export's");
  EXPECT_EQ(deep.error.offset, nested.size() - 1);
}

// An item's information, in the root's folder.
std::string withItem(const std::string& info) {
  return "[1,2,{},[{\"name\":\"/r\"},{" + info + "}]]";
}

// The figures sit right at the limits: 9223372036854775808 is 2^63, two sizes of
// 4611686018427387904 add up to it, and 253402300800 is the first second of the year 10000. The
// values with exponents check that large floating-point numbers are refused too and not converted
// to something in range.
TEST(ExportReader, RefusesWhatNoTreeHas) {
  struct Case {
    std::string text;
    const char* what;
    // A backslash is refused only where it is the separator; the read at the end of this test
    // accepts one in a name under '/'.
    char separator = '/';
  } cases[] = {
      {withItem("\"name\":\".\""), "an item named \".\" or \"..\""},
      {withItem("\"name\":\"..\""), "an item named \".\" or \"..\""},
      {withItem("\"name\":\"a/b\""), "a name holding a path separator"},
      {withItem("\"name\":\"a\\\\b\""), "a name holding a path separator",
       '\\'},
      {withItem("\"name\":\"a\\u0000b\""), "a name holding a NUL character"},
      {"[1,2,{},[{\"name\":\"/r\\u0000\"}]]", "a name holding a NUL character"},
      {withItem("\"name\":\"" + std::string(kMaxExportName + 1, 'a') + "\""),
       "a name longer than any file system allows"},
      {withItem("\"" + std::string(65, 'k') + "\":1,\"name\":\"f\""),
       "a key longer than any export's"},
      {withItem("\"name\":\"f\",\"asize\":9223372036854775808"),
       "asize is larger than any file"},
      {withItem("\"name\":\"f\",\"dsize\":1e19"),
       "dsize is larger than any file"},
      {withItem("\"name\":\"f\",\"asize\":1e300"),
       "asize is larger than any file"},
      {"[1,2,{},[{\"name\":\"/"
       "r\"},{\"name\":\"f\",\"asize\":4611686018427387904},"
       "{\"name\":\"g\",\"asize\":4611686018427387904}]]",
       "the sizes add up to more than any disk holds"},
      {"[1,2,{\"timestamp\":18446744073709551615},[{\"name\":\"/r\"}]]",
       "timestamp is no time between the years 1 and 9999"},
      {"[1,2,{\"timestamp\":-1e300},[{\"name\":\"/r\"}]]",
       "timestamp is no time between the years 1 and 9999"},
      {withItem("\"name\":\"f\",\"mtime\":253402300800"),
       "mtime is no time between the years 1 and 9999"},
  };
  for (const Case& c : cases) {
    StringSource source(c.text);
    ChangeTree tree(false, {});
    ExportInfo info;
    ReadError error;
    EXPECT_FALSE(test::readEarlier(source, c.separator, tree, info, error))
        << c.text;
    EXPECT_EQ(error.what, c.what) << c.text;
  }
  // The same names and figures within bounds are read.
  Read r;
  // -62135596800 is the first second of the year 1 and 253402300799 the last of 9999, so both ends
  // of the range are themselves allowed. Dots are refused only when they are the whole name.
  read(r,
       "[1,2,{\"timestamp\":-62135596800},[{\"name\":\"/r\"},"
       "{\"name\":\"a\\\\b...\",\"asize\":9223372036854775000,"
       "\"mtime\":253402300799}]]");
  ASSERT_TRUE(r.ok) << r.error.what;
  EXPECT_EQ(r.info.timestamp, -62135596800);
}

TEST(ExportReader, SaysWhatABytesWithoutPlaceIs) {
  // The last text has a NUL inside it, so it is built with its length, 25; without that the string
  // would end at the NUL. The offsets point at the control character itself.
  struct Case {
    std::string text;
    std::uint64_t offset;
    const char* what;
  } cases[] = {
      {std::string(100, '\0'), 0, "not an export: it holds the byte 0x00"},
      {"[1,2,{},[{\"name\":\"/r\"},{\"name\":\"a\nb\"}]]", 33,
       "a name holding the control character 0x0A as it is, where an export "
       "writes it escaped"},
      {std::string("[1,2,{},[{\"name\":\"/r\0\"}]]", 25), 20,
       "a name holding the control character 0x00 as it is, where an export "
       "writes it escaped"},
  };
  for (const Case& c : cases) {
    Read r;
    read(r, c.text);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error.what, c.what) << c.text;
    EXPECT_EQ(r.error.offset, c.offset) << c.text;
  }
}

TEST(ExportReader, AFailedReadIsNoExport) {
  struct Failing : ByteSource {
    int calls = 0;
    long long read(char* buffer, std::size_t) override {
      // One good byte and then a failure. The reader must report the failed read and not a
      // truncated file, with the offset counting the byte it did get.
      if (calls++ > 0) return -1;
      buffer[0] = '[';
      return 1;
    }
  } source;
  ChangeTree tree(false, {});
  ExportInfo info;
  ReadError error;
  EXPECT_FALSE(test::readEarlier(source, '/', tree, info, error));
  EXPECT_EQ(error.what, "the file could not be read to its end");
  EXPECT_EQ(error.offset, 1u);
}

}  // namespace
}  // namespace vandu::compare
