// Writes a report of two made-up roots to the file named on the command
// line, for the check of the page in a browser. The second root's names
// carry markup, quotes, accents, Chinese and an emoji; its eight folders
// make the graph go once round the pictures.
//
// The drives are a fake's, so the page's figures are fixed; the file itself
// goes out through the system's own file calls.

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/FakePlatform.h"
#include "report/ReportWriter.h"
#include "scan/FolderScan.h"
#include "settings/Settings.h"

namespace vandu {
namespace {

class SamplePlatform : public FakePlatform {
 public:
  File* createBeside(const std::string& target,
                     std::string& tempPath) override {
    return nativePlatform().createBeside(target, tempPath);
  }
  bool nameBeside(File* file, const std::string& target,
                  std::string& tempPath) override {
    return nativePlatform().nameBeside(file, target, tempPath);
  }
  void removeLeftovers(const std::string& target) override {
    nativePlatform().removeLeftovers(target);
  }
  std::size_t writeFile(File* file, const char* data,
                        std::size_t size) override {
    return nativePlatform().writeFile(file, data, size);
  }
  bool closeFile(File* file) override {
    return nativePlatform().closeFile(file);
  }
  bool replaceFile(const std::string& from, const std::string& to) override {
    return nativePlatform().replaceFile(from, to);
  }
  bool removeFile(const std::string& path) override {
    return nativePlatform().removeFile(path);
  }
};

struct Folder {
  const char* name;
  double bytes, estimate;
  int folders, files;
};

void addRoot(ScanList& scans, const std::string& rootPath,
             const std::vector<Folder>& folders) {
  scans.push_back(std::make_unique<FolderScan>());
  FolderScan& scan = *scans.back();
  scan.rootPath = rootPath;
  for (const Folder& f : folders) {
    FolderEntry entry;
    entry.name = f.name;
    entry.path = rootPath + "\\" + f.name;
    entry.bytes = f.bytes;
    entry.estimate = f.estimate;
    entry.folders = f.folders;
    entry.files = f.files;
    scan.recordEntry(entry);
  }
  std::stable_sort(scan.entries.begin(), scan.entries.end(),
                   [](const FolderEntry& a, const FolderEntry& b) {
                     return a.bytes < b.bytes;
                   });
}

}  // namespace
}  // namespace vandu

int main(int argc, char** argv) {
  using namespace vandu;
  if (argc != 2) {
    std::fprintf(stderr, "usage: report_sample REPORT.htm\n");
    return 2;
  }
  SamplePlatform os;
  os.setDiskFreeSpace("C:\\", {8, 512, 1000, 2000});
  os.setDiskFreeSpaceEx("C:\\", {512000000, 2048000000, 1024000000});
  // No extended figures for D: its sizes come from its clusters.
  os.setDiskFreeSpace("D:\\", {16, 512, 50000, 100000});
  ScopedPlatform scope(os);

  ScanList scans;
  addRoot(scans, "C:\\data",
          {{".", 512, 4096, 3, 2},
           {"src", 3072, 12288, 4, 20},
           {"docs", 5120, 16384, 2, 7},
           {"bin", 1536, 8192, 1, 3}});
  addRoot(scans, "D:\\R&D <lab>",
          {{".", 1024, 4096, 0, 1},
           {"<script>alert(1)</script>", 2048, 4096, 1, 2},
           {"\"quoted\" & 'single'", 4096, 8192, 0, 3},
           {"caf\xC3\xA9", 8192, 8192, 2, 4},
           {"</TD></TR></TABLE>", 16384, 16384, 0, 5},
           {"a<b>c", 32768, 32768, 1, 6},
           {"\xE4\xB8\xAD\xE6\x96\x87", 65536, 65536, 0, 7},
           {"emoji\xF0\x9F\x98\x80", 131072, 131072, 3, 8}});
  return writeReport(argv[1], kDefaultReportFlags, scans) ? 0 : 1;
}
