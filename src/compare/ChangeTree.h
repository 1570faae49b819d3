// The folders of two scans of one root, matched by their path below it: the
// earlier scan's as its export file lists them, the new one's as the walk
// finds them. A folder keeps its name and the figures of the files lying
// directly in it; subtree totals are summed only when the two are compared.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace vandu::compare {

// The files lying directly in one folder, counted by vandu's rules.
struct FileSums {
  std::uint64_t bytes = 0;
  std::uint64_t estimate = 0;
  std::uint32_t files = 0;
};

// A growing array in blocks of a fixed size: growing never copies what is
// there, so the peak stays at what is held plus one block.
template <typename T>
class Blocks {
 public:
  static constexpr std::size_t kBlock = 1024;
  std::size_t size() const { return size_; }
  T& operator[](std::size_t i) { return blocks_[i / kBlock][i % kBlock]; }
  const T& operator[](std::size_t i) const {
    return blocks_[i / kBlock][i % kBlock];
  }
  // A block is left as the allocator gives it, so that the pages a small
  // tree never reaches cost neither a write nor memory.
  static_assert(std::is_trivially_default_constructible_v<T>);
  T& push_back(const T& value) {
    if (size_ % kBlock == 0) {
      blocks_.push_back(std::make_unique_for_overwrite<T[]>(kBlock));
    }
    T& slot = (*this)[size_++];
    slot = value;
    return slot;
  }

 private:
  std::vector<std::unique_ptr<T[]>> blocks_;
  std::size_t size_ = 0;
};

// Names are the same when their bytes are; case-blind, also when they
// differ only in the case of letters (ASCII, Latin-1, Greek and Cyrillic
// letters in UTF-8), as Windows compares names.
bool sameName(std::string_view a, std::string_view b, bool caseBlind);

// The key of the hash that finds folders by their names: one of its own
// for each run.
struct HashKey {
  std::uint64_t k0 = 0;
  std::uint64_t k1 = 0;
};

class ChangeTree {
 public:
  static constexpr std::uint32_t kRoot = 0;
  static constexpr std::uint32_t kNone = 0xFFFFFFFF;
  static constexpr std::size_t kMaxName = 65535;

  ChangeTree(bool caseBlind, const HashKey& hashKey)
      : caseBlind_(caseBlind), hashKey_(hashKey) {}

  // The earlier scan, the root first (its parent kNone, its name its full
  // path), every other folder after the folder that holds it. A name given
  // twice in one folder is one folder. Every earlier folder comes before
  // the first new one.
  std::uint32_t addOld(std::uint32_t parent, std::string_view name);
  void addOldFiles(std::uint32_t folder, const FileSums& sums);

  // The new scan: the folder `name` in `parent` (the root for kNone), made
  // when the earlier scan had none. Not safe to call from several threads
  // at once.
  std::uint32_t addNew(std::uint32_t parent, std::string_view name);
  void addNewFiles(std::uint32_t folder, const FileSums& sums);

  // Once no folder is added any more: lets go of what finds them.
  void stopMatching() { std::vector<std::uint32_t>().swap(buckets_); }

  std::size_t size() const { return nodes_.size(); }
  bool caseBlind() const { return caseBlind_; }
  std::uint32_t parent(std::uint32_t folder) const {
    return nodes_[folder].parent;
  }
  std::string_view name(std::uint32_t folder) const;
  bool inOld(std::uint32_t folder) const { return folder < oldCount_; }
  bool inNew(std::uint32_t folder) const {
    return folder < fresh_.size() && fresh_[folder].seen;
  }
  FileSums oldFiles(std::uint32_t folder) const;
  FileSums newFiles(std::uint32_t folder) const;
  // The path below the root, the names joined by `separator`; "." for
  // the root.
  std::string path(std::uint32_t folder, char separator) const;

  // What finds the folder `name` in `parent`: the same for names that are
  // the same, under this tree's key.
  std::size_t hashOf(std::uint32_t parent, std::string_view name) const;

 private:
  struct Node {
    std::uint64_t nameStart;
    std::uint64_t bytes;  // the earlier scan's files
    std::uint64_t estimate;
    std::uint32_t nameLength;
    std::uint32_t parent;
    std::uint32_t next;  // the next folder of the same hash bucket
    std::uint32_t files;
  };
  struct Fresh {
    std::uint64_t bytes;
    std::uint64_t estimate;
    std::uint32_t files;
    std::uint32_t seen;
  };

  std::uint32_t find(std::uint32_t parent, std::string_view name,
                     std::size_t hash) const;
  std::uint32_t add(std::uint32_t parent, std::string_view name);
  void grow();
  void markNew(std::uint32_t folder);

  bool caseBlind_;
  HashKey hashKey_;
  Blocks<Node> nodes_;
  std::uint32_t oldCount_ = 0;
  Blocks<Fresh> fresh_;
  std::vector<std::uint32_t> buckets_;
  std::vector<std::unique_ptr<char[]>> nameBlocks_;
  std::size_t nameUsed_ = 0;  // in the last name block
};

}  // namespace vandu::compare
