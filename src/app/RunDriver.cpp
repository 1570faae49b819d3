#include "app/RunDriver.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>

#include "app/ExportFile.h"
#include "app/ExportInput.h"
#include "app/PageFile.h"
#include "app/Usage.h"
#include "compare/Comparison.h"
#include "compare/ExportSource.h"
#include "diag/DebugLog.h"
#include "diag/StatusLine.h"
#include "platform/PathRules.h"
#include "platform/Platform.h"
#include "platform/ReplacedFile.h"
#include "report/ReportWriter.h"
#include "scan/Scan.h"
#include "scan/WalkThreads.h"
#include "settings/Settings.h"
#include "sysinfo/OutputFolder.h"
#include "sysinfo/VolumeInfo.h"

namespace vandu {

bool classifyArgument(Settings& settings, const std::string& text) {
  static const std::string comparePrefix = "--compare=";
  if (text.starts_with(comparePrefix)) {
    settings.CompareRequested = true;
    settings.ComparePath = text.substr(comparePrefix.size());
    return false;
  }
  static const std::string fromPrefix = "--from=";
  if (text.starts_with(fromPrefix)) {
    ++settings.FromCount;
    settings.FromPath = text.substr(fromPrefix.size());
    return false;
  }
  static const std::string exportPrefix = "--export=";
  if (text.starts_with(exportPrefix)) {
    settings.ExportRequested = true;
    settings.ExportPath = text.substr(exportPrefix.size());
    return false;
  }
  static const std::string htmlPrefix = "--html=";
  if (text.starts_with(htmlPrefix)) {
    settings.HtmlRequested = true;
    settings.HtmlPath = text.substr(htmlPrefix.size());
    return false;
  }
  static const std::string sourcePrefix = "--src-path=";
  if (text.compare(0, sourcePrefix.size(), sourcePrefix) == 0) {
    settings.SourcePath = text.size() > sourcePrefix.size()
                              ? text.substr(sourcePrefix.size())
                              : std::string(".");
    return false;
  }
  if (text == "--one-file-system") {
    settings.OneFileSystem = true;
    return false;
  }
  if (text == "--no-open") {
    settings.NoOpen = true;
    return false;
  }
  if (text == "--count-links-once") {
    settings.CountLinksOnce = true;
    return false;
  }
  if (text.compare(0, 2, "-v") == 0) {
    settings.Verbosity = std::atoi(text.c_str() + 2);
    return false;
  }
  return true;
}

Settings readSettings(int argc, char** argv) {
  Settings settings;
  for (int i = 1; i < argc; ++i) {
    if (classifyArgument(settings, argv[i]))
      settings.RootList.push_back(argv[i]);
  }
  Platform& os = platform();
  std::string value;
  if (os.getEnvironment("VANDU_THREADS", value)) {
    settings.WalkThreads = parseWalkThreads(value);
  }
  if (os.getEnvironment("VANDU_MFT", value) && value == "0") {
    settings.UseTable = false;
  }
  return settings;
}

bool probeFolder(const std::string& path) {
  static const char pattern[] = "/*.*";
  Platform& os = platform();
  char buffer[kMaxPathRoom];
  // A path that can't take the pattern within the path room can't be listed.
  if (path.size() + sizeof pattern > os.pathRoom()) return false;
  std::memcpy(buffer, path.c_str(), path.size() + 1);
  std::size_t length = path.size();
  if (length > 0 && (buffer[length - 1] == '/' || buffer[length - 1] == '\\')) {
    buffer[--length] = '\0';
  }
  std::memcpy(buffer + length, pattern, sizeof pattern);
  FindData item;
  const std::unique_ptr<Lister> lister = os.newLister();
  if (!lister->findFirst(buffer, item)) return false;
  lister->findClose();
  return true;
}

FolderScan* createScan(ScanList& scans) {
  scans.push_back(std::make_unique<FolderScan>());
  return scans.back().get();
}

FolderScan* processRoot(ScanList& scans, const std::string& argument,
                        const std::string& fullPath, const Settings& settings,
                        const ScanExtras& extras) {
  std::string line = "Processing folder [" + fullPath + "] ...";
  if (argument != fullPath) line += " from [" + argument + "] ...";
  printAndLog(line);
  // Asked once the run's own files, the log too, are open: they are not
  // the walk's. A tree from an export has no folders to open.
  if (const std::int64_t lacking =
          extras.source ? 0 : platform().descriptorsLacking()) {
    printAndLog(
        "ERROR: Too many open files to walk! The limit on open files "
        "must allow " +
        std::to_string(lacking) + " more. Check!");
    return nullptr;
  }
  if (!extras.source && !probeFolder(fullPath)) {
    printAndLog("ERROR: Not valid directory! [" + fullPath + "] Check!");
    return nullptr;
  }
  FolderScan* scan = createScan(scans);
  runScan(*scan, fullPath,
          {.walk = {.threads = settings.WalkThreads,
                    .useTable = settings.UseTable,
                    .oneFileSystem = settings.OneFileSystem,
                    .hidden = extras.hiddenPrefixes},
           .verbosity = settings.Verbosity,
           .extras = extras.consumers,
           .source = extras.source,
           .linksOnce = settings.CountLinksOnce,
           .unit = extras.unit});
  return scan;
}

std::string writtenFilesLine(const std::vector<WrittenFile>& files) {
  std::string line = "Written:";
  for (const WrittenFile& file : files) {
    line +=
        (&file == &files.front() ? " " : ", ") + file.what + " " + file.path;
  }
  return line + "\n";
}

void endOnInterrupt() {
  // Held until the process ends, so no line is begun after this.
  consoleMutex().lock();
  statusLine.erase();
  removeTemporaryFiles();
}

namespace {

// Whether `target` names one of the run's own files in `folder`: the same
// full path (any case of letters on Windows), or the same file.
bool namesOwnFile(const std::string& target, const std::string& folder) {
  if (folder.empty()) return false;
  Platform& os = platform();
  const bool anyCase = os.separator() == '\\';
  FindData targetItem;
  const bool targetThere = os.describeItem(target, targetItem);
  const std::string full = fullPathOf(target);
  for (const char* name : {kLogFileName, kLockFileName, kReportFileName}) {
    const std::string own = folder + os.separator() + name;
    const std::string ownFull = fullPathOf(own);
    if (anyCase ? equalsIgnoringCase(full, ownFull) : full == ownFull) {
      return true;
    }
    FindData ownItem;
    if (targetThere && targetItem.inode != 0 && os.describeItem(own, ownItem) &&
        ownItem.device == targetItem.device &&
        ownItem.inode == targetItem.inode) {
      return true;
    }
  }
  return false;
}

// Says so when an option's `target` names one of the run's own files;
// `doing` is what could not be done ("export to").
bool ownFileRefused(const char* doing, const std::string& target,
                    const std::string& folder) {
  if (!namesOwnFile(target, folder)) return false;
  const std::string line = std::string("vandu: cannot ") + doing + " [" +
                           target + "]: it is one of this run's own files\n";
  platform().writeError(line.data(), line.size());
  return true;
}

// An option that takes a file and exactly one folder; false, after one
// line on standard error, when the command line gives another number of
// folders or no file.
bool oneRootAndFile(const Settings& settings, const std::string& option,
                    const std::string& file) {
  // An export read takes the folder's place.
  if (!file.empty() &&
      settings.RootList.size() == (settings.FromCount > 0 ? 0u : 1u))
    return true;
  const std::string line =
      "vandu: " + option +
      (file.empty() ? " needs a file" : " takes exactly one folder") +
      "; see vandu --help\n";
  platform().writeError(line.data(), line.size());
  return false;
}

// --from: exactly one file, and no folder; false, after one line on
// standard error, otherwise.
bool fromCommandLine(const Settings& settings) {
  const char* wrong = settings.FromPath.empty()    ? "needs a file"
                      : settings.FromCount > 1     ? "takes one file"
                      : !settings.RootList.empty() ? "takes no folder"
                                                   : nullptr;
  if (!wrong) return true;
  const std::string line =
      std::string("vandu: --from= ") + wrong + "; see vandu --help\n";
  platform().writeError(line.data(), line.size());
  return false;
}

// "vandu: cannot DO [FILE]: WHAT" on standard error, DO what the run
// would have done with the export `input`.
void sayCannot(const char* doing, const ExportInput& input,
               const std::string& what) {
  const std::string line = std::string("vandu: cannot ") + doing + " [" +
                           input.shownName() + "]: " + what + "\n";
  platform().writeError(line.data(), line.size());
}

std::string atByte(const compare::ReadError& error) {
  return "byte " + std::to_string(error.offset) + ": " + error.what;
}

// The unit `root`'s estimates are counted in: its drive's sector size, as
// the walk takes it; for a tree not read from a disk, 512's.
std::uint64_t unitOfRoot(const std::string& root, bool fromDisk) {
  Platform& os = platform();
  DiskClusters clusters{0, 512, 0, 0};
  if (fromDisk) {
    const DriveSplit split = os.splitDrive(fullPathOf(root));
    if (split.hasDrive) os.getDiskFreeSpace(split.driveRoot, clusters);
  }
  return allocationUnit(clusters.bytesPerSector);
}

// A key of this run's own for the hash that finds folders by name.
compare::HashKey runHashKey() {
  std::random_device random;
  auto word = [&random] { return (std::uint64_t{random()} << 32) ^ random(); };
  return {word(), word()};
}

// The comparison of the run's one root with the earlier scan in `file`,
// read and checked now. Null, after one line on standard error naming the
// file and what is wrong, when it can't be read or is no export.
std::unique_ptr<compare::Comparison> loadComparison(const std::string& file,
                                                    const std::string& root,
                                                    bool fromDisk,
                                                    bool linksOnce) {
  ExportInput input(file);
  std::string why;
  if (!input.open("", why)) {
    sayCannot("compare with", input, why);
    return nullptr;
  }
  // Names compare as the system compares them: without regard to case
  // where paths are written with a backslash.
  const char separator = platform().separator();
  auto comparison = std::make_unique<compare::Comparison>(
      separator, separator == '\\', runHashKey(),
      [](const std::string& line) { printAndLog(line); });
  compare::ExportSource earlier([&input] { return input.bytes(); }, separator);
  compare::ReadError error;
  if (!comparison->load(earlier, unitOfRoot(root, fromDisk), linksOnce,
                        error)) {
    sayCannot("compare with", input, atByte(error));
    return nullptr;
  }
  return comparison;
}

}  // namespace

int vanduMain(int argc, char** argv) {
  Settings settings;
  return vanduMain(argc, argv, settings);
}

int vanduMain(int argc, char** argv, Settings& settings) {
  platform().fillClosedStandardFiles();
  platform().catchInterrupts(endOnInterrupt);

  // Asked for help or the version: that text alone; nothing is scanned,
  // written or opened.
  const std::string requested = requestedText(argc, argv);
  if (!requested.empty()) {
    return platform().writeConsole(requested.data(), requested.size())
               ? kStatusDone
               : kStatusFailed;
  }

  // The options come first, so that "-v" already governs the lines of the
  // output-folder lookup.
  settings = readSettings(argc, argv);
  // A comparison's file is read, the export's made, and the command line
  // found to be one that can be carried out, before anything is scanned,
  // written or opened.
  if ((settings.FromCount > 0 && !fromCommandLine(settings)) ||
      (settings.CompareRequested &&
       !oneRootAndFile(settings, "--compare=", settings.ComparePath)) ||
      (settings.ExportRequested &&
       !oneRootAndFile(settings, "--export=", settings.ExportPath))) {
    return kStatusCommandLine;
  }
  // The tree from an export: read through and checked now, read again as
  // the root's walk. Standard input is kept for that in a file of its own,
  // in the first folder the run's own files could go to where one can be
  // made, and read to its end before their lock is taken: the run writing
  // into the pipe may hold that lock until it has written everything.
  std::unique_ptr<ExportInput> fromInput;
  std::unique_ptr<compare::ExportSource> fromExport;
  if (settings.FromCount > 0) {
    fromInput = std::make_unique<ExportInput>(settings.FromPath);
    std::string keepBeside;
    if (settings.FromPath == ExportInput::kStandardInput) {
      const auto besideOf = [](const std::string& folder) {
        return (folder.empty() ? std::string()
                               : folder + platform().separator()) +
               "from";
      };
      const auto takesScratch = [&](const std::string& folder) {
        File* probe = platform().createScratch(besideOf(folder));
        return probe != nullptr && platform().closeFile(probe);
      };
      keepBeside = besideOf(
          chooseOutputFolder(programFolder(), takesScratch, besideProgram())
              .folder);
    }
    std::string why;
    if (!fromInput->open(keepBeside, why)) {
      sayCannot("read", *fromInput, why);
      return kStatusCommandLine;
    }
    fromExport = std::make_unique<compare::ExportSource>(
        [input = fromInput.get()] { return input->bytes(); },
        platform().separator());
    compare::ReadError error;
    if (!fromExport->check(error)) {
      sayCannot("read", *fromInput, atByte(error));
      return kStatusCommandLine;
    }
    settings.RootList = {fromExport->info().rootPath};
  }
  // The earlier scan's estimates are counted in the unit of the root's,
  // read once for both.
  std::unique_ptr<compare::Comparison> comparison;
  if (settings.CompareRequested) {
    comparison = loadComparison(settings.ComparePath, settings.RootList.front(),
                                !fromExport, settings.CountLinksOnce);
    if (!comparison) return kStatusCommandLine;
  }
  // Standard output carries the export from the first line on.
  debugLog.logOnly = settings.ExportRequested &&
                     settings.ExportPath == ExportFile::kStandardOutput;

  settings.OutputFolder = findOutputFolder(settings.Verbosity);
  // No folder takes the report: none is written.
  if (!settings.OutputFolder.empty()) {
    settings.ReportPath =
        settings.OutputFolder + platform().separator() + kReportFileName;
  }

  std::unique_ptr<ExportFile> exported;
  if (settings.ExportRequested) {
    if (ownFileRefused("export to", settings.ExportPath,
                       settings.OutputFolder)) {
      return kStatusCommandLine;
    }
    // A device's or a pipe's export spills beside the run's own files.
    const std::string spillBeside =
        settings.OutputFolder.empty()
            ? std::string("export")
            : settings.OutputFolder + platform().separator() + "export";
    exported = std::make_unique<ExportFile>();
    if (!exported->open(settings.ExportPath, spillBeside)) {
      return kStatusCommandLine;
    }
    if (exported->toStandardOutput()) debugLog.logOnly = true;
    // Read back, the names are then met where the walk met them.
    if (settings.CountLinksOnce) exported->consumer().writeInListingOrder();
  }
  std::unique_ptr<PageFile> page;
  if (settings.HtmlRequested) {
    if (settings.HtmlPath.empty()) {
      static constexpr char kLine[] =
          "vandu: --html= needs a file; see vandu --help\n";
      platform().writeError(kLine, sizeof kLine - 1);
      return kStatusCommandLine;
    }
    page = std::make_unique<PageFile>();
    if (ownFileRefused("write the page to", settings.HtmlPath,
                       settings.OutputFolder) ||
        !page->open(settings.HtmlPath)) {
      return kStatusCommandLine;
    }
  }
  ScanExtras extras;
  extras.source = fromExport.get();
  if (comparison) {
    extras.consumers.push_back(comparison.get());
    extras.unit = comparison->unit();
  }
  if (exported) {
    extras.consumers.push_back(&exported->consumer());
    extras.hiddenPrefixes.push_back(exported->hiddenPrefix());
  }
  if (page) extras.hiddenPrefixes.push_back(page->hiddenPrefix());
  if (settings.RootList.empty()) settings.RootList.push_back(".");

  ScanList scans;
  ChangeSection changes;
  bool everyRootScanned = true;
  bool exportFailed = false;
  for (const std::string& root : settings.RootList) {
    // An export's root is named as the export names it.
    const std::string fullPath =
        fromExport ? root : resolveRoot(root, settings.Verbosity);
    ScanExtras rootExtras = extras;
    if (page) rootExtras.consumers.push_back(&page->startRoot());
    FolderScan* scan = processRoot(scans, root, fullPath, settings, rootExtras);
    if (page) {
      page->finishRoot(scan, comparison.get());
    }
    if (scan && comparison) changes = {scan, comparison->lines()};
    if (fromExport && !fromExport->walkError().what.empty()) {
      sayCannot("read", *fromInput, atByte(fromExport->walkError()));
      everyRootScanned = false;
    }
    if (exported && !exported->finish(scan != nullptr)) exportFailed = true;
    if (!scan) {
      printAndLog("Directory " + root + " FAILED! (" + fullPath + ")");
      everyRootScanned = false;
    }
  }

  // Every root that could be listed is in the report, also when a later
  // root failed.
  const bool reportWritten =
      !scans.empty() && !settings.ReportPath.empty() &&
      writeReport(settings.ReportPath, settings.ReportFlags, scans,
                  comparison ? &changes : nullptr);
  const bool pageFailed = page && !page->finish();
  std::vector<WrittenFile> written;
  if (reportWritten) written.push_back({"report", settings.ReportPath});
  if (debugLog.file) written.push_back({"log", debugLog.logPath});
  if (exported && !exportFailed && !exported->toStandardOutput())
    written.push_back({"export", settings.ExportPath});
  if (page && page->written()) written.push_back({"page", settings.HtmlPath});
  logClose();
  // Where the files went, for the user at the terminal; the output and the
  // log keep their lines.
  if (!written.empty() && platform().errorIsTerminal()) {
    const std::string line = writtenFilesLine(written);
    platform().writeError(line.data(), line.size());
  }
  // The page, when there is one, is what the user asked to see.
  if (settings.NoOpen) {
  } else if (page && page->written()) {
    platform().openReport(page->target());
  } else if (reportWritten) {
    platform().openReport(settings.ReportPath);
  }

  for (auto& scan : scans) scan.reset();
  // No report is due only when every root failed.
  // A folder given up for want of a descriptor is a folder not scanned,
  // which its line says.
  return everyRootScanned && reportWritten && !debugLog.consoleFailed &&
                 !exportFailed && !pageFailed &&
                 platform().listingsGivenUp() == 0
             ? kStatusDone
             : kStatusFailed;
}

}  // namespace vandu
