// The bytes of a tree's names, kept in blocks that never move (so the
// store grows without a copy of what it holds), each name after its
// length in one byte (below 128) or two, found by a 32-bit offset.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace vandu::ntfs {

class NameText {
 public:
  // A name is at most this long: 255 UTF-16 units of three bytes each.
  static constexpr std::size_t kMaxName = 765;

  // Adds `text` (at most kMaxName bytes) and gives its offset; false when
  // the store holds all the offsets can name.
  bool add(std::string_view text, std::uint32_t& offset);
  std::string_view at(std::uint32_t offset) const;

 private:
  static constexpr unsigned kBlockBits = 16;
  static constexpr std::uint32_t kBlockBytes = 1u << kBlockBits;
  std::vector<std::unique_ptr<char[]>> blocks_;
  std::uint32_t used_ = kBlockBytes;  // of the last block
};

}  // namespace vandu::ntfs
