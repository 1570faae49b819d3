/*
 * Runs the name lookups and identifySystem against a fake platform whose library, entry point and
 * version answers are set by the tests. The lookups are checked by the text they return,
 * identifySystem by the lines it prints, the FreeSpaceExEntry it leaves and the calls the fake
 * counted. As identifySystem works only once, the tests that call it in a loop reset the run state
 * before each pass.
 */
#include "sysinfo/SystemIdentification.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "sysinfo/SysinfoTestSupport.h"

namespace vandu {
namespace {

using Lookup = const char* (*)(std::uint32_t);

// The fallback names are kept from one call to the next.
using VersionNames = SysinfoTest;

TEST_F(VersionNames, TableNamesAndFallbacks) {
  struct Case {
    Lookup lookup;
    std::uint32_t value;
    std::string name;
  };
  // 4294967295 has the bits of a 32-bit -1, the key that ends the tables, and must still give a
  // fallback text.
  const Case cases[] = {
      {majorVersionName, 3, "NT3.51"},
      {majorVersionName, 4, "95,98,Me,NT"},
      {majorVersionName, 5, "2000,XP,Svr2003"},
      {majorVersionName, 6, "Not 3,4,5 = 6"},
      {majorVersionName, 0, "Not 3,4,5 = 0"},
      {majorVersionName, 4294967295u, "Not 3,4,5 = 4294967295"},
      {minorVersionName, 0, "95,NT4.0,2000"},
      {minorVersionName, 1, "XP"},
      {minorVersionName, 2, "Svr2003"},
      {minorVersionName, 10, "98"},
      {minorVersionName, 90, "Me"},
      {minorVersionName, 51, "NT3.51"},
      {minorVersionName, 3, "Not 0,1,2,10,90,51 = 3"},
      {minorVersionName, 4294967295u, "Not 0,1,2,10,90,51 = 4294967295"},
      {platformName, 0, "Win32s on Windows 3.1"},
      {platformName, 1, "95,98,Me"},
      {platformName, 2, "NT,2000,XP,Svr2003."},
      {platformName, 3, "Not 3.1,95/98/ME,NT = 3"},
      {platformName, 76, "Not 3.1,95/98/ME,NT = 76"},
  };
  // Compared before the next lookup, as another miss in the same function overwrites the text
  // returned here.
  for (const Case& c : cases) EXPECT_EQ(c.lookup(c.value), c.name) << c.value;
}

TEST_F(VersionNames, EachLookupKeepsItsOwnFallback) {
  // Three misses in a row, with the pointers read only afterwards: a shared buffer would show the
  // platform text in all three.
  const char* major = majorVersionName(6);
  const char* minor = minorVersionName(7);
  const char* platform = platformName(9);
  majorVersionName(4);  // a hit leaves the fallback as it was
  EXPECT_STREQ(major, "Not 3,4,5 = 6");
  EXPECT_STREQ(minor, "Not 0,1,2,10,90,51 = 7");
  EXPECT_STREQ(platform, "Not 3.1,95/98/ME,NT = 9");
}

using IdentifySystemTest = SysinfoTest;

TEST_F(IdentifySystemTest, VersionLinesAtVerbosity9) {
  struct Case {
    OsVersion version;
    std::string numbers, names;
  };
  // Each number is named by itself, whatever the others are: 6.51 on platform 1 gives a fallback,
  // then "NT3.51" and "95,98,Me". The platform 0x4C is printed in decimal, as 76.
  const Case cases[] = {
      {{5, 1, 2600, 2},
       "OS Version 5.1.2600",
       "OS 2000,XP,Svr2003 and XP and NT,2000,XP,Svr2003."},
      {{6, 0, 6000, 2},
       "OS Version 6.0.6000",
       "OS Not 3,4,5 = 6 and 95,NT4.0,2000 and NT,2000,XP,Svr2003."},
      {{3, 51, 1057, 2},
       "OS Version 3.51.1057",
       "OS NT3.51 and NT3.51 and NT,2000,XP,Svr2003."},
      {{6, 51, 0, 1},
       "OS Version 6.51.0",
       "OS Not 3,4,5 = 6 and NT3.51 and 95,98,Me"},
      {{6, 1, 7601, 0x4C},
       "OS Version 6.1.7601",
       "OS Not 3,4,5 = 6 and XP and Not 3.1,95/98/ME,NT = 76"},
      {{4294967295u, 10, 4294967295u, 0},
       "OS Version 4294967295.10.4294967295",
       "OS Not 3,4,5 = 4294967295 and 98 and Win32s on Windows 3.1"},
  };
  for (const Case& c : cases) {
    resetRunState();
    Verbosity = 9;
    fake_.version = c.version;
    identifySystem(Verbosity);
    EXPECT_EQ(takeLines(), (Lines{kGotLine, c.numbers, c.names})) << c.numbers;
  }
}

TEST_F(IdentifySystemTest, ExtendedCallLookupAndItsLines) {
  struct Case {
    bool libraryLoads, hasFreeSpaceEx, versionOk;
    int verbosity;
    Lines lines;
  };
  // Verbosity 8 and 9 are the two sides of the detail limit: at 8 an entry point that is found
  // prints nothing. The warning comes even at 0 and -1. A failed version call drops both version
  // lines, but not the line about the entry point.
  const Case cases[] = {
      {true, true, true, 1, {}},
      {true, true, true, 8, {}},
      {true, false, true, 1, {kWarningLine}},
      {false, true, true, 1, {kWarningLine}},
      {true, false, true, 0, {kWarningLine}},
      {false, false, true, -1, {kWarningLine}},
      {true, true, true, 9, {kGotLine, kVersionLine, kNamesLine}},
      {true, false, true, 9, {kWarningLine, kVersionLine, kNamesLine}},
      {false, true, true, 9, {kWarningLine, kVersionLine, kNamesLine}},
      {true, true, false, 9, {kGotLine}},
      {true, false, false, 9, {kWarningLine}},
  };
  for (const Case& c : cases) {
    resetRunState();
    fake_.loadLibraryCalls = fake_.getProcAddressCalls = 0;
    fake_.libraryLoads = c.libraryLoads;
    fake_.hasFreeSpaceEx = c.hasFreeSpaceEx;
    fake_.versionOk = c.versionOk;
    Verbosity = c.verbosity;
    identifySystem(Verbosity);
    SCOPED_TRACE(testing::Message() << c.libraryLoads << c.hasFreeSpaceEx
                                    << c.versionOk << " v" << c.verbosity);
    EXPECT_EQ(takeLines(), c.lines);
    EXPECT_EQ(FreeSpaceExEntry != nullptr, c.libraryLoads && c.hasFreeSpaceEx);
    EXPECT_EQ(fake_.loadLibraryCalls, 1);
    // No lookup in a library that didn't load.
    EXPECT_EQ(fake_.getProcAddressCalls, c.libraryLoads ? 1 : 0);
  }
}

TEST_F(IdentifySystemTest, WarningGoesToTheLogToo) {
  fake_.hasFreeSpaceEx = false;
  identifySystem(Verbosity);
  logClose();
  // The whole file is compared: the warning is its only line, ended by CR LF, at the default
  // verbosity.
  EXPECT_EQ(fake_.files["C:\\tools\\tempquon.txt"], kWarningLine + "\r\n");
}

TEST_F(IdentifySystemTest, OnlyTheFirstCallDoesAnything) {
  // The pass with a failing version call shows that such a first call counts as done too: the
  // version isn't asked for again, even once it could be had.
  for (bool versionOk : {true, false}) {
    resetRunState();
    fake_.loadLibraryCalls = 0;
    fake_.hasFreeSpaceEx = true;
    fake_.versionOk = versionOk;
    Verbosity = 9;
    identifySystem(Verbosity);
    const ProcAddress entry = FreeSpaceExEntry;
    ASSERT_NE(entry, nullptr);
    // Takes the first call's lines away, so that the later comparison sees only what the second
    // call prints.
    takeLines();

    // Whatever the system would answer now, nothing is asked or printed.
    fake_.hasFreeSpaceEx = false;
    // Were the system asked again, the new version would print as 5.1.2600 and the missing entry
    // point would bring the warning.
    fake_.versionOk = true;
    fake_.version = {5, 1, 2600, 2};
    identifySystem(Verbosity);
    EXPECT_EQ(takeLines(), Lines{}) << versionOk;
    EXPECT_EQ(FreeSpaceExEntry, entry);
    EXPECT_EQ(fake_.loadLibraryCalls, 1);
  }
}

}  // namespace
}  // namespace vandu
