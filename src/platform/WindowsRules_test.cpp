/*
 * Runs the Windows rules over tables of cases, with no call to the system itself. Link detection,
 * text conversion and path extension are plain functions, so their results are compared directly.
 * The console writer is handed a recording device in place of standard output, and the test then
 * looks at which form of the text arrived there. A failing row is named by its message or its
 * scoped trace.
 */
#include "platform/WindowsRules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Platform.h"

namespace vandu {
namespace {

TEST(WindowsRules, OnlyNameSurrogateFoldersAreLinks) {
  struct Case {
    const char* what;
    std::uint32_t attributes;
    std::uint32_t tag;
    bool link;
  };
  constexpr std::uint32_t dir = kAttributeDirectory;
  constexpr std::uint32_t reparse = kAttributeReparsePoint;
  // With both attribute bits set the tag decides: 0xA0000003 contains 0x20000000 and is a link,
  // 0x9000001A and 0x80000013 don't contain it. The last four rows lack one of the two attribute
  // bits, and there the tag must not count, not even a 0.
  const Case cases[] = {
      {"junction or mounted volume", dir | reparse, 0xA0000003, true},
      {"link to a folder", dir | reparse, 0xA000000C, true},
      {"tag not filled in", dir | reparse, 0, true},
      {"cloud placeholder", dir | reparse, 0x9000001A, false},
      {"cloud placeholder, another kind", dir | reparse, 0x9000601A, false},
      {"deduplicated", dir | reparse, 0x80000013, false},
      {"plain folder with a stale tag", dir, 0xA0000003, false},
      {"plain folder", dir, 0, false},
      {"link to a file", reparse, 0xA000000C, false},
      {"file with no tag", reparse, 0, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isFolderLink(c.attributes, c.tag), c.link) << c.what;
  }
}

TEST(WindowsRules, Utf8AndUtf16) {
  struct Case {
    const char* what;
    std::string utf8;
    std::u16string utf16;
    bool wellFormed;  // converts back to the same bytes
  };
  // The broken rows fix how many U+FFFD come out. E4 B8 is a valid start cut short, so it gives
  // one, and the "z" after it is still read. C0 can't start a character and E0 can't be followed
  // by 80, so in the overlong row each of the five bytes is replaced by itself.
  const Case cases[] = {
      {"empty", "", u"", true},
      {"ASCII", "plain \\ *.*", u"plain \\ *.*", true},
      {"two bytes", "caf\xC3\xA9 \xC4\x80x", u"caf\u00E9 \u0100x", true},
      {"Cyrillic", "\xD0\x9F\xD1\x80\xD0\xB8", u"\u041F\u0440\u0438", true},
      {"three bytes", "\xE4\xB8\xAD\xE6\x96\x87", u"\u4E2D\u6587", true},
      {"four bytes: a pair", "emoji\xF0\x9F\x98\x80", u"emoji\xD83D\xDE00",
       true},
      {"highest code", "\xF4\x8F\xBF\xBF", u"\xDBFF\xDFFF", true},
      {"stray continuation", "a\x80z", u"a\uFFFDz", false},
      {"bytes no UTF-8 has", "\xFF\xFE", u"\uFFFD\uFFFD", false},
      {"cut short, then more", "\xE4\xB8z", u"\uFFFDz", false},
      {"cut short at the end", "x\xF0\x9F\x98", u"x\uFFFD", false},
      {"overlong", "\xC0\xAF\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD",
       false},
      {"a surrogate's code", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD", false},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(utf8ToUtf16(c.utf8), c.utf16);
    // The count must agree with the conversion for broken input too. A four-byte character takes
    // two units, so the emoji row is 5 + 2 = 7.
    EXPECT_EQ(utf16Length(c.utf8), c.utf16.size());
    // A replaced byte can't be restored: U+FFFD goes back as EF BF BD, whatever stood there
    // before.
    if (c.wellFormed) {
      EXPECT_EQ(utf16ToUtf8(c.utf16), c.utf8);
    }
  }
  // Lone surrogates have no UTF-8 form.
  EXPECT_EQ(utf16ToUtf8(u"a\xD83Dz"), "a\xEF\xBF\xBDz");
  // A low surrogate ahead of a high one is no pair, so each is replaced separately.
  EXPECT_EQ(utf16ToUtf8(u"\xDE00\xD83D"), "\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(WindowsRules, ExtendedLengthPaths) {
  struct Case {
    std::string path;
    std::string extended;
  };
  // "C:a" depends on the current folder of drive C and "\a" on the current drive, so neither is
  // absolute, and "1:" fails because a drive is a letter. The "\\.\" form must come back as it is
  // and not be taken for a server named ".".
  const Case cases[] = {
      {"C:\\a\\b\\*.*", "\\\\?\\C:\\a\\b\\*.*"},
      // A drive root's folders have a doubled separator; the probe adds "/".
      {"C:\\\\a\\*.*", "\\\\?\\C:\\a\\*.*"},
      {"z:\\a/*.*", "\\\\?\\z:\\a\\*.*"},
      {"\\\\server\\share\\a\\*.*", "\\\\?\\UNC\\server\\share\\a\\*.*"},
      {"//server/share//a", "\\\\?\\UNC\\server\\share\\a"},
      {"\\\\?\\C:\\a\\*.*", "\\\\?\\C:\\a\\*.*"},
      {"\\\\?\\C:\\a/*.*", "\\\\?\\C:\\a\\*.*"},
      {"\\\\.\\C:\\a", "\\\\.\\C:\\a"},
      // Relative paths have no such form.
      {"a\\*.*", ""},
      {"\\a\\*.*", ""},
      {"C:a\\*.*", ""},
      {"1:\\a", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(extendedLengthPath(c.path), c.extended) << c.path;
  }
}

// Records what the console writer hands to standard output.
class RecordingOutput final : public ConsoleDevice {
 public:
  explicit RecordingOutput(bool console) : console_(console) {}
  bool isConsole() override { return console_; }
  bool writeWide(std::u16string_view text) override {
    // Appending joins the pieces, so the test holds however many calls the text is split into.
    wide.append(text);
    return true;
  }
  bool writeBytes(const char* data, std::size_t size) override {
    bytes.append(data, size);
    return true;
  }

  std::u16string wide;
  std::string bytes;

 private:
  bool console_;
};

TEST(WindowsRules, AConsoleGetsUtf16AndARedirectionTheBytes) {
  // The lone FF at the end tells the two ways apart: the console gets U+FFFD for it, a file or
  // pipe the byte unchanged.
  const std::string line =
      "caf\xC3\xA9 \xE4\xB8\xAD emoji\xF0\x9F\x98\x80 \xFF\n";
  const std::u16string wide = u"caf\u00E9 \u4E2D emoji\xD83D\xDE00 \uFFFD\n";
  struct Case {
    const char* what;
    bool console;
    std::uint32_t codePage;
    bool asUtf16;
  };
  const Case cases[] = {
      {"console", true, kUtf8CodePage, true},
      {"file or pipe", false, kUtf8CodePage, false},
      {"console, manifest ignored", true, 1252, false},
      {"file or pipe, manifest ignored", false, 1252, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RecordingOutput output(c.console);
    EXPECT_TRUE(writeConsoleText(output, c.codePage, line.data(), line.size()));
    // Both records are checked, so a text sent both ways would fail as well.
    EXPECT_EQ(output.wide, c.asUtf16 ? wide : u"");
    EXPECT_EQ(output.bytes, c.asUtf16 ? "" : line);
  }
}

}  // namespace
}  // namespace vandu
