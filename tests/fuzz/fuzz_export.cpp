// Any tree of the fake, its shape and names drawn from the input, walked
// by one thread or several and exported: the export, read back by
// RapidJSON, is the tree, item for item.
#include "FuzzSupport.h"
#include "export/ExportTestSupport.h"

namespace vandu::fuzz {

namespace {

// The input's bytes as the tree's random numbers, 0 once they run out.
struct InputRandom {
  Input& in;
  std::uint32_t operator()() { return in.value<std::uint32_t>(); }
};

}  // namespace

void checkOne(Input& in) {
  resetRunState();
  const std::uint8_t mode = in.byte();
  const unsigned threads = 1 + mode % 4;
  const int items = in.byte();
  FakePlatform fake;
  fake.sizeBatch = 1 + mode / 64;
  ScopedPlatform scope(fake);
  InputRandom random{in};
  const exporttest::Built built = exporttest::randomTree(fake, random, items);
  const std::string text = exporttest::exportWith(fake, threads);
  FUZZ_CHECK(!text.empty());
  FUZZ_CHECK(exporttest::parse(text) == built.expected);
  resetRunState();
}

}  // namespace vandu::fuzz

VANDU_FUZZ_TARGET(vandu::fuzz::checkOne)
