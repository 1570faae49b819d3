// Whole volumes built in memory, read from their bytes to their tree: what
// is part of the tree and what is not, and every inconsistency refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "ntfs/ImageBuilder.h"
#include "ntfs/ReadTree.h"
#include "ntfs/TreeListing.h"

namespace vandu::ntfs {
namespace {

using test::Blob;
using test::ImageBuilder;
using test::MemorySource;

class TestWorkers : public Workers {
 public:
  void run(unsigned count, const std::function<void()>& body) override {
    std::vector<std::thread> threads;
    for (unsigned i = 1; i < count; ++i) threads.emplace_back(body);
    body();
    for (std::thread& thread : threads) thread.join();
  }
};

struct Result {
  bool ok;
  std::string listing;  // or the reason
};

Result readImage(const Blob& image, const ReadOptions& options = {}) {
  MemorySource source(image);
  Tree tree;
  std::string why;
  if (!readTree(source, tree, why, options)) return {false, why};
  return {true, test::treeListing(tree)};
}

// A small tree: a folder with a file, a file hard-linked into it, an
// orphan, a file under $Extend.
ImageBuilder smallVolume() {
  ImageBuilder b;
  b.add(16, kRootRecord, u"docs", true);
  b.add(17, 16, u"a.txt", false, 100);
  b.add(18, kRootRecord, u"linked", false, 7)
      .attributes.push_back(test::fileName({16, 1}, u"again"));
  b.add(19, 11, u"$Quota", false, 5);
  test::Record& orphan = b.add(20, kRootRecord, u"orphan", false, 3);
  orphan.attributes[1] = test::fileName({16, 2}, u"orphan");  // reused folder
  b.add(21, kRootRecord, u"empty", true);
  return b;
}

TEST(NtfsTree, NamesHardLinksAndWhatIsNotPartOfTheTree) {
  const Result r = readImage(smallVolume().build());
  ASSERT_TRUE(r.ok) << r.listing;
  EXPECT_EQ(r.listing,
            "/docs\td\t0\n"
            "/docs/a.txt\tf\t100\n"
            "/docs/again\tf\t7\n"
            "/empty\td\t0\n"
            "/linked\tf\t7\n");
}

// Each record's time of last change, kept where asked: a folder's as a
// file's, and none (0) for a record without its standard information.
TEST(NtfsTree, TimesOfLastChangeWhereAsked) {
  constexpr std::uint64_t k1970 = 116444736000000000;
  ImageBuilder b = smallVolume();
  b.record(16).attributes[0] =
      test::standardInformation(0x10, k1970 + 90000000);
  b.record(17).attributes[0] =
      test::standardInformation(0x20, k1970 + 50000000);
  b.record(18).attributes.erase(b.record(18).attributes.begin());
  MemorySource source(b.build());
  for (const bool times : {false, true}) {
    Tree tree;
    std::string why;
    ASSERT_TRUE(readTree(source, tree, why, {.times = times})) << why;
    EXPECT_EQ(tree.mtime(16), times ? 9 : 0);
    EXPECT_EQ(tree.mtime(17), times ? 5 : 0);
    EXPECT_EQ(tree.mtime(18), 0);
  }
}

// Names whose length takes one byte to keep and two, and sizes on either
// side of the 48 bits kept with each record.
TEST(NtfsTree, LongNamesAndHugeSizes) {
  const std::uint64_t huge = std::uint64_t{1} << 48;
  std::string cjk;
  for (int i = 0; i < 255; ++i) cjk += "\u65e5";
  ImageBuilder b(512, 4096, 32, 4);
  b.add(16, kRootRecord, std::u16string(127, u'a'), false, huge - 1);
  b.add(17, kRootRecord, std::u16string(128, u'b'), false, huge);
  b.add(18, kRootRecord, std::u16string(255, u'\u65e5'), false,
        (std::uint64_t{1} << 63) - 512);
  b.add(19, kRootRecord, u"c", false, 5);
  const Result r = readImage(b.build());
  ASSERT_TRUE(r.ok) << r.listing;
  EXPECT_EQ(r.listing, "/" + std::string(127, 'a') + "\tf\t281474976710655\n" +
                           "/" + std::string(128, 'b') +
                           "\tf\t281474976710656\n" + "/c\tf\t5\n" + "/" + cjk +
                           "\tf\t9223372036854775296\n");
}

TEST(NtfsTree, BothRecordEncodingsAndBigClusters) {
  for (const auto& [cluster, record] : {std::pair{512u, 1024u},
                                        {4096u, 1024u},
                                        {4096u, 4096u},
                                        {512u, 4096u}}) {
    ImageBuilder b(cluster, record, 24, 2);
    b.add(16, kRootRecord, u"x", false, 1);
    const Result r = readImage(b.build());
    ASSERT_TRUE(r.ok) << r.listing;
    EXPECT_EQ(r.listing, "/x\tf\t1\n");
  }
}

TEST(NtfsTree, FolderLinksAreCountedNotWalked) {
  ImageBuilder b;
  b.add(16, kRootRecord, u"junction", true)
      .attributes.push_back(test::reparsePoint(kTagMountPoint));
  b.add(17, 16, u"inside", false, 1);
  b.add(18, kRootRecord, u"symlink")
      .attributes.push_back(test::reparsePoint(kTagSymlink));
  // A link as ntfs-3g makes them: a system file with the Interix mark.
  test::Record& interix = b.add(21, kRootRecord, u"interix");
  interix.attributes[0] = test::standardInformation(0x04);
  interix.attributes[2] =
      test::resident(kData, {'I', 'n', 't', 'x', 'L', 'N', 'K', 1, 'a', 0});
  b.add(22, kRootRecord, u"not interix", false, 10).attributes[2] =
      interix.attributes[2];  // no system attribute
  // Not a name surrogate: a folder of a tag like that is walked.
  b.add(19, kRootRecord, u"dedup", true)
      .attributes.push_back(test::reparsePoint(0x80000013));
  b.add(20, 19, u"kept", false, 2);
  const Result r = readImage(b.build());
  ASSERT_TRUE(r.ok) << r.listing;
  EXPECT_EQ(r.listing,
            "/dedup\td\t0\n"
            "/dedup/kept\tf\t2\n"
            "/interix\tl\t10\n"
            "/junction\tl\t0\n"
            "/not interix\tf\t10\n"
            "/symlink\tl\t0\n");
}

// A file whose names and data lie in an extension record, named by the
// base record's attribute list.
ImageBuilder withExtension(bool listed, std::uint16_t baseSequence) {
  ImageBuilder b;
  test::Record& base = b.record(16);
  base.attributes = {test::standardInformation()};
  if (listed) {
    base.attributes.push_back(
        test::attributeList({{kStandardInformation, {16, 1}},
                             {kFileName, {17, 1}},
                             {kData, {17, 1}}}));
  }
  test::Record& extension = b.record(17);
  extension.base = {16, baseSequence};
  extension.attributes = {
      test::fileName({5, 5}, u"fragmented"),
      test::nonResident(kData, 0, 99, test::encodeRuns({{-1, 100}}), 51200)};
  return b;
}

TEST(NtfsTree, ExtensionRecordsBelongToTheirBase) {
  const Result good = readImage(withExtension(true, 1).build());
  ASSERT_TRUE(good.ok) << good.listing;
  EXPECT_EQ(good.listing, "/fragmented\tf\t51200\n");
  EXPECT_FALSE(readImage(withExtension(false, 1).build()).ok);
  EXPECT_FALSE(readImage(withExtension(true, 2).build()).ok);
}

TEST(NtfsTree, FreeRecordsAreNotReadAndNotParsed) {
  ImageBuilder b(512, 1024, 4096, 4);
  b.add(16, kRootRecord, u"first", false, 1);
  b.add(4000, kRootRecord, u"last", false, 2);
  Blob image = b.build();
  // Garbage in free slots; the bitmap says they are free.
  for (std::uint64_t n : {17u, 2000u, 3999u}) {
    std::fill_n(image.begin() + b.tableOffset() + n * 1024, 1024, 0xEE);
  }
  MemorySource source(image);
  Tree tree;
  std::string why;
  ASSERT_TRUE(readTree(source, tree, why, {.pieceBytes = 64 << 10})) << why;
  EXPECT_EQ(test::treeListing(tree), "/first\tf\t1\n/last\tf\t2\n");
  // The table's bitmap, two pieces of 64 records and some.
  EXPECT_LT(source.bytesRead, 200u << 10);
}

// Every name from the root down in the order children() gives them.
std::string orderedListing(const Tree& tree, std::uint32_t folder = kRootRecord,
                           const std::string& path = "") {
  std::string out;
  for (const Tree::Name& name : tree.children(folder)) {
    const std::string child = path + "/" + std::string(tree.text(name));
    out += child + "\t" + std::to_string(tree.size(name.record)) + "\n";
    if (tree.isDirectory(name.record)) {
      out += orderedListing(tree, name.record, child);
    }
  }
  return out;
}

// Pieces of two records read by 1, 2 and 7 threads give the tree that one
// thread reading the table whole gives, and the same first fault. Records
// of 4 KiB hold each folder's index.
TEST(NtfsTree, TheTreeIsTheSameForAnyThreadsAndPieces) {
  ImageBuilder b(512, 4096, 600, 4);
  for (std::uint32_t n = 16; n < 36; ++n) {
    b.add(n, n < 20 ? kRootRecord : n - 4,
          u"folder " + std::u16string(1, u'a' + n - 16), true);
  }
  for (std::uint32_t n = 40; n < 580; ++n) {
    const std::u16string name = u"file " + std::u16string(1, u'a' + n % 26) +
                                std::u16string(1, u'a' + n / 26 % 26);
    test::Record& file = b.add(n, 16 + n % 20, name, false, n % 300);
    if (n % 7 == 0) {
      file.attributes.push_back(test::fileName({16 + (n + 3) % 20, 1}, name));
    }
  }
  // Names and data in extension records, one before its base, one after.
  for (const auto& [base, extension] : {std::pair{590u, 37u}, {41u, 595u}}) {
    test::Record& record = b.record(base);
    record.attributes = {test::standardInformation(),
                         test::attributeList({{kFileName, {extension, 1}},
                                              {kData, {extension, 1}}})};
    test::Record& piece = b.record(extension);
    piece.base = {base, 1};
    piece.attributes = {test::fileName({17, 1}, u"far"),
                        test::resident(kData, Blob(extension, 'e'))};
  }
  const Blob image = b.build();
  const Result whole = readImage(image);
  ASSERT_TRUE(whole.ok) << whole.listing;
  MemorySource source(image);
  Tree reference;
  std::string why;
  ASSERT_TRUE(readTree(source, reference, why));
  const std::string ordered = orderedListing(reference);
  EXPECT_NE(ordered.find("/folder b/far\t37\n"), std::string::npos);
  EXPECT_NE(ordered.find("/folder b/far\t595\n"), std::string::npos);

  // Two records overwritten: the first in table order is the one named.
  Blob damaged = image;
  for (const std::uint64_t n : {300u, 100u}) {
    damaged[b.tableOffset() + n * b.recordSize] = 'X';
  }
  const Result fault = readImage(damaged);
  ASSERT_FALSE(fault.ok);
  EXPECT_NE(fault.listing.find("(record 100)"), std::string::npos)
      << fault.listing;

  TestWorkers workers;
  for (const unsigned threads : {1u, 2u, 7u}) {
    SCOPED_TRACE(threads);
    const ReadOptions options{threads, &workers, 2 * b.recordSize};
    Tree tree;
    ASSERT_TRUE(readTree(source, tree, why, options)) << why;
    EXPECT_EQ(orderedListing(tree), ordered);
    EXPECT_EQ(test::treeListing(tree), whole.listing);
    EXPECT_EQ(readImage(damaged, options).listing, fault.listing);
  }
}

// The table's runs go on in an extension record that record 0's attribute
// list names.
TEST(NtfsTree, TableRunsInAnExtensionRecord) {
  ImageBuilder b(512, 1024, 64, 4);
  b.extraClusters = 200;
  // Records 0 to 31 at clusters 4.., records 32 to 63 at cluster 150..
  Blob image;
  {
    test::Record& zero = b.record(0);
    zero.attributes.push_back(
        test::attributeList({{kData, {0, 1}}, {kData, {16, 1}, 64}}));
    zero.attributes.push_back(test::nonResident(
        kData, 0, 63, test::encodeRuns({{4, 64}}), 64 * 1024));
    Blob bitmap(8, 0);
    bitmap[0] = bitmap[1] = 0xFF;
    bitmap[2] = 0x01;  // 16
    bitmap[5] = 0x01;  // 40
    zero.attributes.push_back(test::resident(kBitmap, bitmap));
    test::Record& piece = b.record(16);
    piece.base = {0, 1};
    piece.attributes = {
        test::nonResident(kData, 64, 127, test::encodeRuns({{150, 64}}), 0)};
    b.add(40, kRootRecord, u"far", false, 9);
    image = b.build();
  }
  // Record 40 lies in the second run, at cluster 150 + (40 - 32) * 2.
  const Blob far = b.recordBytes(b.record(40), 40);
  std::copy(far.begin(), far.end(), image.begin() + (150 + 16) * 512);
  const Result r = readImage(image);
  ASSERT_TRUE(r.ok) << r.listing;
  EXPECT_EQ(r.listing, "/far\tf\t9\n");
}

TEST(NtfsTree, CyclesAndFoldersInTwoPlaces) {
  ImageBuilder cycle;
  cycle.add(16, 17, u"a", true);
  cycle.add(17, 16, u"b", true);
  const Result c = readImage(cycle.build());
  EXPECT_FALSE(c.ok);
  EXPECT_NE(c.listing.find("cycle"), std::string::npos) << c.listing;

  ImageBuilder twice;
  twice.add(16, kRootRecord, u"a", true);
  twice.add(17, kRootRecord, u"b", true)
      .attributes.push_back(test::fileName({16, 1}, u"b2"));
  EXPECT_FALSE(readImage(twice.build()).ok);

  // A long chain is no cycle, and costs no more than its length.
  ImageBuilder chain(512, 1024, 1100, 4);
  for (std::uint32_t n = 16; n < 1016; ++n) {
    chain.add(n, n == 16 ? kRootRecord : n - 1, u"d", true);
  }
  const Result deep = readImage(chain.build());
  ASSERT_TRUE(deep.ok) << deep.listing;
  EXPECT_EQ(std::count(deep.listing.begin(), deep.listing.end(), '\n'), 1000);
}

// What a damaged image does: each one is refused with a reason.
TEST(NtfsTree, DamagedImagesAreRefused) {
  const ImageBuilder b = smallVolume();
  const Blob good = b.build();
  const std::uint64_t table = b.tableOffset();
  struct Damage {
    const char* what;
    std::uint64_t at;
    std::uint8_t value;
  };
  const Damage cases[] = {
      {"record 17 overwritten", table + 17 * 1024 + 0x40, 0xFF},
      {"record 17's fixup broken", table + 17 * 1024 + 510, 0x77},
      {"the root's signature", table + 5 * 1024, 0},
      {"the table's first cluster past the end", 0x36, 0x01},
      {"the boot sector's mark", 510, 0},
  };
  for (const Damage& d : cases) {
    Blob image = good;
    image[d.at] = d.value;
    EXPECT_FALSE(readImage(image).ok) << d.what;
  }
  // The table's runs past the image's end.
  Blob truncated = good;
  truncated.resize(table + 20 * 1024);
  EXPECT_FALSE(readImage(truncated).ok);
}

// Damage that leaves every record sound but the table's tree other than
// the one the folders list (their indexes): each is refused, so a walk
// never gives a tree its listing doesn't. Folder 16 holds a and b, and
// its index names them both; each case damages one thing.
TEST(NtfsTree, ATreeOtherThanTheIndexesIsRefused) {
  constexpr std::uint32_t kFolder = 16;
  const auto folder = [](ImageBuilder& b) {
    b.extraClusters = 80;  // the attribute list below at cluster 100
    b.add(kFolder, kRootRecord, u"folder", true)
        .attributes.push_back(
            test::indexRoot({{{17, 1}, u"a"}, {{18, 1}, u"b"}}));
    b.add(17, kFolder, u"a", false, 10);
    b.add(18, kFolder, u"b", true);
  };
  // b's names past the first lie in extension record 20, which its base's
  // attribute list, outside the record at cluster 100, names; the root's
  // index names the second name, c.
  const auto manyNames = [&](ImageBuilder& b, bool extensionInUse) {
    test::Record& base = b.add(18, kFolder, u"b");
    base.attributes.push_back(test::nonResident(
        kAttributeList, 0, 0, test::encodeRuns({{100, 1}}), 0x40));
    test::Record& extension = b.record(20);
    extension.base = {18, 1};
    extension.inUse = extensionInUse;
    extension.attributes = {test::fileName({kRootRecord, 5}, u"c")};
    b.record(kRootRecord)
        .attributes.push_back(
            test::indexRoot({{{kFolder, 1}, u"folder"}, {{18, 1}, u"c"}}));
  };
  struct Case {
    const char* what;
    std::function<void(ImageBuilder&)> change;
    const char* why;  // "": read
  };
  const char* const names =
      "a folder's index names what the table "
      "doesn't hold in it";
  const Case cases[] = {
      {"sound", [](ImageBuilder&) {}, ""},
      {"a record in use whose bit is clear in the table's bitmap",
       [](ImageBuilder& b) { b.record(17).inBitmap = false; }, names},
      {"a folder reference with a stale sequence number",
       [](ImageBuilder& b) {
         b.record(17).attributes[1] = test::fileName({kFolder, 2}, u"a");
       },
       names},
      {"a folder reference naming a file, a folder's",
       [](ImageBuilder& b) {
         b.record(18).attributes[1] = test::fileName({17, 1}, u"b");
       },
       names},
      {"a record's name other than its index entry's",
       [](ImageBuilder& b) {
         b.record(17).attributes[1] = test::fileName({kFolder, 1}, u"A");
       },
       names},
      {"a name the index doesn't hold",
       [](ImageBuilder& b) {
         b.add(19, kFolder, u"unlisted", false, 1);
         b.record(kFolder).attributes.back() =
             test::indexRoot({{{17, 1}, u"a"}, {{18, 1}, u"b"}});
       },
       "a folder's index without all of its names"},
      {"names in an extension record",
       [&](ImageBuilder& b) { manyNames(b, true); }, ""},
      {"names in an extension record not in use",
       [&](ImageBuilder& b) { manyNames(b, false); },
       "a folder's index names what the table doesn't hold in it (record 5)"},
      {"a data size of 2^63",
       [](ImageBuilder& b) {
         b.add(17, kFolder, u"a", false, std::uint64_t{1} << 63);
       },
       "an attribute size out of range"},
  };
  for (const Case& c : cases) {
    ImageBuilder b;
    folder(b);
    c.change(b);
    Blob image = b.build();
    const Blob list =
        test::attributeList({{kFileName, {18, 1}}, {kFileName, {20, 1}}});
    // The list's bytes: the attribute's value, past its header.
    std::copy(list.begin() + 0x18, list.end(), image.begin() + 100 * 512);
    const Result r = readImage(image);
    EXPECT_EQ(r.ok, *c.why == 0) << c.what << ": " << r.listing;
    if (*c.why) {
      EXPECT_NE(r.listing.find(c.why), std::string::npos)
          << c.what << ": " << r.listing;
    }
  }
}

}  // namespace
}  // namespace vandu::ntfs
