// Splits one fuzzer input into the arguments of an engine call.
//
// An input is a few option bytes at the front, then texts separated by the
// byte 0xFF. 0xFF never occurs in UTF-8, so a seed made of real source text
// stays readable and every text can still hold any other byte, malformed
// UTF-8 included. Missing fields read as zero or as the empty text, so every
// input, however short, drives a call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace tavrell::fuzz {

inline constexpr char kSeparator = '\xff';

class FuzzInput {
 public:
  FuzzInput(const std::uint8_t* data, std::size_t size)
      : rest_(reinterpret_cast<const char*>(data), size) {}

  // The next option byte, or 0 past the end.
  std::uint8_t byte() {
    if (rest_.empty()) return 0;
    const auto b = static_cast<std::uint8_t>(rest_.front());
    rest_.remove_prefix(1);
    return b;
  }

  // A little-endian integer of the next n option bytes (n <= 4).
  std::uint32_t uint(int n) {
    std::uint32_t v = 0;
    for (int i = 0; i < n; ++i) v |= static_cast<std::uint32_t>(byte()) << (8 * i);
    return v;
  }

  // The text up to the next separator (which is consumed), or the rest.
  std::string_view text() {
    const std::size_t end = rest_.find(kSeparator);
    const std::string_view t = rest_.substr(0, end);
    rest_ = end == std::string_view::npos ? std::string_view() : rest_.substr(end + 1);
    return t;
  }

  // Everything not read yet.
  std::string_view rest() {
    const std::string_view r = rest_;
    rest_ = {};
    return r;
  }

  bool empty() const { return rest_.empty(); }

 private:
  std::string_view rest_;
};

// True when s is well-formed UTF-8 without surrogates, as every text that
// comes from a Python str is. Properties that depend on character boundaries
// are only checked on such texts; malformed ones must merely do no harm.
inline bool is_valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      ++i;
      continue;
    }
    int n;
    char32_t cp, min;
    if ((b & 0xE0) == 0xC0) {
      n = 1, cp = b & 0x1F, min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
      n = 2, cp = b & 0x0F, min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
      n = 3, cp = b & 0x07, min = 0x10000;
    } else {
      return false;
    }
    if (s.size() - i <= static_cast<std::size_t>(n)) return false;
    for (int k = 1; k <= n; ++k) {
      const auto c = static_cast<unsigned char>(s[i + k]);
      if ((c & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (c & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += n + 1;
  }
  return true;
}

// A broken invariant is a finding like a crash: report it and abort, so that
// libFuzzer saves the input.
[[noreturn]] inline void fail(const char* what, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: invariant broken: %s\n", file, line, what);
  std::abort();
}

}  // namespace tavrell::fuzz

#define FUZZ_CHECK(cond) ((cond) ? (void)0 : ::tavrell::fuzz::fail(#cond, __FILE__, __LINE__))
