#include "ntfs/Collation.h"

#include <algorithm>

#include "ntfs/Bytes.h"

namespace vandu::ntfs {
namespace {

// The UTF-16 code units of a UTF-8 name, one at a time: a character past
// the first plane gives its two surrogates. The names come from the
// table's UTF-16, so they are well formed; a byte that isn't is taken as
// it is, and nothing is read past the end.
class Units {
 public:
  explicit Units(std::string_view text) : text_(text) {}

  bool next(std::uint16_t& unit) {
    if (low_ != 0) {
      unit = low_;
      low_ = 0;
      return true;
    }
    if (at_ == text_.size()) return false;
    const auto byte = [&](std::size_t i) {
      return static_cast<std::uint8_t>(text_[i]);
    };
    std::uint32_t c = byte(at_);
    std::size_t more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    if (more > text_.size() - at_ - 1) more = 0;
    if (more) c &= 0x3F >> more;
    for (std::size_t i = 1; i <= more; ++i) c = c << 6 | (byte(at_ + i) & 0x3F);
    at_ += 1 + more;
    if (c >= 0x10000) {
      c -= 0x10000;
      unit = static_cast<std::uint16_t>(0xD800 + (c >> 10 & 0x3FF));
      low_ = static_cast<std::uint16_t>(0xDC00 + (c & 0x3FF));
    } else {
      unit = static_cast<std::uint16_t>(c);
    }
    return true;
  }

 private:
  std::string_view text_;
  std::size_t at_ = 0;
  std::uint16_t low_ = 0;  // the second unit of a pair, still to come
};

}  // namespace

int collate(std::span<const std::uint16_t> upCase, std::string_view a,
            std::string_view b) {
  // The bytes both begin with are the same units: compared from the
  // first character that differs.
  std::size_t same = static_cast<std::size_t>(
      std::mismatch(a.begin(), a.begin() + std::min(a.size(), b.size()),
                    b.begin())
          .first -
      a.begin());
  const std::string_view longer = a.size() < b.size() ? b : a;
  while (same > 0 && same < longer.size() &&
         (static_cast<std::uint8_t>(longer[same]) & 0xC0) == 0x80) {
    --same;
  }
  Units left(a.substr(same));
  Units right(b.substr(same));
  // The first code units that differ as they are, for names equal upcased.
  int asIs = 0;
  while (true) {
    std::uint16_t x = 0;
    std::uint16_t y = 0;
    const bool hasX = left.next(x);
    const bool hasY = right.next(y);
    if (!hasX || !hasY) {
      if (hasX != hasY) return hasX ? 1 : -1;
      return asIs;
    }
    if (x == y) continue;
    const std::uint16_t upX = upCase[x];
    const std::uint16_t upY = upCase[y];
    if (upX != upY) return upX < upY ? -1 : 1;
    if (asIs == 0) asIs = x < y ? -1 : 1;
  }
}

void indexOrder(const Tree& tree, std::uint32_t folder,
                std::vector<const Tree::Name*>& out) {
  out.clear();
  for (const Tree::Name& name : tree.children(folder)) out.push_back(&name);
  if (tree.inListedOrder(folder)) return;
  const std::span<const std::uint16_t> upCase = tree.upCase();
  std::stable_sort(out.begin(), out.end(),
                   [&](const Tree::Name* a, const Tree::Name* b) {
                     return collate(upCase, tree.text(*a), tree.text(*b)) < 0;
                   });
}

bool readUpCase(VolumeSource& source, const Table& table,
                std::vector<std::uint16_t>& out, std::string& why) {
  const std::uint32_t bytesPerCluster = table.boot.bytesPerCluster;
  std::vector<std::uint8_t> block(table.boot.recordSize);
  if (!table.inUse(kUpCaseRecord) ||
      !readValue(source, bytesPerCluster, table.runs,
                 std::uint64_t{kUpCaseRecord} * block.size(), block)) {
    why = "the upper-case table's record can't be read";
    return false;
  }
  FileRecord record;
  const ParseOptions options{table.boot.totalClusters, true};
  if (!parseRecord(block, kUpCaseRecord, options, record, why)) return false;
  // The whole table in the record's own runs: never resident, nor in
  // another record.
  const std::uint64_t bytes = 2 * kUpCaseEntries;
  if (!record.inUse || record.isExtension() || record.hasAttributeList ||
      !record.hasDataSize || record.dataSize != bytes ||
      record.data.runs.empty()) {
    why = "the upper-case table is not what it must be";
    return false;
  }
  std::vector<std::uint8_t> data(bytes);
  if (!readValue(source, bytesPerCluster, record.data.runs, 0, data)) {
    why = "the upper-case table can't be read";
    return false;
  }
  out.resize(kUpCaseEntries);
  for (std::size_t i = 0; i < kUpCaseEntries; ++i) out[i] = le16(&data[2 * i]);
  return true;
}

}  // namespace vandu::ntfs
