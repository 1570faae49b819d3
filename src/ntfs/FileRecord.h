// One record of the master file table, as far as the tree needs it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ntfs/Bytes.h"
#include "ntfs/DataRuns.h"

namespace vandu::ntfs {

// Attribute types this reader looks at.
enum AttributeType : std::uint32_t {
  kStandardInformation = 0x10,
  kAttributeList = 0x20,
  kFileName = 0x30,
  kData = 0x80,
  kIndexRoot = 0x90,
  kIndexAllocation = 0xA0,
  kBitmap = 0xB0,
  kReparsePoint = 0xC0,
  kEndOfAttributes = 0xFFFFFFFF,
};

// Name spaces of a file name: a DOS name is the 8.3 alias of a Win32 name.
enum NameSpace : std::uint8_t {
  kPosixName = 0,
  kWin32Name = 1,
  kDosName = 2,
  kWin32AndDosName = 3,
};

// The reparse tag bit of links that name another place: junctions, mount
// points, symbolic links.
inline constexpr std::uint32_t kNameSurrogate = 0x20000000;
inline constexpr std::uint32_t kTagMountPoint = 0xA0000003;
inline constexpr std::uint32_t kTagSymlink = 0xA000000C;

// The first bytes of a symbolic link of the Interix kind, before its
// target in UTF-16LE.
inline constexpr std::string_view kInterixMark{"IntxLNK\1", 8};

struct FileName {
  Reference parent;
  std::uint8_t nameSpace = kPosixName;
  std::string name;  // UTF-8
};

// A value that lies in clusters of the volume: its runs and its size.
struct Extents {
  std::vector<Run> runs;
  std::uint64_t size = 0;  // bytes of the value (the first piece's figure)
};

// An attribute that may lie in another record, named by an attribute list.
struct ListEntry {
  std::uint32_t type = 0;
  std::uint64_t startVcn = 0;
  Reference record;
};

struct FileRecord {
  std::uint64_t number = 0;
  std::uint16_t sequence = 0;
  std::uint16_t linkCount = 0;  // the header's count of names
  bool inUse = false;
  bool directory = false;
  // The base record of an extension record; all zero for a base record.
  Reference base;
  bool isExtension() const { return base.record != 0 || base.sequence != 0; }

  bool hasStandardInformation = false;
  std::uint32_t attributes = 0;  // FILE_ATTRIBUTE_* of the standard information
  // The standard information's time of the data's last change, in seconds
  // since 1970 (secondsSince1970); 0 without it.
  std::int64_t modified = 0;
  std::vector<FileName> names;  // every name but DOS-only ones

  // The unnamed data stream: set by the piece that starts at cluster 0.
  bool hasDataSize = false;
  std::uint64_t dataSize = 0;
  // The bytes it takes: in the record, its value rounded up to 8 bytes;
  // outside, its clusters (of a compressed or sparse one, those in use).
  std::uint64_t dataAllocated = 0;

  // A folder's index of names ($I30) where it lies outside the record:
  // its size and the bytes it takes. None for a small folder.
  bool hasIndexSize = false;
  std::uint64_t indexSize = 0;
  std::uint64_t indexAllocated = 0;

  std::uint32_t reparseTag = 0;  // 0: not a reparse point
  // A symbolic link of the Interix kind: a system file whose data, in the
  // record, begins with its mark (ntfs-3g makes links so by default).
  bool interixLink = false;
  // Its target, after the mark, is all ASCII (no NUL): the same bytes in
  // every encoding a system may show it in.
  bool asciiTarget = false;
  bool reparseNonResident = false;  // its tag lies outside the record

  // The attribute list: its entries when it lies in the record, or where it
  // lies on the volume.
  bool hasAttributeList = false;
  bool attributeListNonResident = false;
  std::vector<ListEntry> listEntries;
  Extents attributeList;

  // Only when asked for (the table's own record): the unnamed data stream's
  // runs, and the bitmap's runs or bytes; for a folder's index of names
  // (ParseOptions::wantIndex), its root's value, its blocks' runs and their
  // bitmap.
  std::vector<std::uint8_t> indexRoot;
  bool hasIndexRoot = false;
  Extents indexBlocks;
  Extents data;
  Extents bitmap;
  std::vector<std::uint8_t> residentBitmap;
  bool bitmapResident = false;
  bool hasBitmap = false;

  void clear();
};

struct ParseOptions {
  std::uint64_t totalClusters = 0;  // every run must lie below it
  bool wantRuns = false;            // fill `data` and `bitmap`
  bool wantIndex = false;  // fill `indexRoot`, `indexBlocks` and `bitmap`
};

// Parses record `number` from `block` (one record's bytes), applying and
// checking its update sequence in place. A record that is not in use
// comes back with inUse false and nothing else read. False, with the
// reason, when anything in it doesn't add up.
bool parseRecord(std::span<std::uint8_t> block, std::uint64_t number,
                 const ParseOptions& options, FileRecord& out,
                 std::string& why);

// A time as NTFS keeps it (signed 100 ns steps since 1601) in whole seconds
// since 1970, cut toward zero as ntfs-3g's st_mtime has it.
std::int64_t secondsSince1970(std::uint64_t ntfsTime);

// Parses the bytes of an attribute list into `out`.
bool parseAttributeList(Bytes list, std::vector<ListEntry>& out,
                        std::string& why);

}  // namespace vandu::ntfs
