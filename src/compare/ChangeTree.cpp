/*
 * Stores the folders of both scans as nodes in one array and finds them again through a chained
 * hash table keyed by parent index and name. The earlier scan goes in first, so a single count
 * tells its folders from later ones; the new scan then either meets an existing node or appends
 * one. Its figures lie in a second array under the same indexes. Hashing and name comparison read
 * names through the same folding function, which is what keeps a case-blind lookup consistent.
 */
#include "compare/ChangeTree.h"

#include <cstring>

namespace vandu::compare {

namespace {

// Larger than kMaxName by one byte, so a name fits whole into one block and never spans two.
constexpr std::size_t kNameBlock = std::size_t{1} << 16;

// The length of the UTF-8 sequence at `text[i]` and its code point, when
// it is a two-byte one (the letters folded live there); 0 otherwise.
std::uint32_t twoByteCodePoint(std::string_view text, std::size_t i) {
  const auto lead = static_cast<unsigned char>(text[i]);
  if ((lead & 0xE0) != 0xC0 || i + 1 >= text.size()) return 0;
  const auto trail = static_cast<unsigned char>(text[i + 1]);
  if ((trail & 0xC0) != 0x80) return 0;
  // Five bits of the lead byte and six of the trail byte: C3 89 gives (3 << 6) | 9 = 0xC9.
  return (std::uint32_t{lead & 0x1Fu} << 6) | (trail & 0x3Fu);
}

std::uint32_t lowerCodePoint(std::uint32_t c) {
  // Capitals lie 0x20 below their small letters in these ranges, as 0xC9 and 0xE9. 0xD7 is the
  // multiplication sign and 0x3A2 is unassigned, so both stay as they are.
  if ((c >= 0xC0 && c <= 0xDE && c != 0xD7) ||
      (c >= 0x391 && c <= 0x3A9 && c != 0x3A2) || (c >= 0x410 && c <= 0x42F))
    return c + 0x20;
  // This Cyrillic row lies 0x50 below its small letters: 0x401 becomes 0x451.
  if (c >= 0x400 && c <= 0x40F) return c + 0x50;
  return c;
}

// The next unit of `text` from `i` on, which it passes: a byte, or,
// case-blind, a folded letter (a two-byte letter above 0xFFFF).
std::uint32_t nextUnit(std::string_view text, std::size_t& i, bool caseBlind) {
  const auto c = static_cast<unsigned char>(text[i++]);
  if (!caseBlind) return c;
  if (c >= 'A' && c <= 'Z') return c + 0x20u;
  if (const std::uint32_t cp = twoByteCodePoint(text, i - 1)) {
    ++i;
    // The high bit keeps a decoded letter apart from a stray byte of the same value, such as 0xE9,
    // and tells hashOf() to write two bytes.
    return 0x10000u | lowerCodePoint(cp);
  }
  return c;
}

// SipHash-1-3 of a run of bytes, under a key no export can know: the
// folders' names can't be chosen to share a bucket.
class SipHash {
 public:
  explicit SipHash(const HashKey& key)
      : v0_(key.k0 ^ 0x736f6d6570736575ull),
        v1_(key.k1 ^ 0x646f72616e646f6dull),
        v2_(key.k0 ^ 0x6c7967656e657261ull),
        v3_(key.k1 ^ 0x7465646279746573ull) {}

  void add(std::uint32_t byte) {
    // Bytes fill the word from its low end. The mask lets hashOf() pass a shifted parent index
    // without cutting it down first.
    word_ |= std::uint64_t{byte & 0xFF} << (8 * (length_++ % 8));
    if (length_ % 8 == 0) {
      block(word_);
      word_ = 0;
    }
  }
  std::uint64_t finish() {
    // At most seven bytes are left over, so the top byte is free for the length modulo 256.
    block(word_ | (std::uint64_t{length_ & 0xFF} << 56));
    v2_ ^= 0xFF;
    for (int i = 0; i < 3; ++i) round();
    return v0_ ^ v1_ ^ v2_ ^ v3_;
  }

