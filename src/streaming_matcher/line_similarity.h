// How much it costs to pair one query line with one source line.
//
// Lines are compared without their surrounding whitespace: equal lines cost 0,
// similar lines (at least 80% alike by edit distance, measured against the
// longer byte length) cost 1, everything else costs 13. The matcher evaluates
// this for every query line against every distinct source line, so the work
// is split by who pays for it: each source line keeps a 32-byte sketch for
// its whole life, and each query line is prepared once (its sketch and the
// match bits of the edit distance) before it meets the source lines. Cheap
// lower bounds reject most dissimilar pairs; the edit distance that remains
// is computed only as far as the similarity threshold needs: for short ASCII
// source lines on a narrow band of diagonals, 32 or 64 lines at a time in
// vector lanes (band_lanes.h), for the others four at a time in lockstep or
// one by one.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "streaming_matcher/band_lanes.h"

namespace tavrell::streaming {

inline constexpr std::uint32_t kEqualLinesCost = 0;
inline constexpr std::uint32_t kSimilarLinesCost = 1;
inline constexpr std::uint32_t kDissimilarLinesCost = 13;

// Code point counts per bucket (32 buckets by a hash of the code point),
// saturating at 255. Each edit changes the counts of at most two buckets by
// one, so the difference of two sketches is a lower bound of the edit
// distance of their lines; saturation only weakens the bound, since
// min(x, 255) - min(y, 255) never exceeds x - y.
struct LineSketch {
  std::array<std::uint8_t, 32> counts{};
  bool saturated() const;
};

LineSketch sketch_line(std::string_view trimmed);

// A lower bound of the Levenshtein distance (in code points) of the two lines
// that the sketches describe.
std::uint32_t distance_lower_bound(const LineSketch& a, const LineSketch& b);

// The largest edit distance at which two lines whose longer one has `longer`
// bytes are still similar: 1 - d / longer >= 0.8 in double precision.
std::uint64_t similarity_budget(std::uint64_t longer);

// A trimmed source line: where it lies in the text that holds it, and its
// sketch.
struct SourceLine {
  std::uint64_t offset;
  std::uint64_t size;
  LineSketch sketch;
};

// A trimmed query line, prepared for comparison with many trimmed source
// lines. Views its text: the text must outlive it.
class QueryLine {
 public:
  // use_vector_lanes allows the batched distances to run in the lanes of
  // vector registers where the processor has them; tests turn it off to
  // check the plain path on such processors too.
  explicit QueryLine(std::string_view trimmed, bool use_vector_lanes = true);

  std::string_view text() const { return text_; }

  // The byte lengths of the lines that pass the length test against this
  // one: a range, empty (shortest > longest) for the empty line.
  std::uint64_t shortest_similar() const { return shortest_similar_; }
  std::uint64_t longest_similar() const { return longest_similar_; }

  // The pair cost of this line and a trimmed source line with its sketch.
  std::uint32_t pair_cost(std::string_view source, const LineSketch& sketch);

  // The pair costs of this line and lines[first .. last) into out[first ..
  // last), of count trimmed source lines sorted by length, slices of text.
  // The cheap tests decide most pairs one by one; the lines that need the
  // edit distance are judged together, several at a time. held, when given,
  // lays out the short ASCII lines for the vector lanes: it is built when a
  // row first turns to it, and must not change otherwise. Lines whose length
  // fails the length test may be left alone if out holds 13 for them.
  void judge(const SourceLine* lines, std::size_t count, std::size_t first, std::size_t last,
             std::string_view text, std::uint8_t* out, BandSource* held = nullptr);

 private:
  static constexpr std::size_t kLanes = 4;
  struct Column;
  struct Pending {
    const unsigned char* text;  // ASCII: one byte per code point
    std::size_t n;
    std::int64_t limit;
    std::uint8_t* out;
  };

  // The cost when the cheap tests decide it; otherwise kUndecided, and
  // budget is the largest distance at which the lines are still similar.
  static constexpr std::uint32_t kUndecided = 255;
  struct Screen;
  Screen screen_state() const;
  void keep_screen_state(const Screen& st);
  std::uint32_t screen(Screen& st, std::string_view source, const LineSketch& sketch,
                       std::uint64_t& budget) const;
  // Gives each candidate its pair cost.
  void decide(Candidate* candidates, std::size_t count);
  // Judges the pending lines in lockstep.
  void flush_pending();
  // True when the edit distance of this line and source is at most budget.
  bool within_distance(std::string_view source, std::uint64_t budget) const;
  std::uint64_t match_bits(char32_t c) const;

  // The bound of the sketches from exact counts, for when a sketch saturated:
  // long lines of different content must still be told apart here rather
  // than by a distance computation that grows with the square of their length.
  std::uint64_t exact_lower_bound(std::string_view source) const;

  std::string_view text_;
  std::uint64_t shortest_similar_ = 1;
  std::uint64_t longest_similar_ = 0;
  LineSketch sketch_;
  bool use_vector_lanes_;
  bool query_saturated_ = false;
  std::array<std::uint64_t, 32> exact_counts_{};  // the sketch without saturation
  std::size_t code_points_ = 0;
  // Match bits of a line of at most 64 code points: bit i of the bits of c is
  // set when code point i of the line is c. Longer lines use the general
  // distance routine instead.
  bool one_word_ = false;
  std::array<std::uint64_t, 128> ascii_bits_{};
  std::vector<std::pair<char32_t, std::uint64_t>> other_bits_;  // sorted by code point

  // Short ASCII source lines are judged 32 or 64 at a time here, where the
  // processor allows.
  BandLanes band_;
  bool band_ready_ = false;
  // The lanes judge a laid-out line faster than its sketch rejects it where
  // most lines pass the sketches (lines of one shape that differ in
  // scattered places): the first tests of a row tell, and then the row turns
  // to the lines laid out for the lanes (BandSource), testing the sketches of
  // the others only. That only moves verdicts to the lanes.
  bool lay_out_ = false;
  std::uint32_t sketch_tests_ = 0;
  std::uint32_t sketch_rejects_ = 0;

  std::uint64_t budget_longer_ = 0;  // the longer length budget_ was computed for
  std::uint64_t budget_ = 0;
  std::array<Pending, kLanes> pending_{};
  std::size_t pending_count_ = 0;
};

}  // namespace tavrell::streaming
