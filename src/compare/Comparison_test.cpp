#include "compare/Comparison.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "compare/CompareTestSupport.h"
#include "stream/LinksOnce.h"

namespace vandu::compare {
namespace {

ExportSource sourceOf(const std::string& text) {
  return ExportSource(
      [text] { return std::make_unique<test::StringSource>(text); }, '/');
}

// The block of `earlier` compared with `now` walked as an export, each
// counted in `unit`s, a file of several names once with `linksOnce`.
std::vector<std::string> block(const std::string& earlier,
                               const std::string& now, std::uint64_t unit,
                               bool linksOnce = false) {
  std::vector<std::string> said;
  Comparison comparison('/', false, {1, 2}, [&said](const std::string& line) {
    said.push_back(line);
  });
  ExportSource old = sourceOf(earlier);
  ReadError error;
  EXPECT_TRUE(comparison.load(old, unit, linksOnce, error)) << error.what;
  ExportSource fresh = sourceOf(now);
  EXPECT_TRUE(fresh.check(error)) << error.what;
  FolderConsumers behind;
  behind.add(comparison);
  LinksOnce once(behind, unit);
  FolderConsumers front;
  front.add(once);
  RootToWalk root;
  root.path = fresh.info().rootPath;
  root.unit = unit;
  fresh.walk(root, linksOnce ? front : behind);
  return said;
}

// An export with what a reading of it could count twice or differently: a
// folder that couldn't be read whole and yet lists a file (ncdu writes
// such), folders not entered among files, a name given twice, a file of
// two names.
const char* const kTree =
    R"([1,2,{"timestamp":1798121871},[{"name":"/r","dev":9},
{"name":"l1","asize":3000,"ino":7,"nlink":2},
[{"name":"locked","read_error":true},{"name":"f","asize":5000}],
{"name":"o","excluded":"othfs"},{"name":"p","excluded":"pattern","asize":7},
[{"name":"a"},{"name":"g","asize":513},{"name":"l2","asize":3000,"ino":7,"nlink":2}],[{"name":"a"},{"name":"h","asize":1}],
{"name":"k","excluded":"kernfs"},{"name":"s","asize":3,"notreg":true}]])";

TEST(Comparison, AnExportComparedWithItselfHasNoChange) {
  for (const auto& [unit, linksOnce] :
       {std::pair{512u, false}, {4096u, false}, {512u, true}}) {
    EXPECT_EQ(
        block(kTree, kTree, unit, linksOnce),
        std::vector<std::string>{"No change since 2026-12-24 14:17:51 UTC"})
        << unit << linksOnce;
  }
}

TEST(Comparison, BothTreesAreCountedInTheNewRootsUnit) {
  const std::string now =
      R"([1,2,{},[{"name":"/r"},{"name":"f","asize":1},{"name":"g","asize":1},
[{"name":"d"},{"name":"h","asize":4097}]]])";
  const std::string earlier =
      R"([1,2,{"timestamp":1798121871},[{"name":"/r"},{"name":"f","asize":1}]])";
  EXPECT_EQ(
      block(earlier, now, 4096),
      (std::vector<std::string>{
          "Changes since 2026-12-24 14:17:51 UTC",
          "Change, Folder, Bytes, Estimate, Folders, Files",
          "Total, /r, +8 KB, +16 KB, +1, +2", "New, d, +8 KB, +12 KB, +1, +1",
          "Changed, ., +0 KB, +4 KB, 0, +1", "Where it changed, largest first:",
          "New, d, +8 KB, +12 KB, +1, +1", "Changed, ., +0 KB, +4 KB, 0, +1"}));
}

}  // namespace
}  // namespace vandu::compare
