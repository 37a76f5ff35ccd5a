#include "streaming_matcher/line_similarity.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "text/levenshtein.h"
#include "text/utf8.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define TAVRELL_LOCKSTEP_AVX2 1
#endif

namespace tavrell::streaming {
namespace {

// True when a difference of `difference` (a length gap or an edit distance)
// leaves the lines less than 80% alike, measured against the longer byte
// length. Computed in double precision exactly as the similarity is defined.
// Division and subtraction round monotonically, so the test is monotone in
// the difference: a lower bound that fails it proves the real value fails it.
bool below_similarity(std::uint64_t difference, std::uint64_t longer) {
  return 1.0 - static_cast<double>(difference) / static_cast<double>(longer) < 0.8;
}

inline std::size_t bucket_of(char32_t cp) {
  return (static_cast<std::uint32_t>(cp) * 2654435761u) >> 27;
}

bool is_ascii(std::string_view s) {
  const char* p = s.data();
  std::size_t n = s.size();
  std::uint64_t bits = 0;
  for (; n >= 8; p += 8, n -= 8) {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    bits |= word;
  }
  for (; n > 0; ++p, --n) bits |= static_cast<unsigned char>(*p);
  return (bits & 0x8080808080808080ull) == 0;
}

// Byte-equal texts of the same size. Lines of one shape often share a long
// start and differ soon after it, so eight bytes are compared before the
// library call.
inline bool same_bytes(std::string_view a, std::string_view b) {
  if (a.size() >= 8) {
    std::uint64_t x;
    std::uint64_t y;
    std::memcpy(&x, a.data(), 8);
    std::memcpy(&y, b.data(), 8);
    if (x != y) return false;
  }
  return a == b;
}

// Population count without a library call where the target has no
// instruction for it.
inline int count_bits(std::uint64_t x) {
#if defined(__POPCNT__)
  return std::popcount(x);
#else
  x -= (x >> 1) & 0x5555555555555555ull;
  x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
  x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Full;
  return static_cast<int>((x * 0x0101010101010101ull) >> 56);
#endif
}

// The sketch tests of a row after which it is decided whether the row turns
// to the lines laid out for the vector lanes, which judge every line of the
// right length without testing its sketch. Measured here, a line the
// sketches let through costs the lanes about twice what they take to judge a
// laid-out line, and a sketch test a quarter of that: the sketches pay where
// they reject more than about two lines in three. (The trial sees the
// shortest lines of a row first, which they reject more often than the
// rest.)
constexpr std::uint32_t kSketchTrial = 64;

// The columns between two checks of the diagonal in the distance loops.
constexpr std::size_t kCheckEvery = 8;

#if TAVRELL_LOCKSTEP_AVX2
// The lockstep of QueryLine::flush for four ASCII texts, one per 64-bit lane
// of AVX2 registers: the same word operations as Column::step and the same
// checks, for processors that have the instructions (chosen at run time).
// Leaves each lane's vertical differences in vp and vn and sets beyond[k]
// when lane k's diagonal cell exceeded its limit at a check.
__attribute__((target("avx2,popcnt"))) void lockstep_avx2(const std::uint64_t* ascii_bits,
                                                          const unsigned char* const* texts,
                                                          const std::int64_t* offsets,
                                                          const std::int64_t* limits,
                                                          std::size_t common, std::uint64_t* vp_out,
                                                          std::uint64_t* vn_out, bool* beyond) {
  const __m256i ones = _mm256_set1_epi64x(-1);
  const __m256i one = _mm256_set1_epi64x(1);
  __m256i vp = ones;
  __m256i vn = _mm256_setzero_si256();
  for (std::size_t j = 1; j <= common; ++j) {
    const __m256i eq = _mm256_set_epi64x(static_cast<long long>(ascii_bits[texts[3][j - 1]]),
                                         static_cast<long long>(ascii_bits[texts[2][j - 1]]),
                                         static_cast<long long>(ascii_bits[texts[1][j - 1]]),
                                         static_cast<long long>(ascii_bits[texts[0][j - 1]]));
    const __m256i xv = _mm256_or_si256(eq, vn);
    const __m256i sum = _mm256_add_epi64(_mm256_and_si256(eq, vp), vp);
    const __m256i xh = _mm256_or_si256(_mm256_xor_si256(sum, vp), eq);
    __m256i ph = _mm256_or_si256(vn, _mm256_andnot_si256(_mm256_or_si256(xh, vp), ones));
    __m256i mh = _mm256_and_si256(vp, xh);
    ph = _mm256_or_si256(_mm256_slli_epi64(ph, 1), one);
    mh = _mm256_slli_epi64(mh, 1);
    vp = _mm256_or_si256(mh, _mm256_andnot_si256(_mm256_or_si256(xv, ph), ones));
    vn = _mm256_and_si256(ph, xv);
    if (j % kCheckEvery == 0) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(vp_out), vp);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(vn_out), vn);
      bool all = true;
      for (std::size_t k = 0; k < 4; ++k) {
        const std::int64_t i = static_cast<std::int64_t>(j) + offsets[k];
        if (i >= 0) {
          const std::uint64_t above = i >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << i) - 1;
          const std::int64_t cell = static_cast<std::int64_t>(j) +
                                    __builtin_popcountll(vp_out[k] & above) -
                                    __builtin_popcountll(vn_out[k] & above);
          beyond[k] = beyond[k] || cell > limits[k];
        }
        all = all && beyond[k];
      }
      if (all) return;
    }
  }
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(vp_out), vp);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(vn_out), vn);
}

