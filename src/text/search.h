// Substring search over bytes of UTF-8.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

namespace tavrell::text {

// Byte offset of the first occurrence of pattern in text at or after from, or
// npos. The empty pattern occurs at from itself when from <= text.size(); a
// from past the end finds nothing.
std::size_t find_text(std::string_view text, std::string_view pattern, std::size_t from = 0);

// Byte offsets of every occurrence of pattern in text, overlapping ones
// included, in increasing order. After an occurrence the scan resumes at the
// character that follows its first character. The empty pattern occurs at
// every character boundary, 0 and text.size() included.
std::vector<std::size_t> find_occurrences(std::string_view text, std::string_view pattern);

// The same occurrences as one flag per offset, 0 to text.size(): starts[p]
// tells whether pattern occurs at p. For asking about many offsets when the
// occurrences can be nearly as many as the bytes.
std::vector<bool> occurrence_starts(std::string_view text, std::string_view pattern);

// Start indices of every occurrence of pattern in text, overlapping ones
// included, in increasing order, where both are sequences of comparable
// elements (such as lines). Knuth-Morris-Pratt: at most about 2 * (|text| +
// |pattern|) element comparisons. The empty pattern finds nothing.
template <class T>
std::vector<std::size_t> find_sequence(std::span<const T> text, std::span<const T> pattern) {
  std::vector<std::size_t> found;
  const std::size_t m = pattern.size();
  if (m == 0 || m > text.size()) return found;
  // border[q] is the length of the longest proper border of pattern[0, q).
  std::vector<std::size_t> border(m + 1, 0);
  // Each pair of elements is compared once per step: comparing lines can
  // cost their length.
  auto extend = [&](const T& next, std::size_t q) {
    for (;;) {
      if (next == pattern[q]) return q + 1;
      if (q == 0) return q;
      q = border[q];
    }
  };
  for (std::size_t i = 1, k = 0; i < m; ++i) {
    k = extend(pattern[i], k);
    border[i + 1] = k;
  }
  std::size_t q = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    q = extend(text[i], q);
    if (q == m) {
      found.push_back(i + 1 - m);
      q = border[m];
    }
  }
  return found;
}

}  // namespace tavrell::text
