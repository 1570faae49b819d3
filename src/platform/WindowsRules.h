// Rules of the Windows platform that need no Windows: whether a listed
// folder is walked, the UTF-8 and UTF-16 forms of a text, the form of a
// path beyond the ANSI calls' room, and where a console line goes. They are
// built and tested on every system; the fake platform applies the same
// folder rule.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vandu {

// Attribute bits and the reparse tag bit as Win32 defines them.
inline constexpr std::uint32_t kAttributeDirectory = 0x10;
inline constexpr std::uint32_t kAttributeReparsePoint = 0x400;
inline constexpr std::uint32_t kReparseTagNameSurrogate = 0x20000000;

// A folder that is a reparse point naming another place (a junction, a
// link to a folder, a mounted volume) is not walked: it may lead back up
// the tree or onto another volume. A tag of 0 counts as one, as some
// systems don't fill the tag in. Other reparse points (cloud placeholders,
// deduplicated folders) hold the user's own files and are walked.
bool isFolderLink(std::uint32_t attributes, std::uint32_t reparseTag);

// UTF-8 to UTF-16 and back. What isn't well formed (a stray or missing
// continuation byte, an overlong form, a surrogate's code, a lone
// surrogate) becomes U+FFFD, one for each broken sequence.
std::u16string utf8ToUtf16(std::string_view text);
std::string utf16ToUtf8(std::u16string_view text);
// The UTF-16 length of a UTF-8 text, without converting it.
std::size_t utf16Length(std::string_view text);

// The extended-length form of an absolute path ("\\?\C:\..." or
// "\\?\UNC\server\share\..."), with "/" written as "\" and repeated
// separators folded, as the system takes that form as it stands. Empty
// for a path that isn't absolute; a path already in that form is kept, but
// for a "/", written as "\".
std::string extendedLengthPath(std::string_view path);

// Standard output as the Windows console writer sees it.
class ConsoleDevice {
 public:
  virtual bool isConsole() = 0;  // not redirected to a file or a pipe
  // False when the text could not all be written.
  virtual bool writeWide(std::u16string_view text) = 0;
  virtual bool writeBytes(const char* data, std::size_t size) = 0;

 protected:
  ~ConsoleDevice() = default;
};

// A console is given the UTF-8 text as UTF-16, so it shows the characters
// whatever its own code page; a file or pipe gets the bytes. Texts in
// another code page go out as bytes everywhere, as the system gives them.
// False when the text could not all be written.
bool writeConsoleText(ConsoleDevice& device, std::uint32_t codePage,
                      const char* data, std::size_t size);

}  // namespace vandu