bool have_avx2() {
  static const bool have = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
  return have;
}
#endif

// The number of code points the decoder yields for s. It differs from a count
// of the bytes that start a character when s is malformed: the decoder turns
// every stray continuation byte into a U+FFFD of its own.
std::size_t decoded_length(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size(); ++n) text::decode_next(s, i);
  return n;
}

// Code points per bucket, without saturation.
std::array<std::uint64_t, 32> exact_counts(std::string_view s) {
  std::array<std::uint64_t, 32> counts{};
  for (std::size_t i = 0; i < s.size();) ++counts[bucket_of(text::decode_next(s, i))];
  return counts;
}

}  // namespace

bool LineSketch::saturated() const {
  return std::find(counts.begin(), counts.end(), std::uint8_t{255}) != counts.end();
}

LineSketch sketch_line(std::string_view trimmed) {
  LineSketch sketch;
  for (std::size_t i = 0; i < trimmed.size();) {
    const char32_t cp = text::decode_next(trimmed, i);
    std::uint8_t& count = sketch.counts[bucket_of(cp)];
    if (count != 255) ++count;
  }
  return sketch;
}

std::uint32_t distance_lower_bound(const LineSketch& a, const LineSketch& b) {
  // The larger of the two surpluses, sum(max(x - y, 0)) and sum(max(y - x, 0)):
  // an edit adds at most one to each.
#if defined(__SSE2__)
  const auto load = [](const std::uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  };
  const __m128i a0 = load(a.counts.data());
  const __m128i a1 = load(a.counts.data() + 16);
  const __m128i b0 = load(b.counts.data());
  const __m128i b1 = load(b.counts.data() + 16);
  const __m128i zero = _mm_setzero_si128();
  // Saturating differences, summed by the sum of absolute differences to zero
  // into two 16-bit lanes each.
  const __m128i over_a = _mm_add_epi64(_mm_sad_epu8(_mm_subs_epu8(a0, b0), zero),
                                       _mm_sad_epu8(_mm_subs_epu8(a1, b1), zero));
  const __m128i over_b = _mm_add_epi64(_mm_sad_epu8(_mm_subs_epu8(b0, a0), zero),
                                       _mm_sad_epu8(_mm_subs_epu8(b1, a1), zero));
  const auto total = [](__m128i v) {
    return static_cast<std::uint32_t>(_mm_cvtsi128_si32(v)) +
           static_cast<std::uint32_t>(_mm_extract_epi16(v, 4));
  };
  return std::max(total(over_a), total(over_b));
#else
  std::uint32_t over_a = 0;
  std::uint32_t over_b = 0;
  for (std::size_t k = 0; k < a.counts.size(); ++k) {
    const std::uint32_t x = a.counts[k];
    const std::uint32_t y = b.counts[k];
    over_a += x > y ? x - y : 0;
    over_b += y > x ? y - x : 0;
  }
  return std::max(over_a, over_b);
#endif
}

