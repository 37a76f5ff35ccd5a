// Checks the streaming matcher's line pair cost (cheap bounds, the bounded
// bit-parallel distance, the batched paths: the band of 32 vector lanes and
// the lockstep of four, on and off) against a plain transcription of
// the rule: equal lines 0; an empty line, or lines less than 80% alike by
// length or by the textbook edit distance over code points, 13; otherwise 1.
// Lines are drawn near the threshold: a base line and a copy with a few edits,
// ASCII and multi-byte, short, at the 64-code-point edge, longer, and long
// enough to saturate the sketches; now and then with stray UTF-8 continuation
// or lead bytes, which decode to one U+FFFD each. Exits non-zero at the first
// mismatch.
//
//   pair_cost_property [cases]
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "random_texts.h"
#include "streaming_matcher/line_similarity.h"
#include "text/utf8.h"

namespace {

using tavrell_tests::encode;
using tavrell_tests::RandomTexts;
using tavrell_tests::reference_distance;

using tavrell::streaming::BandLanes;
using tavrell::streaming::BandSource;
using tavrell::streaming::LineSketch;
using tavrell::streaming::QueryLine;
using tavrell::streaming::sketch_line;
using tavrell::streaming::SourceLine;

std::uint32_t reference_cost(const std::string& a_text, const std::string& b_text) {
  if (a_text == b_text) return 0;
  if (a_text.empty() || b_text.empty()) return 13;
  const std::u32string a = tavrell::text::decode(a_text);
  const std::u32string b = tavrell::text::decode(b_text);
  const double la = static_cast<double>(a_text.size());
  const double lb = static_cast<double>(b_text.size());
  const double longer = std::max(la, lb);
  if (1.0 - (la > lb ? la - lb : lb - la) / longer < 0.8) return 13;
  const auto d = static_cast<double>(reference_distance(a, b));
  return 1.0 - d / longer < 0.8 ? 13 : 1;
}

const std::vector<std::u32string> kAlphabets = {
    U"ab",
    U"abcd ",
    U"0123456789",
    U"\u00e9\u4e2d\U0001F600e",
    U"ab\u00e9\u4e2d\U0001F600 {}();",
    U"abcdefghijklmnopqrstuvwxyz0123456789 _.,;:(){}[]<>=+-*/\"'",
    // Code: few letters, many digits, so that lines of one shape differ in
    // scattered places.
    U"total_=cmpu(i, );0123456789",
};

std::size_t random_length(RandomTexts& gen) {
  static const std::size_t kEdges[] = {0, 1, 2, 5, 10, 63, 64, 65, 79, 80, 128};
  if (gen.below(4) == 0) return kEdges[gen.below(std::size(kEdges))];
  if (gen.below(30) == 0) return 65 + gen.below(300);
  // Now and then long enough to fill a bucket of the sketches (255).
  if (gen.below(60) == 0) return 600 + gen.below(1000);
  return gen.below(80);
}

struct Line {
  std::u32string code_points;
  std::string text;
  LineSketch sketch;
};

// Now and then bytes that are not well-formed UTF-8 are slipped in.
Line make_line(const std::u32string& s, RandomTexts& gen) {
  std::string text = encode(s);
  if (gen.below(8) == 0) {
    static const char kStray[] = {'\x80', '\xbf', '\x9f', '\xc3', '\xe2', '\xf0'};
    for (std::size_t k = 1 + gen.below(3); k > 0; --k) {
      text.insert(gen.below(text.size() + 1), 1, kStray[gen.below(std::size(kStray))]);
    }
  }
  const LineSketch sketch = sketch_line(text);
  return Line{tavrell::text::decode(text), std::move(text), sketch};
}

int failures = 0;

void fail(const char* path, const Line& q, const Line& s, std::uint32_t want, std::uint32_t got) {
  if (++failures > 10) return;
  std::fprintf(stderr, "%s: expected %u, got %u\n  query  = \"%s\"\n  source = \"%s\"\n", path,
               want, got, q.text.c_str(), s.text.c_str());
}

// Every path against the rule for one query line and its source lines.
void check(const Line& query, std::vector<Line> sources) {
  // The sources as slices of one text, as the matcher holds them: sorted
  // by length, as the lines laid out for the vector lanes must be.
  std::sort(sources.begin(), sources.end(),
            [](const Line& a, const Line& b) { return a.text.size() < b.text.size(); });
  std::string text;
  std::vector<SourceLine> lines;
  for (const Line& source : sources) {
    lines.push_back(SourceLine{text.size(), source.text.size(), source.sketch});
    text += source.text;
  }
  QueryLine single(query.text);
  QueryLine batched(query.text);
  QueryLine plain(query.text, /*use_vector_lanes=*/false);
  QueryLine laid_out(query.text);
  std::vector<std::uint8_t> out(sources.size(), 255);
  std::vector<std::uint8_t> plain_out(sources.size(), 255);
  // Lines whose length fails the length test may be left alone on this
  // path, with 13 already in place.
  std::vector<std::uint8_t> laid_out_out(sources.size() + 3, 13);
  BandSource held;
  batched.judge(lines.data(), lines.size(), 0, lines.size(), text, out.data());
  plain.judge(lines.data(), lines.size(), 0, lines.size(), text, plain_out.data());
  laid_out.judge(lines.data(), lines.size(), 0, lines.size(), text, laid_out_out.data(), &held);
  // The laid-out lines straight through the lanes, every one of them rather
  // than those a row turns to after its trial of the sketches, where the
  // lanes can judge them all.
  std::vector<std::uint8_t> lanes_out(sources.size() + 3, 13);
  std::vector<bool> lanes_judged(sources.size(), false);
  BandLanes lanes;
  if (BandLanes::supported() &&
      lanes.prepare(query.text, single.shortest_similar(), single.longest_similar()) &&
      lanes.judges_held()) {
    BandSource all;
    all.build(sources.size(), [&](std::size_t k) { return std::string_view(sources[k].text); });
    lanes.judge_held(all, 0, sources.size(), lanes_out.data());
    for (std::size_t k = 0; k < sources.size(); ++k) {
      lanes_judged[k] = (all.held_in_group(k / BandSource::kGroup) >> (k % BandSource::kGroup)) & 1;
    }
  }
  for (std::size_t k = 0; k < sources.size(); ++k) {
    const std::uint32_t want = reference_cost(query.text, sources[k].text);
    if (lanes_judged[k] && lanes_out[k] != want)
      fail("lanes, lines laid out", query, sources[k], want, lanes_out[k]);
    const std::uint32_t got = single.pair_cost(sources[k].text, sources[k].sketch);
    if (got != want) fail("pair_cost", query, sources[k], want, got);
    if (out[k] != want) fail("judge", query, sources[k], want, out[k]);
    if (plain_out[k] != want) fail("judge, plain lanes", query, sources[k], want, plain_out[k]);
    if (laid_out_out[k] != want)
      fail("judge, lines laid out", query, sources[k], want, laid_out_out[k]);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const long cases = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 2000;
  RandomTexts gen(20240611);
  {
    // A query line of 80 characters and copies of it less 16: 64 bytes, the
    // most the lanes lay out, and similar at a budget of 16, above the
    // lanes'. A row that turns to the laid-out lines must leave them to
    // another path.
    const std::u32string alphabet = U"abcdefghijklmnopqrstuvwxyz0123456789 _.,;:(){}";
    const auto ascii_line = [](const std::u32string& s) {
      return Line{s, encode(s), sketch_line(encode(s))};
    };
    const Line query = ascii_line(gen.text(alphabet, 80));
    std::vector<Line> sources;
    for (int k = 0; k < 300; ++k) {
      std::u32string copy = query.code_points;
      for (int e = 0; e < 16; ++e) {
        copy.erase(copy.begin() + static_cast<std::ptrdiff_t>(gen.below(copy.size())));
      }
      sources.push_back(ascii_line(copy));
    }
    check(query, sources);
  }
  for (long c = 0; c < cases && failures == 0; ++c) {
    const std::u32string& alphabet = kAlphabets[gen.below(kAlphabets.size())];
    const Line query = make_line(gen.text(alphabet, random_length(gen)), gen);
    // Sources around the query: copies with 0 to about a third of its length
    // in edits (the threshold lies at a fifth), plus unrelated lines.
    std::vector<Line> sources;
    // Now and then enough of them to fill the vector lanes several times and
    // to let a row decide whether its sketches are worth testing.
    const std::size_t count = gen.below(10) == 0 ? 40 + gen.below(300) : 1 + gen.below(12);
    // Some cases take copies with only insertions or only deletions, up to
    // about the budget: sorted by length, 32 neighbours then span lengths so
    // far apart that their diagonals do not fit one band of the lanes.
    const bool one_sided = gen.below(3) == 0;
    for (std::size_t k = 0; k < count; ++k) {
      if (one_sided) {
        std::u32string copy = query.code_points;
        const bool grow = gen.below(2) == 0;
        for (std::size_t e = gen.below(copy.size() / 5 + 2); e > 0; --e) {
          if (grow) {
            copy.insert(copy.begin() + static_cast<std::ptrdiff_t>(gen.below(copy.size() + 1)),
                        alphabet[gen.below(alphabet.size())]);
          } else if (!copy.empty()) {
            copy.erase(copy.begin() + static_cast<std::ptrdiff_t>(gen.below(copy.size())));
          }
        }
        sources.push_back(make_line(copy, gen));
      } else if (gen.below(5) == 0) {
        sources.push_back(make_line(gen.text(alphabet, random_length(gen)), gen));
      } else {
        const std::size_t edits = gen.below(query.code_points.size() / 3 + 2);
        sources.push_back(make_line(gen.mutate(query.code_points, alphabet, edits), gen));
      }
    }
    check(query, std::move(sources));
  }
  if (failures != 0) return 1;
  std::puts("ok");
  return 0;
}
