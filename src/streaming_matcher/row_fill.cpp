#include "streaming_matcher/row_fill.h"

#include <algorithm>
#include <limits>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define TAVRELL_ROW_LANES 1
#define TAVRELL_ROW_TARGET __attribute__((target("avx512f,avx512cd")))
#endif

namespace tavrell::streaming {
namespace {

constexpr std::uint32_t kMaxCost = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint32_t kSkipSource = 3;
constexpr std::uint32_t kSkipQuery = 10;
constexpr std::uint8_t kStepSkipQuery = 0;
constexpr std::uint8_t kStepSkipSource = 1;
constexpr std::uint8_t kStepPair = 2;

// Costs saturate instead of wrapping, so a huge query can never make a poor
// alignment look cheap.
inline std::uint32_t add_cost(std::uint32_t a, std::uint32_t b) {
  const std::uint32_t sum = a + b;
  return sum < a ? kMaxCost : sum;
}

// Every cell of row r is at most 10 r (skip all r query lines from row 0),
// and every sum formed for it at most 10 r + 13. Below this row no sum can
// saturate, and the cells fit a signed 32-bit lane with room to spare.
constexpr std::size_t kRowsWithoutSaturation = 200'000'000;

inline std::uint32_t first_cell(std::size_t r) {
  if (r > kMaxCost / kSkipQuery) return kMaxCost;
  return static_cast<std::uint32_t>(r) * kSkipQuery;
}

// The cell and the trace end of column c from their neighbours, one column
// at a time. Updated in place from left to right: `diagonal` keeps the
// trace end of the row above for column c - 1 after it has been overwritten.
// Returns the least of the cells filled.
template <bool kSaturate>
std::uint32_t fill_columns(const RowFill& f, std::size_t from, std::uint32_t left,
                           TraceEnd left_end, TraceEnd diagonal) {
  std::uint32_t minimum = kMaxCost;
  for (std::size_t c = from; c < f.columns; ++c) {
    const std::uint32_t pair_cost = f.pair_costs[f.line_ids[c - 1]];
    const std::uint32_t pair =
        kSaturate ? add_cost(f.above[c - 1], pair_cost) : f.above[c - 1] + pair_cost;
    const std::uint32_t skip_source = kSaturate ? add_cost(left, kSkipSource) : left + kSkipSource;
    const std::uint32_t skip_query =
        kSaturate ? add_cost(f.above[c], kSkipQuery) : f.above[c] + kSkipQuery;
    const TraceEnd above = f.ends[c];
    // Ties go to skipping the query line, then to skipping the source line;
    // a pairing wins only when strictly cheaper.
    std::uint32_t best = skip_query;
    std::uint8_t step = kStepSkipQuery;
    TraceEnd end = above;
    if (skip_source < skip_query) {
      best = skip_source;
      step = kStepSkipSource;
      end = left_end;
    }
    if (pair < best) {
      best = pair;
      step = kStepPair;
      end = TraceEnd{diagonal.start, diagonal.paired + 1};
    }
    f.costs[c] = best;
    f.steps[c] = step;
    f.ends[c] = end;
    minimum = std::min(minimum, best);
    left = best;
    left_end = end;
    diagonal = above;
  }
  return minimum;
}

#if TAVRELL_ROW_LANES

// g++ 12 takes the undefined pass-through operand inside several AVX-512
// intrinsics for an uninitialised variable of the caller (fixed in later
// releases); nothing here reads one.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

// Lane i of the result is lane i - s of v, lanes below s are `fill`.
template <int kShift>
TAVRELL_ROW_TARGET inline __m512i shift_up(__m512i v, __m512i fill) {
  return _mm512_alignr_epi32(v, fill, 16 - kShift);
}

// Where the lanes stopped: the first column left, the trace end of the row
// above for the column before it (overwritten in place), and the least cell.
struct Stopped {
  std::size_t column;
  TraceEnd diagonal;
  std::uint32_t minimum;
};

// Columns 1 .. columns - 1, 16 at a time, as far as whole blocks go.
TAVRELL_ROW_TARGET Stopped fill_lanes(const RowFill& fill) {
  // A copy the stores below cannot alias, so its fields stay in registers.
  const RowFill f = fill;
  const __m512i three_per_lane =
      _mm512_set_epi32(45, 42, 39, 36, 33, 30, 27, 24, 21, 18, 15, 12, 9, 6, 3, 0);
  const __m512i infinity = _mm512_set1_epi32(std::numeric_limits<std::int32_t>::max());
  const __m512i skip_source_cost = _mm512_set1_epi32(kSkipSource);
  const __m512i skip_query_cost = _mm512_set1_epi32(kSkipQuery);
  const __m512i byte = _mm512_set1_epi32(0xFF);
  const __m512i one = _mm512_set1_epi32(1);
  const __m512i two = _mm512_set1_epi32(2);
  // For the trace ends, 8 columns per register, start in the low half of
  // each lane and paired in the high half.
  const __m512i paired_one = _mm512_set1_epi64(std::int64_t{1} << 32);
  const __m512i up_to_lane = _mm512_set_epi64(0xFF, 0x7F, 0x3F, 0x1F, 0x0F, 0x07, 0x03, 0x01);
  const __m512i sixty_three = _mm512_set1_epi64(63);

  // The previous block's cells (lane 15 = the cell left of the block), the
  // trace ends of the row above it (lane 7) and this row's (lane 7).
  __m512i cells = _mm512_set1_epi32(static_cast<int>(f.costs[0]));
  __m512i above_ends = _mm512_set1_epi64(
      static_cast<std::int64_t>((std::uint64_t{f.ends[0].paired} << 32) | f.ends[0].start));
  __m512i ends = _mm512_setzero_si512();  // a trace that reaches column 0 stops there
  f.ends[0] = TraceEnd{0, 0};

  __m512i least = _mm512_set1_epi32(-1);
  std::size_t c = 1;
  for (; c + 16 <= f.columns; c += 16) {
    const __m512i ids = _mm512_loadu_si512(f.line_ids + c - 1);
    const __m512i pair_cost = _mm512_and_si512(_mm512_i32gather_epi32(ids, f.pair_costs, 1), byte);
    const __m512i diagonal = _mm512_loadu_si512(f.above + c - 1);
    const __m512i up = _mm512_loadu_si512(f.above + c);
    const __m512i pair = _mm512_add_epi32(diagonal, pair_cost);
    const __m512i skip_query = _mm512_add_epi32(up, skip_query_cost);
    // The running minimum of B[c] + 3 (c' - c) within the block, then the
    // cell before the block.
    __m512i x = _mm512_sub_epi32(_mm512_min_epi32(pair, skip_query), three_per_lane);
    x = _mm512_min_epi32(x, shift_up<1>(x, infinity));
    x = _mm512_min_epi32(x, shift_up<2>(x, infinity));
    x = _mm512_min_epi32(x, shift_up<4>(x, infinity));
    x = _mm512_min_epi32(x, shift_up<8>(x, infinity));
    const __m512i before = _mm512_permutexvar_epi32(_mm512_set1_epi32(15), cells);
    x = _mm512_min_epi32(x, _mm512_add_epi32(before, skip_source_cost));
    const __m512i row = _mm512_add_epi32(x, three_per_lane);
    least = _mm512_min_epu32(least, row);
    const __m512i left = shift_up<1>(row, cells);
    cells = row;
    _mm512_storeu_si512(f.costs + c, row);

    const __m512i skip_source = _mm512_add_epi32(left, skip_source_cost);
    const __mmask16 source_wins = _mm512_cmplt_epi32_mask(skip_source, skip_query);
    const __m512i best_skip = _mm512_mask_blend_epi32(source_wins, skip_query, skip_source);
    const __mmask16 pairs = _mm512_cmplt_epi32_mask(pair, best_skip);
    __m512i steps = _mm512_maskz_mov_epi32(source_wins, one);
    steps = _mm512_mask_mov_epi32(steps, pairs, two);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(f.steps + c), _mm512_cvtepi32_epi8(steps));

    // Trace ends: the row above's for a skipped query line, its left
    // neighbour's plus one pairing for a pair, the left neighbour's in this
    // row for a skipped source line. Where every column of the block skips
    // its query line (most of a row that matches nothing there), the ends
    // stand as they are.
    if ((source_wins | pairs) == 0) {
      above_ends = _mm512_loadu_si512(f.ends + c + 8);
      ends = above_ends;
      continue;
    }
    const auto skipped_source = static_cast<unsigned>(source_wins & ~pairs);
    for (int half = 0; half < 2; ++half) {
      auto* at = reinterpret_cast<std::int64_t*>(f.ends + c + 8 * half);
      const __m512i old = _mm512_loadu_si512(at);
      const __m512i diagonal_ends = _mm512_alignr_epi64(old, above_ends, 7);
      above_ends = old;
      const unsigned half_pairs = (static_cast<unsigned>(pairs) >> (8 * half)) & 0xFF;
      const unsigned defined = ~(skipped_source >> (8 * half)) & 0xFF;
      const __m512i own =
          _mm512_mask_add_epi64(old, static_cast<__mmask8>(half_pairs), diagonal_ends, paired_one);
      // A skipped source line takes the end of its left neighbour: each
      // lane takes the end of the nearest lane at or before it that is not
      // such a line, or lane 7 of the previous ends when there is none (the
      // index is then -1, whose low four bits pick it).
      const __m512i below = _mm512_and_si512(_mm512_set1_epi64(defined), up_to_lane);
      const __m512i from = _mm512_sub_epi64(sixty_three, _mm512_lzcnt_epi64(below));
      ends = _mm512_permutex2var_epi64(own, from, ends);
      _mm512_storeu_si512(at, ends);
    }
  }
  alignas(64) std::uint64_t last[8];
  _mm512_store_si512(last, above_ends);
  alignas(64) std::uint32_t lanes[16];
  _mm512_store_si512(lanes, least);
  std::uint32_t minimum = kMaxCost;
  for (const std::uint32_t cell : lanes) minimum = std::min(minimum, cell);
  return Stopped{
      c, TraceEnd{static_cast<std::uint32_t>(last[7]), static_cast<std::uint32_t>(last[7] >> 32)},
      minimum};
}

bool processor_runs_lanes() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512cd");
}

bool lanes_supported() {
  static const bool runs = processor_runs_lanes();
  return runs;
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

#endif

}  // namespace

std::uint32_t fill_alignment_row(const RowFill& f, bool vector_lanes) {
  f.costs[0] = first_cell(f.row);
  f.steps[0] = kStepSkipQuery;
  if (f.row >= kRowsWithoutSaturation) {
    const TraceEnd diagonal = f.ends[0];
    f.ends[0] = TraceEnd{0, 0};
    return fill_columns<true>(f, 1, f.costs[0], f.ends[0], diagonal);
  }
#if TAVRELL_ROW_LANES
  if (vector_lanes && lanes_supported() && f.columns > 16) {
    const Stopped stopped = fill_lanes(f);
    const std::size_t c = stopped.column;
    if (c == f.columns) return stopped.minimum;
    return std::min(stopped.minimum,
                    fill_columns<false>(f, c, f.costs[c - 1], f.ends[c - 1], stopped.diagonal));
  }
#else
  (void)vector_lanes;
#endif
  const TraceEnd diagonal = f.ends[0];
  f.ends[0] = TraceEnd{0, 0};
  return fill_columns<false>(f, 1, f.costs[0], f.ends[0], diagonal);
}

}  // namespace tavrell::streaming