std::uint64_t similarity_budget(std::uint64_t longer) {
  // longer / 5 + 2 is clearly below the threshold; step down to the largest
  // distance that is not.
  std::uint64_t d = longer / 5 + 2;
  while (d > 0 && below_similarity(d, longer)) --d;
  return d;
}

QueryLine::QueryLine(std::string_view trimmed, bool use_vector_lanes)
    : text_(trimmed), sketch_(sketch_line(trimmed)), use_vector_lanes_(use_vector_lanes) {
  code_points_ = is_ascii(trimmed) ? trimmed.size() : decoded_length(trimmed);
  // The length test is monotone in each direction, so the lengths that pass
  // it form one range around this line's own, found by stepping from a
  // close estimate. An empty line passes for no length.
  const std::uint64_t la = trimmed.size();
  if (la > 0) {
    const auto passes = [la](std::uint64_t lb) {
      return !below_similarity(la > lb ? la - lb : lb - la, std::max(la, lb));
    };
    std::uint64_t shortest = la - la / 5;
    while (shortest > 0 && passes(shortest - 1)) --shortest;
    while (!passes(shortest)) ++shortest;
    std::uint64_t longest = la + la / 4;
    while (passes(longest + 1)) ++longest;
    while (!passes(longest)) --longest;
    shortest_similar_ = shortest;
    longest_similar_ = longest;
  }
  band_ready_ = use_vector_lanes && BandLanes::supported() &&
                band_.prepare(trimmed, shortest_similar_, longest_similar_);
  query_saturated_ = sketch_.saturated();
  exact_counts_ = exact_counts(trimmed);
  one_word_ = code_points_ > 0 && code_points_ <= 64;
  if (!one_word_) return;
  std::size_t row = 0;
  for (std::size_t i = 0; i < trimmed.size(); ++row) {
    const char32_t cp = text::decode_next(trimmed, i);
    const std::uint64_t bit = std::uint64_t{1} << row;
    if (cp < 0x80) {
      ascii_bits_[cp] |= bit;
    } else {
      other_bits_.emplace_back(cp, bit);
    }
  }
  // Merge the entries of a repeated code point.
  std::sort(other_bits_.begin(), other_bits_.end());
  std::size_t kept = 0;
  for (const auto& entry : other_bits_) {
    if (kept > 0 && other_bits_[kept - 1].first == entry.first) {
      other_bits_[kept - 1].second |= entry.second;
    } else {
      other_bits_[kept++] = entry;
    }
  }
  other_bits_.resize(kept);
}

std::uint64_t QueryLine::match_bits(char32_t c) const {
  if (c < 0x80) return ascii_bits_[c];
  const auto it = std::lower_bound(
      other_bits_.begin(), other_bits_.end(), c,
      [](const std::pair<char32_t, std::uint64_t>& e, char32_t key) { return e.first < key; });
  return it != other_bits_.end() && it->first == c ? it->second : 0;
}

// What the cheap tests read and update, copied out of the object for a run
// over many lines: the stores of the verdicts could otherwise alias the
// object's fields, and the compiler would read them again for every line.
struct QueryLine::Screen {
  std::string_view query;
  std::uint64_t shortest;
  std::uint64_t longest;
  LineSketch sketch;
  bool band_ready;
  bool query_saturated;
  bool lay_out;   // turn to the lines laid out for the vector lanes
  bool learning;  // still counting how many lines the sketches reject
  std::uint32_t sketch_tests;
  std::uint32_t sketch_rejects;
  std::uint64_t budget_longer;  // the longer length budget was computed for
  std::uint64_t budget;
};

QueryLine::Screen QueryLine::screen_state() const {
  return Screen{text_,
                shortest_similar_,
                longest_similar_,
                sketch_,
                band_ready_,
                query_saturated_,
                lay_out_,
                band_ready_ && !lay_out_ && sketch_tests_ < kSketchTrial,
                sketch_tests_,
                sketch_rejects_,
                budget_longer_,
                budget_};
}