 private:
  static std::uint64_t rotate(std::uint64_t x, int b) {
    return (x << b) | (x >> (64 - b));
  }
  void round() {
    v0_ += v1_;
    v1_ = rotate(v1_, 13) ^ v0_;
    v0_ = rotate(v0_, 32);
    v2_ += v3_;
    v3_ = rotate(v3_, 16) ^ v2_;
    v0_ += v3_;
    v3_ = rotate(v3_, 21) ^ v0_;
    v2_ += v1_;
    v1_ = rotate(v1_, 17) ^ v2_;
    v2_ = rotate(v2_, 32);
  }
  void block(std::uint64_t m) {
    v3_ ^= m;
    round();
    v0_ ^= m;
  }

  std::uint64_t v0_, v1_, v2_, v3_;
  std::uint64_t word_ = 0;
  std::uint64_t length_ = 0;
};

// Either scan's figures of a folder's files.
template <typename Figures>
void addSums(Figures& to, const FileSums& sums) {
  to.bytes += sums.bytes;
  to.estimate += sums.estimate;
  to.files += sums.files;
}

}  // namespace

bool sameName(std::string_view a, std::string_view b, bool caseBlind) {
  if (!caseBlind) return a == b;
  std::size_t i = 0;
  std::size_t j = 0;
  // Both names advance by whole units, so a pair of two-byte letters is compared as one. A name
  // that is only the start of the other passes the loop and fails the check of both ends.
  while (i < a.size() && j < b.size()) {
    if (nextUnit(a, i, true) != nextUnit(b, j, true)) return false;
  }
  return i == a.size() && j == b.size();
}

std::size_t ChangeTree::hashOf(std::uint32_t parent,
                               std::string_view name) const {
  SipHash hash(hashKey_);
  // The parent takes a fixed four bytes ahead of the name, so the two can't run into each other.
  for (int shift = 0; shift < 32; shift += 8) hash.add(parent >> shift);
  for (std::size_t i = 0; i < name.size();) {
    // A folded letter as its lower case in UTF-8, a name's own bytes.
    const std::uint32_t unit = nextUnit(name, i, caseBlind_);
    if (unit < 0x10000) {
      hash.add(unit);
    } else {
      hash.add(0xC0 | ((unit & 0xFFFF) >> 6));
      hash.add(0x80 | (unit & 0x3F));
    }
  }
  return static_cast<std::size_t>(hash.finish());
}

std::string_view ChangeTree::name(std::uint32_t folder) const {
  const Node& node = nodes_[folder];
  // The view stays valid while folders are added, because a name block never moves once allocated.
  return {nameBlocks_[node.nameStart / kNameBlock].get() +
              node.nameStart % kNameBlock,
          node.nameLength};
}

std::uint32_t ChangeTree::find(std::uint32_t parent, std::string_view name,
                               std::size_t hash) const {
  if (buckets_.empty()) return kNone;
  // The mask replaces a modulo, which works only while the bucket count is a power of two; grow()
  // keeps it so.
  for (std::uint32_t i = buckets_[hash & (buckets_.size() - 1)]; i != kNone;
       i = nodes_[i].next) {
    if (nodes_[i].parent == parent && sameName(this->name(i), name, caseBlind_))
      return i;
  }
  return kNone;
}

void ChangeTree::grow() {
  const std::size_t count = buckets_.empty() ? 1024 : buckets_.size() * 2;
  buckets_.assign(count, kNone);
  for (std::uint32_t i = 1; i < nodes_.size(); ++i) {
    // Nodes don't store their hash, so it is computed anew from parent and name. The root is left
    // out: it has no parent to be looked up under.
    const std::size_t slot = hashOf(nodes_[i].parent, name(i)) & (count - 1);
    nodes_[i].next = buckets_[slot];
    buckets_[slot] = i;
  }
}

std::uint32_t ChangeTree::add(std::uint32_t parent, std::string_view name) {
  const std::size_t length = name.size() < kMaxName ? name.size() : kMaxName;
  if (nameBlocks_.empty() || nameUsed_ + length > kNameBlock) {
    nameBlocks_.push_back(std::make_unique_for_overwrite<char[]>(kNameBlock));
    nameUsed_ = 0;
  }
  std::memcpy(nameBlocks_.back().get() + nameUsed_, name.data(), length);
  // One number holds block and offset: offset 10 in the second block is 65536 + 10 = 65546, which
  // name() splits again.
  const std::uint64_t start = (nameBlocks_.size() - 1) * kNameBlock + nameUsed_;
  nameUsed_ += length;

  const auto index = static_cast<std::uint32_t>(nodes_.size());
  nodes_.push_back(
      {start, 0, 0, static_cast<std::uint32_t>(length), parent, kNone, 0});
  if (parent != kNone) {
    // Keeps at least one bucket per node: the first folder below the root makes 1024 buckets, and
    // the 1025th node doubles them.
    if (nodes_.size() > buckets_.size()) {
      grow();  // the new folder is hashed in with the rest
    } else {
      const std::size_t slot =
          hashOf(parent, name.substr(0, length)) & (buckets_.size() - 1);
      nodes_[index].next = buckets_[slot];
      buckets_[slot] = index;
    }
  }
  return index;
}

std::uint32_t ChangeTree::addOld(std::uint32_t parent, std::string_view name) {
  if (parent != kNone) {
    const std::uint32_t known = find(parent, name, hashOf(parent, name));
    if (known != kNone) return known;
  }
  const std::uint32_t index = add(parent, name);
  // inOld() is a comparison with this count, which holds only while no folder of the new scan has
  // been added before an earlier one.
  oldCount_ = index + 1;
  return index;
}

void ChangeTree::addOldFiles(std::uint32_t folder, const FileSums& sums) {
  addSums(nodes_[folder], sums);
}

void ChangeTree::markNew(std::uint32_t folder) {
  while (fresh_.size() <= folder) fresh_.push_back({});
  fresh_[folder].seen = 1;
}

std::uint32_t ChangeTree::addNew(std::uint32_t parent, std::string_view name) {
  if (parent == kNone) {
    // Calls add() and not addOld(), so a root without an earlier scan doesn't count as an old
    // folder. With an earlier scan, its root is used whatever `name` says.
    if (nodes_.size() == 0) add(kNone, name);
    markNew(kRoot);
    return kRoot;
  }
  std::uint32_t index = find(parent, name, hashOf(parent, name));
  if (index == kNone) index = add(parent, name);
  markNew(index);
  return index;
}

void ChangeTree::addNewFiles(std::uint32_t folder, const FileSums& sums) {
  // The folder must have come from addNew(), which makes its entry; an index past the end of
  // `fresh_` has no block behind it.
  addSums(fresh_[folder], sums);
}

FileSums ChangeTree::oldFiles(std::uint32_t folder) const {
  const Node& node = nodes_[folder];
  return {node.bytes, node.estimate, node.files};
}

FileSums ChangeTree::newFiles(std::uint32_t folder) const {
  // `fresh_` may be shorter than `nodes_`, so a folder the new scan lacks yields zeros without
  // being read.
  if (!inNew(folder)) return {};
  const Fresh& fresh = fresh_[folder];
  return {fresh.bytes, fresh.estimate, fresh.files};
}

std::string ChangeTree::path(std::uint32_t folder, char separator) const {
  if (folder == kRoot) return ".";
  std::vector<std::uint32_t> chain;
  // Climbs from the folder up to the root, then joins the names in reverse. The root's own name, a
  // full path, is left out.
  for (std::uint32_t at = folder; at != kRoot; at = nodes_[at].parent)
    chain.push_back(at);
  std::string text;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    if (!text.empty()) text += separator;
    text += name(*it);
  }
  return text;
}

}  // namespace vandu::compare
