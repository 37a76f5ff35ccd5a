// Checks what a ContentIndex answers by look-up against plain scans, on random
// inputs from a seeded generator:
//   - text search: GramIndex against find_text and find_occurrences, the
//     index's find (memo and gram index included) against find_text, and its
//     lines_containing (through the gram index, or a scan kept and narrowed
//     for a longer needle) against the scan of every line, on texts with
//     "\r" before line breaks, multi-byte characters and repeats, and on
//     periodic texts where checking the places of a gram gives up;
//   - LineGroups against grouping by comparison;
//   - the code point counts of the index's per-line tables against counting
//     byte by byte and decoding, on arbitrary bytes;
//   - every strategy's candidates through an index that looks lines up in
//     its tables, against the reference cascade of old_cascade.h, on contents
//     made of a few short lines whose texts, trimmed texts, normal forms,
//     indentation keys and unescaped texts are prefixes of one another, with
//     blank lines, "\r" at their ends and escapes.
// Prints "ok" or the first failure and exits non-zero.
//
//   content_index_property [cases]
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "content_replacer/closest_match.h"
#include "content_replacer/content_index.h"
#include "content_replacer/line_groups.h"
#include "old_cascade.h"
#include "random_texts.h"
#include "text/gram_index.h"
#include "text/search.h"
#include "text/utf8.h"