void QueryLine::keep_screen_state(const Screen& st) {
  lay_out_ = st.lay_out;
  sketch_tests_ = st.sketch_tests;
  sketch_rejects_ = st.sketch_rejects;
  budget_longer_ = st.budget_longer;
  budget_ = st.budget;
}

inline std::uint32_t QueryLine::screen(Screen& st, std::string_view source,
                                       const LineSketch& sketch, std::uint64_t& budget) const {
  const std::size_t lb = source.size();
  if (lb == st.query.size() && same_bytes(st.query, source)) return kEqualLinesCost;
  // Lines of very different lengths cannot be similar (an empty line
  // included): this cheap test comes before any distance work.
  if (lb < st.shortest || lb > st.longest) return kDissimilarLinesCost;
  // Source lines come sorted by length, so the budget rarely changes.
  const std::uint64_t longer = std::max<std::uint64_t>(st.query.size(), lb);
  if (longer != st.budget_longer) {
    st.budget_longer = longer;
    st.budget = similarity_budget(longer);
  }
  budget = st.budget;
  const bool rejected = distance_lower_bound(st.sketch, sketch) > budget;
  if (st.learning) {
    st.sketch_rejects += rejected;
    if (++st.sketch_tests == kSketchTrial) {
      st.learning = false;
      st.lay_out = st.sketch_rejects < kSketchTrial * 2 / 3;
    }
  }
  if (rejected) return kDissimilarLinesCost;
  // A line of fewer than 255 bytes cannot fill a bucket.
  const bool saturated = st.query_saturated || (lb >= 255 && sketch.saturated());
  if (saturated && exact_lower_bound(source) > budget) return kDissimilarLinesCost;
  return kUndecided;
}

std::uint64_t QueryLine::exact_lower_bound(std::string_view source) const {
  const std::array<std::uint64_t, 32> counts = exact_counts(source);
  std::uint64_t over_query = 0;
  std::uint64_t over_source = 0;
  for (std::size_t k = 0; k < counts.size(); ++k) {
    const std::uint64_t x = exact_counts_[k];
    const std::uint64_t y = counts[k];
    over_query += x > y ? x - y : 0;
    over_source += y > x ? y - x : 0;
  }
  return std::max(over_query, over_source);
}

std::uint32_t QueryLine::pair_cost(std::string_view source, const LineSketch& sketch) {
  std::uint64_t budget = 0;
  Screen st = screen_state();
  const std::uint32_t cost = screen(st, source, sketch, budget);
  keep_screen_state(st);
  if (cost != kUndecided) return cost;
  return within_distance(source, budget) ? kSimilarLinesCost : kDissimilarLinesCost;
}

void QueryLine::judge(const SourceLine* lines, std::size_t count, std::size_t first,
                      std::size_t last, std::string_view text, std::uint8_t* out,
                      BandSource* held) {
  // In groups of lines aligned with those of a BandSource, so that a row can
  // turn to the lines laid out there at any group.
  constexpr std::size_t kGroup = BandSource::kGroup;
  std::array<Candidate, kGroup> candidates;
  Screen st = screen_state();
  // Screens the lines of the group of `begin` in [begin, end) whose bits are
  // set in `which` (bit i % kGroup for line i).
  const auto screen_lines = [&](std::size_t begin, std::size_t end, std::uint64_t which) {
    std::size_t waiting = 0;
    const std::size_t group = begin / kGroup * kGroup;
    which &= ~std::uint64_t{0} << (begin - group);
    if (end - group < kGroup) which &= (std::uint64_t{1} << (end - group)) - 1;
    for (; which != 0; which &= which - 1) {
      const std::size_t i = group + static_cast<std::size_t>(std::countr_zero(which));
      const SourceLine& line = lines[i];
      const std::string_view source(text.data() + line.offset, static_cast<std::size_t>(line.size));
      std::uint64_t budget = 0;
      const std::uint32_t cost = screen(st, source, line.sketch, budget);
      if (cost != kUndecided) {
        out[i] = static_cast<std::uint8_t>(cost);
      } else {
        // Its text is read again soon, and the lines sorted by length lie
        // anywhere in the source.
        __builtin_prefetch(source.data());
        __builtin_prefetch(source.data() + source.size() - 1);
        candidates[waiting++] = Candidate{source.data(), source.size(), budget, &out[i]};
      }
    }
    decide(candidates.data(), waiting);
  };
  for (std::size_t begin = first; begin < last;) {
    const std::size_t end = std::min(last, begin / kGroup * kGroup + kGroup);
    if (held != nullptr && band_ready_ && st.lay_out && band_.judges_held()) {
      // The sketches reject little here, and the lanes judge every line of
      // the right length anyway: those laid out in the BandSource go there
      // directly, the others one group at a time as before.
      if (!held->built()) {
        held->build(count, [&](std::size_t i) {
          return std::string_view(text.data() + lines[i].offset,
                                  static_cast<std::size_t>(lines[i].size));
        });
      }
      band_.judge_held(*held, begin, last, out);
      for (; begin < last; begin = std::min(last, begin / kGroup * kGroup + kGroup)) {
        const std::uint64_t others = ~held->held_in_group(begin / kGroup);
        if (others != 0) {
          screen_lines(begin, std::min(last, begin / kGroup * kGroup + kGroup), others);
        }
      }
      break;
    }
    screen_lines(begin, end, ~std::uint64_t{0});
    begin = end;
  }
  if (band_ready_) band_.finish();
  keep_screen_state(st);
}

