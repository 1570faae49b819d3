// What the in-process tests share: a fake system in place with the
// program's state reset around it, the console it caught as lines, whole
// runs of the program, and folders of their own on the real system.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/FakePlatform.h"
#include "settings/Settings.h"
#include "support/RunState.h"
#include "support/Text.h"

namespace vandu::test {

// A whole run: vanduMain with these arguments after the program's name,
// the run's settings left in `settings`.
int runMain(std::vector<std::string> args, Settings& settings);
int runMain(std::vector<std::string> args);

// A fake system in place and the program's state at program start, for the
// life of the object. At the end the state is reset again while the fake
// is still in place, so the log is closed on it.
class FakeSystem {
 public:
  explicit FakeSystem(FakePlatform::Style style = FakePlatform::Style::Windows);
  ~FakeSystem();
  FakeSystem(const FakeSystem&) = delete;
  FakeSystem& operator=(const FakeSystem&) = delete;

  Lines lines() const { return linesOf(fake.console); }
  // The console so far, line by line; then forgotten.
  Lines takeLines();
  bool hasLine(const std::string& line) const;
  int run(std::vector<std::string> args) {
    return runMain(std::move(args), settings);
  }
  Settings settings;  // the last run's

  FakePlatform fake;

 private:
  ScopedPlatform scope_;
};

// The same as a GoogleTest fixture: a fresh fake system for every test.
class FakeSystemTest : public ::testing::Test {
 protected:
  explicit FakeSystemTest(
      FakePlatform::Style style = FakePlatform::Style::Windows)
      : system_(style) {}

  Lines lines() const { return system_.lines(); }
  Lines takeLines() { return system_.takeLines(); }
  bool hasLine(const std::string& line) const { return system_.hasLine(line); }
  int run(std::vector<std::string> args) {
    return system_.run(std::move(args));
  }

  FakeSystem system_;
  FakePlatform& fake_ = system_.fake;
};

// A fresh folder under the system's temporary folder, removed with all it
// holds at the end.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  // `name` inside the folder, joined with the system's separator; the
  // folder itself for "".
  std::string path(const std::string& name = "") const;
  // A file holding `contents`; missing folders on the way are made.
  void writeFile(const std::string& name, const std::string& contents) const;
  static std::string readFile(const std::string& fullPath);

 private:
  std::filesystem::path root_;
};

}  // namespace vandu::test
