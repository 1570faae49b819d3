// The report writers over any names: root paths and folder names of any
// bytes, with any figures a walk can give and any flag word. A name never
// adds markup: the page holds as many "<", ">" and '"' as the same report
// with every name a plain word, and its frame, sections and rows are all
// there.
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "platform/FakePlatform.h"
#include "report/ReportWriter.h"

namespace vandu::fuzz {
namespace {

const std::string kReportPath = "C:\\tools\\tempquon.htm";

struct Root {
  std::string path;
  std::vector<FolderEntry> entries;
};

// Whole numbers up to 2^52, as byte sums are.
double figure(Input& in) {
  const std::uint32_t base = in.value<std::uint32_t>();
  return static_cast<double>(static_cast<std::uint64_t>(base)
                             << (in.byte() % 21));
}

std::vector<Root> rootsFrom(Input& in) {
  std::vector<Root> roots(in.byte() % 4);
  for (Root& root : roots) {
    root.path = in.text(300);
    // A walk names the entries of a root differently.
    std::set<std::string> names;
    for (int n = in.byte() % 12; n > 0; --n) {
      FolderEntry entry;
      entry.name = in.text(300);
      entry.bytes = figure(in);
      entry.estimate = figure(in);
      entry.files = in.value<std::uint16_t>();
      entry.folders = in.value<std::uint16_t>();
      if (names.insert(entry.name).second) root.entries.push_back(entry);
    }
  }
  return roots;
}

// The page of these roots, or of the same roots with plain names.
std::string page(const std::vector<Root>& roots, int flags, bool plainNames,
                 FakePlatform::Style style) {
  resetRunState();
  FakePlatform fake(style);
  fake.setDiskFreeSpace("C:\\", {8, 512, 1000, 2000});
  fake.setDiskFreeSpace("/", {8, 512, 1000, 2000});
  ScopedPlatform scope(fake);
  ScanList scans;
  for (const Root& root : roots) {
    auto scan = std::make_unique<FolderScan>();
    scan->rootPath = plainNames ? "root" : root.path;
    int i = 0;
    for (FolderEntry entry : root.entries) {
      if (plainNames) entry.name = "name" + std::to_string(i++);
      scan->recordEntry(entry);
    }
    scans.push_back(std::move(scan));
  }
  FUZZ_CHECK(writeReport(kReportPath, flags, scans));
  FUZZ_CHECK(fake.openListings == 0);
  std::string out = fake.files[kReportPath];
  resetRunState();
  return out;
}

}  // namespace

void checkOne(Input& in) {
  const int flags = in.value<std::int32_t>();
  const auto style =
      in.byte() % 2 ? FakePlatform::Style::Linux : FakePlatform::Style::Windows;
  const std::vector<Root> roots = rootsFrom(in);

  const std::string named = page(roots, flags, false, style);
  const std::string plain = page(roots, flags, true, style);
  for (const char* markup : {"<", ">", "\""}) {
    FUZZ_CHECK(countOf(named, markup) == countOf(plain, markup));
  }

  if (roots.empty()) {
    FUZZ_CHECK(named.empty());
    return;
  }
  FUZZ_CHECK(named.compare(0, 8, "<HTML>\r\n") == 0);
  FUZZ_CHECK(named.size() >= 9 &&
             named.compare(named.size() - 9, 9, "</HTML>\r\n") == 0);
  FUZZ_CHECK(countOf(named, "<b>Folder: ") == roots.size());
  // Per root: the banner's row, then in its table the title row, a row per
  // entry, the Total row and, unless the flags leave it out, the drive row.
  const bool driveRow =
      (static_cast<std::uint32_t>(flags) & report_flag::kNoDriveRow) == 0;
  std::size_t rows = 0;
  for (const Root& root : roots)
    rows += 1 + 1 + root.entries.size() + 1 + (driveRow ? 1 : 0);
  FUZZ_CHECK(countOf(named, " <TR>\r\n") == rows);
  double lastBytes = 0;
  for (const FolderEntry& entry : roots.back().entries)
    lastBytes += entry.bytes;
  FUZZ_CHECK(countOf(named, " <tr><td width=\"600\">") ==
             (lastBytes > 0 ? roots.back().entries.size() : 0));
}

}  // namespace vandu::fuzz

VANDU_FUZZ_TARGET(vandu::fuzz::checkOne)
