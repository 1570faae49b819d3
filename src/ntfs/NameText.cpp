/*
 * Packs names one after another into 64 KiB blocks and hands out 32-bit offsets: the high 16 bits
 * pick the block, the low 16 the byte where the name's length prefix starts, which at() decodes
 * again.
 */
#include "ntfs/NameText.h"

#include <cstring>

namespace vandu::ntfs {

bool NameText::add(std::string_view text, std::uint32_t& offset) {
  const std::size_t head = text.size() < 0x80 ? 1 : 2;
  // A name never spans two blocks.
  if (used_ + head + text.size() > kBlockBytes) {
    // 65,536 blocks use up the offsets; a refused add leaves both the store and `offset` as they
    // were.
    if (blocks_.size() == (std::size_t{1} << (32 - kBlockBits))) return false;
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(kBlockBytes));
    used_ = 0;
  }
  offset =
      static_cast<std::uint32_t>((blocks_.size() - 1) << kBlockBits) | used_;
  auto* p = reinterpret_cast<unsigned char*>(blocks_.back().get() + used_);
  if (head == 1) {
    p[0] = static_cast<unsigned char>(text.size());
  } else {
    // The top bit marks the two-byte form: a name of 300 bytes (0x12C) gets 0x81, 0x2C.
    p[0] = static_cast<unsigned char>(0x80 | text.size() >> 8);
    p[1] = static_cast<unsigned char>(text.size() & 0xFF);
  }
  std::memcpy(p + head, text.data(), text.size());
  used_ += static_cast<std::uint32_t>(head + text.size());
  return true;
}

std::string_view NameText::at(std::uint32_t offset) const {
  const auto* p = reinterpret_cast<const unsigned char*>(
      blocks_[offset >> kBlockBits].get() + (offset & (kBlockBytes - 1)));
  if (p[0] < 0x80) return {reinterpret_cast<const char*>(p + 1), p[0]};
  return {reinterpret_cast<const char*>(p + 2),
          static_cast<std::size_t>((p[0] & 0x7F) << 8 | p[1])};
}

}  // namespace vandu::ntfs