void QueryLine::decide(Candidate* candidates, std::size_t count) {
  if (band_ready_) count = band_.judge(candidates, count);
  for (std::size_t i = 0; i < count; ++i) {
    const Candidate& c = candidates[i];
    const std::string_view source(c.text, c.size);
    if (!one_word_ || !is_ascii(source)) {
      *c.out = static_cast<std::uint8_t>(within_distance(source, c.budget) ? kSimilarLinesCost
                                                                           : kDissimilarLinesCost);
      continue;
    }
    const std::size_t m = code_points_;
    const std::size_t n = source.size();
    if ((m > n ? m - n : n - m) > c.budget) {
      *c.out = static_cast<std::uint8_t>(kDissimilarLinesCost);
      continue;
    }
    pending_[pending_count_++] = Pending{reinterpret_cast<const unsigned char*>(source.data()), n,
                                         static_cast<std::int64_t>(c.budget), c.out};
    if (pending_count_ == kLanes) flush_pending();
  }
  flush_pending();
}

// Myers' bit-parallel edit distance with the query line as the pattern (its m
// code points are the rows, one bit each) and a source line as the text (n
// columns), in Hyyro's formulation: vp and vn mark the rows whose vertical
// difference D[i][j] - D[i-1][j] is +1 and -1. A cell is row 0's value, j,
// plus the vertical differences above it; it is only read at checks, so no
// score is carried from column to column.
//
// Cells on one diagonal never decrease along it, and the final cell D[m][n]
// lies on the diagonal i - j = m - n; so once a cell of that diagonal exceeds
// the budget, so does the distance, and the computation may stop.
struct QueryLine::Column {
  std::uint64_t vp = ~std::uint64_t{0};
  std::uint64_t vn = 0;

  // Advances to the next column, whose code point has match bits eq.
  void step(std::uint64_t eq) {
    const std::uint64_t xv = eq | vn;
    const std::uint64_t xh = (((eq & vp) + vp) ^ vp) | eq;
    const std::uint64_t ph = (vn | ~(xh | vp)) << 1 | 1;  // row 0 grows by one per column
    const std::uint64_t mh = (vp & xh) << 1;
    vp = mh | ~(xv | ph);
    vn = ph & xv;
  }

  // D[i][j] after column j, for 0 <= i <= 64.
  std::int64_t cell(std::size_t i, std::size_t j) const {
    const std::uint64_t above = i >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << i) - 1;
    return static_cast<std::int64_t>(j) + count_bits(vp & above) - count_bits(vn & above);
  }

  // True when, after column j, the cell on the final diagonal (offset m - n)
  // exceeds limit.
  bool beyond(std::size_t j, std::int64_t offset, std::int64_t limit) const {
    const std::int64_t i = static_cast<std::int64_t>(j) + offset;
    return i >= 0 && cell(static_cast<std::size_t>(i), j) > limit;
  }
};

