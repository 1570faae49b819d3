/*
 * Checks the order in which the candidate folders are tried, the refusal texts and the line that
 * names the chosen folder. A fake Linux platform supplies the folders, the environment and the
 * check results, and a predicate, mostly over its read-only set, plays the part of `takesFiles`. A
 * case steers the choice by making earlier candidates read-only or by leaving out the variables
 * they come from.
 */
#include "sysinfo/OutputFolder.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "sysinfo/SysinfoTestSupport.h"

namespace vandu {
namespace {

class OutputFolderChoiceTest : public SysinfoTest {
 protected:
  OutputFolderChoiceTest() : SysinfoTest(FakePlatform::Style::Linux) {
    fake_.addFolder("/usr/bin");
    fake_.addFolder("/home/u");
    fake_.addFolder("/tmp");
    fake_.environment = {{"HOME", "/home/u"}};
  }
  // A folder takes files unless nothing can be made in it.
  OutputFolderChoice choose() {
    return chooseOutputFolder("/usr/bin", [this](const std::string& folder) {
      return fake_.readOnlyFolders.count(fake_.canonical(folder)) == 0;
    });
  }
};

TEST_F(OutputFolderChoiceTest, TheFirstFolderThatTakesFiles) {
  struct Case {
    const char* name;
    std::set<std::string> readOnly;
    std::map<std::string, std::string> environment;
    std::string folder;
  };
  // The TMPDIR case leaves HOME out, since a cache folder that takes files would be chosen first.
  // Where the cache can't be made, the predicate has nothing against /home/u/.cache/vandu, as only
  // /home/u is in the set: the choice moves on because making a folder below a read-only one
  // fails.
  const Case cases[] = {
      {"the program's", {}, {{"HOME", "/home/u"}}, "/usr/bin"},
      {"the cache, made with its parent",
       {"/usr/bin"},
       {{"HOME", "/home/u"}},
       "/home/u/.cache/vandu"},
      {"the cache XDG names",
       {"/usr/bin"},
       {{"HOME", "/home/u"}, {"XDG_CACHE_HOME", "/home/u/c"}},
       "/home/u/c/vandu"},
      {"a cache that can't be made gives the temporary one",
       {"/usr/bin", "/home/u"},
       {{"HOME", "/home/u"}},
       "/tmp/vandu-1000"},
      {"no home gives the temporary one", {"/usr/bin"}, {}, "/tmp/vandu-1000"},
      {"the temporary folder TMPDIR names",
       {"/usr/bin"},
       {{"TMPDIR", "/home/u"}},
       "/home/u/vandu-1000"},
  };
  for (const Case& c : cases) {
    // A new fake for each case, so that folders made in one case aren't found by the next.
    test::FakeSystem fresh(FakePlatform::Style::Linux);
    fresh.fake.addFolder("/usr/bin");
    fresh.fake.addFolder("/home/u");
    fresh.fake.addFolder("/tmp");
    fresh.fake.readOnlyFolders = c.readOnly;
    fresh.fake.environment = c.environment;
    const OutputFolderChoice choice =
        chooseOutputFolder("/usr/bin", [&](const std::string& folder) {
          return fresh.fake.readOnlyFolders.count(folder) == 0;
        });
    EXPECT_EQ(choice.folder, c.folder) << c.name;
    EXPECT_EQ(choice.refusal, "") << c.name;
    EXPECT_EQ(fresh.fake.checkPrivateFolder(c.folder), FolderCheck::Own)
        << c.name;
    EXPECT_EQ(fresh.fake.console, "") << c.name;
  }
}

TEST_F(OutputFolderChoiceTest, ATemporaryFolderNotTheUsersAloneIsRefused) {
  struct Case {
    FolderCheck found;
    std::string why;
  };
  const Case cases[] = {
      {FolderCheck::OtherUser, "belongs to another user"},
      {FolderCheck::OpenToOthers, "is open to other users"},
      {FolderCheck::NotAFolder, "is not a folder"},
      {FolderCheck::Link, "is a link"},  // last: the link stays
  };
  // With both earlier candidates ruled out, each case ends at /tmp/vandu-1000, which is not in
  // this set: the folder check is what refuses it.
  fake_.readOnlyFolders = {"/usr/bin", "/home/u"};
  for (const Case& c : cases) {
    fake_.folderChecks.clear();
    if (c.found == FolderCheck::Link) {
      fake_.setReparsePoint("/tmp/vandu-1000", 0xA000000C);
    } else {
      fake_.folderChecks["/tmp/vandu-1000"] = c.found;
    }
    const OutputFolderChoice choice = choose();
    EXPECT_EQ(choice.folder, "") << c.why;
    EXPECT_EQ(choice.refusal, "ERROR: Output folder [/tmp/vandu-1000] " +
                                  c.why + "! No log and no report.");
  }
  // Nor one that can't be made.
  test::FakeSystem fresh(FakePlatform::Style::Linux);
  // A read-only /tmp leaves the folder Missing at the second check too. The predicate refuses
  // everything, yet the text tells of the failed making, since "takes no files" is kept for a
  // folder checked as Own.
  fresh.fake.readOnlyFolders = {"/usr/bin", "/tmp"};
  fresh.fake.addFolder("/tmp");
  EXPECT_EQ(
      chooseOutputFolder("/usr/bin", [](const std::string&) { return false; })
          .refusal,
      "ERROR: Output folder [/tmp/vandu-1000] can't be made! No log and "
      "no report.");
}

TEST_F(OutputFolderChoiceTest, APackagedProgramNeverTakesItsOwnFolder) {
  // The program's folder takes files, as /usr/bin does for root.
  const auto choose = [this](BesideProgram beside) {
    return chooseOutputFolder(
        "/usr/bin",
        [this](const std::string& folder) {
          return fake_.readOnlyFolders.count(fake_.canonical(folder)) == 0;
        },
        beside);
  };
  EXPECT_EQ(choose(BesideProgram::First).folder, "/usr/bin");
  EXPECT_EQ(choose(BesideProgram::Never).folder, "/home/u/.cache/vandu");
  // The cache folder now takes no files, so Never moves on to the temporary one and doesn't fall
  // back to /usr/bin, which still would take them.
  fake_.readOnlyFolders = {"/home/u/.cache/vandu"};
  EXPECT_EQ(choose(BesideProgram::Never).folder, "/tmp/vandu-1000");
}

TEST(OutputFolderLine, NamesBothFolders) {
  // The program's folder is the first argument but comes second in the text.
  EXPECT_EQ(outputFolderLine("/usr/bin", "/home/u/.cache/vandu"),
            "Output folder [/home/u/.cache/vandu] in place of the program's "
            "[/usr/bin]");
}

}  // namespace
}  // namespace vandu
