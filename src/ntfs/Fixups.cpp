/*
 * Compares all strides before restoring the first byte, so a block that fails is left unchanged.
 */
#include "ntfs/Fixups.h"

#include "ntfs/Bytes.h"

namespace vandu::ntfs {

bool applyFixups(std::span<std::uint8_t> block, std::string& why) {
  if (block.size() < kFixupStride || block.size() % kFixupStride != 0) {
    why = "a record whose size is not whole strides";
    return false;
  }
  std::uint8_t* p = block.data();
  const std::size_t offset = le16(p + 4);
  const std::size_t count = le16(p + 6);
  // The check value, then one entry per stride.
  if (offset % 2 != 0 || count != block.size() / kFixupStride + 1 ||
      !fits(kFixupStride - 2, offset, count * 2)) {
    why = "an update sequence array that doesn't fit its record";
    return false;
  }
  const std::uint8_t* array = p + offset;
  for (std::size_t i = 1; i < count; ++i) {
    // Entry `i` belongs to the stride that ends at `i` * 512, as entry 0 is the check value.
    std::uint8_t* end = p + i * kFixupStride - 2;
    if (end[0] != array[0] || end[1] != array[1]) {
      why = "an update sequence mismatch";
      return false;
    }
  }
  for (std::size_t i = 1; i < count; ++i) {
    std::uint8_t* end = p + i * kFixupStride - 2;
    end[0] = array[2 * i];
    end[1] = array[2 * i + 1];
  }
  return true;
}

}  // namespace vandu::ntfs
