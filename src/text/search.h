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

// Knuth-Morris-Pratt over sequences of comparable elements (bytes, lines).
// The state after pattern[0, q) matched and next seen: each pair of elements
// is compared once per step, since comparing lines can cost their length.
template <class T>
std::size_t sequence_step(std::span<const T> pattern, const std::vector<std::size_t>& border,
                          const T& next, std::size_t q) {
  for (;;) {
    if (next == pattern[q]) return q + 1;
    if (q == 0) return 0;
    q = border[q];
  }
}

// border[q] is the length of the longest proper border of pattern[0, q), for
// q from 0 to |pattern|.
template <class T>
std::vector<std::size_t> sequence_borders(std::span<const T> pattern) {
  std::vector<std::size_t> border(pattern.size() + 1, 0);
  for (std::size_t i = 1, k = 0; i < pattern.size(); ++i) {
    k = sequence_step(pattern, border, pattern[i], k);
    border[i + 1] = k;
  }
  return border;
}

// Calls found(start) for every occurrence of a non-empty pattern in text,
// overlapping ones included, in increasing order, given the pattern's
// borders: at most about 2 * |text| element comparisons.
template <class T, class Found>
void for_each_sequence_match(std::span<const T> text, std::span<const T> pattern,
                             const std::vector<std::size_t>& border, Found&& found) {
  const std::size_t m = pattern.size();
  std::size_t q = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    q = sequence_step(pattern, border, text[i], q);
    if (q == m) {
      found(i + 1 - m);
      q = border[m];
    }
  }
}

// Start indices of every occurrence of pattern in text, overlapping ones
// included, in increasing order, where both are sequences of comparable
// elements (such as lines). The empty pattern finds nothing.
template <class T>
std::vector<std::size_t> find_sequence(std::span<const T> text, std::span<const T> pattern) {
  std::vector<std::size_t> found;
  if (pattern.empty() || pattern.size() > text.size()) return found;
  for_each_sequence_match(text, pattern, sequence_borders(pattern),
                          [&](std::size_t at) { found.push_back(at); });
  return found;
}

}  // namespace tavrell::text
