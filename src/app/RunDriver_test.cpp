/*
 * Drives whole runs of the program against a fake platform and checks what they leave behind:
 * console lines, log, report, standard error, exit status and the report handed over to be opened.
 * Most cases use the fixture's fake, read the resulting settings back through system_ and look the
 * files up by path. Where a fault or a terminal must not carry over to the next case, the loop
 * builds a fresh fake instead. Because part of a run's state is process-wide, loops that repeat
 * runs or swap the platform call resetRunState between them. A few tests call the argument reader,
 * the folder probe and the usage text directly.
 */
#include "app/RunDriver.h"

#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "app/Usage.h"
#include "diag/StatusLine.h"
#include "platform/FakePlatform.h"
#include "platform/ReplacedFile.h"
#include "settings/Settings.h"
#include "support/TestSupport.h"

namespace vandu {
namespace {

class RunDriverTest : public test::FakeSystemTest {
 protected:
  // The two free-space answers must agree with each other: 8 sectors of 512 bytes make a
  // 4,096-byte cluster, so 1,000 free clusters are 4,096,000 bytes and 2,000 in all are 8,192,000.
  // Change one call and the other has to follow.
  RunDriverTest() {
    fake_.addFolder("C:\\work");
    fake_.setVolume("C:\\", "SYSTEM", "NTFS");
    fake_.setDiskFreeSpace("C:\\", {8, 512, 1000, 2000});
    fake_.setDiskFreeSpaceEx("C:\\", {4096000, 8192000, 4096000});
  }

