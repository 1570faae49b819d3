// The export's file as a run makes it, on the fake: which files the walk
// leaves out, the run's own files refused as the export, and the export
// written into a device or standard output rather than replacing it.
#include "app/ExportFile.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "app/RunDriver.h"
#include "platform/FakePlatform.h"
#include "support/RunState.h"
#include "support/TestSupport.h"

namespace vandu {
namespace {

class ExportRun : public test::FakeSystemTest {
 protected:
  ExportRun() {
    fake_.addFile("C:\\work\\sub\\a.txt", 700);
    fake_.addFolder("C:\\out");
    fake_.setVolume("C:\\", "SYSTEM", "NTFS");
    fake_.setDiskFreeSpace("C:\\", {8, 512, 1000, 2000});
    fake_.setDiskFreeSpaceEx("C:\\", {4096000, 8192000, 4096000});
  }

  // Each run starts as a process would.
  int runAnew(std::vector<std::string> args) {
    resetRunState();
    return run(std::move(args));
  }

  bool isExport(const std::string& text) const {
    return text.starts_with("[1,2,{\"progname\":\"vandu\"") &&
           text.ends_with("]]\n");
  }

  const std::string logPath = "C:\\tools\\tempquon.txt";
};

TEST_F(ExportRun, OnlyTheFilesOfTheRunItselfAreLeftOut) {
  // Named as another run's files, or as the export's files once were.
  fake_.addFile("C:\\work\\sub\\e.json.fake-77", 5000);
  fake_.addFile("C:\\work\\sub\\e.json.4242-0000000000000000-0", 5000);
  fake_.addFile("C:\\work\\sub\\e.json.77-0123456789abcdef-0", 5000);
  ASSERT_EQ(runAnew({"C:\\work"}), kStatusDone);
  const test::Lines plain = takeLines();
  for (const std::string target :
       {"C:\\out\\e.json", "C:\\work\\sub\\e.json"}) {
    SCOPED_TRACE(target);
    fake_.files.erase(target);
    ASSERT_EQ(runAnew({"--export=" + target, "C:\\work"}), kStatusDone);
    // The export's own file in the tree is not counted; the others are.
    EXPECT_EQ(takeLines(), plain);
    EXPECT_NE(fake_.files[target].find("e.json.fake-77"), std::string::npos);
  }
}

TEST_F(ExportRun, TheRunsOwnFilesAreRefusedBeforeTheScan) {
  ASSERT_EQ(runAnew({"C:\\work"}), kStatusDone);
  takeLines();
  const std::string log = fake_.files[logPath];
  for (const std::string target :
       {"C:\\tools\\tempquon.txt", "C:\\tools\\tempquon.lck",
        "C:\\tools\\tempquon.htm", "C:\\TOOLS\\TempQuon.TXT",
        "C:\\work\\..\\tools\\tempquon.htm"}) {
    SCOPED_TRACE(target);
    fake_.error.clear();
    EXPECT_EQ(runAnew({"--export=" + target, "C:\\work"}), kStatusCommandLine);
    EXPECT_EQ(fake_.error, "vandu: cannot export to [" + target +
                               "]: it is one of this run's own files\n");
    EXPECT_TRUE(lines().empty());
    EXPECT_EQ(fake_.files[logPath], log);
    EXPECT_TRUE(fake_.openedReports.size() == 1);
  }
  // A name like theirs elsewhere is a file like any other.
  EXPECT_EQ(runAnew({"--export=C:\\out\\tempquon.txt", "C:\\work"}),
            kStatusDone);
}

TEST_F(ExportRun, ADeviceIsWrittenIntoAndStaysADevice) {
  fake_.devices["NUL"];
  ASSERT_EQ(runAnew({"--export=NUL", "C:\\work"}), kStatusDone);
  EXPECT_TRUE(isExport(fake_.devices["NUL"]));
  EXPECT_EQ(fake_.files.count("NUL"), 0u);
  EXPECT_TRUE(hasLine("Processing folder [C:\\work] ..."));
  // No file is left: the spill files have no name.
  for (const auto& [path, text] : fake_.files) {
    EXPECT_TRUE(path.starts_with("C:\\tools\\tempquon.")) << path;
  }
}

TEST_F(ExportRun, StandardOutputCarriesTheExportAndTheLinesGoToTheLog) {
  fake_.standardOutputNames.insert("C:\\dev\\stdout");
  for (const std::string target : {"-", "C:\\dev\\stdout"}) {
    SCOPED_TRACE(target);
    fake_.console.clear();
    ASSERT_EQ(runAnew({"--export=" + target, "C:\\work"}), kStatusDone);
    EXPECT_TRUE(isExport(fake_.console));
    EXPECT_NE(fake_.console.find("\"name\":\"a.txt\""), std::string::npos);
    EXPECT_NE(fake_.files[logPath].find("Processing folder [C:\\work] ..."),
              std::string::npos);
    EXPECT_EQ(fake_.files.count(target), 0u);
  }
  // Standard output that takes nothing fails the run, as a full disk does.
  fake_.consoleFails = true;
  fake_.error.clear();
  EXPECT_EQ(runAnew({"--export=-", "C:\\work"}), kStatusFailed);
  EXPECT_NE(fake_.error.find("vandu: cannot export to [-]"), std::string::npos);
}

}  // namespace
}  // namespace vandu
