/*
 * Drives the debug log, the console lines and the status line against a fake platform, and
 * compares the exact bytes that reach standard output, standard error and the log file. A printed
 * line goes to the console first, then through the message buffer and the line-end conversion to
 * the log, which is opened at its first non-empty write. The log's state is global and remembers a
 * failed or closed log, so a case that expects a new log needs that state reset. The tests of
 * shown, erased and cut text cover how the status line shares the terminal with those lines.
 */
#include "diag/DebugLog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "diag/StatusLine.h"
#include "platform/FakePlatform.h"
#include "support/RunState.h"
#include "support/TestSupport.h"

namespace vandu {
namespace {

class DebugLogTest : public test::FakeSystemTest {
 protected:
  const std::string logPath = "C:\\tools\\tempquon.txt";
};

// In "a\n\rb" the LF gets a CR before it and the CR an LF after it, giving two breaks, while a CR
// LF pair passes unchanged.
TEST(LineEndChunks, ConvertsEveryLineBreakToCrLf) {
  struct Case {
    std::string text, converted;
  };
  const Case cases[] = {
      {"a\nb", "a\r\nb"},       {"a\r\nb", "a\r\nb"}, {"a\rb", "a\r\nb"},
      {"a\n\rb", "a\r\n\r\nb"}, {"\r", "\r\n"},       {"\n", "\r\n"},
      {"\r\n\r\n", "\r\n\r\n"}, {"plain", "plain"},   {"", ""},
  };
  for (const Case& c : cases) {
    std::string joined;
    for (const std::string& chunk : lineEndChunks(c.text)) joined += chunk;
    EXPECT_EQ(joined, c.converted) << c.text;
  }
}

// The fill is tested only after a whole input character is converted. With 1023 characters stored,
// a lone CR adds two, so the chunk leaves at 1025.
TEST(LineEndChunks, WritesAtEach1024Characters) {
  auto sizes = [](const std::string& text) {
    std::vector<std::size_t> out;
    for (const std::string& chunk : lineEndChunks(text))
      out.push_back(chunk.size());
    return out;
  };
  EXPECT_EQ(sizes(std::string(1024, 'x')), std::vector<std::size_t>{1024});
  EXPECT_EQ(sizes(std::string(2000, 'x')),
            (std::vector<std::size_t>{1024, 976}));
  // A lone CR whose LF lands on the limit makes a chunk of 1025.
  EXPECT_EQ(sizes(std::string(1023, 'x') + "\ry"),
            (std::vector<std::size_t>{1025, 1}));
  // A CR LF pair split over two chunks keeps its bytes.
  const std::vector<std::string> split =
      lineEndChunks(std::string(1023, 'x') + "\r\nz");
  ASSERT_EQ(split.size(), 2u);
  EXPECT_EQ(split[0].back(), '\r');
  EXPECT_EQ(split[1], "\nz");
}

TEST_F(DebugLogTest, ConsoleFirstThenLogWithCrLf) {
  printAndLog("a\nb");
  printAndLog("");
  printAndLog("second");
  EXPECT_EQ(fake_.console, "a\nb\n\nsecond\n");
  EXPECT_EQ(fake_.files[logPath], "a\r\nb\r\n\r\nsecond\r\n");
}

// Closing leaves openAttempted set, so "two" reaches the console but doesn't open the log again.
TEST_F(DebugLogTest, NoFileUntilTheFirstLineAndNoneAfterClose) {
  logClose();  // closing an unopened log changes nothing
  EXPECT_TRUE(fake_.files.empty());
  logText("");
  EXPECT_TRUE(fake_.files.empty());
  printAndLog("one");
  logClose();
  printAndLog("two");
  EXPECT_EQ(fake_.files[logPath], "one\r\n");
  EXPECT_EQ(fake_.console, "one\ntwo\n");
}

TEST_F(DebugLogTest, LogLiesBesideTheExecutable) {
  struct Case {
    std::string executable, log;
  };
  const Case cases[] = {{"C:\\tools\\x.exe", "C:\\tools\\tempquon.txt"},
                        {"C:\\x.exe", "C:\\tempquon.txt"},
                        {"", "tempquon.txt"}};  // path unavailable
  // Each case needs fresh log state: the path is built once, and a closed log is not reopened.
  for (const Case& c : cases) {
    test::FakeSystem system;
    system.fake.moduleFileName = c.executable;
    printAndLog("x");
    logClose();
    EXPECT_EQ(system.fake.files.count(c.log), 1u) << c.executable;
  }
}

// The executable's path has room - 6 characters and so fits. Its folder part has room - 11, and
// the log's 12 characters with the terminator bring that to room + 2.
TEST_F(DebugLogTest, AnExecutablePathWithNoRoomForTheNameMeansNoLog) {
  // The path fits the executable's room, but not with the log's name.
  fake_.moduleFileName =
      "C:\\" + std::string(fake_.pathRoom() - 15, 'd') + "\\x.exe";
  printAndLog("line");
  EXPECT_TRUE(fake_.files.empty());
  EXPECT_EQ(fake_.console, "line\n");
}

// The attempt to open is noted even when it fails, so the second line neither tries again nor
// repeats the warning.
TEST_F(DebugLogTest, ALogThatCantBeMadeIsSaidOnceOnStandardError) {
  fake_.unwritablePaths.insert(logPath);
  printAndLog("one");
  printAndLog("two");
  EXPECT_EQ(fake_.console, "one\ntwo\n");
  EXPECT_EQ(fake_.error,
            "Warning: Cannot create DEBUG file [" + logPath + "]!\n");
  EXPECT_TRUE(fake_.files.empty());
}

// The log is written whether or not the console took the line; consoleFailed holds back the second
// warning.
TEST_F(DebugLogTest, ALineStandardOutputRefusesIsLoggedAndSaidOnce) {
  fake_.consoleFails = true;
  printAndLog("one");
  printAndLog("two");
  EXPECT_TRUE(debugLog.consoleFailed);
  EXPECT_EQ(fake_.error, "Warning: Write to standard output ***FAILED***!\n");
  EXPECT_EQ(fake_.files[logPath], "one\r\ntwo\r\n");
}

// The two bytes C2 9B are one control character and become a single mark, while C2 A0 and the
// three-byte character stay whole.
TEST_F(DebugLogTest, ControlCharactersShowAsQuestionMarksOnATerminalOnly) {
  const std::string name =
      "\x1b]0;T\x07 \x1b[31m \xC2\x9B \xC2\xA0 \x7F\t\xE4\xB8\xAD";
  const std::string shown = "?]0;T? ?[31m ? \xC2\xA0 ??\xE4\xB8\xAD";
  EXPECT_EQ(shownOnTerminal(name), shown);
  // The reset lets each round open the log anew after the files are cleared.
  for (const bool terminal : {true, false}) {
    resetRunState();
    fake_.console.clear();
    fake_.files.clear();
    fake_.outputTerminal = terminal;
    printAndLog(name);
    EXPECT_EQ(fake_.console, (terminal ? shown : name) + "\n");
    EXPECT_EQ(fake_.files[logPath], name + "\r\n");
  }
}

TEST_F(DebugLogTest, ARunHeldElsewhereIsSaidOnceAndWaitedFor) {
  const std::string lock = "C:\\tools\\tempquon.lck";
  EXPECT_TRUE(lockOutputFiles("C:\\tools"));
  EXPECT_EQ(fake_.locksTaken, std::vector<std::string>{lock});
  EXPECT_EQ(fake_.error, "");
  // Cleared so that the last check sees only the second call's lock, which is first found busy and
  // then waited for.
  fake_.locksTaken.clear();
  fake_.lockedElsewhere.insert(lock);
  EXPECT_TRUE(lockOutputFiles("C:\\tools"));
  EXPECT_EQ(fake_.error,
            "waiting for another vandu run to finish with C:\\tools\n");
  EXPECT_EQ(fake_.locksWaitedFor, std::vector<std::string>{lock});
  EXPECT_EQ(fake_.locksTaken, std::vector<std::string>{lock});
  EXPECT_TRUE(fake_.files.empty());  // a lock is no file of the log's
}

// "one" takes 5 of the 6 bytes with its CR LF, leaving room for just the "t" of "two". The short
// write closes the log, so "three" reaches the console alone.
TEST_F(DebugLogTest, ShortWriteWarnsOnceAndStopsLogging) {
  fake_.writeRoom[logPath] = 6;
  printAndLog("one");
  printAndLog("two");
  printAndLog("three");
  EXPECT_EQ(fake_.console, "one\ntwo\nWarning: Write to DEBUG file [" +
                               logPath + "] ***FAILED***!\nthree\n");
  EXPECT_EQ(fake_.files[logPath], "one\r\nt");
}

// The buffer holds 1023 characters and a terminator. The last of them is replaced by the line end,
// leaving 1022 of the text in the log, while the console gets all 3000.
TEST_F(DebugLogTest, LongMessageIsCutButKeepsItsLineEnd) {
  const std::string text(3000, 'm');
  printAndLog(text);
  printAndLog("next");
  EXPECT_EQ(fake_.console, text + "\nnext\n");
  EXPECT_EQ(fake_.files[logPath], std::string(1022, 'm') + "\r\nnext\r\n");
}

using Rows = std::vector<std::string>;

// The room is counted in bytes: a sequence that doesn't fit whole is dropped, so two three-byte
// characters in 5 bytes leave one, and a four-byte one in 3 leaves nothing.
TEST(CutToRoom, KeepsWholeUtf8Sequences) {
  struct Case {
    std::string text;
    std::size_t room;
    std::string cut;
  };
  const Case cases[] = {
      {"photos", 10, "photos"},
      {"photos", 6, "photos"},
      {"photos", 3, "pho"},
      {"photos", 0, ""},
      {"caf\xc3\xa9", 5, "caf\xc3\xa9"},
      {"caf\xc3\xa9", 4, "caf"},
      {"\xe6\x97\xa5\xe6\x9c\xac", 5, "\xe6\x97\xa5"},
      {"\xf0\x9f\x93\x81x", 3, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cutToRoom(c.text, c.room), c.cut) << c.text << " " << c.room;
  }
}

// The offsets count bytes already written: 1 + 19 for the first text makes 20, and 1 + 10 + 9 + 9
// for the second brings it to 49.
TEST_F(DebugLogTest, RewritesInPlaceAndErasesToAnEmptyRow) {
  statusLine.show("12 folders, 3 files");
  EXPECT_EQ(fake_.error, "\r12 folders, 3 files");
  // A shorter text blanks the rest of the longer one and steps back.
  statusLine.show("13 folders");
  EXPECT_EQ(fake_.error.substr(20),
            "\r13 folders" + std::string(9, ' ') + std::string(9, '\b'));
  EXPECT_EQ(fake_.screenRows(), Rows{"13 folders"});
  statusLine.erase();
  EXPECT_EQ(fake_.error.substr(49), "\r" + std::string(10, ' ') + "\r");
  EXPECT_EQ(fake_.screenRows(), Rows{});
  const std::string before = fake_.error;
  // With nothing shown, erasing writes nothing, not even a carriage return.
  statusLine.erase();
  EXPECT_EQ(fake_.error, before);
  EXPECT_TRUE(fake_.console.empty());
}

// The last column stays free: 10 columns show 9 characters and the assumed 80 show 79.
TEST_F(DebugLogTest, FitsTheWidthLessOneColumnAndShowsControlsAsMarks) {
  fake_.errorTerminal = true;
  fake_.columns = 10;
  statusLine.show("0123456789abc");
  EXPECT_EQ(fake_.error, "\r012345678");
  fake_.columns = 0;  // unknown: 80 columns
  statusLine.show(std::string(100, 'x'));
  EXPECT_EQ(fake_.screenRows(), Rows{std::string(79, 'x')});
  statusLine.show("a\nb\tc\x1b[2Jd\x7f");
  EXPECT_EQ(fake_.screenRows(), Rows{"a?b?c?[2Jd?"});
}

// `terminal` holds both streams in the order written, so it shows the status text blanked before
// the console line arrives.
TEST_F(DebugLogTest, ConsoleLinesAndTheLogWarningComeOnAnErasedLine) {
  printAndLog("first");
  EXPECT_TRUE(fake_.error.empty());  // nothing shown, nothing erased
  statusLine.show("a long status text");
  printAndLog("second");
  EXPECT_EQ(fake_.terminal, "first\n\ra long status text\r" +
                                std::string(18, ' ') + "\rsecond\n");
  EXPECT_EQ(fake_.files[logPath], "first\r\nsecond\r\n");

  fake_.writeRoom[logPath] = 0;  // the log refuses the next line
  statusLine.show("a long status text");
  logMessage("only logged\n");
  const std::string warning =
      "Warning: Write to DEBUG file [" + logPath + "] ***FAILED***!\n";
  // The 20 characters before the warning are the erasure: a carriage return, 18 blanks for the
  // status text and another carriage return.
  EXPECT_EQ(fake_.terminal.substr(fake_.terminal.size() - warning.size() - 20),
            "\r" + std::string(18, ' ') + "\r" + warning);
}

}  // namespace
}  // namespace vandu