  const std::string reportPath = "C:\\tools\\tempquon.htm";
  const std::string logPath = "C:\\tools\\tempquon.txt";
};

using ClassifyArgument = test::FakeSystemTest;

// Whatever follows "-v" is read as a number, and text without one gives 0, so "-vx" and "-verbose"
// are options and not roots. Matching is by case and exact for the flags: "-V2" and
// "--no-open=yes" fall through to roots and leave the settings alone.
TEST_F(ClassifyArgument, OptionsAndRoots) {
  struct Case {
    std::string text;
    bool isRoot;
    int verbosity;
    std::string sourcePath;
    bool oneFileSystem = false;
    bool noOpen = false;
    bool linksOnce = false;
  };
  const Case cases[] = {
      {"-v", false, 0, ""},
      {"-vx", false, 0, ""},
      {"-verbose", false, 0, ""},
      {"-v12", false, 12, ""},
      {"-v-1", false, -1, ""},
      {"-v 7", false, 7, ""},
      {"--src-path=", false, 1, "."},
      {"--src-path=C:\\s", false, 1, "C:\\s"},
      {"--src-path", true, 1, ""},
      {"-V2", true, 1, ""},
      {"", true, 1, ""},
      {"C:\\work", true, 1, ""},
      {"--one-file-system", false, 1, "", true},
      {"--one-file-system=yes", true, 1, ""},
      {"--no-open", false, 1, "", false, true},
      {"--no-open=yes", true, 1, ""},
      {"--count-links-once", false, 1, "", false, false, true},
      {"--count-links-once=yes", true, 1, ""},
  };
  for (const Case& c : cases) {
    // New settings for each row, so the 1 in rows without "-v" is the default verbosity and not a
    // leftover of the row before.
    Settings settings;
    EXPECT_EQ(classifyArgument(settings, c.text), c.isRoot) << c.text;
    EXPECT_EQ(settings.Verbosity, c.verbosity) << c.text;
    EXPECT_EQ(settings.SourcePath, c.sourcePath) << c.text;
    EXPECT_EQ(settings.OneFileSystem, c.oneFileSystem) << c.text;
    EXPECT_EQ(settings.NoOpen, c.noOpen) << c.text;
    EXPECT_EQ(settings.CountLinksOnce, c.linksOnce) << c.text;
  }
}

TEST_F(RunDriverTest, NoArgumentsScansTheCurrentFolderAndOpensTheReport) {
  EXPECT_EQ(run({}), 0);
  ASSERT_FALSE(lines().empty());
  // The "from" part shows the argument as typed and appears when that differs from the full path;
  // here it is the "." that stands in for a missing argument.
  EXPECT_EQ(lines()[0], "Processing folder [C:\\work] ... from [.] ...");
  EXPECT_EQ(system_.settings.OutputFolder, "C:\\tools");
  EXPECT_EQ(system_.settings.ReportPath, reportPath);
  ASSERT_EQ(fake_.openedReports, std::vector<std::string>{reportPath});
  EXPECT_EQ(fake_.openFilesWhenReportOpened, 0);  // the log was closed first
  EXPECT_FALSE(fake_.files[reportPath].empty());
}

TEST_F(RunDriverTest, ConsoleAndLogHoldTheSameLines) {
  run({"C:\\work", "C:\\missing"});
  std::string expected;
  // lines() gives the console lines without their ends, while the log ends each with CR LF, so the
  // expected log is rebuilt line by line.
  for (const std::string& line : lines()) expected += line + "\r\n";
  EXPECT_EQ(fake_.files[logPath], expected);
}

TEST_F(RunDriverTest, MissingFolderGivesTwoLinesAndNoReport) {
  EXPECT_EQ(run({"C:\\missing"}), kStatusFailed);
  const std::vector<std::string> expected = {
      "Processing folder [C:\\missing] ...",
      "ERROR: Not valid directory! [C:\\missing] Check!",
      "Directory C:\\missing FAILED! (C:\\missing)"};
  // The whole list is compared, so an additional line fails the test as surely as a missing one.
  EXPECT_EQ(lines(), expected);
  EXPECT_EQ(fake_.files.count(reportPath), 0u);
  EXPECT_TRUE(fake_.openedReports.empty());
}

TEST_F(RunDriverTest, MissingThenGoodFolderReportsTheGoodOne) {
  // A relative root is resolved against the current folder, C:\work. The failure line names both
  // forms: the argument as typed, then the full path in parentheses.
  run({"nope", "C:\\work"});
  EXPECT_TRUE(
      hasLine("Processing folder [C:\\work\\nope] ... from [nope] ..."));
  EXPECT_TRUE(hasLine("Directory nope FAILED! (C:\\work\\nope)"));
  EXPECT_TRUE(hasLine("Processing folder [C:\\work] ..."));
  EXPECT_EQ(fake_.openedReports.size(), 1u);
}

TEST_F(RunDriverTest, AFailingLastRootStillReportsTheEarlierScans) {
  run({"C:\\work", "C:\\missing"});
  EXPECT_NE(fake_.files[reportPath].find("C:\\work"), std::string::npos);
  EXPECT_EQ(fake_.openedReports.size(), 1u);
}

TEST_F(RunDriverTest, TheSameFolderTwiceGivesTwoSections) {
  run({"C:\\work", "C:\\work"});
  EXPECT_EQ(test::countOf(fake_.files[reportPath], "<b>Folder: "), 2u);
}

TEST_F(RunDriverTest, OptionsStandAnywhereAndTheLastOneWins) {
  // The root stands between the options and still ends up alone in RootList. "-v0" comes after
  // "-v3" and replaces it.
  run({"-v3", "C:\\missing", "-v0", "--src-path=x"});
  EXPECT_EQ(system_.settings.Verbosity, 0);
  EXPECT_EQ(system_.settings.SourcePath, "x");
  EXPECT_EQ(system_.settings.RootList, std::vector<std::string>{"C:\\missing"});
}

TEST_F(RunDriverTest, VerbosityIsReadBeforeTheOutputFolderLookup) {
  // Level 9 is above 8, where the system details start. These lines come out early in the run, so
  // they appear only if "-v9" has been applied by then.
  run({"-v9", "C:\\missing"});
  EXPECT_TRUE(hasLine("cwd=[C:\\work]"));
  EXPECT_TRUE(hasLine("OS Version 6.1.7601"));
}

TEST_F(RunDriverTest, AnEmptyRootScansTheCurrentDrivesRoot) {
  // The drive's root has to exist in the fake for the probe to succeed. An empty argument is not
  // the same as none: it names the root of the current drive and shows as "from []", where no
  // argument gives "from [.]".
  fake_.addFolder("C:\\");
  run({""});
  EXPECT_EQ(lines()[0], "Processing folder [C:\\] ... from [] ...");
}

TEST_F(RunDriverTest, AReportNotWrittenWholeIsNotOpenedAndTheOldOneStays) {
  const std::string error =
      "ERROR: Cannot create report file [" + reportPath + "]!";
  // Three moments at which writing can fail: at the start, after 100 bytes and at the close. The
  // last matters because a report whose writes all succeeded is still not whole until its close
  // has.
  const std::vector<std::function<void(FakePlatform&)>> faults = {
      [&](FakePlatform& fake) { fake.unwritablePaths.insert(reportPath); },
      [&](FakePlatform& fake) { fake.writeRoom[reportPath] = 100; },
      [&](FakePlatform& fake) { fake.failingCloses.insert(reportPath); },
  };
  for (const auto& fault : faults) {
    test::FakeSystem system;
    system.fake.addFolder("C:\\work\\a");
    system.fake.files[reportPath] = "old page";
    fault(system.fake);
    EXPECT_EQ(system.run({"C:\\work"}), kStatusFailed);
    EXPECT_EQ(system.lines().back(), error);
    EXPECT_TRUE(system.fake.openedReports.empty());
    // A third entry would be a partly written page left under another name.
    EXPECT_EQ(system.fake.files.size(), 2u);  // the old page and the log
    EXPECT_EQ(system.fake.files[reportPath], "old page");
  }
}

TEST_F(RunDriverTest, ATerminalIsToldWhereTheFilesWentAndNoOpenOpensNothing) {
  const std::string exportPath = "C:\\work\\scan.json";
  // The two switches are independent, so all four pairs run: the terminal decides only whether the
  // "Written:" line appears on standard error, and "--no-open" only whether the report is opened.
  // The line names the files in a fixed order: report, log, export.
  for (const bool terminal : {false, true}) {
    for (const bool noOpen : {false, true}) {
      SCOPED_TRACE(std::string(terminal ? "terminal" : "no terminal") +
                   (noOpen ? ", --no-open" : ""));
      test::FakeSystem system;
      system.fake.addFolder("C:\\work\\a");
      system.fake.errorTerminal = terminal;
      std::vector<std::string> args = {"--export=" + exportPath, "C:\\work"};
      if (noOpen) args.push_back("--no-open");
      EXPECT_EQ(system.run(args), kStatusDone);
      EXPECT_EQ(system.fake.openedReports,
                noOpen ? std::vector<std::string>{}
                       : std::vector<std::string>{reportPath});
      EXPECT_EQ(system.fake.error,
                terminal ? "Written: report " + reportPath + ", log " +
                               logPath + ", export " + exportPath + "\n"
                         : "");
    }
  }
}

TEST_F(RunDriverTest, AConsoleThatRefusesLinesEndsTheRunWithStatus1) {
  fake_.consoleFails = true;
  // A refused console line costs the run its status but nothing else: the report is still written
  // and opened, and the log still receives the lines the console didn't take.
  EXPECT_EQ(run({"C:\\work"}), kStatusFailed);
  EXPECT_EQ(fake_.openedReports, std::vector<std::string>{reportPath});
  EXPECT_TRUE(fake_.files[logPath].starts_with("Processing folder ["));
  fake_.consoleFails = false;
  // The same command with a working and then a failing console, so the status can differ only
  // because of the console.
  EXPECT_EQ(run({"--version"}), kStatusDone);
  fake_.consoleFails = true;
  EXPECT_EQ(run({"--version"}), kStatusFailed);
}

TEST_F(RunDriverTest, AnInterruptTakesTheStatusLineAndAHalfReportAway) {
  // A "--version" run is enough to install the interrupt handler and writes no files. A full run
  // would leave a log and a report, and the exact comparison of the files at the end would fail.
  EXPECT_EQ(run({"--version"}), kStatusDone);
  ASSERT_NE(fake_.onInterrupt, nullptr);
  EXPECT_TRUE(fake_.standardFilesFilled);
  fake_.errorTerminal = true;
  fake_.files[reportPath] = "old page";
  fake_.terminal.clear();
  statusLine.show("12 folders");
  // The replacement is still open when the handler runs, so its unfinished content has to be
  // removed by the handler and not by the destructor. The old page must survive under the report's
  // name.
  FileReplacement half(reportPath);
  half.write("<HTML>");
  fake_.onInterrupt();
  consoleMutex().unlock();  // held for the process's end, which a test has not
  EXPECT_EQ(fake_.screenRows(), std::vector<std::string>{});
  EXPECT_EQ(fake_.files,
            (std::map<std::string, std::string>{{reportPath, "old page"}}));
}

TEST_F(RunDriverTest, AProgramFolderThatTakesNoFilesLeavesThemToTheUsers) {
  const std::string user = "C:\\Users\\u\\AppData\\Local";
  const std::string folder = user + "\\vandu";
  // Only the parent folder exists beforehand; the run has to make the "vandu" folder in it.
  fake_.addFolder(user);
  fake_.environment["LOCALAPPDATA"] = user;
  fake_.readOnlyFolders.insert("C:\\tools");
  EXPECT_EQ(run({"-v9", "C:\\work"}), kStatusDone);
  EXPECT_EQ(system_.settings.OutputFolder, folder);
  // The lock that chose it is the run's.
  EXPECT_EQ(fake_.locksTaken,
            std::vector<std::string>{folder + "\\tempquon.lck"});
  EXPECT_EQ(fake_.openedReports,
            std::vector<std::string>{folder + "\\tempquon.htm"});
  EXPECT_NE(fake_.files[folder + "\\tempquon.htm"].find("C:\\work"),
            std::string::npos);
  const std::string line =
      "Output folder [" + folder + "] in place of the program's [C:\\tools]";
  EXPECT_TRUE(hasLine(line));
  // The log in the fallback folder must equal the full console output, so a line printed before
  // the folder was settled may not be missing from it.
  std::string log;
  for (const std::string& each : lines()) log += each + "\r\n";
  EXPECT_EQ(fake_.files[folder + "\\tempquon.txt"], log);
  EXPECT_EQ(fake_.files.count(logPath) + fake_.files.count(reportPath), 0u);
}

TEST_F(RunDriverTest, AnEarlierRunsLockFileDoesNotMakeAFolderTakeFiles) {
  const std::string user = "C:\\Users\\u\\AppData\\Local";
  fake_.addFolder(user);
  fake_.environment["LOCALAPPDATA"] = user;
  fake_.readOnlyFolders.insert("C:\\tools");
  // An existing file can be opened in a folder that takes no new ones. A check that only opened
  // the lock file would therefore choose C:\tools, and the log and report would then have nowhere
  // to go. The single entry in locksTaken shows that this lock was not taken.
  fake_.files["C:\\tools\\tempquon.lck"] = "";  // left by another user
  EXPECT_EQ(run({"C:\\work"}), kStatusDone);
  EXPECT_EQ(system_.settings.OutputFolder, user + "\\vandu");
  EXPECT_EQ(fake_.locksTaken,
            std::vector<std::string>{user + "\\vandu\\tempquon.lck"});
  EXPECT_EQ(fake_.openedReports,
            std::vector<std::string>{user + "\\vandu\\tempquon.htm"});
}

TEST_F(RunDriverTest, WithNoFolderToTakeThemTheRunScansAndEndsInFailure) {
  fake_.readOnlyFolders.insert("C:\\tools");
  fake_.environment["TMP"] = "C:\\Temp";
  // The last folder to try is a link, which the run refuses to write through. It still scans and
  // prints to the console, but with no report written the status is a failure, and the fake must
  // hold no file at all.
  fake_.setReparsePoint("C:\\Temp\\vandu", 0xA0000003);
  EXPECT_EQ(run({"C:\\work"}), kStatusFailed);
  EXPECT_TRUE(
      hasLine("ERROR: Output folder [C:\\Temp\\vandu] is a link! No log and no "
              "report."));
  EXPECT_TRUE(hasLine("Processing folder [C:\\work] ..."));
  EXPECT_TRUE(fake_.files.empty());
  EXPECT_TRUE(fake_.openedReports.empty());
}

TEST_F(RunDriverTest, ArgumentsBeyondThePathRoomFailTheirProbe) {
  // The root is 803 characters long. It is added to the fake so that its length, and not its
  // absence, is what makes the probe fail.
  const std::string longRoot = "C:\\" + std::string(800, 'x');
  fake_.addFolder(longRoot);  // exists, but can't be named within the room
  EXPECT_EQ(run({longRoot}), kStatusFailed);
  EXPECT_TRUE(hasLine("ERROR: Not valid directory! [" + longRoot + "] Check!"));
  EXPECT_TRUE(hasLine("Directory " + longRoot + " FAILED! (" + longRoot + ")"));
}

TEST_F(RunDriverTest, HelpOrVersionAnywherePrintsItsTextAndDoesNothingElse) {
  struct Case {
    std::vector<std::string> args;
    std::string text;
  };
  // "--help" wins over "--version" in either position, and both win over roots and other options.
  // The "-v9" rows would show system details if the run had got as far as printing them.
  const Case cases[] = {
      {{"--help"}, usageText(runningBuild())},
      {{"C:\\work", "-v9", "--help", "C:\\missing"}, usageText(runningBuild())},
      {{"--version", "--help"}, usageText(runningBuild())},
      {{"--version"}, versionText()},
      {{"-v9", "C:\\work", "--version"}, versionText()},
  };
  for (const Case& c : cases) {
    fake_.console.clear();
    EXPECT_EQ(run(c.args), kStatusDone);
    EXPECT_EQ(fake_.console, c.text);
    EXPECT_TRUE(fake_.files.empty());
    EXPECT_TRUE(fake_.openedReports.empty());
    EXPECT_TRUE(fake_.listingsStarted.empty());
    EXPECT_TRUE(fake_.error.empty());
    EXPECT_TRUE(system_.settings.RootList.empty());
  }
  // The fake is a Windows system.
  EXPECT_EQ(usageText(runningBuild()), usageText({true, false}));
  // regex_match needs the entire text to fit, so the closing newline is checked as well.
  EXPECT_TRUE(std::regex_match(versionText(),
                               std::regex("vandu [0-9]+\\.[0-9]+\\.[0-9]+\n")));
}

TEST(UsageText, EachBuildsOwnFoldersInFortyShortLines) {
  struct Case {
    UsageFacts build;
    std::vector<std::string> has, hasNot;
  };
  const Case cases[] = {
      {{true, false},
       {"%LOCALAPPDATA%\\vandu", "beside the program", "HTML files"},
       {"XDG", "~/", "DISPLAY", "TMPDIR"}},
      {{false, false},
       {"$XDG_CACHE_HOME/vandu", "beside the program", "DISPLAY"},
       {"LOCALAPPDATA", "%TEMP%", "\\"}},
      {{false, true},
       {"$XDG_CACHE_HOME/vandu", "/tmp/vandu-UID"},
       {"beside the program", "LOCALAPPDATA"}},
  };
  for (const Case& c : cases) {
    const std::string text = usageText(c.build);
    SCOPED_TRACE(text);
    std::size_t lines = 0;
    // Walks the text line by line; end - at is the length without the newline.
    for (std::size_t at = 0; at < text.size(); ++lines) {
      const std::size_t end = text.find('\n', at);
      // This must stop the test and not just record a failure: with no newline found, end + 1
      // wraps round to 0 and the loop would start over without end.
      ASSERT_NE(end, std::string::npos);
      EXPECT_LE(end - at, 79u);
      at = end + 1;
    }
    EXPECT_LE(lines, 40u);
    for (const std::string& part : c.has)
      EXPECT_NE(text.find(part), std::string::npos) << part;
    for (const std::string& part : c.hasNot)
      EXPECT_EQ(text.find(part), std::string::npos) << part;
  }
}

TEST_F(RunDriverTest, TextsThatOnlyResembleHelpOrVersionAreRoots) {
  // Only the exact texts count, so a different case, a value after "=" or even a trailing space
  // makes the argument a root, here one that doesn't exist below C:\work.
  for (const std::string arg :
       {"-h", "--Help", "--help=1", "-help", "--version "}) {
    fake_.console.clear();
    EXPECT_EQ(run({arg}), kStatusFailed) << arg;
    EXPECT_TRUE(
        hasLine("Directory " + arg + " FAILED! (C:\\work\\" + arg + ")"))
        << fake_.console;
    resetRunState();
  }
}

// One fake system per case, where C:\\work holds a.txt, locked\\b and f. Each
// case names a line its run must print, so it shows what it claims to.
TEST(ExitStatus, FailedRootsAndAnUncreatedReportFailTheRun) {
  struct Case {
    std::vector<std::string> roots;
    std::function<void(FakePlatform&)> setUp;
    std::string line;
    int status;
  };
  auto none = [](FakePlatform&) {};
  const std::string report = "C:\\tools\\tempquon.htm";
  // The files hold 10 + 20 + 30 = 60 bytes. The total of 572 is 512 more, shown as 0.6 KB, and the
  // estimate of 2,048 is 4 times 512, for one folder and three files. The last row prints an error
  // line and still ends with success, because the folder that fails lies below the root and isn't
  // one.
  const Case cases[] = {
      {{"C:\\work"},
       none,
       "Totals, 0.6 KB, 2 KB, 1, 3, 572, 2,048",
       kStatusDone},
      {{"C:\\missing"},
       none,
       "Directory C:\\missing FAILED! (C:\\missing)",
       kStatusFailed},
      {{"C:\\missing", "C:\\work"},
       none,
       "Directory C:\\missing FAILED! (C:\\missing)",
       kStatusFailed},
      {{"C:\\work", "C:\\missing"},
       none,
       "Directory C:\\missing FAILED! (C:\\missing)",
       kStatusFailed},
      {{"C:\\work\\f"},
       none,
       "ERROR: Not valid directory! [C:\\work\\f] Check!",
       kStatusFailed},
      {{"C:\\work"},
       [&](FakePlatform& fake) { fake.unwritablePaths.insert(report); },
       "ERROR: Cannot create report file [" + report + "]!",
       kStatusFailed},
      {{"C:\\work"},
       [](FakePlatform& fake) { fake.failListing("C:\\work\\locked"); },
       "ERROR: Not valid directory! [C:\\work\\locked] Check!",
       kStatusDone},
  };
  for (const Case& c : cases) {
    resetRunState();
    FakePlatform fake;
    fake.addFile("C:\\work\\a.txt", 10);
    fake.addFile("C:\\work\\locked\\b", 20);
    fake.addFile("C:\\work\\f", 30);
    c.setUp(fake);
    ScopedPlatform scope(fake);
    EXPECT_EQ(test::runMain(c.roots), c.status) << fake.console;
    EXPECT_NE(fake.console.find(c.line + "\n"), std::string::npos)
        << c.line << "\n"
        << fake.console;
    // Has to come before the end of the loop body: it closes the log on the platform in place, and
    // both the scope and the fake are destroyed there.
    resetRunState();
  }
}

TEST(ProbeFolder, DropsOneTrailingSeparatorAndAppendsThePattern) {
  FakePlatform fake;
  fake.addFolder("C:\\work\\empty");
  fake.addFile("C:\\work\\file.txt", 3);
  ScopedPlatform scope(fake);
  EXPECT_TRUE(probeFolder("C:\\work\\empty"));  // "." and ".." are enough
  // Either kind of trailing separator is accepted. This second probe is the one looked up below as
  // listingsStarted[1], where the separator is gone.
  EXPECT_TRUE(probeFolder("C:\\work\\"));
  EXPECT_TRUE(probeFolder("C:\\work/"));
  EXPECT_FALSE(probeFolder("C:\\work\\file.txt"));
  EXPECT_FALSE(probeFolder("C:\\nothing"));
  EXPECT_EQ(fake.listingsStarted[1], "C:\\work");
  // A probe must close the listing it starts, whether it succeeds or not.
  EXPECT_EQ(fake.openListings, 0);
}

}  // namespace
}  // namespace vandu
