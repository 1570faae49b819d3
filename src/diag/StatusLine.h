// The status line: one line on standard error that a long step rewrites in
// place while it works. printAndLog takes it away before every console
// line, so between its updates the terminal shows the console lines alone.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>

namespace vandu {

class StatusLine {
 public:
  // Shows `text` over what the line showed: a carriage return, the text cut
  // to the terminal's width less one column (a full row would move the
  // cursor to the next), blanks over the rest of the old text and the
  // cursor back after the new. Control characters show as "?"
  // (shownOnTerminal), so a name can't break the line or move the cursor.
  void show(std::string_view text);

  // Blanks the line and puts the cursor at its start; writes nothing when
  // the line is empty.
  void erase();

 private:
  std::size_t shown_ = 0;  // bytes of text on the line now
};

// Held while a console line, the status line or an interrupt's clean-up
// writes, so that an interrupt finds each line whole on the console and
// in the log. Recursive: a console line takes the status line away.
std::recursive_mutex& consoleMutex();

// `text` with its control characters (C0, DEL and, as UTF-8, C1) as "?",
// so a name can't move the cursor, set a title or colour a terminal.
std::string shownOnTerminal(std::string_view text);

// The run's one status line.
extern StatusLine statusLine;

// At most `room` bytes of `text`, never ending inside a UTF-8 sequence.
// Bytes are taken for columns: a character is never narrower than its
// UTF-8 bytes are many, so the text fits.
std::string_view cutToRoom(std::string_view text, std::size_t room);

}  // namespace vandu
