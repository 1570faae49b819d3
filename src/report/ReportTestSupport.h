// Shared by the report's tests: their fixture, a fake system with drive C
// at hand, and helpers to build pages.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "platform/FakePlatform.h"
#include "report/ReportWriter.h"
#include "scan/FolderScan.h"
#include "support/RunState.h"
#include "support/TestSupport.h"

namespace vandu {

class ReportTest : public test::FakeSystemTest {
 protected:
  // Drive C: 2 GB with 1 GB free by the extended call, 8 sectors of 512
  // bytes per cluster.
  void useDriveC() {
    fake_.setDiskFreeSpace("C:\\", {8, 512, 1000, 2000});
    fake_.setDiskFreeSpaceEx("C:\\", {512000000, 2048000000, 1024000000});
  }
};

// The lines, each ended with CR LF as the page writes them.
inline std::string crlfLines(std::initializer_list<std::string> lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// A row laid out as the default flags do it: the first cell left-aligned,
// the others right-aligned.
inline std::string defaultRow(const std::vector<std::string>& cells) {
  std::string row = " <TR>\r\n";
  for (std::size_t i = 0; i < cells.size(); ++i) {
    row += i == 0 ? "  <TD>\r\n" : "  <TD align=\"right\">\r\n";
    row += cells[i] + "\r\n  </TD>\r\n";
  }
  return row + " </TR>\r\n";
}

// The title row: always left-aligned.
inline std::string titleRow() {
  return crlfLines({" <TR>", "  <TD>", "<b>Folder</b>", "  </TD>", "  <TD>",
                    "<b>Bytes</b>", "  </TD>", "  <TD>", "<b>Estimate</b>",
                    "  </TD>", "  <TD>", "<b>Dirs</b>", "  </TD>", "  <TD>",
                    "<b>Files</b>", "  </TD>", " </TR>"});
}

inline FolderEntry entry(const std::string& name, double bytes,
                         double estimate = 0, int folders = 0, int files = 0) {
  FolderEntry e;
  e.path = "C:\\data\\" + name;
  e.name = name;
  e.bytes = bytes;
  e.estimate = estimate;
  e.folders = folders;
  e.files = files;
  return e;
}

// A scan as the walk and the sort leave it: `recorded` in completion order
// in entryRefs, the same records by bytes in entries.
inline FolderScan& addScan(const std::string& rootPath,
                           const std::vector<FolderEntry>& recorded) {
  testScans.push_back(std::make_unique<FolderScan>());
  FolderScan& scan = *testScans.back();
  scan.rootPath = rootPath;
  for (const FolderEntry& e : recorded) scan.recordEntry(e);
  std::stable_sort(scan.entries.begin(), scan.entries.end(),
                   [](const FolderEntry& a, const FolderEntry& b) {
                     return a.bytes < b.bytes;
                   });
  return scan;
}

// The table rows of a page, " <TR>" to " </TR>", each as one string.
inline std::vector<std::string> tableRows(const std::string& page) {
  std::vector<std::string> rows;
  const std::string start = " <TR>\r\n", end = " </TR>\r\n";
  for (std::size_t at = page.find(start); at != std::string::npos;
       at = page.find(start, at + 1)) {
    const std::size_t stop = page.find(end, at);
    if (stop == std::string::npos) break;
    // The banner's row is never ended: a row starts after it.
    if (page.find(start, at + 1) < stop) continue;
    rows.push_back(page.substr(at, stop + end.size() - at));
  }
  return rows;
}

using test::countOf;

}  // namespace vandu
