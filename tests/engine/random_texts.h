// What the property drivers of tests/engine share: the textbook edit distance
// they check the engine against, UTF-8 encoding of code-point strings, and a
// seeded generator of random texts and of copies with a few edits, and the
// escaped form of a text for failure messages.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "text/utf8.h"

namespace tavrell_tests {

// The two-row dynamic programme over code points, unit costs.
inline std::uint64_t reference_distance(const std::u32string& a, const std::u32string& b) {
  std::vector<std::uint64_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 0; i < a.size(); ++i) {
    std::uint64_t diag = row[0];
    row[0] = i + 1;
    for (std::size_t j = 0; j < b.size(); ++j) {
      const std::uint64_t up = row[j + 1];
      row[j + 1] = std::min({diag + (a[i] != b[j] ? 1u : 0u), row[j] + 1, up + 1});
      diag = up;
    }
  }
  return row[b.size()];
}

inline std::string encode(const std::u32string& s) {
  std::string out;
  for (char32_t c : s) tavrell::text::append_utf8(out, c);
  return out;
}

// s with line feeds, control bytes and non-ASCII bytes escaped, for failure
// messages.
inline std::string printable(std::string_view s) {
  std::string out;
  for (unsigned char c : s) {
    if (c == '\n') {
      out += "\\n";
    } else if (c < 0x20 || c >= 0x7f) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

class RandomTexts {
 public:
  explicit RandomTexts(std::uint32_t seed) : rng_(seed) {}

  // A number in [0, n).
  std::size_t below(std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_);
  }

  std::u32string text(const std::u32string& alphabet, std::size_t length) {
    std::u32string s;
    for (std::size_t i = 0; i < length; ++i) s.push_back(alphabet[below(alphabet.size())]);
    return s;
  }

  // s after a number of random insertions, deletions and substitutions.
  std::u32string mutate(std::u32string s, const std::u32string& alphabet, std::size_t edits) {
    for (std::size_t e = 0; e < edits; ++e) {
      const std::size_t kind = below(3);
      const char32_t c = alphabet[below(alphabet.size())];
      if (kind == 0 || s.empty()) {
        s.insert(s.begin() + static_cast<std::ptrdiff_t>(below(s.size() + 1)), c);
      } else if (kind == 1) {
        s.erase(s.begin() + static_cast<std::ptrdiff_t>(below(s.size())));
      } else {
        s[below(s.size())] = c;
      }
    }
    return s;
  }

 private:
  std::mt19937 rng_;
};

}  // namespace tavrell_tests
