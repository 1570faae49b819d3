/*
 * Turns the raw bytes of one master file table record into a FileRecord and refuses input whose
 * offsets, lengths and sizes don't agree. parseRecord restores the bytes the update sequence
 * displaced, checks the header, then has readAttributes walk the attributes up to their end mark;
 * readAttribute checks one attribute's bounds before its contents are used. Runs are decoded
 * through addPiece, which appends them, so a value split into pieces gathers in one list.
 * ParseOptions decides whether runs and index parts are kept. A failure leaves its reason in `why`
 * and the FileRecord partly filled.
 */
#include "ntfs/FileRecord.h"

#include <cstring>

#include "ntfs/Fixups.h"
#include "ntfs/Utf16.h"

namespace vandu::ntfs {
namespace {

constexpr std::uint16_t kInUse = 0x0001;
constexpr std::uint16_t kDirectory = 0x0002;
constexpr std::size_t kHeaderEnd = 0x2A;    // the oldest header's size
constexpr std::size_t kNumberField = 0x2C;  // record number, newer headers
constexpr std::size_t kResidentHeader = 0x18;
constexpr std::size_t kNonResidentHeader = 0x40;
constexpr std::size_t kCompressedHeader = 0x48;  // with the compressed size
constexpr std::uint16_t kCompressedOrSparse = 0x0001 | 0x8000;
constexpr std::size_t kFileNameHeader = 0x42;
constexpr std::size_t kListEntryHeader = 0x1A;
constexpr std::uint32_t kSystemAttribute = 0x4;
constexpr std::size_t kModifiedField = 0x08;  // of the standard information
constexpr std::int64_t kStepsPerSecond = 10000000;
constexpr std::int64_t kSecondsFrom1601To1970 = 11644473600;

// UTF-16LE units, each of them ASCII but NUL.
bool allAscii(Bytes units) {
  // An odd byte count can't be whole units. An empty span passes, so a link with nothing after its
  // mark counts as ASCII. U+0041 lies as 41 00 and passes; U+00E9 (E9 00) fails on its low byte,
  // U+0141 (41 01) on its high one.
  if (units.size() % 2 != 0) return false;
  for (std::size_t i = 0; i < units.size(); i += 2) {
    if (units[i] == 0 || units[i] > 0x7F || units[i + 1] != 0) return false;
  }
  return true;
}

// One attribute's header, checked against its record.
struct Attribute {
  std::uint32_t type = 0;
  bool nonResident = false;
  bool named = false;
  Bytes name;   // UTF-16LE
  Bytes whole;  // the attribute, header included
  // A non-resident attribute leaves this field as it was, and a resident one leaves the fields
  // below. readAttributes reuses one Attribute for the whole walk, so test nonResident before
  // using either group.
  Bytes value;  // resident only
  std::uint64_t startVcn = 0;
  std::uint64_t lastVcn = 0;
  std::uint64_t dataSize = 0;
  std::uint64_t allocated = 0;  // clusters in use, non-resident only
  Bytes runs;                   // non-resident only
};

// The name's bytes as they lie in the attribute, so that they compare without conversion.
constexpr std::uint8_t kIndexName[] = {'$', 0, 'I', 0, '3', 0, '0', 0};

// An attribute of a folder's index of names, not of another index.
bool ofNameIndex(const Attribute& a) {
  return a.name.size() == sizeof kIndexName &&
         std::memcmp(a.name.data(), kIndexName, sizeof kIndexName) == 0;
}

// Fills `a` from the attribute that starts at `at`. Its spans point into `record` and hold no
// copy, so what must outlive the record's buffer has to be copied out.
bool readAttribute(Bytes record, std::size_t at, Attribute& a,
                   std::string& why) {
  const std::uint8_t* p = record.data() + at;
  const std::uint32_t length = le32(p + 4);
  // The smallest length allowed covers the fixed fields read below and keeps the walk moving
  // forward. With lengths that are multiples of 8, the next attribute starts aligned as this one
  // did.
  if (length < kResidentHeader || length % 8 != 0 ||
      !fits(record.size(), at, length)) {
    why = "an attribute that doesn't fit its record";
    return false;
  }
  a.whole = record.subspan(at, length);
  a.type = le32(p);
  a.nonResident = p[8] != 0;
  const std::size_t nameUnits = p[9];
  const std::size_t nameOffset = le16(p + 10);
  a.named = nameUnits != 0;
  if (a.named && !fits(length, nameOffset, 2 * nameUnits)) {
    why = "an attribute name that doesn't fit its attribute";
    return false;
  }
  a.name = a.named ? a.whole.subspan(nameOffset, 2 * nameUnits) : Bytes();
  if (!a.nonResident) {
    const std::uint32_t valueLength = le32(p + 0x10);
    const std::size_t valueOffset = le16(p + 0x14);
    if (!fits(length, valueOffset, valueLength)) {
      why = "an attribute value that doesn't fit its attribute";
      return false;
    }
    a.value = a.whole.subspan(valueOffset, valueLength);
    return true;
  }
  // The resident header is shorter, so the length is checked again before the fields up to 0x3F
  // are read.
  if (length < kNonResidentHeader) {
    why = "a non-resident attribute shorter than its header";
    return false;
  }
  a.startVcn = le64(p + 0x10);
  a.lastVcn = le64(p + 0x18);
  const std::size_t runsOffset = le16(p + 0x20);
  a.dataSize = le64(p + 0x30);
  // At least one byte must remain for the run list, which needs its end mark.
  if (runsOffset < kNonResidentHeader || runsOffset >= length) {
    why = "data runs that don't fit their attribute";
    return false;
  }
  // The sizes are the first piece's; the others' are not kept up.
  if (a.startVcn != 0) {
    a.allocated = 0;
  } else if (le16(p + 0x0C) & kCompressedOrSparse) {
    // The compressed size fills the bytes 0x40 to 0x47. Runs that began before 0x48 would overlap
    // it, and their bytes would be read as a size.
    if (runsOffset < kCompressedHeader) {
      why = "a compressed or sparse attribute without its compressed size";
      return false;
    }
    a.allocated = le64(p + 0x40);
  } else {
    a.allocated = le64(p + 0x28);
  }
  // Sizes are signed: none is 2^63 or more on a sound volume.
  if ((a.dataSize | a.allocated) >> 63) {
    why = "an attribute size out of range";
    return false;
  }
  a.runs = a.whole.subspan(runsOffset);
  return true;
}

// The runs of one piece of a non-resident value, which must cover exactly
// the clusters its header says.
bool addPiece(const Attribute& a, const ParseOptions& options, Extents& out,
              std::string& why) {
  // Runs of earlier pieces may already be in `out`; this count tells the new ones from them.
  const std::size_t before = out.runs.size();
  if (!decodeRuns(a.runs, a.startVcn, options.totalClusters, out.runs, why)) {
    return false;
  }
  std::uint64_t end = a.startVcn;
  if (out.runs.size() > before) {
    const Run& last = out.runs.back();
    end = last.vcn + last.clusters;
  }
  // An empty value has no runs and a last cluster of -1.
  const bool empty = out.runs.size() == before && a.lastVcn + 1 == a.startVcn;
  // A piece that starts at cluster 16 with runs of 8 and 4 clusters ends at 28, so its header must
  // give 27 as the last cluster. A piece without runs passes just when its last cluster is one
  // before its first, which for a start of 0 wraps to the largest 64-bit value.
  if (!empty && (end == a.startVcn || end - 1 != a.lastVcn)) {
    why = "data runs that don't cover their attribute";
    return false;
  }
  if (a.startVcn == 0) out.size = a.dataSize;
  return true;
}

// Adds the attribute's name to `out.names`. The value holds the parent's reference at 0, the
// name's length in UTF-16 units at 0x40, its name space at 0x41 and the name itself from 0x42.
bool readFileName(const Attribute& a, FileRecord& out, std::string& why) {
  if (a.nonResident || a.value.size() < kFileNameHeader) {
    why = "a file name attribute of the wrong form";
    return false;
  }
  const std::uint8_t* p = a.value.data();
  const std::size_t units = p[0x40];
  if (!fits(a.value.size(), kFileNameHeader, 2 * units) || units == 0) {
    why = "a file name that doesn't fit its attribute";
    return false;
  }
  const std::uint8_t nameSpace = p[0x41];
  if (nameSpace > kWin32AndDosName) {
    why = "a file name of an unknown name space";
    return false;
  }
  // The alias is dropped without a failure, and before its characters are converted, so `names`
  // can hold fewer names than linkCount counts.
  if (nameSpace == kDosName) return true;
  FileName& name = out.names.emplace_back();
  name.parent = reference(p);
  name.nameSpace = nameSpace;
  if (!appendUtf8(p + kFileNameHeader, units, name.name)) {
    why = "a file name with an unpaired surrogate";
    return false;
  }
  return true;
}

// Walks the attributes from `at` and sorts what they say into `out`. Types not listed in the
// switch are skipped, but their headers still have to pass readAttribute.
bool readAttributes(Bytes record, std::size_t at, const ParseOptions& options,
                    FileRecord& out, std::string& why) {
  Attribute a;
  while (true) {
    if (!fits(record.size(), at, 4)) {
      why = "attributes without their end mark";
      return false;
    }
    if (le32(record.data() + at) == kEndOfAttributes) return true;
    if (!readAttribute(record, at, a, why)) return false;
    // Moved on before the switch, so that a case can break early and the walk still goes to the
    // next attribute.
    at += a.whole.size();
    switch (a.type) {
      case kStandardInformation:
        // 0x24 bytes reach just past the 4 bytes of attribute flags at 0x20, the last field read
        // here.
        if (a.nonResident || a.value.size() < 0x24) {
          why = "a standard information attribute of the wrong form";
          return false;
        }
        out.hasStandardInformation = true;
        out.attributes = le32(a.value.data() + 0x20);
        out.modified = secondsSince1970(le64(a.value.data() + kModifiedField));
        break;
      case kAttributeList:
        out.hasAttributeList = true;
        // A list on the volume can't be followed from here, as there is no source to read from:
        // its runs are kept for the caller, who reads the bytes and hands them to
        // parseAttributeList.
        if (a.nonResident) {
          out.attributeListNonResident = true;
          if (!addPiece(a, options, out.attributeList, why)) return false;
        } else if (!parseAttributeList(a.value, out.listEntries, why)) {
          return false;
        }
        break;
      case kFileName:
        if (!readFileName(a, out, why)) return false;
        break;
      case kData:
        if (a.named) break;  // a named stream, which no listing counts
        if (!a.nonResident) {
          out.hasDataSize = true;
          out.dataSize = a.value.size();
          // 13 bytes take (13 + 7) / 8 * 8 = 16.
          out.dataAllocated = (a.value.size() + 7) / 8 * 8;
          out.interixLink = a.value.size() >= kInterixMark.size() &&
                            std::memcmp(a.value.data(), kInterixMark.data(),
                                        kInterixMark.size()) == 0;
          out.asciiTarget =
              out.interixLink && allAscii(a.value.subspan(kInterixMark.size()));
        } else {
          // A later piece leaves the sizes alone, so a record that holds just such a piece comes
          // back without hasDataSize.
          if (a.startVcn == 0) {
            out.hasDataSize = true;
            out.dataSize = a.dataSize;
            out.dataAllocated = a.allocated;
          }
          if (options.wantRuns && !addPiece(a, options, out.data, why)) {
            return false;
          }
        }
        break;
      case kIndexRoot:
        // The value is copied, since `a.value` points into the caller's block, which may be reused
        // for the next record.
        if (options.wantIndex && !a.nonResident && ofNameIndex(a)) {
          out.hasIndexRoot = true;
          out.indexRoot.assign(a.value.begin(), a.value.end());
        }
        break;
      case kIndexAllocation:
        if (!a.nonResident || !ofNameIndex(a)) break;
        if (a.startVcn == 0) {
          out.hasIndexSize = true;
          out.indexSize = a.dataSize;
          out.indexAllocated = a.allocated;
        }
        if (options.wantIndex && !addPiece(a, options, out.indexBlocks, why)) {
          return false;
        }
        break;
      case kBitmap:
        // The table's own bitmap is unnamed; a folder's index's is $I30.
        if (options.wantIndex ? !ofNameIndex(a)
                              : (a.named || !options.wantRuns)) {
          break;
        }
        out.hasBitmap = true;
        // Either the runs or the bytes are filled, and bitmapResident tells which.
        if (a.nonResident) {
          if (!addPiece(a, options, out.bitmap, why)) return false;
        } else {
          out.bitmapResident = true;
          out.residentBitmap.assign(a.value.begin(), a.value.end());
        }
        break;
      case kReparsePoint:
        if (a.nonResident) {
          out.reparseNonResident = true;
        } else if (a.value.size() < 8) {
          why = "a reparse point shorter than its header";
          return false;
        } else {
          out.reparseTag = le32(a.value.data());
        }
        break;
      default:
        break;
    }
  }
}

}  // namespace

// Must reset every field, as parseRecord relies on it when a caller passes the same FileRecord
// again: a field left out would carry the last record's value into the next. The vectors are
// emptied rather than replaced, which lets them keep their memory.
void FileRecord::clear() {
  number = 0;
  sequence = 0;
  linkCount = 0;
  inUse = directory = false;
  base = {};
  hasStandardInformation = false;
  attributes = 0;
  modified = 0;
  names.clear();
  hasDataSize = false;
  dataSize = dataAllocated = 0;
  hasIndexSize = false;
  indexSize = indexAllocated = 0;
  reparseTag = 0;
  reparseNonResident = false;
  interixLink = asciiTarget = false;
  hasAttributeList = attributeListNonResident = false;
  listEntries.clear();
  attributeList.runs.clear();
  attributeList.size = 0;
  indexRoot.clear();
  hasIndexRoot = false;
  indexBlocks.runs.clear();
  indexBlocks.size = 0;
  data.runs.clear();
  data.size = 0;
  bitmap.runs.clear();
  bitmap.size = 0;
  residentBitmap.clear();
  bitmapResident = hasBitmap = false;
}

std::int64_t secondsSince1970(std::uint64_t ntfsTime) {
  // Divided before the offset, which is whole seconds, is taken off, so
  // that no time overflows. Cut toward zero, a time between 1601 and 1970
  // with a part of a second then lies one second too far from 1970.
  const auto steps = static_cast<std::int64_t>(ntfsTime);
  // 15000000 steps are 1.5 seconds after 1601. The division gives 1, the offset makes it
  // -11644473599, and the correction -11644473598, which is -11644473598.5 cut toward zero. Steps
  // before 1601 have a negative remainder and are already cut the right way.
  const std::int64_t seconds = steps / kStepsPerSecond - kSecondsFrom1601To1970;
  return seconds < 0 && steps % kStepsPerSecond > 0 ? seconds + 1 : seconds;
}

// Appends to `out` without clearing it; entries read before a bad one stay there. An empty list is
// accepted.
bool parseAttributeList(Bytes list, std::vector<ListEntry>& out,
                        std::string& why) {
  std::size_t at = 0;
  while (at < list.size()) {
    const std::uint8_t* p = list.data() + at;
    if (!fits(list.size(), at, kListEntryHeader)) {
      why = "an attribute list entry that doesn't fit its list";
      return false;
    }
    const std::size_t length = le16(p + 4);
    // The minimum length keeps the loop moving, since a length of 0 would repeat the same entry
    // forever. The entry's name is checked to lie inside it but isn't kept.
    if (length < kListEntryHeader || !fits(list.size(), at, length) ||
        !fits(length, p[7], 2 * std::size_t{p[6]})) {
      why = "an attribute list entry that doesn't fit its list";
      return false;
    }
    out.push_back({le32(p), le64(p + 8), reference(p + 0x10)});
    at += length;
  }
  return true;
}

bool parseRecord(std::span<std::uint8_t> block, std::uint64_t number,
                 const ParseOptions& options, FileRecord& out,
                 std::string& why) {
  out.clear();
  out.number = number;
  if (block.size() < kFixupStride ||
      std::memcmp(block.data(), "FILE", 4) != 0) {
    why = "a record without its signature";
    return false;
  }
  // Has to come before any field past the signature is trusted, as the last two bytes of a stride
  // may belong to one. It changes `block`, so the same bytes can't be parsed a second time.
  if (!applyFixups(block, why)) return false;
  const std::uint8_t* p = block.data();
  // Where the update sequence array ends: its offset plus two bytes for each of its values. The
  // attributes may not start before it.
  const std::size_t fixupsEnd = le16(p + 4) + 2 * std::size_t{le16(p + 6)};
  const std::uint16_t flags = le16(p + 0x16);
  out.sequence = le16(p + 0x10);
  out.linkCount = le16(p + 0x12);
  out.inUse = flags & kInUse;
  out.directory = flags & kDirectory;
  // What follows in an unused record isn't checked. Its sequence, link count and directory flag
  // are already set.
  if (!out.inUse) return true;
  out.base = reference(p + 0x20);
  // The number field takes 0x2C to 0x2F, so it exists just where the update sequence array starts
  // at 0x30 or later. In an older header the array itself may lie there. The field has 32 bits,
  // hence the mask.
  if (le16(p + 4) >= kNumberField + 4 &&
      le32(p + kNumberField) != (number & 0xFFFFFFFF)) {
    why = "a record that names another record's number";
    return false;
  }
  const std::size_t used = le32(p + 0x18);
  const std::size_t first = le16(p + 0x14);
  if (used > block.size() || first < kHeaderEnd || first < fixupsEnd ||
      first % 8 != 0 || first >= used) {
    why = "a record header out of range";
    return false;
  }
  // The span ends at the used size, so bytes left over behind it can't be taken for attributes.
  if (!readAttributes(Bytes(block.data(), used), first, options, out, why)) {
    return false;
  }
  // Decided after the walk, so that it doesn't matter whether the data or the standard information
  // came first. Without standard information the flags are 0 and the record is no link.
  out.interixLink = out.interixLink && (out.attributes & kSystemAttribute);
  return true;
}

}  // namespace vandu::ntfs
