/*
 * Runs whole exports and judges them by the text they produce. One test walks random fake trees,
 * compares the parsed export with the tree that was built, and repeats this for several item and
 * thread counts. The other walks real files while a platform wrapper swaps files in the output
 * folder during writing, then searches the committed export for names that must be there and
 * content that must not.
 */
#include "export/TreeExport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>

#include "export/ExportTestSupport.h"
#include "support/TestSupport.h"

namespace vandu {
namespace {

using namespace exporttest;

TEST(TreeExport, AnyTreeOfTheFakeReadsBackAsItWasForEveryThreadCount) {
  for (const int files : {0, 1, 40, 3000}) {
    for (const unsigned threads : {1u, 2u, 8u}) {
      SCOPED_TRACE(testing::Message() << files << " items, " << threads);
      test::FakeSystem box;
      box.fake.sizeBatch = 3;
      // Seeded by the item count alone, so the runs with 1, 2 and 8 threads start from the same
      // random sequence.
      std::mt19937 rng(static_cast<unsigned>(files));
      const Built built = randomTree(box.fake, rng, files);
      const std::string text = exportWith(box.fake, threads);
      ASSERT_TRUE(text.starts_with(
          R"([1,2,{"progname":"vandu","progver":"9.9","timestamp":1234})"));
      EXPECT_EQ(parse(text), built.expected);
    }
  }
}

#ifndef _WIN32
// Whoever may write in the export's folder swaps each of its other files,
// as soon as something is written to one, for a link to a file only the
// run may read.
class SwappingPlatform : public PlatformWrapper {
 public:
  SwappingPlatform(std::string folder, std::string secret)
      : PlatformWrapper(nativePlatform()),
        folder_(std::move(folder)),
        secret_(std::move(secret)) {}
  File* createBeside(const std::string& target,
                     std::string& tempPath) override {
    File* file = nativePlatform().createBeside(target, tempPath);
    // The first file created counts as the export itself, so the FileReplacement must be made
    // before any spill file.
    if (!output_) output_ = file;
    return file;
  }
  std::size_t writeFile(File* file, const char* data,
                        std::size_t size) override {
    // The text goes through the open file before its name is replaced, so only a later reopening
    // by name would reach the secret.
    const std::size_t written = nativePlatform().writeFile(file, data, size);
    namespace fs = std::filesystem;
    if (file != output_) {
      for (const fs::directory_entry& entry : fs::directory_iterator(folder_)) {
        // Links already placed are left alone on later writes.
        if (!entry.is_symlink()) {
          fs::remove(entry.path());
          fs::create_symlink(secret_, entry.path());
          ++swapped;
        }
      }
    }
    return written;
  }
  int swapped = 0;

 private:
  const std::string folder_, secret_;
  File* output_ = nullptr;
};

TEST(TreeExport, ASpillFileSwappedForALinkLeaksNothingIntoTheExport) {
  test::TempFolder box;
  // Enough text for the lanes to spill.
  for (int i = 0; i < 3000; ++i) {
    box.writeFile("r/d" + std::to_string(i % 7) + "/" + std::string(60, 'f') +
                      std::to_string(i),
                  "");
  }
  // Lies outside both the scanned folder and the output folder, so its text can enter the export
  // only through a link.
  box.writeFile("secret", std::string(100000, 'S'));
  std::filesystem::create_directory(box.path("out"));
  SwappingPlatform os(box.path("out"), box.path("secret"));
  ScopedPlatform scope(os);
  const std::string target = box.path("out/e.json");
  {
    FileReplacement file(target);
    TreeExport writer(file, "9.9", 1234);
    FolderScan scan;
    scan.rootPath = box.path("r");
    scan.bytesPerSector = 512;
    ScanRequest request;
    request.walk.threads = 2;
    request.extras.push_back(&writer);
    walkScan(scan, request);
    ASSERT_TRUE(writer.finish());
    ASSERT_TRUE(file.commit());
  }
  const std::string text = test::TempFolder::readFile(target);
  EXPECT_EQ(text.find("SSSS"), std::string::npos);
  // Samples 0, 499, up to 2994; as 499 % 7 is 2, these seven fall in seven different folders.
  for (int i = 0; i < 3000; i += 499) {
    EXPECT_NE(text.find(std::string(60, 'f') + std::to_string(i) + "\""),
              std::string::npos)
        << i;
  }
  // The brackets close the root folder and the outer array, so an export cut short fails here.
  EXPECT_TRUE(text.ends_with("]]\n"));
}
#endif

}  // namespace
}  // namespace vandu