void QueryLine::flush_pending() {
  // The distance computations of several source lines run in lockstep: one
  // alone is bound by the latency of its chain of word operations, and the
  // independent chains fill the processor's idle units. Lockstep runs to the
  // shortest text; each line then finishes on its own.
  const std::size_t count = pending_count_;
  pending_count_ = 0;
  const std::size_t m = code_points_;
  std::array<Column, kLanes> columns{};
  std::array<bool, kLanes> beyond{};
  std::size_t common = 0;
  bool common_done = false;
  if (count == kLanes) {
    common = pending_[0].n;
    for (const Pending& p : pending_) common = std::min(common, p.n);
#if TAVRELL_LOCKSTEP_AVX2
    if (use_vector_lanes_ && have_avx2()) {
      std::array<const unsigned char*, kLanes> texts{};
      std::array<std::int64_t, kLanes> offsets{};
      std::array<std::int64_t, kLanes> limits{};
      std::array<std::uint64_t, kLanes> vp{};
      std::array<std::uint64_t, kLanes> vn{};
      for (std::size_t k = 0; k < kLanes; ++k) {
        texts[k] = pending_[k].text;
        offsets[k] = static_cast<std::int64_t>(m) - static_cast<std::int64_t>(pending_[k].n);
        limits[k] = pending_[k].limit;
      }
      lockstep_avx2(ascii_bits_.data(), texts.data(), offsets.data(), limits.data(), common,
                    vp.data(), vn.data(), beyond.data());
      for (std::size_t k = 0; k < kLanes; ++k) columns[k] = Column{vp[k], vn[k]};
      common_done = true;
    }
#endif
    for (std::size_t j = 1; j <= common && !common_done; ++j) {
      for (std::size_t k = 0; k < kLanes; ++k) {
        columns[k].step(ascii_bits_[pending_[k].text[j - 1]]);
      }
      if (j % kCheckEvery == 0) {
        bool all = true;
        for (std::size_t k = 0; k < kLanes; ++k) {
          const auto offset =
              static_cast<std::int64_t>(m) - static_cast<std::int64_t>(pending_[k].n);
          beyond[k] = beyond[k] || columns[k].beyond(j, offset, pending_[k].limit);
          all = all && beyond[k];
        }
        if (all) break;
      }
    }
  }
  for (std::size_t k = 0; k < count; ++k) {
    const Pending& p = pending_[k];
    Column& column = columns[k];
    const auto offset = static_cast<std::int64_t>(m) - static_cast<std::int64_t>(p.n);
    for (std::size_t j = common + 1; j <= p.n && !beyond[k]; ++j) {
      column.step(ascii_bits_[p.text[j - 1]]);
      if (j % kCheckEvery == 0) beyond[k] = column.beyond(j, offset, p.limit);
    }
    const bool similar = !beyond[k] && column.cell(m, p.n) <= p.limit;
    *p.out = static_cast<std::uint8_t>(similar ? kSimilarLinesCost : kDissimilarLinesCost);
  }
}

bool QueryLine::within_distance(std::string_view source, std::uint64_t budget) const {
  if (!one_word_) return text::levenshtein_distance_bounded(text_, source, budget).has_value();
  const bool ascii = is_ascii(source);
  const std::size_t n = ascii ? source.size() : decoded_length(source);
  const std::size_t m = code_points_;
  if ((m > n ? m - n : n - m) > budget) return false;
  const auto offset = static_cast<std::int64_t>(m) - static_cast<std::int64_t>(n);
  const auto limit = static_cast<std::int64_t>(budget);
  Column column;
  std::size_t i = 0;
  for (std::size_t j = 1; j <= n; ++j) {
    column.step(ascii ? ascii_bits_[static_cast<unsigned char>(source[j - 1])]
                      : match_bits(text::decode_next(source, i)));
    if (j % kCheckEvery == 0 && column.beyond(j, offset, limit)) return false;
  }
  return column.cell(m, n) <= limit;
}

}  // namespace tavrell::streaming
