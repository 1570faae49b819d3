// A folder whose index has blocks, read in the order ntfs-3g lists it, and
// every index that doesn't add up refused.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ntfs/Collation.h"
#include "ntfs/FileRecord.h"
#include "ntfs/ImageBuilder.h"
#include "ntfs/ReadTree.h"

namespace vandu::ntfs {
namespace {

using test::Blob;
using test::ImageBuilder;
using test::IndexKey;
using test::MemorySource;

constexpr std::uint32_t kBlock = 4096;
constexpr std::uint32_t kFolder = 16;
constexpr std::int64_t kFirstBlockCluster = 68;  // the first extra cluster

// Folder 16 holds a to f and a hard link h of a file in the root. Its
// index: c and f in its root; d, e and a's DOS name in block 0; a stale
// entry in block 1, which the bitmap marks free; a, b and h in block 2.
struct SplitFolder {
  std::vector<std::vector<IndexKey>> blocks{
      {{{20, 1}, u"d"}, {{21, 1}, u"e"}, {{17, 1}, u"A~1", kDosName}},
      {{{17, 1}, u"stale"}},
      {{{17, 1}, u"a"}, {{18, 1}, u"b"}, {{23, 1}, u"h"}}};
  std::vector<IndexKey> root{{{19, 1}, u"c"}, {{22, 1}, u"f"}};
  std::uint8_t bitmap = 0b101;
  std::uint32_t blockSize = kBlock;
  bool inExtension = false;  // the blocks' runs and bitmap in record 24

  ImageBuilder builder() const {
    ImageBuilder b;
    b.extraClusters = 3 * kBlock / 512;
    test::Record& folder = b.add(kFolder, kRootRecord, u"big", true);
    const char16_t* names[] = {u"a", u"b", u"c", u"d", u"e", u"f"};
    for (std::uint32_t i = 0; i < 6; ++i) b.add(17 + i, kFolder, names[i]);
    b.add(23, kRootRecord, u"g", false, 5)
        .attributes.push_back(test::fileName({kFolder, 1}, u"h"));
    folder.attributes.push_back(test::indexRoot(root, blockSize));
    std::vector<Blob> index{
        test::nonResident(
            kIndexAllocation, 0, 3 * kBlock / 512 - 1,
            test::encodeRuns({{kFirstBlockCluster, 3 * kBlock / 512}}),
            3 * kBlock, u"$I30"),
        test::resident(kBitmap, {bitmap, 0, 0, 0, 0, 0, 0, 0}, u"$I30")};
    if (inExtension) {
      folder.attributes.push_back(
          test::attributeList({{kFileName, {kFolder, 1}},
                               {kIndexRoot, {kFolder, 1}},
                               {kIndexAllocation, {24, 1}},
                               {kBitmap, {24, 1}}}));
      test::Record& extension = b.record(24);
      extension.base = {kFolder, 1};
      extension.attributes = index;
    } else {
      folder.attributes.insert(folder.attributes.end(), index.begin(),
                               index.end());
    }
    return b;
  }

  Blob image(const std::function<void(Blob&)>& change = {}) const {
    Blob image = builder().build();
    for (std::size_t i = 0; i < blocks.size(); ++i) {
      const Blob block = test::indexBlock(blocks[i], kBlock);
      std::copy(block.begin(), block.end(),
                image.begin() + kFirstBlockCluster * 512 + i * kBlock);
    }
    if (change) change(image);
    return image;
  }
};

// The names of the folder as the consumers get them, or the reason.
std::string order(const Blob& image, bool blockOrder) {
  MemorySource source(image);
  Tree tree;
  std::string why;
  ReadOptions options;
  options.blockOrder = blockOrder;
  if (!readTree(source, tree, why, options)) return "refused: " + why;
  tree.setUpCase(test::upCaseTable());
  std::vector<const Tree::Name*> names;
  indexOrder(tree, kFolder, names);
  std::string out;
  for (const Tree::Name* name : names) out += std::string(tree.text(*name));
  return out;
}

TEST(FolderIndex, BlocksAreListedAfterTheRootInTheirOwnOrder) {
  for (const bool inExtension : {false, true}) {
    SplitFolder folder;
    folder.inExtension = inExtension;
    const Blob image = folder.image();
    EXPECT_EQ(order(image, true), "cfdeabh") << inExtension;
    // Without it, sorted through the whole index, as Windows lists it.
    EXPECT_EQ(order(image, false), "abcdefh") << inExtension;
  }
}

TEST(FolderIndex, AnIndexThatDoesntAddUpIsRefused) {
  const auto at = [](std::size_t block, std::size_t offset) {
    return kFirstBlockCluster * 512 + block * kBlock + offset;
  };
  // Where block 0's first entry lies: after the header and the array.
  const std::size_t firstEntry = 0x40;
  struct Case {
    const char* what;
    std::function<void(SplitFolder&)> folder;
    std::function<void(Blob&)> image;
    const char* why;
  } cases[] = {
      {"a block without its signature",
       {},
       [&](Blob& b) { b[at(0, 0)] = 'X'; },
       "an index block without its signature"},
      {"a torn block",
       {},
       [&](Blob& b) { b[at(2, 510)] ^= 1; },
       "an update sequence mismatch"},
      {"a free block marked in use",
       [](SplitFolder& f) { f.bitmap = 0b111; },
       {},
       "a folder's index names what the table doesn't hold in it"},
      {"a name left out",
       [](SplitFolder& f) { f.bitmap = 0b001; },
       {},
       "a folder's index without all of its names"},
      {"a name twice",
       [](SplitFolder& f) {
         f.root.push_back({{20, 1}, u"d"});
       },
       {},
       "a folder's index names what the table doesn't hold in it"},
      {"a block size not a power of two",
       [](SplitFolder& f) { f.blockSize = 3000; },
       {},
       "an index block size out of range"},
      {"an entry of length 0",
       {},
       [&](Blob& b) {
         b[at(0, firstEntry + 8)] = b[at(0, firstEntry + 9)] = 0;
       },
       "an index entry that doesn't fit its node"},
      {"an entry past the table's end",
       {},
       [&](Blob& b) { b[at(0, firstEntry + 2)] = 1; },
       "an index entry naming a record past the table's end"},
      {"entries past their node",
       {},
       [&](Blob& b) { b[at(0, 0x18 + 5)] = 0x20; },
       "an index node's entries out of range"},
  };
  // Whether or not the folder is put in the index's order: its listing
  // shows the index.
  for (const Case& c : cases) {
    SplitFolder folder;
    if (c.folder) c.folder(folder);
    const Blob image = folder.image(c.image);
    for (const bool blockOrder : {true, false}) {
      EXPECT_EQ(order(image, blockOrder),
                "refused: " + std::string(c.why) + " (record 16)")
          << c.what;
    }
  }
}

}  // namespace
}  // namespace vandu::ntfs
