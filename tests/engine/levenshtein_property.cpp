// Checks the bit-parallel levenshtein_distance and levenshtein_distance_bounded
// against the textbook two-row dynamic programme, on random texts from a seeded
// generator: short and long (past one and two 64-row blocks), ASCII and
// multi-byte, unrelated and nearly equal. Long texts with wide bands check the
// grouped-column kernels (every width this processor runs) against the
// one-column path and the plain programme. A bound on the cost still to come
// (BoundedOptions::rest_of_a), as tight as it can be or loosened, must leave
// every result as it is, whichever of the two texts lies along the rows.
// Exits non-zero at the first mismatch.
//
//   levenshtein_property [cases]
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "random_texts.h"
#include "text/bit_parallel_lanes.h"
#include "text/levenshtein.h"
#include "text/utf8.h"

namespace {

using tavrell_tests::encode;
using tavrell_tests::RandomTexts;
using tavrell_tests::reference_distance;

using tavrell::text::levenshtein_distance;
using tavrell::text::levenshtein_distance_bounded;

std::string show(const std::u32string& s) {
  std::string out = encode(s);
  return out.size() > 400 ? out.substr(0, 400) + "..." : out;
}

const std::vector<std::u32string> kAlphabets = {
    U"ab",                              // tiny: many matches, long runs
    U"abcd ",                           // small ASCII
    U"\u00e9\u4e2d\U0001F600e",         // é, 中, an emoji and e: one to four bytes
    U"ab\u00e9\u4e2d\U0001F600 {}();",  // mixed
    U"abcdefghijklmnopqrstuvwxyz0123456789 _.,;:(){}[]<>=+-*/\"'\n",  // code-like
};

// Favour the block edges: 64 and 128 code points.
std::size_t random_length(RandomTexts& gen) {
  static const std::size_t kEdges[] = {0, 1, 63, 64, 65, 127, 128, 129, 191, 192, 193};
  if (gen.below(4) == 0) return kEdges[gen.below(std::size(kEdges))];
  // Now and then a long one, where the band of the bounded form spans and
  // leaves many blocks.
  if (gen.below(40) == 0) return 300 + gen.below(1500);
  return gen.below(301);
}

int failures = 0;

void fail(const char* what, const std::u32string& a, const std::u32string& b, std::uint64_t want,
          std::optional<std::uint64_t> got, std::uint64_t max) {
  ++failures;
  std::fprintf(stderr,
               "%s mismatch (max %llu): expected %llu, got %s\n  a = \"%s\"\n  b = \"%s\"\n", what,
               static_cast<unsigned long long>(max), static_cast<unsigned long long>(want),
               got ? std::to_string(*got).c_str() : "none", show(a).c_str(), show(b).c_str());
}

void check_pair(const std::u32string& a, const std::u32string& b) {
  const std::uint64_t want = reference_distance(a, b);
  const std::string ua = encode(a);
  const std::string ub = encode(b);
  const std::uint64_t full8 = levenshtein_distance(ua, ub);
  if (full8 != want) fail("levenshtein_distance(utf8)", a, b, want, full8, 0);
  const std::uint64_t full32 = levenshtein_distance(std::u32string_view(a), std::u32string_view(b));
  if (full32 != want) fail("levenshtein_distance(u32)", a, b, want, full32, 0);

  std::vector<std::uint64_t> maxes = {0, 1, want, want + 1, want + 5, UINT64_MAX};
  for (std::uint64_t below : {1, 2, 5}) {
    if (want >= below) maxes.push_back(want - below);
  }
  maxes.push_back(want / 2);
  for (std::uint64_t max : maxes) {
    // UINT64_MAX stands for "over the bound": no distance here comes near it.
    const std::uint64_t expected = want <= max ? want : UINT64_MAX;
    const auto got8 = levenshtein_distance_bounded(ua, ub, max);
    if (got8.value_or(UINT64_MAX) != expected) {
      fail("levenshtein_distance_bounded(utf8)", a, b, want, got8, max);
    }
    const auto got32 =
        levenshtein_distance_bounded(std::u32string_view(a), std::u32string_view(b), max);
    if (got32.value_or(UINT64_MAX) != expected) {
      fail("levenshtein_distance_bounded(u32)", a, b, want, got32, max);
    }
  }
}

void check_examples() {
  const struct {
    const char* a;
    const char* b;
    std::uint64_t want;
  } examples[] = {
      {"flaw", "lawn", 2},
      {"", "", 0},
      {"", "abc", 3},
      {"h\u00e9llo", "", 5},
      {"", "\u4e2d\U0001F600", 2},
      {"\u00e9", "e", 1},
      {"kitten", "sitting", 3},
  };
  for (const auto& ex : examples) {
    for (int swap = 0; swap < 2; ++swap) {
      const std::string a = swap ? ex.b : ex.a;
      const std::string b = swap ? ex.a : ex.b;
      const std::uint64_t got = levenshtein_distance(a, b);
      const auto bounded = levenshtein_distance_bounded(a, b, ex.want);
      const auto too_tight =
          ex.want ? levenshtein_distance_bounded(a, b, ex.want - 1) : std::nullopt;
      if (got != ex.want || bounded != ex.want || too_tight) {
        ++failures;
        std::fprintf(stderr, "example \"%s\" / \"%s\": expected %llu, got %llu\n", a.c_str(),
                     b.c_str(), static_cast<unsigned long long>(ex.want),
                     static_cast<unsigned long long>(got));
      }
    }
  }
}

// A pattern long enough and with enough distinct code points that the match
// bits are kept per block rather than per code point. Every code point of a
// occurs once and the substitutes occur nowhere in a, so the distance is the
// number of substitutions.
void check_large_alphabet() {
  std::u32string a;
  for (char32_t c = 0x4E00; c < 0x4E00 + 33000; ++c) a.push_back(c);
  std::u32string b = a;
  // From the first code point to the last, so that no shared prefix or suffix
  // shortens the pattern.
  for (std::size_t k = 0; k < 20; ++k)
    b[k * (a.size() - 1) / 19] = 0x10000 + static_cast<char32_t>(k);
  const std::u32string_view va(a), vb(b);
  const auto exact = levenshtein_distance_bounded(va, vb, 20);
  const auto over = levenshtein_distance_bounded(va, vb, 19);
  const auto loose = levenshtein_distance_bounded(encode(b), encode(a), 10000);
  if (exact != std::optional<std::uint64_t>(20) || over || loose != exact) {
    ++failures;
    std::fprintf(stderr, "large alphabet: expected 20, got %s / %s / %s\n",
                 exact ? std::to_string(*exact).c_str() : "none",
                 over ? std::to_string(*over).c_str() : "none",
                 loose ? std::to_string(*loose).c_str() : "none");
  }
}

// Texts of thousands of code points, so that bands of dozens of blocks run
// through the grouped columns: near copies (a narrow band), unrelated texts
// (the band fills the matrix), and lines of code shifted against each other
// (the stale copies the closest-match search measures: a wide band that runs
// to the end). Every bound is tried with every width, each against the plain
// programme; so is a width no kernel has, which must fall back to one lane.
void check_grouped_columns(RandomTexts& gen, int cases) {
  std::vector<std::size_t> widths = {1, 0, 16};
  for (std::size_t w : {4, 8}) {
    if (w <= tavrell::text::bit_parallel::widest_column_group()) widths.push_back(w);
  }
  static const char32_t* const kLines[] = {
      U"    total = compute(item, 42);", U"    if (total > limit) return;",
      U"  \u00e9t\u00e9 = \u4e2d(total);", U"}", U"    log(\"done\", total);"};
  for (int k = 0; k < cases && failures < 5; ++k) {
    const std::u32string& alphabet = kAlphabets[gen.below(kAlphabets.size())];
    std::u32string a;
    std::u32string b;
    switch (gen.below(3)) {
      case 0:
        a = gen.text(alphabet, 1000 + gen.below(3000));
        b = gen.mutate(a, alphabet, gen.below(400));
        break;
      case 1:
        a = gen.text(alphabet, 1000 + gen.below(2000));
        b = gen.text(alphabet, a.size() - 200 + gen.below(400));
        break;
      default: {
        std::vector<std::u32string> lines;
        for (std::size_t i = 60 + gen.below(100); i > 0; --i) {
          lines.push_back(gen.mutate(kLines[gen.below(std::size(kLines))], alphabet, gen.below(3)));
        }
        const std::size_t shift = 1 + gen.below(20);
        for (std::size_t i = 0; i + shift < lines.size(); ++i) {
          a += lines[i] + U"\n";
          b += gen.mutate(lines[i + shift], alphabet, gen.below(2)) + U"\n";
        }
      }
    }
    const std::uint64_t want = reference_distance(a, b);
    const std::string ua = encode(a);
    const std::string ub = encode(b);
    for (std::uint64_t max : {want, want + 1, want - std::min<std::uint64_t>(want, 1), want / 2,
                              2 * want + 64, std::uint64_t{UINT64_MAX}}) {
      const std::uint64_t expected = want <= max ? want : UINT64_MAX;
      for (std::size_t lanes : widths) {
        const auto got = levenshtein_distance_bounded(ua, ub, max, {0, lanes});
        if (got.value_or(UINT64_MAX) != expected) {
          const std::string what = "columns in groups of " + std::to_string(lanes);
          fail(what.c_str(), a, b, want, got, max);
        }
      }
    }
  }
}

// The tightest bound on the cost still to come after each code point of a:
// the least distance between a's code points from i on and any suffix of b,
// from the textbook programme over both texts reversed.
std::vector<std::uint32_t> least_rest(const std::u32string& a, const std::u32string& b) {
  const std::u32string ra(a.rbegin(), a.rend());
  const std::u32string rb(b.rbegin(), b.rend());
  std::vector<std::uint32_t> rest(a.size() + 1);
  std::vector<std::uint64_t> row(rb.size() + 1);
  for (std::size_t j = 0; j <= rb.size(); ++j) row[j] = j;
  rest[a.size()] = 0;  // the empty rest of a against the empty suffix
  for (std::size_t i = 0; i < ra.size(); ++i) {
    std::uint64_t diag = row[0];
    row[0] = i + 1;
    for (std::size_t j = 0; j < rb.size(); ++j) {
      const std::uint64_t up = row[j + 1];
      row[j + 1] = std::min({diag + (ra[i] != rb[j] ? 1u : 0u), row[j] + 1, up + 1});
      diag = up;
    }
    rest[a.size() - 1 - i] = static_cast<std::uint32_t>(*std::min_element(row.begin(), row.end()));
  }
  return rest;
}

// Long texts (so that the band spans many blocks, in groups of columns) with a
// bound on the cost still to come: the tightest one, which prunes the most, and
// looser ones. a is the longer text now and then, so the bound lies along the
// columns.
void check_rest_bounds(RandomTexts& gen, int cases) {
  std::vector<std::size_t> widths = {1};
  for (std::size_t w : {4, 8}) {
    if (w <= tavrell::text::bit_parallel::widest_column_group()) widths.push_back(w);
  }
  static const char32_t* const kLines[] = {U"    total = compute(item, 42);", U"    }",
                                           U"  \u00e9t\u00e9 = \u4e2d(total);",
                                           U"    log(\"done\", total);"};
  for (int k = 0; k < cases && failures < 5; ++k) {
    const std::u32string& alphabet = kAlphabets[gen.below(kAlphabets.size())];
    std::u32string a;
    std::u32string b;
    switch (gen.below(3)) {
      case 0:  // a near copy
        a = gen.text(alphabet, 200 + gen.below(1500));
        b = gen.mutate(a, alphabet, gen.below(60));
        break;
      case 1:  // unrelated
        a = gen.text(alphabet, 200 + gen.below(1000));
        b = gen.text(alphabet, a.size() - 100 + gen.below(200));
        break;
      default: {  // a stale copy of lines, shifted by a few lines or not at all
        std::vector<std::u32string> lines;
        for (std::size_t i = 20 + gen.below(60); i > 0; --i) {
          lines.push_back(gen.mutate(kLines[gen.below(std::size(kLines))], alphabet, gen.below(2)));
        }
        const std::size_t shift = gen.below(3);
        for (std::size_t i = 0; i + shift < lines.size(); ++i) {
          a += gen.mutate(lines[i], alphabet, 1) + U"\n";
          b += lines[i + shift] + U"\n";
        }
      }
    }
    if (gen.below(2) == 0) std::swap(a, b);
    const std::uint64_t want = reference_distance(a, b);
    const std::vector<std::uint32_t> tight = least_rest(a, b);
    if (tight[0] > want) fail("least rest of a", a, b, want, tight[0], 0);
    std::vector<std::uint32_t> loosened(tight);
    const std::uint32_t less = static_cast<std::uint32_t>(gen.below(want / 2 + 2));
    for (std::uint32_t& r : loosened) r = r > less ? r - less : 0;
    const std::vector<std::uint32_t>& loose = loosened;
    const std::string ua = encode(a);
    const std::string ub = encode(b);
    for (const std::vector<std::uint32_t>* rest : {&tight, &loose}) {
      for (std::uint64_t max : {want, want + 1, want - std::min<std::uint64_t>(want, 1), want / 2,
                                want + 40, 2 * want + 64, std::uint64_t{UINT64_MAX}}) {
        const std::uint64_t expected = want <= max ? want : UINT64_MAX;
        for (std::size_t lanes : widths) {
          const auto got = levenshtein_distance_bounded(ua, ub, max, {0, lanes, *rest});
          if (got.value_or(UINT64_MAX) != expected) {
            const std::string what = std::string(rest == &tight ? "tightest" : "loosened") +
                                     " rest bound, columns in groups of " + std::to_string(lanes);
            fail(what.c_str(), a, b, want, got, max);
          }
        }
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  const long cases = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 3000;
  check_examples();
  check_large_alphabet();
  RandomTexts gen(20240611);
  for (long k = 0; k < cases && failures < 5; ++k) {
    const std::u32string& alphabet = kAlphabets[gen.below(kAlphabets.size())];
    const std::u32string a = gen.text(alphabet, random_length(gen));
    std::u32string b;
    switch (gen.below(3)) {
      case 0:
        b = gen.text(alphabet, random_length(gen));
        break;
      case 1:
        b = gen.mutate(a, alphabet, gen.below(8));
        break;
      default:
        b = gen.mutate(a, alphabet, gen.below(60));
        break;
    }
    check_pair(a, b);
  }
  check_grouped_columns(gen, static_cast<int>(std::max(10L, cases / 60)));
  check_rest_bounds(gen, static_cast<int>(std::max(10L, cases / 30)));
  if (failures > 0) {
    std::fprintf(stderr, "%d mismatches\n", failures);
    return 1;
  }
  std::printf("ok\n");
  return 0;
}
