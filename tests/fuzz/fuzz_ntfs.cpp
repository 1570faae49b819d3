// The NTFS reader over damaged volumes: a small volume with every kind of
// record the reader knows, changed byte by byte as the input says, or one
// record of the input's own bytes. No input may crash it, read outside the
// volume, loop or allocate past what the volume holds; and how much of the
// table is read at a time, or whether its folders are put in their
// indexes' order, never changes what it finds.
#include <cstring>
#include <vector>

#include "FuzzSupport.h"
#include "ntfs/FolderIndex.h"
#include "ntfs/ImageBuilder.h"
#include "ntfs/ReadTree.h"
#include "ntfs/TreeListing.h"

namespace vandu::fuzz {
namespace {

using ntfs::test::Blob;

class MemorySource : public ntfs::VolumeSource {
 public:
  explicit MemorySource(const Blob& bytes) : bytes_(bytes) {}
  bool read(std::uint64_t offset, std::span<std::uint8_t> into) override {
    if (!ntfs::fits(bytes_.size(), offset, into.size())) return false;
    std::memcpy(into.data(), bytes_.data() + offset, into.size());
    return true;
  }

 private:
  const Blob& bytes_;
};

const Blob& baseImage() {
  static const Blob image = [] {
    using namespace ntfs;
    namespace test = ntfs::test;
    test::ImageBuilder b(512, 1024, 40, 4);
    b.extraClusters = 16;
    b.add(16, kRootRecord, u"folder", true);
    b.add(17, 16, u"file", false, 10)
        .attributes.push_back(test::fileName({kRootRecord, 5}, u"link"));
    b.add(18, kRootRecord, u"junction", true)
        .attributes.push_back(test::reparsePoint(kTagMountPoint));
    test::Record& base = b.add(19, 16, u"big");
    base.attributes.pop_back();
    base.attributes.push_back(
        test::attributeList({{kFileName, {19, 1}}, {kData, {20, 1}}}));
    test::Record& extension = b.record(20);
    extension.base = {19, 1};
    extension.attributes = {test::nonResident(
        kData, 0, 3, test::encodeRuns({{60, 2}, {-1, 2}}), 2000)};
    b.add(21, 16, u"deeper", true);
    b.add(22, 21, u"n\u00e4me", false, 3);
    // The folder's index in its record and two blocks of 1,024 bytes.
    constexpr std::int64_t kBlocks = 84;  // the first extra cluster
    test::Record& folder = b.record(16);
    folder.attributes.push_back(test::indexRoot(
        {{{17, 1}, u"file"}, {{17, 1}, u"FILE~1", kDosName}}, 1024));
    folder.attributes.push_back(
        test::nonResident(kIndexAllocation, 0, 3,
                          test::encodeRuns({{kBlocks, 4}}), 2048, u"$I30"));
    folder.attributes.push_back(
        test::resident(kBitmap, {3, 0, 0, 0, 0, 0, 0, 0}, u"$I30"));
    Blob image = b.build();
    const Blob blocks[] = {test::indexBlock({{{19, 1}, u"big"}}, 1024),
                           test::indexBlock({{{21, 1}, u"deeper"}}, 1024)};
    for (std::size_t i = 0; i < 2; ++i) {
      std::copy(blocks[i].begin(), blocks[i].end(),
                image.begin() + kBlocks * 512 + i * 1024);
    }
    return image;
  }();
  return image;
}

void checkOne(Input& in) {
  if (in.byte() % 2 == 0) {
    Blob image = baseImage();
    while (!in.empty()) {
      const std::uint32_t at = in.value<std::uint32_t>() % image.size();
      image[at] = in.byte();
    }
    MemorySource source(image);
    ntfs::Tree whole, pieces, unordered;
    std::string why, whyPieces, whyUnordered;
    const bool ok =
        ntfs::readTree(source, whole, why, {.times = true, .blockOrder = true});
    const bool okPieces =
        ntfs::readTree(source, pieces, whyPieces,
                       {.pieceBytes = 3000, .times = true, .blockOrder = true});
    const bool okUnordered = ntfs::readTree(source, unordered, whyUnordered);
    FUZZ_CHECK(ok == okPieces && ok == okUnordered);
    FUZZ_CHECK(why == whyUnordered);
    FUZZ_CHECK(ok || !why.empty());
    if (ok) {
      FUZZ_CHECK(ntfs::test::treeListing(whole) ==
                 ntfs::test::treeListing(pieces));
      FUZZ_CHECK(ntfs::test::treeListing(whole) ==
                 ntfs::test::treeListing(unordered));
      for (std::uint32_t r = 0; r < whole.records(); ++r) {
        FUZZ_CHECK(whole.mtime(r) == pieces.mtime(r));
      }
    }
    return;
  }
  const std::uint64_t clusters = in.value<std::uint32_t>();
  const std::string rest = in.rest();
  Blob record(1024, 0);
  std::memcpy(record.data(), rest.data(), std::min(rest.size(), record.size()));
  ntfs::FileRecord out;
  std::string why;
  if (!ntfs::parseRecord(record, 7, {clusters, true, true}, out, why)) {
    FUZZ_CHECK(!why.empty());
  }
  // The same bytes as a node of a folder's index.
  std::vector<ntfs::IndexEntry> entries;
  why.clear();
  if (!ntfs::parseIndexNode(
          ntfs::Bytes(reinterpret_cast<const std::uint8_t*>(rest.data()),
                      rest.size()),
          clusters, entries, why)) {
    FUZZ_CHECK(!why.empty());
  }
}

}  // namespace
}  // namespace vandu::fuzz

VANDU_FUZZ_TARGET(vandu::fuzz::checkOne)
