/*
 * Runs the whole program in-process and gives tests a fake platform or a real temporary folder to
 * work on. Run state is process-wide, so FakeSystem resets it at both ends of its life, not
 * between runs.
 */
#include "support/TestSupport.h"

#include <fstream>
#include <iterator>
#include <random>
#include <system_error>

#include "app/RunDriver.h"

namespace vandu::test {

namespace fs = std::filesystem;

int runMain(std::vector<std::string> args, Settings& settings) {
  args.insert(args.begin(), "vandu");
  std::vector<char*> argv;
  // These pointers lead into the strings of args, which must stay unchanged until vanduMain
  // returns.
  for (std::string& arg : args) argv.push_back(arg.data());
  return vanduMain(static_cast<int>(argv.size()), argv.data(), settings);
}

int runMain(std::vector<std::string> args) {
  Settings settings;
  return runMain(std::move(args), settings);
}

FakeSystem::FakeSystem(FakePlatform::Style style) : fake(style), scope_(fake) {
  resetRunState();
}

// The body runs before scope_ and fake are destroyed, which the reset needs.
FakeSystem::~FakeSystem() { resetRunState(); }

Lines FakeSystem::takeLines() {
  Lines out = lines();
  fake.console.clear();
  return out;
}

bool FakeSystem::hasLine(const std::string& line) const {
  return test::hasLine(lines(), line);
}

TempFolder::TempFolder() {
  std::random_device random;
  // create_directory gives false for a folder that already exists, so a taken name draws another
  // number; other errors throw.
  do {
    root_ =
        fs::temp_directory_path() / ("vandu-test-" + std::to_string(random()));
  } while (!fs::create_directory(root_));
}

TempFolder::~TempFolder() {
  // With an error code remove_all reports failure without throwing, which in a destructor would
  // end the process.
  std::error_code ignored;
  fs::remove_all(root_, ignored);
}

std::string TempFolder::path(const std::string& name) const {
  return name.empty() ? root_.string() : (root_ / name).string();
}

void TempFolder::writeFile(const std::string& name,
                           const std::string& contents) const {
  const fs::path file = root_ / name;
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << contents;
}

std::string TempFolder::readFile(const std::string& fullPath) {
  std::ifstream in(fullPath, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace vandu::test
