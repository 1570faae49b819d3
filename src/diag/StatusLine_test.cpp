/*
 * Checks the status line's exact bytes and what a terminal would show of them, on a fake platform
 * that records both. The first test takes the cutting alone; the others go through the global
 * status line and log, which the fixture resets around each test. The last one mixes status
 * updates with console and log lines to pin down their order.
 */
#include "diag/StatusLine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "diag/DebugLog.h"
#include "platform/FakePlatform.h"

namespace vandu {
namespace {

using Rows = std::vector<std::string>;

// The globals outlive a test, so they are reset on both sides of it; assigning a fresh StatusLine
// sets its count to 0 and writes nothing. scope_ is declared after fake_ and so is destroyed
// first, and both still exist while the destructor's body closes the log.
class StatusLineTest : public ::testing::Test {
 protected:
  StatusLineTest() : scope_(fake_) {
    debugLog = DebugLog{};
    statusLine = StatusLine{};
  }
  ~StatusLineTest() override {
    logClose();
    debugLog = DebugLog{};
    statusLine = StatusLine{};
  }
  const std::string logPath = "C:\\tools\\tempquon.txt";
  FakePlatform fake_;
  ScopedPlatform scope_;
};

TEST(CutToRoom, KeepsWholeUtf8Sequences) {
  struct Case {
    std::string text;
    std::size_t room;
    std::string cut;
  };
  // The cases cover room to spare, an exact fit, no room, and cuts inside two-, three- and
  // four-byte characters. The last steps back from 3 to 0, so nothing is left though there was
  // room for three bytes.
  const Case cases[] = {
      {"photos", 10, "photos"},       {"photos", 6, "photos"},
      {"photos", 3, "pho"},           {"photos", 0, ""},
      {"caf\xc3\xa9", 5, "caf\xc3\xa9"}, {"caf\xc3\xa9", 4, "caf"},
      {"\xe6\x97\xa5\xe6\x9c\xac", 5, "\xe6\x97\xa5"},
      {"\xf0\x9f\x93\x81x", 3, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cutToRoom(c.text, c.room), c.cut) << c.text << " " << c.room;
  }
}

TEST_F(StatusLineTest, RewritesInPlaceAndErasesToAnEmptyRow) {
  statusLine.show("12 folders, 3 files");
  EXPECT_EQ(fake_.error, "\r12 folders, 3 files");
  // A shorter text blanks the rest of the longer one and steps back.
  statusLine.show("13 folders");
  // The first update wrote 20 bytes, a carriage return and 19 of text. The second adds 11 and
  // twice 9, so the erasing below starts at byte 49.
  EXPECT_EQ(fake_.error.substr(20), "\r13 folders" + std::string(9, ' ') +
                                        std::string(9, '\b'));
  EXPECT_EQ(fake_.screenRows(), Rows{"13 folders"});
  statusLine.erase();
  EXPECT_EQ(fake_.error.substr(49), "\r" + std::string(10, ' ') + "\r");
  EXPECT_EQ(fake_.screenRows(), Rows{});
  const std::string before = fake_.error;
  statusLine.erase();
  // A second erase writes nothing, because the first set the count to 0.
  EXPECT_EQ(fake_.error, before);
  EXPECT_TRUE(fake_.console.empty());
}

TEST_F(StatusLineTest, FitsTheWidthLessOneColumnAndShowsControlsAsMarks) {
  fake_.columns = 10;
  statusLine.show("0123456789abc");
  EXPECT_EQ(fake_.error, "\r012345678");
  fake_.columns = 0;  // unknown: 80 columns
  statusLine.show(std::string(100, 'x'));
  EXPECT_EQ(fake_.screenRows(), Rows{std::string(79, 'x')});
  // The escape byte alone becomes a mark and "[2J" stays as plain text. The 11 bytes shown replace
  // 79, so 68 blanks follow, which screenRows leaves out.
  statusLine.show("a\nb\tc\x1b[2Jd\x7f");
  EXPECT_EQ(fake_.screenRows(), Rows{"a?b?c?[2Jd?"});
}

TEST_F(StatusLineTest, ConsoleLinesAndTheLogWarningComeOnAnErasedLine) {
  printAndLog("first");
  EXPECT_TRUE(fake_.error.empty());  // nothing shown, nothing erased
  statusLine.show("a long status text");
  printAndLog("second");
  // `terminal` holds both streams in the order written, so it shows the 18 blanks going out before
  // "second".
  EXPECT_EQ(fake_.terminal, "first\n\ra long status text\r" +
                                std::string(18, ' ') + "\rsecond\n");
  EXPECT_EQ(fake_.files[logPath], "first\r\nsecond\r\n");

  fake_.writeRoom[logPath] = 0;  // the log refuses the next line
  statusLine.show("a long status text");
  logMessage("only logged\n");
  const std::string warning =
      "Warning: Write to DEBUG file [" + logPath + "] ***FAILED***!\n";
  // The 20 bytes before the warning are the erasing: two carriage returns around 18 blanks.
  EXPECT_EQ(fake_.terminal.substr(fake_.terminal.size() - warning.size() - 20),
            "\r" + std::string(18, ' ') + "\r" + warning);
}

}  // namespace
}  // namespace vandu
