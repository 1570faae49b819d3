// The reader of earlier exports over any bytes: no crash, no hang, and
// either an error that says where and what, or a tree of names a folder
// can hold that compares with itself as unchanged.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "compare/Changes.h"
#include "compare/Comparison.h"
#include "compare/ExportReader.h"
#include "compare/ExportSource.h"

namespace vandu::fuzz {
namespace {

// The bytes in pieces of the size the first byte gives, so the reader's
// refills fall anywhere.
class PieceSource : public compare::ByteSource {
 public:
  PieceSource(const std::uint8_t* data, std::size_t size, std::size_t piece)
      : data_(data), size_(size), piece_(piece) {}
  long long read(char* buffer, std::size_t room) override {
    std::size_t n = std::min({room, piece_, size_ - at_});
    std::memcpy(buffer, data_ + at_, n);
    at_ += n;
    return static_cast<long long>(n);
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t piece_;
  std::size_t at_ = 0;
};

// The stream's order: each item in an open folder, each end the deepest
// open folder's.
class Order : public compare::ExportVisitor {
 public:
  std::vector<std::uint64_t> open;
  std::uint64_t next = 0;
  std::uint64_t folder(std::uint64_t parent,
                       const compare::ExportEntry& folder) override {
    FUZZ_CHECK(open.empty() ? parent == kNoParent : parent == open.back());
    FUZZ_CHECK(folder.walked);
    open.push_back(next);
    return next++;
  }
  void item(std::uint64_t folder, const compare::ExportEntry& item) override {
    FUZZ_CHECK(!open.empty() && folder == open.back() && !item.walked);
  }
  void end(std::uint64_t folder) override {
    FUZZ_CHECK(!open.empty() && folder == open.back());
    open.pop_back();
  }
};

// The stream of the export as a source: the summary adds up to the pieces.
class Totals : public FolderConsumer {
 public:
  Sums pieces, summary;
  int open = 0;
  FolderKey root(const TreeItem&) override { return ++open; }
  FolderKey folder(FolderKey, const TreeItem&) override { return ++open; }
  void items(FolderKey, std::span<const TreeItem>, const Sums& sums) override {
    pieces += sums;
  }
  void done(FolderKey) override { --open; }
  void rootListed(const Sums& own) override { summary += own; }
  void firstLevelDone(const std::string&, const Sums& sums) override {
    summary += sums;
  }
};

}  // namespace
}  // namespace vandu::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  using namespace vandu;
  if (size == 0) return 0;
  const std::size_t piece = 1 + data[0] % 64;
  // Either build's separator, as the high bit says.
  const char separator = data[0] & 0x80 ? '\\' : '/';
  {
    fuzz::PieceSource source(data + 1, size - 1, piece);
    fuzz::Order order;
    compare::ExportInfo info;
    compare::ReadError error;
    if (compare::readExport(source, separator, order, info, error))
      FUZZ_CHECK(order.open.empty() && order.next > 0);
  }
  {
    compare::ExportSource exported(
        [&] {
          return std::make_unique<fuzz::PieceSource>(data + 1, size - 1, piece);
        },
        separator);
    compare::ReadError error;
    if (exported.check(error)) {
      fuzz::Totals totals;
      FolderConsumers consumers;
      consumers.add(totals);
      RootToWalk root;
      root.path = exported.info().rootPath;
      FUZZ_CHECK(exported.walk(root, consumers));
      FUZZ_CHECK(exported.walkError().what.empty());
      FUZZ_CHECK(totals.open == 0);
      FUZZ_CHECK(totals.summary == totals.pieces);
    }
  }
  compare::ExportSource earlier(
      [&] {
        return std::make_unique<fuzz::PieceSource>(data + 1, size - 1, piece);
      },
      separator);
  compare::ChangeTree tree(false, {1, 2});
  compare::ReadError error;
  const bool read = compare::readEarlier(earlier, 512, false, tree, error);
  const compare::ExportInfo& info = earlier.info();
  if (!read) {
    FUZZ_CHECK(!error.what.empty());
    FUZZ_CHECK(error.offset <= size - 1);
    return 0;
  }
  FUZZ_CHECK(tree.size() >= 1);
  FUZZ_CHECK(tree.name(0) == info.rootPath);
  for (std::uint32_t i = 1; i < tree.size(); ++i) {
    const std::string_view name = tree.name(i);
    FUZZ_CHECK(!name.empty() && name != "." && name != "..");
    FUZZ_CHECK(name.size() <= compare::kMaxExportName);
    FUZZ_CHECK(name.find_first_of(std::string_view("/\0", 2)) == name.npos);
    FUZZ_CHECK(name.find(separator) == name.npos);
  }
  // The same tree found again by a walk: no change anywhere.
  tree.addNew(compare::ChangeTree::kNone, info.rootPath);
  for (std::uint32_t i = 1; i < tree.size(); ++i) {
    FUZZ_CHECK(tree.addNew(tree.parent(i), tree.name(i)) == i);
  }
  for (std::uint32_t i = 0; i < tree.size(); ++i) {
    tree.addNewFiles(i, tree.oldFiles(i));
  }
  const compare::ChangeSummary summary = compare::summarize(tree, 512, '/');
  FUZZ_CHECK(!summary.root.any());
  FUZZ_CHECK(summary.firstLevel.empty() && summary.places.empty());
  // And none in any of the first folders, as a page keeps them.
  std::vector<std::string> names;
  std::vector<std::uint32_t> parents;
  for (std::uint32_t i = 0; i < tree.size() && i < 64; ++i) {
    names.emplace_back(tree.name(i));
    parents.push_back(i == 0 ? 0 : tree.parent(i));
  }
  const compare::FolderChanges folders =
      compare::changesOf(tree, 512, '/', names, parents, 10);
  for (const compare::Change& change : folders.change)
    FUZZ_CHECK(!change.any());
  FUZZ_CHECK(folders.places.empty());
  return 0;
}
