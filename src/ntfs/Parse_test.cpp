// The pieces of one record and of the boot sector, each on bytes made for
// it: what they give, and that anything out of range is refused, not read.
#include <gtest/gtest.h>

#include <cstring>

#include "ntfs/BootSector.h"
#include "ntfs/DataRuns.h"
#include "ntfs/FileRecord.h"
#include "ntfs/Fixups.h"
#include "ntfs/ImageBuilder.h"

namespace vandu::ntfs {
namespace {

using test::Blob;

// Takes the first sector of a built volume and writes the four fields under test over it. The two
// size bytes go in raw, so a case can give any encoding, good or bad.
Blob bootSector(std::uint8_t sectorsPerCluster, std::uint8_t perRecord,
                std::uint64_t sectors = 1 << 20, std::uint64_t table = 4) {
  test::ImageBuilder builder;
  Blob sector = builder.build();
  sector.resize(kBootSectorSize);
  sector[0x0D] = sectorsPerCluster;
  sector[0x40] = perRecord;
  // Both fields are eight bytes, low byte first: 1 << 20 sectors puts 0x10 in the third byte.
  for (int i = 0; i < 8; ++i) {
    sector[0x28 + i] = static_cast<std::uint8_t>(sectors >> (8 * i));
    sector[0x30 + i] = static_cast<std::uint8_t>(table >> (8 * i));
  }
  return sector;
}

// A small value in either size byte counts units, and one like 0xF6 is a negative number that
// gives a power of two. 0xF6 is -10, so a record has 2^10 bytes whatever the cluster; 0xF4 is -12,
// so as a cluster size it means 4,096 sectors of 512 bytes, 2 MiB.
TEST(NtfsBootSector, BothRecordSizeEncodingsAndLargeClusters) {
  struct Case {
    std::uint8_t sectorsPerCluster, perRecord;
    std::uint32_t cluster, record;
  };
  for (const Case& c : {Case{8, 0xF6, 4096, 1024},            // 2^10 bytes
                        Case{1, 0x02, 512, 1024},             // two clusters
                        Case{8, 0xF4, 4096, 4096},            // 2^12 bytes
                        Case{0xF4, 0xF6, 2u << 20, 1024}}) {  // 2^12 sectors
    BootSector boot;
    std::string why;
    ASSERT_TRUE(parseBootSector(bootSector(c.sectorsPerCluster, c.perRecord),
                                boot, why))
        << why;
    EXPECT_EQ(boot.bytesPerSector, 512u);
    EXPECT_EQ(boot.bytesPerCluster, c.cluster);
    EXPECT_EQ(boot.recordSize, c.record);
    // Of 2^20 sectors, 8 to a cluster make 131,072 clusters and 4,096 to a cluster make 256, which
    // still leaves room for a table at cluster 4.
    EXPECT_EQ(boot.totalClusters, (1u << 20) / (c.cluster / 512));
    EXPECT_EQ(boot.tableCluster, 4u);
  }
}

// Each sector differs from the sound bootSector(8, 0xF6) in one thing, so a refusal can only come
// from that. A new case should keep to this, or a second fault could hide a check that no longer
// works.
TEST(NtfsBootSector, RefusesWhatItCantUse) {
  Blob noMark = bootSector(8, 0xF6);
  noMark[511] = 0;
  Blob notNtfs = bootSector(8, 0xF6);
  std::memcpy(notNtfs.data() + 3, "EXFAT   ", 8);
  Blob oddSector = bootSector(8, 0xF6);
  oddSector[0x0B] = 0x01;  // 513 bytes
  for (const Blob& sector :
       {noMark, notNtfs, oddSector, bootSector(3, 0xF6), bootSector(0, 0xF6),
        bootSector(8, 0x00), bootSector(8, 0xF8),  // a record of 256 bytes
        bootSector(8, 0xE0), bootSector(8, 0x7F),  // 2^32, 127 clusters
        bootSector(8, 0xF6, 1 << 20, 1 << 20),     // table past the end
        bootSector(8, 0xF6, 0)}) {
    BootSector boot;
    std::string why;
    EXPECT_FALSE(parseBootSector(sector, boot, why));
    EXPECT_FALSE(why.empty());
  }
}

// The first byte of a run gives the sizes of its fields, the length's in the low half and the
// offset's in the high half. 0x21 has a one-byte length and a two-byte offset, 0x012C or 300. 0x01
// has no offset, which makes the run sparse and leaves the base for the next offset where it was:
// -60 (0xC4) counts from 100.
TEST(NtfsDataRuns, DecodesRelativeSignedAndSparseRuns) {
  // 16 clusters at 100, 4 sparse, 8 at 100 - 60 = 40, 2 at 40 + 300.
  const Blob runs = {0x11, 0x10, 0x64, 0x01, 0x04, 0x11, 0x08,
                     0xC4, 0x21, 0x02, 0x2C, 0x01, 0x00};
  std::vector<ntfs::Run> out;
  std::string why;
  // The runs follow on from VCN 7: 7 + 16 = 23, then 23 + 4 = 27. The sparse run takes up VCNs
  // like the others.
  ASSERT_TRUE(decodeRuns(runs, 7, 1000, out, why)) << why;
  ASSERT_EQ(out.size(), 4u);
  EXPECT_EQ(out[0].vcn, 7u);
  EXPECT_EQ(out[0].lcn, 100u);
  EXPECT_EQ(out[0].clusters, 16u);
  EXPECT_TRUE(out[1].sparse);
  EXPECT_EQ(out[1].vcn, 23u);
  EXPECT_EQ(out[2].lcn, 40u);
  EXPECT_EQ(out[2].vcn, 27u);
  EXPECT_EQ(out[3].lcn, 340u);
  EXPECT_EQ(out[3].clusters, 2u);
  // The builder is given absolute clusters and must arrive at the same bytes, since other tests
  // here make their runs with it.
  EXPECT_EQ(test::encodeRuns({{100, 16}, {-1, 4}, {40, 8}, {340, 2}}), runs);
}

// The volume has 1,000 clusters, so 16 clusters at 992 end at 1,008, past it. The last case has an
// eight-byte offset of 2^63 - 1, a start so high that a range check which adds to it in signed
// arithmetic would overflow.
TEST(NtfsDataRuns, RefusesRunsOutOfRange) {
  const Blob cases[] = {
      {0x11, 0x10, 0x64},              // no end mark
      {0x11, 0x00, 0x64, 0x00},        // zero length
      {0x11, 0x10, 0x9C, 0x00},        // starts at -100
      {0x21, 0x10, 0xE0, 0x03, 0x00},  // 16 at 992 of 1000
      {0x19, 0x10, 0x64, 0x00},        // length field of 9 bytes
      {0x31, 0x10, 0x64, 0x00},        // offset field past the bytes
      {0x81, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0x00},
  };
  for (const Blob& runs : cases) {
    std::vector<ntfs::Run> out;
    std::string why;
    EXPECT_FALSE(decodeRuns(runs, 0, 1000, out, why));
    EXPECT_FALSE(why.empty());
  }
}

// A record of two strides, as a test builds it.
Blob twoStrideRecord(const std::vector<Blob>& attributes,
                     std::uint16_t flags = 1) {
  // The builder's default record is 1,024 bytes, two strides of 512. The number 42 goes into the
  // record, so the tests must parse it as 42 too.
  test::ImageBuilder builder;
  test::Record r;
  r.inUse = flags & 1;
  r.directory = flags & 2;
  r.attributes = attributes;
  return builder.recordBytes(r, 42);
}

// The last two bytes of each stride, at 510 and 1022, hold the update sequence number, and an
// array near the record's start keeps the bytes that belong there. applyFixups works in place, so
// every broken copy is made from `record` and not from `good`, where the numbers are already gone.
TEST(NtfsFixups, PutsBackEachStrideAndCatchesTornWrites) {
  Blob record = twoStrideRecord({});
  record[1000] = 0xAB;  // in the second stride, kept as it is
  std::string why;
  Blob good = record;
  ASSERT_TRUE(applyFixups(good, why)) << why;
  EXPECT_EQ(good[1000], 0xAB);
  EXPECT_EQ(good[510], 0);  // the stride's own bytes again
  EXPECT_EQ(good[1022], 0);

  Blob torn = record;
  // One changed bit makes the second stride's number differ from the array's, as when only the
  // first sector of a write reached the disk.
  torn[1022] ^= 1;
  EXPECT_FALSE(applyFixups(torn, why));
  Blob shortArray = record;
  shortArray[6] = 2;  // one entry for two strides
  EXPECT_FALSE(applyFixups(shortArray, why));
  Blob arrayPastStride = record;
  // The array now starts at 0x01FE, or 510, and would run over the end of the first stride, where
  // the number to check stands.
  arrayPastStride[4] = 0xFE;
  arrayPastStride[5] = 0x01;
  EXPECT_FALSE(applyFixups(arrayPastStride, why));
  Blob oddSize(700, 0);
  EXPECT_FALSE(applyFixups(oddSize, why));
}

TEST(NtfsRecord, NamesSizesAndTags) {
  Blob record = twoStrideRecord(
      {test::standardInformation(0x422),
       test::fileName({5, 5}, u"LONGFI~1.TXT", kDosName),
       test::fileName({5, 5}, u"long file name.txt", kWin32Name),
       test::fileName({77, 3}, u"caf\u00e9 \U0001F600", kPosixName),
       test::fileName({5, 5}, u"SHORT.TXT", kWin32AndDosName),
       test::resident(kData, Blob(9, 0), u"stream"),
       test::nonResident(kData, 0, 9, test::encodeRuns({{50, 10}}), 123456789),
       test::reparsePoint(kTagSymlink)});
  FileRecord out;
  std::string why;
  ASSERT_TRUE(parseRecord(record, 42, {1000, false}, out, why)) << why;
  EXPECT_TRUE(out.inUse);
  EXPECT_FALSE(out.directory);
  EXPECT_EQ(out.sequence, 1);
  EXPECT_EQ(out.attributes, 0x422u);
  // Four names go in and three come out: the DOS one is only the short form of the Win32 name
  // beside it. SHORT.TXT serves as both and is kept.
  ASSERT_EQ(out.names.size(), 3u);
  EXPECT_EQ(out.names[0].name, "long file name.txt");
  // In UTF-16 the last character is a surrogate pair, which must be joined before it is encoded,
  // to give one sequence of four bytes.
  EXPECT_EQ(out.names[1].name, "caf\xC3\xA9 \xF0\x9F\x98\x80");
  EXPECT_EQ(out.names[1].parent.record, 77u);
  EXPECT_EQ(out.names[1].parent.sequence, 3);
  EXPECT_EQ(out.names[2].name, "SHORT.TXT");
  EXPECT_TRUE(out.hasDataSize);
  // The size is the unnamed data's; the 9 bytes of the attribute named "stream" before it must not
  // be taken for it.
  EXPECT_EQ(out.dataSize, 123456789u);
  EXPECT_EQ(out.reparseTag, kTagSymlink);
}

TEST(NtfsRecord, ResidentDataAndAFreeRecord) {
  FileRecord out;
  std::string why;
  Blob record = twoStrideRecord({test::resident(kData, Blob(300, 1))});
  ASSERT_TRUE(parseRecord(record, 42, {1000, false}, out, why)) << why;
  EXPECT_EQ(out.dataSize, 300u);
  Blob free = twoStrideRecord({test::resident(kData, Blob(3, 1))}, 0);
  ASSERT_TRUE(parseRecord(free, 42, {1000, false}, out, why)) << why;
  EXPECT_FALSE(out.inUse);
  // `out` still held the 300 bytes of the record before, so this also shows that parsing clears
  // what an earlier record left.
  EXPECT_FALSE(out.hasDataSize);
}

// A non-resident attribute whose header holds the compressed size, as a
// compressed or sparse one's does: `flags` set, `used` bytes in use.
Blob compressedAttribute(std::uint64_t size, std::uint64_t used,
                         std::uint16_t flags) {
  // The plain header ends at 0x40, where its runs start. The eight bytes of the compressed size go
  // in between, so the runs move to 0x48, and the offset to them at 0x20 must follow.
  Blob plain =
      test::nonResident(kData, 0, 9, test::encodeRuns({{-1, 10}}), size);
  Blob b(plain.begin(), plain.begin() + 0x40);
  b.resize(0x48);
  for (int i = 0; i < 8; ++i)
    b[0x40 + i] = static_cast<std::uint8_t>(used >> (8 * i));
  b.insert(b.end(), plain.begin() + 0x40, plain.end());
  // The whole attribute stays under 256 bytes, so the low byte of its length is enough.
  b[4] = static_cast<std::uint8_t>(b.size());
  b[0x0C] = static_cast<std::uint8_t>(flags);
  b[0x0D] = static_cast<std::uint8_t>(flags >> 8);
  b[0x20] = 0x48;
  return b;
}

TEST(NtfsRecord, WhatDataAndAFoldersIndexTakeOnTheVolume) {
  struct Case {
    const char* what;
    Blob attribute;
    std::uint64_t size, allocated;
  };
  // The allocated size is written by hand at 0x28, low byte first: 0x1400 is 5,120. It differs
  // from the data size, so the test can tell which of the two was read.
  Blob plain =
      test::nonResident(kData, 0, 9, test::encodeRuns({{50, 10}}), 5000);
  plain[0x28] = 0x00;  // 10 clusters of 512 bytes: 5120
  plain[0x29] = 0x14;
  const Case cases[] = {
      {"resident, rounded up to 8", test::resident(kData, Blob(100, 1)), 100,
       104},
      {"empty", test::resident(kData, {}), 0, 0},
      {"clusters allocated", plain, 5000, 5120},
      {"sparse: the clusters in use",
       compressedAttribute(1 << 20, 4096, 0x8000), 1 << 20, 4096},
      {"compressed", compressedAttribute(240000, 16384, 0x0001), 240000, 16384},
  };
  for (const Case& c : cases) {
    Blob record = twoStrideRecord({c.attribute});
    FileRecord out;
    std::string why;
    ASSERT_TRUE(parseRecord(record, 42, {1000, false}, out, why))
        << c.what << ": " << why;
    EXPECT_EQ(out.dataSize, c.size) << c.what;
    EXPECT_EQ(out.dataAllocated, c.allocated) << c.what;
    EXPECT_FALSE(out.hasIndexSize) << c.what;
  }
  // A sparse attribute too short to hold its compressed size.
  Blob shortSparse = plain;
  shortSparse[0x0D] = 0x80;
  FileRecord out;
  std::string why;
  Blob shortRecord = twoStrideRecord({shortSparse});
  EXPECT_FALSE(parseRecord(shortRecord, 42, {1000, false}, out, why));
  // A folder's index of names, beside another index it doesn't count.
  Blob names = test::nonResident(kIndexAllocation, 0, 7,
                                 test::encodeRuns({{60, 8}}), 4096, u"$I30");
  Blob other = test::nonResident(kIndexAllocation, 0, 0,
                                 test::encodeRuns({{70, 1}}), 512, u"$SDH");
  test::ImageBuilder builder;
  test::Record folder;
  folder.directory = true;
  folder.links = 3;
  // The other index comes first, so the right one must be picked by its name and not by its place.
  // Counting both would give 4,608 bytes, not 4,096.
  folder.attributes = {other, names};
  Blob record = builder.recordBytes(folder, 42);
  ASSERT_TRUE(parseRecord(record, 42, {1000, false}, out, why)) << why;
  EXPECT_EQ(out.linkCount, 3);
  EXPECT_TRUE(out.hasIndexSize);
  EXPECT_EQ(out.indexSize, 4096u);
  EXPECT_EQ(out.indexAllocated, 4096u);
}

// Times in 100 ns steps since 1601, in seconds since 1970 as ntfs-3g's
// st_mtime gives them: cut toward zero, a time before 1601 negative.
TEST(NtfsRecord, TheTimeOfLastChangeInSecondsSince1970) {
  // From 1601 to 1970 is 11,644,473,600 seconds of ten million steps each.
  constexpr std::uint64_t k1970 = 116444736000000000;
  constexpr std::uint64_t kSecond = 10000000;
  struct Case {
    std::uint64_t ntfs;
    std::int64_t seconds;
  };
  // The cut must be made on the distance from 1970. Half a second before 1970 is 11,644,473,599.5
  // seconds after 1601; cut first and then shifted, it would give -1, not 0. As a signed number 1
  // << 63 is the lowest there is, so taking k1970 from it directly would overflow.
  for (const Case& c : {
           Case{k1970, 0},
           {k1970 + 1577836800 * kSecond + 7000000, 1577836800},  // 2020, .7
           {k1970 - kSecond / 2, 0},  // 23:59:59.5 in 1969
           {k1970 - 315619199 * kSecond - kSecond / 2, -315619199},  // 1960
           {k1970 - kSecond, -1},
           {0, -11644473600},                                // 1601
           {~std::uint64_t{0} - kSecond / 2, -11644473600},  // just before
           {std::uint64_t{1} << 63, -922337203685 - 11644473600},
           {(std::uint64_t{1} << 63) - 1, 922337203685 - 11644473600},
       }) {
    EXPECT_EQ(secondsSince1970(c.ntfs), c.seconds) << c.ntfs;
  }
  // Read from the standard information; a record without it has none.
  const std::uint64_t at = k1970 + 1700000000 * kSecond + 1;
  Blob record = twoStrideRecord({test::standardInformation(0x20, at)});
  FileRecord out;
  std::string why;
  ASSERT_TRUE(parseRecord(record, 42, {1000, false}, out, why)) << why;
  EXPECT_EQ(out.modified, 1700000000);
  Blob without = twoStrideRecord({test::resident(kData, Blob(3, 1))});
  ASSERT_TRUE(parseRecord(without, 42, {1000, false}, out, why)) << why;
  // Again `out` is used twice: the time of the first record must not stay behind in the second.
  EXPECT_EQ(out.modified, 0);
}

// Each case changes one byte of a record that holds a single name. The bytes lie well before 510,
// so the fixups still pass and the refusal comes from the parsing. The attribute's value starts
// 0x18 after its header, and in that value 0x40 is the name's length and 0x41 its name space.
TEST(NtfsRecord, RefusesWhatDoesntFit) {
  const Blob name = test::fileName({5, 5}, u"a");
  const std::size_t first = 0x38;  // the first attribute of a built record
  struct Case {
    const char* what;
    std::size_t at;
    std::uint8_t value;
  };
  // Some cases change the second byte of a field, which adds multiples of 256: 0x04 at 0x15 turns
  // the first attribute's offset 0x38 into 0x438, or 1,080, in a record of 1,024 bytes.
  const Case cases[] = {
      {"attribute length 0", first + 4, 0},
      {"attribute length past the record", first + 5, 0x10},
      {"value length past the attribute", first + 0x10 + 1, 1},
      {"value offset past the attribute", first + 0x14, 0xF8},
      {"name length past the value", first + 0x18 + 0x40, 200},
      {"unknown name space", first + 0x18 + 0x41, 4},
      {"first attribute past the used bytes", 0x15, 0x04},
      {"record number of another record", 0x2C, 41},
      {"signature", 0, 'B'},
  };
  for (const Case& c : cases) {
    Blob record = twoStrideRecord({name});
    record[c.at] = c.value;
    FileRecord out;
    std::string why;
    EXPECT_FALSE(parseRecord(record, 42, {1000, false}, out, why)) << c.what;
  }
  // A lone surrogate has no UTF-8 form.
  Blob lone = twoStrideRecord({test::fileName({5, 5}, u"a\xD800")});
  FileRecord out;
  std::string why;
  EXPECT_FALSE(parseRecord(lone, 42, {1000, false}, out, why));
  // Runs that say more clusters than the attribute's header.
  Blob runs = twoStrideRecord(
      {test::nonResident(kData, 0, 3, test::encodeRuns({{50, 10}}), 100)});
  // Here the second option is true, unlike in the other tests: the ten clusters of the runs are
  // held against the four of the header, VCN 0 to 3.
  EXPECT_FALSE(parseRecord(runs, 42, {1000, true}, out, why));
  // No end mark: the attributes run to the end of the used bytes.
  Blob endless = twoStrideRecord({name});
  // The used size now ends right after the name, which leaves the end mark outside it.
  endless[0x18] = static_cast<std::uint8_t>(first + name.size());
  endless[0x19] = 0;
  EXPECT_FALSE(parseRecord(endless, 42, {1000, false}, out, why));
}

}  // namespace
}  // namespace vandu::ntfs
