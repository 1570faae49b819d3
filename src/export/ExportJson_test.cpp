#include "export/ExportJson.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace vandu::exportjson {
namespace {

std::string written(std::string_view bytes) {
  std::string out;
  appendString(out, bytes);
  return out;
}

TEST(ExportJson, NamesKeepEveryByteAsNcduEscapesThem) {
  const struct {
    std::string bytes;
    std::string text;
  } cases[] = {
      {"plain.txt", R"("plain.txt")"},
      {"q\"b\\s", R"("q\"b\\s")"},
      {"a\nb\tc\rd\be\ff", R"("a\nb\tc\rd\be\ff")"},
      {std::string("\x01\x1f\x7f", 3), R"("\u0001\u001f\u007f")"},
      {std::string("nul\0x", 5), R"("nul\u0000x")"},
      // UTF-8 and bytes that are not UTF-8 alike, as they are.
      {"\xc3\xa9t\xc3\xa9", "\"\xc3\xa9t\xc3\xa9\""},
      {"\xff\xfe\x80", "\"\xff\xfe\x80\""},
      {"", R"("")"},
      // Escapes anywhere in a long name, beside bytes from 0x80.
      {"abcdefgh\"ijklmnopq\x01rstuvwxyz0123\\\xff\xfe\x80\x9f\xa0\x7f",
       "\"abcdefgh\\\"ijklmnopq\\u0001rstuvwxyz0123\\\\\xff\xfe\x80\x9f\xa0"
       "\\u007f\""},
  };
  for (const auto& c : cases) EXPECT_EQ(written(c.bytes), c.text) << c.text;
  // A long name of bytes that each take six.
  std::string escaped = "\"";
  for (int i = 0; i < 300; ++i) escaped += "\\u001f";
  EXPECT_EQ(written(std::string(300, '\x1f')), escaped + '"');
}

TEST(ExportJson, TheHeaderNamesTheFormatAndTheProgram) {
  EXPECT_EQ(
      header("1.2.3", 1700000000),
      R"([1,2,{"progname":"vandu","progver":"1.2.3","timestamp":1700000000})");
}

TEST(ExportJson, ItemsCarryOnlyTheFieldsThatApply) {
  const auto item = [](TreeItem item, bool withDevice = false) {
    // In the room the item is given, no more: the sanitizers see past it.
    std::string out(itemRoom(item.name), '\0');
    out.resize(static_cast<std::size_t>(putItem(out.data(), item, withDevice) -
                                        out.data()));
    return out;
  };
  EXPECT_EQ(item({"f", ItemKind::File, 5, 4096}),
            R"({"name":"f","asize":5,"dsize":4096})");
  // Figures of 0 are left out.
  EXPECT_EQ(item({"empty", ItemKind::File, 0, 0}), R"({"name":"empty"})");
  EXPECT_EQ(
      item({"h", ItemKind::File, 3, 4096, 9, 77, 2}),
      R"({"name":"h","asize":3,"dsize":4096,"ino":77,"hlnkc":true,"nlink":2})");
  // One link: no hard-link fields.
  EXPECT_EQ(item({"one", ItemKind::File, 3, 4096, 9, 77, 1}),
            R"({"name":"one","asize":3,"dsize":4096})");
  EXPECT_EQ(item({"sl", ItemKind::Other, 1, 0}),
            R"({"name":"sl","asize":1,"notreg":true})");
  // Every field at once, each at its widest, and the last time a reader
  // takes.
  constexpr std::uint64_t kMax = UINT64_MAX;
  EXPECT_EQ(item({"\x01", ItemKind::Other, kMax, kMax, kMax, kMax, UINT32_MAX,
                  253402300799}),
            R"({"name":"\u0001","asize":18446744073709551615,)"
            R"("dsize":18446744073709551615,"ino":18446744073709551615,)"
            R"("hlnkc":true,"nlink":4294967295,"mtime":253402300799,)"
            R"("notreg":true})");
  // No time before 1970, nor past the year 9999.
  for (std::int64_t time : {std::int64_t{-5}, std::int64_t{253402300800},
                            std::int64_t{INT64_MAX}}) {
    EXPECT_EQ(item({"old", ItemKind::File, 0, 0, 0, 0, 1, time}),
              R"({"name":"old"})");
  }
  // Folders counted and not walked: an array of the block alone, without
  // figures.
  EXPECT_EQ(item({"proc", ItemKind::KernelFs, 0, 0, 23}, true),
            R"([{"name":"proc","dev":23,"excluded":"kernfs"}])");
  EXPECT_EQ(item({"mnt", ItemKind::OtherFs, 4096, 4096, 24}, true),
            R"([{"name":"mnt","dev":24,"excluded":"otherfs"}])");
  EXPECT_EQ(item({"link", ItemKind::FolderLink, 0, 4096}),
            R"([{"name":"link","excluded":"otherfs"}])");
}

TEST(ExportJson, AFolderBlockStaysOpenForItsListingError) {
  std::string out;
  openFolder(out, {"d", ItemKind::Folder, 4096, 8192, 7}, true);
  EXPECT_EQ(out, R"([{"name":"d","asize":4096,"dsize":8192,"dev":7)");
  closeFolderBlock(out, true);
  EXPECT_EQ(
      out,
      R"([{"name":"d","asize":4096,"dsize":8192,"dev":7,"read_error":true})");
  out.clear();
  openFolder(out, {"e", ItemKind::Folder, 0, 0, 7}, false);
  closeFolderBlock(out, false);
  EXPECT_EQ(out, R"([{"name":"e"})");
}

}  // namespace
}  // namespace vandu::exportjson
