// A name found in a folder, read as the name of a file some run made beside
// a target: no crash or undefined behaviour for any bytes, and a name taken
// for one is exactly what that run's prefix and a count make.
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "platform/PathRules.h"

namespace vandu::fuzz {
namespace {

void checkOne(Input& in) {
  const std::string target = in.text(300);
  const std::string name = in.rest();
  const auto maker = besideMaker(target, name);
  if (!maker) return;
  // The token is the 16 hex digits after the process's number.
  const std::string head = besidePrefix(target, *maker, 0);
  const std::size_t tokenAt = head.size() - 17;
  FUZZ_CHECK(name.size() > head.size());
  std::uint64_t token = 0;
  for (std::size_t i = tokenAt; i < tokenAt + 16; ++i) {
    const char c = name[i];
    token = token * 16 +
            static_cast<std::uint64_t>(c <= '9' ? c - '0' : c - 'a' + 10);
  }
  const std::string prefix = besidePrefix(target, *maker, token);
  FUZZ_CHECK(name.starts_with(prefix));
  const std::string count = name.substr(prefix.size());
  FUZZ_CHECK(!count.empty() &&
             count.find_first_not_of("0123456789") == std::string::npos);
}

}  // namespace
}  // namespace vandu::fuzz

VANDU_FUZZ_TARGET(vandu::fuzz::checkOne)
