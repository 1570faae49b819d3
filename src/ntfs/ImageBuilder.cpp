/*
 * Lays out small NTFS images in memory, byte by byte, for the tests to read back. The free
 * functions each return one attribute or index block as finished bytes; a record holds a list of
 * such attributes, which callers may extend or replace between add() and build(). build() works on
 * copies, completes the table's own record and the upcase record, makes an index for folders that
 * have none, and writes each record at its number times the record size. Every size and offset is
 * computed from the parts, so whatever doesn't fit a record or block throws std::length_error
 * instead of being cut.
 */
#include "ntfs/ImageBuilder.h"

#include <cstring>
#include <set>
#include <stdexcept>

#include "ntfs/FileRecord.h"
#include "ntfs/Tree.h"

namespace vandu::ntfs::test {
namespace {

// Little-endian whatever the host's order. It overwrites and never grows `b`, so both bytes must
// already exist; put32 and put64 are built on it and need the same.
void put16(Blob& b, std::size_t at, std::uint16_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void put32(Blob& b, std::size_t at, std::uint32_t v) {
  put16(b, at, static_cast<std::uint16_t>(v));
  put16(b, at + 2, static_cast<std::uint16_t>(v >> 16));
}
void put64(Blob& b, std::size_t at, std::uint64_t v) {
  put32(b, at, static_cast<std::uint32_t>(v));
  put32(b, at + 4, static_cast<std::uint32_t>(v >> 32));
}
// The record number fills the low 48 bits and the sequence the top 16: {5, 5} becomes
// 0x0005000000000005.
std::uint64_t packed(Reference r) {
  return r.record | static_cast<std::uint64_t>(r.sequence) << 48;
}
// Rounds up to a multiple of 8 and leaves multiples alone: 0x3A becomes 0x40, 0x40 stays.
std::size_t align8(std::size_t n) { return (n + 7) & ~std::size_t{7}; }

void putName(Blob& b, std::size_t at, const std::u16string& name) {
  for (std::size_t i = 0; i < name.size(); ++i) put16(b, at + 2 * i, name[i]);
}

// The update sequence of a structure whose array lies at `arrayAt`: each
// stride's last two bytes into the array, the check value in their place.
void applyUpdateSequence(Blob& b, std::size_t arrayAt) {
  // One slot for the check value and one for each 512 bytes: 3 for a record of 1024 bytes, 9 for a
  // block of 4096.
  const auto count = static_cast<std::uint16_t>(b.size() / 512 + 1);
  put16(b, 4, static_cast<std::uint16_t>(arrayAt));
  put16(b, 6, count);
  const std::uint16_t check = 0x0001;
  put16(b, arrayAt, check);
  for (std::uint16_t i = 1; i < count; ++i) {
    // The last two bytes of stride i: 510 for the first, 1022 for the second. They are saved into
    // slot i before the check value covers them, so all other content must be in place before this
    // function runs.
    const std::size_t end = i * std::size_t{512} - 2;
    b[arrayAt + 2 * i] = b[end];
    b[arrayAt + 2 * i + 1] = b[end + 1];
    put16(b, end, check);
  }
}

// An index node: its header, then its entries and the last one.
Blob indexNode(const std::vector<IndexKey>& keys, std::size_t entriesAt) {
  // `entriesAt` counts from the node's header, as do the sizes stored in it. The bytes between the
  // header and the entries stay zero; in a block they leave room for the update sequence array.
  // Keys go in as given, unsorted, so a test can build any order.
  Blob node(entriesAt, 0);
  for (const IndexKey& key : keys) {
    // A key is 0x42 fixed bytes and two for each UTF-16 unit. For u"d" that is 0x44, and the
    // entry, 0x10 + 0x44 = 0x54, is padded to 0x58. The unit count is stored in one byte, so a
    // name may have at most 255.
    const std::size_t keyLength = 0x42 + 2 * key.name.size();
    Blob e(align8(0x10 + keyLength), 0);
    put64(e, 0, packed(key.file));
    put16(e, 8, static_cast<std::uint16_t>(e.size()));
    put16(e, 10, static_cast<std::uint16_t>(keyLength));
    e[0x10 + 0x40] = static_cast<std::uint8_t>(key.name.size());
    e[0x10 + 0x41] = key.nameSpace;
    putName(e, 0x10 + 0x42, key.name);
    node.insert(node.end(), e.begin(), e.end());
  }
  // The closing entry has no key, only its length and the flag that marks the end. A node without
  // keys consists of its header and this entry.
  Blob last(0x10, 0);
  put16(last, 8, 0x10);
  put16(last, 12, 0x0002);
  node.insert(node.end(), last.begin(), last.end());
  put32(node, 0, static_cast<std::uint32_t>(entriesAt));
  put32(node, 4, static_cast<std::uint32_t>(node.size()));
  put32(node, 8, static_cast<std::uint32_t>(node.size()));
  return node;
}

}  // namespace

Blob indexRoot(const std::vector<IndexKey>& keys, std::uint32_t blockSize) {
  Blob v(0x10, 0);
  put32(v, 0, kFileName);
  put32(v, 4, 1);
  put32(v, 8, blockSize);
  v[12] = 1;
  const Blob node = indexNode(keys, 0x10);
  v.insert(v.end(), node.begin(), node.end());
  return resident(kIndexRoot, v, u"$I30");
}

Blob indexBlock(const std::vector<IndexKey>& keys, std::uint32_t blockSize) {
  const std::size_t arrayAt = 0x28;
  // With blocks of 4096 the array's 9 slots end at 0x28 + 18 = 0x3A, so the entries start at 0x40.
  // The node's header lies at 0x18, hence the 0x18 taken off when this is passed on.
  const std::size_t entriesAt = align8(arrayAt + 2 * (blockSize / 512 + 1));
  const Blob node = indexNode(keys, entriesAt - 0x18);
  // Checked before the copy, which would otherwise write past the end of `b`.
  if (0x18 + node.size() > blockSize) {
    throw std::length_error("entries past the block");
  }
  Blob b(blockSize, 0);
  std::memcpy(b.data(), "INDX", 4);
  std::copy(node.begin(), node.end(), b.begin() + 0x18);
  applyUpdateSequence(b, arrayAt);
  return b;
}

Blob resident(std::uint32_t type, const Blob& value,
              const std::u16string& name) {
  // The name comes between the header and the value: u"$I30" takes 8 bytes and puts the value at
  // 0x20. The attribute's length is rounded to 8 so that the next one starts aligned, while the
  // value's length is stored exactly.
  const std::size_t valueAt = align8(0x18 + 2 * name.size());
  Blob b(align8(valueAt + value.size()), 0);
  put32(b, 0, type);
  put32(b, 4, static_cast<std::uint32_t>(b.size()));
  b[9] = static_cast<std::uint8_t>(name.size());
  put16(b, 10, 0x18);
  put32(b, 0x10, static_cast<std::uint32_t>(value.size()));
  put16(b, 0x14, static_cast<std::uint16_t>(valueAt));
  putName(b, 0x18, name);
  std::copy(value.begin(), value.end(), b.begin() + valueAt);
  return b;
}

Blob nonResident(std::uint32_t type, std::uint64_t startVcn,
                 std::uint64_t lastVcn, const Blob& runs,
                 std::uint64_t dataSize, const std::u16string& name) {
  // `runs` is copied as it is and not compared with the VCNs, so the caller must keep them in
  // step. `lastVcn` is inclusive: 24 clusters from 0 end at 23. One size fills all three size
  // fields.
  const std::size_t runsAt = align8(0x40 + 2 * name.size());
  Blob b(align8(runsAt + runs.size()), 0);
  put32(b, 0, type);
  put32(b, 4, static_cast<std::uint32_t>(b.size()));
  b[8] = 1;
  b[9] = static_cast<std::uint8_t>(name.size());
  put16(b, 10, 0x40);
  put64(b, 0x10, startVcn);
  put64(b, 0x18, lastVcn);
  put16(b, 0x20, static_cast<std::uint16_t>(runsAt));
  put64(b, 0x28, dataSize);
  put64(b, 0x30, dataSize);
  put64(b, 0x38, dataSize);
  putName(b, 0x40, name);
  std::copy(runs.begin(), runs.end(), b.begin() + runsAt);
  return b;
}

Blob standardInformation(std::uint32_t attributes, std::uint64_t modified) {
  Blob v(0x48, 0);
  put64(v, 0x08, modified);
  put32(v, 0x20, attributes);
  return resident(kStandardInformation, v);
}

Blob fileName(Reference parent, const std::u16string& name,
              std::uint8_t nameSpace) {
  // The times and sizes a name also carries stay zero. The parent's sequence matters: build()
  // indexes the name only if it equals the folder's own.
  Blob v(0x42 + 2 * name.size(), 0);
  put64(v, 0, packed(parent));
  v[0x40] = static_cast<std::uint8_t>(name.size());
  v[0x41] = nameSpace;
  putName(v, 0x42, name);
  return resident(kFileName, v);
}

Blob reparsePoint(std::uint32_t tag) {
  Blob v(16, 0);
  put32(v, 0, tag);
  put16(v, 4, 8);
  return resident(kReparsePoint, v);
}

Blob attributeList(const std::vector<ListItem>& items) {
  Blob v;
  for (const ListItem& item : items) {
    // Items keep the order given and carry no attribute name: the name length at byte 6 stays 0,
    // even for an item that stands for a $I30 attribute.
    Blob e(0x20, 0);
    put32(e, 0, item.type);
    put16(e, 4, 0x20);
    e[7] = 0x1A;
    put64(e, 8, item.startVcn);
    put64(e, 0x10, packed(item.record));
    v.insert(v.end(), e.begin(), e.end());
  }
  return resident(kAttributeList, v);
}

Blob encodeRuns(
    const std::vector<std::pair<std::int64_t, std::uint64_t>>& runs) {
  // Each run is a header byte, its length, then its offset from the previous run that wasn't a
  // hole. {68, 24} alone gives 11 18 44 00 in hex: one byte each for length and offset, 24, 68,
  // and the closing zero.
  Blob b;
  std::int64_t previous = 0;
  auto bytesOf = [](std::uint64_t v, bool isSigned) {
    unsigned n = 1;
    while (n < 8) {
      // A signed value fits n bytes only if the bits from the top bit of byte n upwards are all
      // alike. 68 fits one byte; 128 needs two, since 0x80 alone would read as -128. Stopping at 8
      // keeps the shifts below 64.
      const auto shifted = static_cast<std::int64_t>(v) >> (8 * n - 1);
      if (isSigned ? (shifted == 0 || shifted == -1) : (v >> (8 * n)) == 0) {
        break;
      }
      ++n;
    }
    return n;
  };
  for (const auto& [lcn, count] : runs) {
    const unsigned lengthBytes = bytesOf(count, false);
    // A negative cluster stands for a hole. It gets no offset bytes, and `previous` is left alone,
    // so the next run's offset counts from the last real one.
    const bool sparse = lcn < 0;
    const std::int64_t delta = sparse ? 0 : lcn - previous;
    const unsigned offsetBytes =
        sparse ? 0 : bytesOf(static_cast<std::uint64_t>(delta), true);
    b.push_back(static_cast<std::uint8_t>(offsetBytes << 4 | lengthBytes));
    for (unsigned i = 0; i < lengthBytes; ++i) b.push_back(count >> (8 * i));
    for (unsigned i = 0; i < offsetBytes; ++i) {
      b.push_back(static_cast<std::uint64_t>(delta) >> (8 * i));
    }
    if (!sparse) previous = lcn;
  }
  b.push_back(0);
  return b;
}

std::vector<std::uint16_t> upCaseTable() {
  std::vector<std::uint16_t> table(65536);
  for (std::uint32_t c = 0; c < table.size(); ++c) {
    table[c] = static_cast<std::uint16_t>(c);
  }
  // Runs over the identity table, so characters outside the ranges map to themselves. The single
  // assignments below must follow the ranges: they correct entries such as 0xF7, which the shift
  // has just turned into 0xD7.
  const auto shift = [&](std::uint16_t from, std::uint16_t to, int by) {
    for (std::uint32_t c = from; c <= to; ++c) {
      table[c] = static_cast<std::uint16_t>(c - by);
    }
  };
  shift(u'a', u'z', 0x20);
  shift(0xE0, 0xFE, 0x20);    // à to þ
  table[0xF7] = 0xF7;         // ÷ is no letter
  table[0xFF] = 0x178;        // ÿ
  shift(0x3B1, 0x3CB, 0x20);  // α to ϋ
  table[0x3C2] = 0x3A3;       // final ς
  shift(0x430, 0x44F, 0x20);  // а to я
  shift(0x450, 0x45F, 0x50);  // ѐ to џ
  return table;
}

ImageBuilder::ImageBuilder(std::uint32_t bytesPerCluster_,
                           std::uint32_t recordSize_, std::uint32_t records,
                           std::uint64_t tableCluster_)
    : bytesPerCluster(bytesPerCluster_),
      recordSize(recordSize_),
      recordCount(records),
      tableCluster(tableCluster_) {
  // The boot sector's one byte for the record size: a count of clusters when positive, a negated
  // power of two when negative. 1024 bytes in clusters of 512 give 2, in clusters of 4096 give
  // -10. Both sizes should be powers of two.
  if (recordSize >= bytesPerCluster) {
    recordEncoding = static_cast<std::int8_t>(recordSize / bytesPerCluster);
  } else {
    std::int8_t shift = 0;
    while ((1u << shift) < recordSize) ++shift;
    recordEncoding = static_cast<std::int8_t>(-shift);
  }
  static const char16_t* const system[16] = {
      u"$MFT",    u"$MFTMirr", u"$LogFile", u"$Volume", u"$AttrDef", u".",
      u"$Bitmap", u"$Boot",    u"$BadClus", u"$Secure", u"$UpCase",  u"$Extend",
      nullptr,    nullptr,     nullptr,     nullptr};
  for (std::uint32_t n = 0; n < 16; ++n) {
    Record& r = records_[n];
    // Each system record's sequence is its own number, but record 0 takes 1. The root is therefore
    // {5, 5}, the parent given to the names below.
    r.sequence = static_cast<std::uint16_t>(n == 0 ? 1 : n);
    r.directory = n == 5 || n == 11;
    r.attributes.push_back(standardInformation(0x06));
    if (system[n]) {
      r.attributes.push_back(fileName({5, 5}, system[n], 3));
    }
  }
}

Record& ImageBuilder::add(std::uint32_t number, std::uint32_t parent,
                          const std::u16string& name, bool directory,
                          std::uint64_t size) {
  Record& r = records_[number];
  // Anything already at this number is dropped, attributes included.
  r = Record{};
  r.directory = directory;
  r.attributes.push_back(standardInformation(directory ? 0x10 : 0x20));
  // The sequence is read now, so add a parent, and set its sequence, before its children. If it
  // changes afterwards, build() leaves the name out of the index it makes.
  const auto parentRecord = records_.find(parent);
  const std::uint16_t parentSequence =
      parentRecord == records_.end() ? 1 : parentRecord->second.sequence;
  r.attributes.push_back(fileName({parent, parentSequence}, name));
  if (directory) return r;
  if (size <= 256) {
    r.attributes.push_back(resident(kData, Blob(size, 'x')));
  } else {
    // Bigger data lies outside the record: a hole, as a sparse file's.
    const std::uint64_t clusters =
        (size + bytesPerCluster - 1) / bytesPerCluster;
    // 1000 bytes in clusters of 512 make 2 clusters, VCNs 0 to 1. Being a hole, they take no room
    // in the image.
    r.attributes.push_back(nonResident(kData, 0, clusters - 1,
                                       encodeRuns({{-1, clusters}}), size));
  }
  return r;
}

std::uint64_t ImageBuilder::tableClusters() const {
  return (std::uint64_t{recordCount} * recordSize + bytesPerCluster - 1) /
         bytesPerCluster;
}

std::uint64_t ImageBuilder::upCaseClusters() const {
  return (2 * upCase.size() + bytesPerCluster - 1) / bytesPerCluster;
}

std::uint64_t ImageBuilder::totalClusters() const {
  // The order of the layout: the clusters before the table, the table, the extra clusters for
  // tests to fill, then the upcase table. build() relies on it to place the last.
  return tableCluster + tableClusters() + extraClusters + upCaseClusters();
}

Blob ImageBuilder::recordBytes(const Record& record,
                               std::uint32_t number) const {
  Blob b(recordSize, 0);
  std::memcpy(b.data(), "FILE", 4);
  const std::uint16_t count = static_cast<std::uint16_t>(recordSize / 512 + 1);
  put16(b, 0x10, record.sequence);
  put16(b, 0x12, record.links);
  const std::size_t first = align8(0x30 + 2 * count);
  put16(b, 0x14, static_cast<std::uint16_t>(first));
  put16(b, 0x16,
        static_cast<std::uint16_t>((record.inUse ? 1 : 0) |
                                   (record.directory ? 2 : 0)));
  put64(b, 0x20, packed(record.base));
  put32(b, 0x2C, number);
  std::size_t at = first;
  // The 8 bytes beyond the attributes hold the end mark and its padding, and count towards the
  // used size as well.
  std::size_t length = at + 8;
  for (const Blob& a : record.attributes) length += a.size();
  if (length > recordSize)
    throw std::length_error("attributes past the record");
  for (const Blob& a : record.attributes) {
    std::copy(a.begin(), a.end(), b.begin() + at);
    at += a.size();
  }
  put32(b, at, kEndOfAttributes);
  put32(b, 0x18, static_cast<std::uint32_t>(at + 8));
  put32(b, 0x1C, recordSize);
  // Comes last, since it moves bytes of the finished record into the array at 0x30.
  applyUpdateSequence(b, 0x30);
  return b;
}

Blob ImageBuilder::build() const {
  const std::uint64_t clusters = totalClusters();
  Blob image(clusters * bytesPerCluster, 0);
  // The boot sector.
  std::memcpy(image.data() + 3, "NTFS    ", 8);
  put16(image, 0x0B, 512);
  image[0x0D] = static_cast<std::uint8_t>(bytesPerCluster / 512);
  put64(image, 0x28, clusters * (bytesPerCluster / 512));
  put64(image, 0x30, tableCluster);
  put64(image, 0x38, tableCluster);
  image[0x40] = static_cast<std::uint8_t>(recordEncoding);
  image[0x44] = 1;
  image[510] = 0x55;
  image[511] = 0xAA;

  // Record 0: the table's runs and its bitmap, as given or made here.
  Record zero = records_.at(0);
  const std::uint64_t tableBytes = std::uint64_t{recordCount} * recordSize;
  bool described = false;
  for (const Blob& a : zero.attributes) {
    described = described || le32(a.data()) == kData;
  }
  // A record 0 that already has data gets neither runs nor a bitmap here; a test that supplies the
  // one must supply the other.
  if (!described) {
    zero.attributes.push_back(nonResident(
        kData, 0, tableClusters() - 1,
        encodeRuns(
            {{static_cast<std::int64_t>(tableCluster), tableClusters()}}),
        tableBytes));
    Blob bitmap((recordCount + 7) / 8, 0);
    for (const auto& [number, record] : records_) {
      // Record 23 is bit 7 of byte 2. The bound on `number` keeps records beyond the table from
      // writing past the bitmap.
      if (record.inUse && record.inBitmap && number < recordCount) {
        bitmap[number / 8] |= static_cast<std::uint8_t>(1 << (number % 8));
      }
    }
    zero.attributes.push_back(resident(kBitmap, bitmap));
  }
  Record upCaseRecord = records_.at(10);
  if (!upCase.empty()) {
    const std::uint64_t first = tableCluster + tableClusters() + extraClusters;
    upCaseRecord.attributes.push_back(nonResident(
        kData, 0, upCaseClusters() - 1,
        encodeRuns({{static_cast<std::int64_t>(first), upCaseClusters()}}),
        2 * upCase.size()));
    for (std::size_t i = 0; i < upCase.size(); ++i) {
      put16(image, first * bytesPerCluster + 2 * i, upCase[i]);
    }
  }
  // Each folder's index, where it has none of its own.
  std::set<std::uint32_t> ownIndex;
  std::map<std::uint32_t, std::vector<IndexKey>> keys;
  for (const auto& [number, record] : records_) {
    // Names and index roots in an extension record count for its base record, so a folder whose
    // index root lies in an extension gets no second one.
    const auto owner = static_cast<std::uint32_t>(
        record.base.record != 0 ? record.base.record : number);
    const auto base = records_.find(owner);
    for (const Blob& a : record.attributes) {
      if (le32(a.data()) == kIndexRoot) ownIndex.insert(owner);
      if (le32(a.data()) != kFileName || !record.inUse ||
          owner < kFirstUserRecord || base == records_.end()) {
        continue;
      }
      const std::uint8_t* v = a.data() + le16(a.data() + 0x14);
      const Reference parent = reference(v);
      const auto folder =
          records_.find(static_cast<std::uint32_t>(parent.record));
      // A name whose parent is absent, is no folder or has another sequence enters no index.
      if (folder == records_.end() || !folder->second.directory ||
          folder->second.sequence != parent.sequence) {
        continue;
      }
      std::u16string name(v[0x40], u'\0');
      for (std::size_t i = 0; i < name.size(); ++i) {
        name[i] = static_cast<char16_t>(le16(v + 0x42 + 2 * i));
      }
      // Each name makes an entry in its own parent, so a hard link appears in both folders. The
      // entry carries the base record's number and sequence, even for a name held in an extension.
      keys[folder->first].push_back(
          {{owner, base->second.sequence}, name, v[0x41]});
    }
  }
  // A second pass, because a folder's names may come from records visited after it.
  for (const auto& [number, record] : records_) {
    if (number >= recordCount) continue;
    Record indexed;
    if (record.directory && record.base.record == 0 &&
        !ownIndex.contains(number)) {
      indexed = record;
      // An empty folder gets an index with only the closing entry. The index must fit in the
      // record, or recordBytes() throws; a folder with more names needs an index supplied by the
      // test.
      indexed.attributes.push_back(indexRoot(keys[number]));
    }
    const Blob bytes = recordBytes(number == 0                   ? zero
                                   : number == 10                ? upCaseRecord
                                   : !indexed.attributes.empty() ? indexed
                                                                 : record,
                                   number);
    std::copy(
        bytes.begin(), bytes.end(),
        image.begin() + tableOffset() + std::uint64_t{number} * recordSize);
  }
  return image;
}

}  // namespace vandu::ntfs::test
