// Shared by the fuzz targets: the fuzzer's bytes taken apart into the values
// a target needs, the program's process-wide state put back between inputs,
// and a check that stops the fuzzer with a message (libFuzzer then keeps the
// input as a crash).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "support/RunState.h"
#include "support/Text.h"

namespace vandu::fuzz {

[[noreturn]] inline void fail(const char* what, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, what);
  std::abort();
}

#define FUZZ_CHECK(condition) \
  ((condition) ? (void)0 : ::vandu::fuzz::fail(#condition, __FILE__, __LINE__))

// Values read off the front of the input; past its end they are 0 or empty,
// so every input, however short, is a complete case.
class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size)
      : data_(data), size_(size) {}

  bool empty() const { return at_ >= size_; }

  template <typename T>
  T value() {
    T out{};
    unsigned char raw[sizeof(T)] = {};
    const std::size_t n = std::min(sizeof(T), size_ - at_);
    std::memcpy(raw, data_ + at_, n);
    at_ += n;
    std::memcpy(&out, raw, sizeof(T));
    return out;
  }

  std::uint8_t byte() { return value<std::uint8_t>(); }

  // A text of up to `maxLength` bytes, its length read first.
  std::string text(std::size_t maxLength) {
    const std::size_t wanted =
        maxLength <= 0xff ? byte() : value<std::uint16_t>();
    return take(std::min(wanted, maxLength));
  }

  std::string rest() { return take(size_ - at_); }

 private:
  std::string take(std::size_t wanted) {
    const std::size_t n = std::min(wanted, size_ - at_);
    std::string out(reinterpret_cast<const char*>(data_ + at_), n);
    at_ += n;
    return out;
  }

  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

using test::countOf;

}  // namespace vandu::fuzz

// The fuzzer's entry point: `function(Input&)` checks one input.
#define VANDU_FUZZ_TARGET(function)                               \
  extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, \
                                        std::size_t size) {       \
    ::vandu::fuzz::Input in(data, size);                          \
    function(in);                                                 \
    return 0;                                                     \
  }
