// Trees for the comparison's tests: an earlier and a new scan of a root,
// each given as its folders and its files with their sizes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "compare/ChangeTree.h"
#include "compare/Comparison.h"
#include "compare/ExportReader.h"
#include "compare/ExportSource.h"

namespace vandu::compare::test {

inline constexpr std::uint64_t kUnit = 512;

struct Scan {
  std::vector<std::string> folders;  // "a", "a/b": paths below the root
  std::vector<std::pair<std::string, std::uint64_t>> files;  // "a/f", size
};

// The folder at `path`, made with its ancestors, in the earlier or new scan.
inline std::uint32_t folderAt(ChangeTree& tree, bool old,
                              std::string_view path) {
  std::uint32_t at = ChangeTree::kRoot;
  while (!path.empty()) {
    const std::size_t slash = path.find('/');
    const std::string_view piece = path.substr(0, slash);
    at = old ? tree.addOld(at, piece) : tree.addNew(at, piece);
    path = slash == std::string_view::npos ? "" : path.substr(slash + 1);
  }
  return at;
}

inline void addScan(ChangeTree& tree, bool old, const Scan& scan) {
  if (old) {
    if (tree.size() == 0) tree.addOld(ChangeTree::kNone, "/root");
  } else {
    tree.addNew(ChangeTree::kNone, "/root");
  }
  for (const std::string& folder : scan.folders) folderAt(tree, old, folder);
  for (const auto& [path, size] : scan.files) {
    const std::size_t slash = path.rfind('/');
    const std::uint32_t folder = folderAt(
        tree, old,
        slash == std::string::npos ? ""
                                   : std::string_view(path).substr(0, slash));
    const FileSums sums{size, (size + kUnit - 1) / kUnit * kUnit, 1};
    if (old) {
      tree.addOldFiles(folder, sums);
    } else {
      tree.addNewFiles(folder, sums);
    }
  }
}

// Bytes read from memory, `piece` at a time.
class StringSource : public ByteSource {
 public:
  explicit StringSource(std::string text, std::size_t piece = 7)
      : text_(std::move(text)), piece_(piece) {}
  long long read(char* buffer, std::size_t room) override {
    const std::size_t n = std::min({room, piece_, text_.size() - at_});
    text_.copy(buffer, n, at_);
    at_ += n;
    return static_cast<long long>(n);
  }

 private:
  std::string text_;
  std::size_t piece_;
  std::size_t at_ = 0;
};

// Reads `source` into `tree` as a comparison reads its earlier scan, in
// kUnit's units.
inline bool readEarlier(ByteSource& source, char separator, ChangeTree& tree,
                        ExportInfo& info, ReadError& error) {
  struct Borrowed : ByteSource {
    explicit Borrowed(ByteSource& from) : from(from) {}
    long long read(char* buffer, std::size_t room) override {
      return from.read(buffer, room);
    }
    ByteSource& from;
  };
  ExportSource earlier([&] { return std::make_unique<Borrowed>(source); },
                       separator);
  const bool read = compare::readEarlier(earlier, kUnit, false, tree, error);
  info = earlier.info();
  return read;
}

}  // namespace vandu::compare::test
