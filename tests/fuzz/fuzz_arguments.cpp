// A command-line argument of any bytes through classifyArgument, resolveRoot
// and the folder probe: on the fake system in both styles, where the root is
// then scanned and reported, and on the real one (console and files caught).
// Nothing crashes or overruns a buffer, an option never becomes a root, and
// a resolved root is a full path within the path room or the argument as
// typed.
#include <string>

#include "FuzzSupport.h"
#include "app/RunDriver.h"
#include "platform/FakePlatform.h"
#include "settings/Settings.h"
#include "sysinfo/SystemIdentification.h"
#include "sysinfo/VolumeInfo.h"

namespace vandu::fuzz {
namespace {

// The running system, but its console, files and opener kept to itself.
class Quiet : public PlatformWrapper {
 public:
  using PlatformWrapper::PlatformWrapper;
  File* createBeside(const std::string&, std::string& tempPath) override {
    tempPath.clear();
    return nullptr;
  }
  bool writeConsole(const char*, std::size_t) override { return true; }
  void openReport(const std::string&) override {}
};

void buildFake(FakePlatform& fake, FakePlatform::Style style) {
  if (style == FakePlatform::Style::Windows) {
    fake.addFile("C:\\work\\a\\f", 100);
    fake.addFile("C:\\work\\b.txt", 7);
    fake.addFolder("D:\\");
    fake.setVolume("C:\\", "SYSTEM", "NTFS");
    fake.setDiskFreeSpace("C:\\", {8, 512, 1000, 2000});
    fake.setDiskFreeSpaceEx("C:\\", {4096000, 8192000, 4096000});
  } else {
    fake.addFile("/home/user/a/f", 100);
    fake.addFile("/home/user/b.txt", 7);
    fake.mountPoints = {"/", "/home"};
    fake.setVolume("/home", "", "ext4");
    fake.setDiskFreeSpace("/home", {8, 512, 1000, 2000});
  }
}

bool startsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

void checkOne(Input& in) {
  const std::uint8_t mode = in.byte();
  const int system = mode % 3;  // Windows fake, Linux fake, the real one
  const bool detailed = (mode & 4) != 0;
  std::string argument = in.rest();
  argument.resize(std::strlen(argument.c_str()));  // as argv holds it

  resetRunState();
  Settings settings;
  const bool isRoot = classifyArgument(settings, argument);
  const std::string sourcePrefix = "--src-path=";
  // Every option the run knows: those that take a value, then the flags.
  static const char* const kValued[] = {
      "--src-path=", "-v", "--compare=", "--export=", "--html=", "--from="};
  static const char* const kFlags[] = {"--one-file-system", "--no-open",
                                       "--count-links-once"};
  bool option = false;
  for (const char* prefix : kValued) option |= startsWith(argument, prefix);
  for (const char* flag : kFlags) option |= argument == flag;
  FUZZ_CHECK(isRoot == !option);
  FUZZ_CHECK(settings.OneFileSystem == (argument == "--one-file-system"));
  if (startsWith(argument, "--compare=")) {
    FUZZ_CHECK(settings.ComparePath ==
               argument.substr(std::strlen("--compare=")));
  }
  if (startsWith(argument, "--export=")) {
    FUZZ_CHECK(settings.ExportPath ==
               argument.substr(std::strlen("--export=")));
  }
  if (startsWith(argument, "--from=")) {
    FUZZ_CHECK(settings.FromCount == 1 &&
               settings.FromPath == argument.substr(std::strlen("--from=")));
  }
  if (startsWith(argument, sourcePrefix)) {
    FUZZ_CHECK(settings.SourcePath ==
               (argument.size() > sourcePrefix.size()
                    ? argument.substr(sourcePrefix.size())
                    : "."));
  }
  settings.Verbosity = detailed ? kDetailVerbosity + 1 : kDefaultVerbosity;

  FakePlatform fake(system == 1 ? FakePlatform::Style::Linux
                                : FakePlatform::Style::Windows);
  buildFake(fake, system == 1 ? FakePlatform::Style::Linux
                              : FakePlatform::Style::Windows);
  Quiet quiet(nativePlatform());
  Platform& os = system == 2 ? static_cast<Platform&>(quiet) : fake;
  ScopedPlatform scope(os);

  identifySystem(settings.Verbosity);
  const std::string fullPath = resolveRoot(argument, settings.Verbosity);
  FUZZ_CHECK(fullPath.size() < os.pathRoom() || fullPath == argument ||
             fullPath == argument + os.separator());
  const bool listable = probeFolder(fullPath);

  if (system != 2) {
    // The real system's roots could be whole disks; only the fake's are walked.
    ScanList scans;
    FolderScan* scan = processRoot(scans, argument, fullPath, settings);
    FUZZ_CHECK((scan != nullptr) == listable);
    if (scan)
      FUZZ_CHECK(
          writeReport("C:\\tools\\tempquon.htm", settings.ReportFlags, scans));
    FUZZ_CHECK(fake.openListings == 0);
  }
  resetRunState();
}

}  // namespace vandu::fuzz

VANDU_FUZZ_TARGET(vandu::fuzz::checkOne)