namespace {

namespace cr = tavrell::content_replacer;
namespace text = tavrell::text;

std::mt19937_64 rng(20250611);

std::size_t pick(std::size_t n) {
  return static_cast<std::size_t>(rng() % n);
}

using tavrell_tests::printable;

[[noreturn]] void fail(const std::string& what, std::string_view content, std::string_view other) {
  std::printf("FAIL %s\ncontent [%s]\n        [%s]\n", what.c_str(), printable(content).c_str(),
              printable(other).c_str());
  std::exit(1);
}

// ---------------------------------------------------------------------------
// Text search

const char* const kAtoms[] = {"ab", "abab",     "b",      " ",  "  x = 1;", "\n",   "\r\n",
                              "\r", "\xc3\xa9", "total(", ");", "\t",       "aaaa", "x\r\n"};

std::string random_text(std::size_t atoms) {
  std::string s;
  for (std::size_t i = 0; i < atoms; ++i) s += kAtoms[pick(std::size(kAtoms))];
  return s;
}

// A piece of text, or a piece with a byte changed, or a random text.
std::string pattern_for(const std::string& t) {
  if (t.empty() || pick(6) == 0) return random_text(1 + pick(4));
  const std::size_t at = pick(t.size());
  std::string p = t.substr(at, 1 + pick(pick(4) == 0 ? 60 : 12));
  if (pick(4) == 0) p[pick(p.size())] = 'q';
  return p;
}

// A text of one short period, and patterns that agree with it at every
// period for a long stretch: the gram index gives up checking them.
void check_periodic_search() {
  const std::string period = "Q" + std::string(4 + pick(12), 'a');
  std::string t;
  for (std::size_t i = 1 + pick(300); i > 0; --i) t += period;
  if (pick(2)) t += "\n" + t;
  const text::GramIndex grams(t);
  cr::ContentIndex eager(t, cr::ContentIndex::Breaks::AsGiven, cr::IndexTuning{0, 0});
  for (int q = 0; q < 6; ++q) {
    std::string p;
    for (std::size_t i = 1 + pick(40); i > 0; --i) p += period;
    if (pick(3) == 0) {
      p[pick(p.size())] = 'Y';
    } else if (pick(2)) {
      // One period a byte short: every gram of p is common in t, and each
      // place agrees with p up to that period.
      p.erase(std::min(p.size() - 1, p.size() / 2 + pick(period.size())), 1);
    }
    const std::size_t from = pick(3) == 0 ? pick(t.size() + 1) : 0;
    const std::size_t want = text::find_text(t, p, from);
    const std::optional<std::size_t> got = grams.find(p, from);
    if (got && *got != want) fail("GramIndex::find in a periodic text", t, p);
    if (eager.find(p, from) != want) fail("ContentIndex::find in a periodic text", t, p);
    std::vector<std::size_t> all;
    const bool usable = grams.for_each(p, [&](std::size_t at) {
      all.push_back(at);
      return true;
    });
    if (usable && all != text::find_occurrences(t, p)) {
      fail("GramIndex::for_each in a periodic text", t, p);
    }
    const std::string needle = p.substr(0, p.find('\n'));
    if (eager.lines_containing(needle, 3) !=
        cr::detail::lines_containing(t, eager.lines(), needle, 3)) {
      fail("lines_containing in a periodic text", t, needle);
    }
  }
}

void check_text_search() {
  const std::string t = random_text(pick(8) == 0 ? 400 : 40);
  const text::GramIndex grams(t);
  cr::ContentIndex eager(t, cr::ContentIndex::Breaks::AsGiven, cr::IndexTuning{0, 0});
  cr::ContentIndex gradual(t, cr::ContentIndex::Breaks::AsGiven, cr::IndexTuning{0, 2});
  for (int q = 0; q < 30; ++q) {
    const std::string p = pattern_for(t);
    const std::size_t from = pick(4) == 0 ? pick(t.size() + 2) : 0;
    const std::size_t want = text::find_text(t, p, from);
    if (!p.empty()) {
      const std::optional<std::size_t> got = grams.find(p, from);
      if (got && *got != want) fail("GramIndex::find of [" + printable(p) + "]", t, p);
      std::vector<std::size_t> all;
      const bool usable = grams.for_each(p, [&](std::size_t at) {
        all.push_back(at);
        return true;
      });
      if (usable && all != text::find_occurrences(t, p)) {
        fail("GramIndex::for_each of [" + printable(p) + "]", t, p);
      }
    }
    for (cr::ContentIndex* index : {&eager, &gradual}) {
      if (index->find(p, from) != want) {
        fail("ContentIndex::find of [" + printable(p) + "] from " + std::to_string(from), t, p);
      }
    }
    // Needles without line breaks, and a longer one holding the last.
    std::string needle = p.substr(0, p.find('\n'));
    for (int longer = 0; longer < 2 && !needle.empty(); ++longer) {
      const std::size_t limit = pick(3) == 0 ? 3 : std::numeric_limits<std::size_t>::max();
      const std::vector<std::size_t> expected =
          cr::detail::lines_containing(t, eager.lines(), needle, limit);
      for (cr::ContentIndex* index : {&eager, &gradual}) {
        if (index->lines_containing(needle, limit) != expected) {
          fail("lines_containing [" + printable(needle) + "]", t, needle);
        }
      }
      needle = pick(2) ? needle + kAtoms[pick(std::size(kAtoms))] : "  " + needle;
      needle = needle.substr(0, needle.find('\n'));
    }
  }
}

void check_line_groups() {
  std::vector<std::string> keys(pick(60));
  for (auto& k : keys) k = random_text(pick(3)).substr(0, 3);
  cr::LineGroups groups(keys.size(), [&](std::size_t k) { return std::string_view(keys[k]); });
  std::vector<std::string> seen;  // the text of each group, in order
  for (std::size_t k = 0; k < keys.size(); ++k) {
    std::size_t g = 0;
    while (g < seen.size() && seen[g] != keys[k]) ++g;
    if (g == seen.size()) seen.push_back(keys[k]);
    if (groups.group_of(k) != g)
      fail("LineGroups: group of line " + std::to_string(k), keys[k], "");
  }
  if (groups.group_count() != seen.size()) fail("LineGroups: number of groups", "", "");
  for (int q = 0; q < 10; ++q) {
    const std::string key = pick(2) && !keys.empty() ? keys[pick(keys.size())] : random_text(1);
    std::vector<std::uint32_t> want;
    for (std::size_t k = 0; k < keys.size(); ++k) {
      if (keys[k] == key) want.push_back(static_cast<std::uint32_t>(k));
    }
    const auto got = groups.lines_with(key);
    if (std::vector<std::uint32_t>(got.begin(), got.end()) != want) {
      fail("LineGroups: lines with [" + printable(key) + "]", key, "");
    }
  }
}

void check_code_point_counts() {
  static const char* const kBytes[] = {
      "a", "\xc3\xa9", "\xe4\xb8\xad", "\xf0\x9f\x98\x80", "\x80", "\xc3", "\xff", "\xe4\xb8", " "};
  std::string s;
  for (std::size_t i = pick(40); i > 0; --i) s += kBytes[pick(std::size(kBytes))];
  std::size_t starts = 0;
  for (unsigned char c : s) starts += (c & 0xC0u) != 0x80u;
  std::size_t decoded = 0;
  for (std::size_t i = 0; i < s.size(); ++decoded) text::decode_next(s, i);
  if (text::count_code_points(s) != starts) fail("count_code_points", s, "");
  if (text::count_decoded(s) != decoded) fail("count_decoded", s, "");
}

// ---------------------------------------------------------------------------
// Strategies through the tables

// Short lines whose forms overlap: "a" is the trimmed text, the normal form
// and the unescaped text of several others, and the start of the forms of
// more.
const char* const kLines[] = {"a",
                              "a b",
                              " a",
                              "a ",
                              "\ta",
                              "a(b",
                              "a (b",
                              "a\\tb",
                              "a\tb",
                              "a\\nb",
                              "a\\\\",
                              "b",
                              "a\r",
                              "  a b",
                              "",
                              " ",
                              "\xc2\xa0"
                              "a",
                              "a b c",
                              "a;b",
                              "a ; b",
                              "b a"};

// The strategies that look lines up in the index's tables.
struct Pair {
  const char* name;
  cr::Candidates (*now)(cr::SearchContext&);
  old_cascade::Candidates (*before)(old_cascade::SearchContext&);
};
const Pair kPairs[] = {
    {"line_trimmed", cr::line_trimmed_replacer, old_cascade::line_trimmed_replacer},
    {"whitespace_normalized", cr::whitespace_normalized_replacer,
     old_cascade::whitespace_normalized_replacer},
    {"indentation_flexible", cr::indentation_flexible_replacer,
     old_cascade::indentation_flexible_replacer},
    {"escape_normalized", cr::escape_normalized_replacer, old_cascade::escape_normalized_replacer},
    {"trimmed_boundary", cr::trimmed_boundary_replacer, old_cascade::trimmed_boundary_replacer},
    {"block_anchor", cr::block_anchor_replacer, old_cascade::block_anchor_replacer},
    {"context_aware", cr::context_aware_replacer, old_cascade::context_aware_replacer},
};

void check_strategies_by_tables() {
  std::vector<std::string> lines(1 + pick(pick(4) == 0 ? 60 : 12));
  for (auto& l : lines) l = kLines[pick(std::size(kLines))];
  std::string content;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) content += pick(10) == 0 ? "\r\r\n" : "\n";
    content += lines[i];
  }
  if (pick(3) == 0) content += "\n";
  content = cr::normalize_line_breaks(content);
  cr::ContentIndex index(content, cr::ContentIndex::Breaks::AsGiven, cr::IndexTuning{0, 0});
  index.begin_search();
  for (int q = 0; q < 8; ++q) {
    // A window of the lines, some of them swapped for others.
    const std::size_t start = pick(lines.size());
    const std::size_t count = 1 + pick(std::min<std::size_t>(4, lines.size() - start));
    std::string find;
    for (std::size_t i = start; i < start + count; ++i) {
      if (i > start) find += "\n";
      find += pick(4) == 0 ? kLines[pick(std::size(kLines))] : lines[i];
    }
    if (pick(4) == 0) find = "  " + find + "\n";
    cr::SearchContext now_ctx(index, find);
    old_cascade::SearchContext before_ctx(content, find);
    for (const Pair& p : kPairs) {
      const cr::Candidates got = p.now(now_ctx);
      const old_cascade::Candidates want = p.before(before_ctx);
      bool same = got.size() == want.size();
      for (std::size_t k = 0; same && k < got.size(); ++k) same = got[k].text == want[k];
      if (!same) fail(std::string(p.name) + " through the tables", content, find);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  const long cases = argc > 1 ? std::atol(argv[1]) : 2000;
  for (long i = 0; i < cases; ++i) {
    check_text_search();
    if (i % 4 == 0) check_periodic_search();
    check_line_groups();
    check_code_point_counts();
    check_strategies_by_tables();
  }
  std::printf("ok\n");
  return 0;
}
