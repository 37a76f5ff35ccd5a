#include "text/search.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <utility>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define TAVRELL_SEARCH_AVX2 1
#endif

#include "text/utf8.h"

namespace tavrell::text {
namespace {

// A linear search that never looks at more than the text: the fallback, and
// the search where no vector path runs.
std::size_t find_linear(std::string_view text, std::string_view pattern, std::size_t from) {
#if defined(__GLIBC__)
  // glibc's memmem is a two-way search: linear and much faster than the
  // first-byte scan of string_view::find on texts full of spaces.
  const void* hit = memmem(text.data() + from, text.size() - from, pattern.data(), pattern.size());
  if (hit == nullptr) return std::string_view::npos;
  return static_cast<std::size_t>(static_cast<const char*>(hit) - text.data());
#else
  return text.find(pattern, from);
#endif
}

#if defined(TAVRELL_SEARCH_AVX2)

// Bytes of source code from the most to the least frequent (counted over a
// large body of Python and C); bytes not listed count as rarer than all of
// them. Only the search's speed depends on it.
constexpr std::string_view kCommonBytes =
    " etsrnaio\nld_cpfu.m,h)(g\":=ybvx-w'k10N[]TE#GA2SI>CPR`3FD{}jLO54M";

constexpr std::array<std::uint8_t, 256> rarity_table() {
  std::array<std::uint8_t, 256> rank{};
  for (auto& r : rank) r = 255;
  // Continuation bytes come in every non-ASCII character: common in text
  // that has any.
  for (int b = 0x80; b < 0xC0; ++b) rank[b] = 100;
  for (std::size_t i = 0; i < kCommonBytes.size(); ++i) {
    rank[static_cast<unsigned char>(kCommonBytes[i])] = static_cast<std::uint8_t>(i);
  }
  return rank;
}
constexpr std::array<std::uint8_t, 256> kRarity = rarity_table();

// The two positions of the pattern (at least two bytes long) whose bytes are
// rarest, the first before the second.
std::pair<std::size_t, std::size_t> rare_positions(std::string_view pattern) {
  std::size_t a = 0;
  std::size_t b = 1;
  auto rarity = [&](std::size_t i) { return kRarity[static_cast<unsigned char>(pattern[i])]; };
  if (rarity(b) > rarity(a)) std::swap(a, b);
  for (std::size_t i = 2; i < pattern.size(); ++i) {
    if (rarity(i) > rarity(a)) {
      b = a;
      a = i;
    } else if (rarity(i) > rarity(b) && pattern[i] != pattern[a]) {
      b = i;
    }
  }
  if (a > b) std::swap(a, b);
  return {a, b};
}

// Tests 32 starts at a time: those where the pattern's two rarest bytes
// stand at their places are compared whole. Ordinary text leaves few such
// starts, and this runs several times faster than memmem. Text that leaves
// many (repetitive text, a pattern of common bytes) could make the
// comparisons quadratic, so once they cost more than the bytes scanned the
// rest of the text goes to the linear search.
__attribute__((target("avx2"))) std::size_t find_avx2(std::string_view text,
                                                      std::string_view pattern, std::size_t from) {
  const auto [p1, p2] = rare_positions(pattern);
  const std::size_t m = pattern.size();
  const char* const t = text.data();
  const __m256i want1 = _mm256_set1_epi8(pattern[p1]);
  const __m256i want2 = _mm256_set1_epi8(pattern[p2]);
  // Starts up to last_start are tested in blocks of 32 while every load stays
  // within the text.
  const std::size_t last_start = text.size() - m;
  std::size_t compared = 0;
  std::size_t i = from;
  for (; i + 31 <= last_start; i += 32) {
    const __m256i at1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t + i + p1));
    const __m256i at2 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t + i + p2));
    auto bits = static_cast<std::uint32_t>(_mm256_movemask_epi8(
        _mm256_and_si256(_mm256_cmpeq_epi8(at1, want1), _mm256_cmpeq_epi8(at2, want2))));
    while (bits != 0) {
      const std::size_t start = i + static_cast<std::size_t>(__builtin_ctz(bits));
      if (std::memcmp(t + start, pattern.data(), m) == 0) return start;
      compared += m;
      bits &= bits - 1;
    }
    if (compared > 64 + 2 * (i - from)) return find_linear(text, pattern, i + 32);
  }
  // The last starts, fewer than 32, one by one.
  for (; i <= last_start; ++i) {
    if (t[i + p1] == pattern[p1] && t[i + p2] == pattern[p2] &&
        std::memcmp(t + i, pattern.data(), m) == 0) {
      return i;
    }
  }
  return std::string_view::npos;
}

#endif

}  // namespace

std::size_t find_text(std::string_view text, std::string_view pattern, std::size_t from) {
  // Checked before any pointer arithmetic: no search may see a start past
  // the end or a length that wrapped around.
  if (from > text.size()) return std::string_view::npos;
  if (pattern.empty()) return from;
  if (pattern.size() > text.size() - from) return std::string_view::npos;
  if (pattern.size() == 1) {
    const void* hit = std::memchr(text.data() + from, pattern[0], text.size() - from);
    if (hit == nullptr) return std::string_view::npos;
    return static_cast<std::size_t>(static_cast<const char*>(hit) - text.data());
  }
#if defined(TAVRELL_SEARCH_AVX2)
  if (__builtin_cpu_supports("avx2")) return find_avx2(text, pattern, from);
#endif
  return find_linear(text, pattern, from);
}

namespace {

// Calls found(offset) for every occurrence of a non-empty pattern, overlapping
// ones included, in increasing order.
template <class Found>
void for_each_occurrence(std::string_view text, std::string_view pattern, Found&& found) {
  if (pattern.size() > text.size()) return;
  // A pattern can only match again inside one of its own matches at a shift
  // that is a period of it. Matching bytes at every offset is the same as
  // resuming after the first character: the pattern starts with that
  // character's lead byte, which never equals a continuation byte.
  const std::size_t m = pattern.size();
  const std::span<const char> needle(pattern.data(), m);
  const std::vector<std::size_t> border = sequence_borders(needle);
  const std::size_t period = m - border[m];
  if (2 * period > m) {
    // Matches lie more than m / 2 apart, so restarting the (linear) search
    // one byte after each match stays linear overall, and is far faster than
    // a byte-by-byte automaton on ordinary text.
    for (std::size_t hit = find_text(text, pattern, 0); hit != std::string_view::npos;
         hit = find_text(text, pattern, hit + 1)) {
      found(hit);
    }
    return;
  }
  // A highly periodic pattern ("aaaa", "abab...") can match at almost every
  // byte; the automaton keeps that linear too.
  for_each_sequence_match(std::span<const char>(text.data(), text.size()), needle, border, found);
}

}  // namespace

std::vector<std::size_t> find_occurrences(std::string_view text, std::string_view pattern) {
  std::vector<std::size_t> found;
  if (pattern.empty()) {
    for (std::size_t i = 0; i < text.size();) {
      found.push_back(i);
      decode_next(text, i);
    }
    found.push_back(text.size());
    return found;
  }
  for_each_occurrence(text, pattern, [&](std::size_t at) { found.push_back(at); });
  return found;
}

std::vector<bool> occurrence_starts(std::string_view text, std::string_view pattern) {
  std::vector<bool> starts(text.size() + 1, false);
  if (pattern.empty()) {
    for (std::size_t at : find_occurrences(text, pattern)) starts[at] = true;
    return starts;
  }
  for_each_occurrence(text, pattern, [&](std::size_t at) { starts[at] = true; });
  return starts;
}

}  // namespace tavrell::text
