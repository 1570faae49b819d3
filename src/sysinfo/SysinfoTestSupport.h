// Shared by the system-information tests: their fixture, and the lines the
// identification prints on the fake's default system.
#pragma once

#include <string>

#include "support/TestSupport.h"

namespace vandu {

class SysinfoTest : public test::FakeSystemTest {
 protected:
  using FakeSystemTest::FakeSystemTest;
  // What the run would hand down.
  std::int32_t Verbosity = kDefaultVerbosity;
};
using test::Lines;

// The identification lines at Verbosity 9 on the fake's default system.
inline const std::string kGotLine =
    "Got [GetDiskFreeSpaceExA] function ... from KERNEL32.DLL ...";
inline const std::string kWarningLine =
    "Warning: Vandu No [GetDiskFreeSpaceExA]";
inline const std::string kVersionLine = "OS Version 6.1.7601";
inline const std::string kNamesLine =
    "OS Not 3,4,5 = 6 and XP and NT,2000,XP,Svr2003.";

}  // namespace vandu
