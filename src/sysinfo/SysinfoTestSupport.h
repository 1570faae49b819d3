// The fixture of the system-information tests: a fake platform in place,
// and every process-wide setting, log and buffer at its program-start value
// before and after each test.
#pragma once

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "diag/DebugLog.h"
#include "platform/FakePlatform.h"
#include "settings/Settings.h"
#include "sysinfo/VolumeInfo.h"

namespace vandu {

using Lines = std::vector<std::string>;

// The identification lines at Verbosity 9 on the fake's default system.
inline const std::string kGotLine =
    "Got [GetDiskFreeSpaceExA] function ... from KERNEL32.DLL ...";
inline const std::string kWarningLine = "Warning: Vandu No [GetDiskFreeSpaceExA]";
inline const std::string kVersionLine = "OS Version 6.1.7601";
inline const std::string kNamesLine =
    "OS Not 3,4,5 = 6 and XP and NT,2000,XP,Svr2003.";

class SysinfoTest : public ::testing::Test {
 protected:
  explicit SysinfoTest(FakePlatform::Style style = FakePlatform::Style::Windows)
      : fake_(style), scope_(fake_) {
    resetAll();
  }
  ~SysinfoTest() override { resetAll(); }

  static void resetAll() {
    logClose();
    debugLog = DebugLog{};
    resetSettings();
    resetSystemInfo();
  }

  // The console so far, line by line; then forgotten.
  Lines takeLines() {
    Lines out;
    std::istringstream in(fake_.console);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    fake_.console.clear();
    return out;
  }

  FakePlatform fake_;
  ScopedPlatform scope_;
};

}  // namespace vandu
