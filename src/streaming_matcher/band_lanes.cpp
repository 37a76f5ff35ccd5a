#include "streaming_matcher/band_lanes.h"

#include <algorithm>
#include <cstring>

#include "streaming_matcher/line_similarity.h"
#include "text/utf8.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define TAVRELL_BAND_LANES 1
#define TAVRELL_BAND_TARGET __attribute__((target("avx512f,avx512bw,avx512vbmi")))
#define TAVRELL_BAND_INLINE TAVRELL_BAND_TARGET __attribute__((always_inline)) inline
#define TAVRELL_BAND_LAMBDA __attribute__((target("avx512f,avx512bw,avx512vbmi"), always_inline))
#endif

namespace tavrell::streaming {

#if TAVRELL_BAND_LANES

// g++ 12 takes the undefined pass-through operand inside several AVX-512
// intrinsics for an uninitialised variable of the caller (fixed in later
// releases); nothing here reads one.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif

namespace {

// Indexes of the transposition: two blocks of 8 lanes x 8 columns (bytes
// L * 8 + c) become, for each pair of columns, 16 lanes of 16-bit words with
// the even column in the low byte and the odd one in the high byte. `low`
// takes columns 0 to 3, `high` columns 4 to 7.
struct Transposition {
  alignas(64) std::uint8_t low[64];
  alignas(64) std::uint8_t high[64];
  constexpr Transposition() : low(), high() {
    for (int pair = 0; pair < 2; ++pair) {
      for (int lane = 0; lane < 16; ++lane) {
        for (int odd = 0; odd < 2; ++odd) {
          const int at = pair * 32 + 2 * lane + odd;
          low[at] = static_cast<std::uint8_t>(lane * 8 + 2 * pair + odd);
          high[at] = static_cast<std::uint8_t>(lane * 8 + 4 + 2 * pair + odd);
        }
      }
    }
  }
};
constexpr Transposition kTransposition;

// The band of each lane: vertical differences D[i][j] - D[i-1][j] of the
// band's 16 rows, bit t for row j + low + t (+1 in vp, -1 in vn), as they
// stand before column j, and the value of the band's top cell less j.
struct Band {
  __m512i vp;
  __m512i vn;
  __m512i top;
};

template <bool kFewSymbols>
TAVRELL_BAND_INLINE __m512i match_bits(const std::uint16_t* row, __m512i symbols) {
  if constexpr (kFewSymbols) {
    return _mm512_permutexvar_epi16(symbols, _mm512_load_si512(row));
  } else {
    return _mm512_permutex2var_epi16(_mm512_load_si512(row), symbols, _mm512_load_si512(row + 32));
  }
}

// One column: the word step of the bit-parallel distance on the band's rows,
// with +1 entering from the row above the band, then the band moves down a
// row, the row entering at the bottom +1 from the row above it. The top cell
// moves diagonally: one more than the cell it leaves, less one where the
// column's top difference is -1 (which is xv's bit 0; it cannot be +1).
TAVRELL_BAND_INLINE void advance(Band& b, __m512i eq) {
  const __m512i bottom = _mm512_set1_epi16(static_cast<std::int16_t>(0x8000));
  const __m512i xv = _mm512_or_si512(eq, b.vn);
  const __m512i sum = _mm512_add_epi16(_mm512_and_si512(eq, b.vp), b.vp);
  const __m512i xh = _mm512_ternarylogic_epi32(sum, b.vp, eq, 0xBE);     // (sum ^ vp) | eq
  const __m512i hp = _mm512_ternarylogic_epi32(b.vn, xh, b.vp, 0xF1);    // vn | ~(xh | vp)
  const __m512i hn = _mm512_ternarylogic_epi32(b.vp, xh, bottom, 0xEA);  // (vp & xh) | bottom
  const __m512i down = _mm512_srli_epi16(xv, 1);
  b.vp = _mm512_ternarylogic_epi32(hn, down, hp, 0xF1);  // hn | ~(down | hp)
  b.vn = _mm512_and_si512(hp, down);
  b.top = _mm512_sub_epi16(b.top, _mm512_and_si512(xv, _mm512_set1_epi16(1)));
}

// Bits set per 16-bit lane.
TAVRELL_BAND_INLINE __m512i count_bits(__m512i x) {
  const __m512i table = _mm512_set4_epi32(0x04030302, 0x03020201, 0x03020201, 0x02010100);
  const __m512i nibble = _mm512_set1_epi8(0x0F);
  const __m512i low = _mm512_shuffle_epi8(table, _mm512_and_si512(x, nibble));
  const __m512i high =
      _mm512_shuffle_epi8(table, _mm512_and_si512(_mm512_srli_epi16(x, 4), nibble));
  return _mm512_maddubs_epi16(_mm512_add_epi8(low, high), _mm512_set1_epi8(1));
}

// The cell of each lane's final diagonal (bit `final` of the band) after
// column j: the top cell plus the differences below it.
TAVRELL_BAND_INLINE __m512i final_cells(const Band& b, __m512i below_final, int j) {
  return _mm512_add_epi16(_mm512_add_epi16(b.top, _mm512_set1_epi16(static_cast<std::int16_t>(j))),
                          _mm512_sub_epi16(count_bits(_mm512_and_si512(b.vp, below_final)),
                                           count_bits(_mm512_and_si512(b.vn, below_final))));
}

// The same for bands of 8 diagonals in 8-bit lanes, 64 lines per register.
// The shift of `down` runs over 16-bit words, so bit 7 of a lane takes bit 0
// of its neighbour; it is harmless: bit 7 of hn is forced to 1 and bit 7 of
// hp is always 0 (the bottom row enters with vp set and vn clear), so the
// new vp and vn have their bit 7 right whatever `down` holds there.
TAVRELL_BAND_INLINE void advance_narrow(Band& b, __m512i eq) {
  const __m512i bottom = _mm512_set1_epi8(static_cast<char>(0x80));
  const __m512i xv = _mm512_or_si512(eq, b.vn);
  const __m512i sum = _mm512_add_epi8(_mm512_and_si512(eq, b.vp), b.vp);
  const __m512i xh = _mm512_ternarylogic_epi32(sum, b.vp, eq, 0xBE);
  const __m512i hp = _mm512_ternarylogic_epi32(b.vn, xh, b.vp, 0xF1);
  const __m512i hn = _mm512_ternarylogic_epi32(b.vp, xh, bottom, 0xEA);
  const __m512i down = _mm512_srli_epi16(xv, 1);
  b.vp = _mm512_ternarylogic_epi32(hn, down, hp, 0xF1);
  b.vn = _mm512_and_si512(hp, down);
  b.top = _mm512_sub_epi8(b.top, _mm512_and_si512(xv, _mm512_set1_epi8(1)));
}

// Bits set per 8-bit lane.
TAVRELL_BAND_INLINE __m512i count_bits_narrow(__m512i x) {
  const __m512i table = _mm512_set4_epi32(0x04030302, 0x03020201, 0x03020201, 0x02010100);
  const __m512i nibble = _mm512_set1_epi8(0x0F);
  return _mm512_add_epi8(
      _mm512_shuffle_epi8(table, _mm512_and_si512(x, nibble)),
      _mm512_shuffle_epi8(table, _mm512_and_si512(_mm512_srli_epi16(x, 4), nibble)));
}

TAVRELL_BAND_INLINE __m512i final_cells_narrow(const Band& b, __m512i below_final, int j) {
  return _mm512_add_epi8(_mm512_add_epi8(b.top, _mm512_set1_epi8(static_cast<char>(j))),
                         _mm512_sub_epi8(count_bits_narrow(_mm512_and_si512(b.vp, below_final)),
                                         count_bits_narrow(_mm512_and_si512(b.vn, below_final))));
}

struct Verdicts {
  std::uint64_t within;  // distance at most the budget
  std::uint64_t equal;   // distance 0
};

// Where a kernel finds its lines' bytes: staged as symbols in blocks of 8
// columns x 32 lanes (the batches of the screened lines), or column by
// column as laid out in a BandSource (64 lanes a row, bytes).
enum class Input { kStaged, kColumns };

struct Batch {
  const std::uint16_t* windows;  // 64 symbols per shift, shift s at row s + 16
  const std::uint8_t* lines;     // staged blocks, or the first lane of column 0
  const std::uint8_t* symbols;   // ASCII to symbol, for lines given as bytes
  __m512i lengths;               // a huge length in lanes not live
  __m512i budgets;
  std::uint32_t live;
  int low;
  int shortest;
  int longest;
  int query_length;
};

// Columns between checks of the final diagonals of the staged batches, for
// an early end.
constexpr int kCheckEvery = 16;

// 32 lines in 16-bit lanes on a band of 16 diagonals.
template <bool kFewSymbols, Input kInput>
TAVRELL_BAND_TARGET Verdicts judge(const Batch& batch) {
  const int low = batch.low;
  const __m512i lengths = batch.lengths;
  const __m512i budgets = batch.budgets;
  // Bits 0 .. final - 1 of each lane, final = m - n - low: the rows between
  // the band's top and the final diagonal. (Lanes not live get any mask;
  // they are never read.)
  const __m512i below_final = _mm512_sub_epi16(
      _mm512_sllv_epi16(
          _mm512_set1_epi16(1),
          _mm512_sub_epi16(_mm512_set1_epi16(static_cast<std::int16_t>(batch.query_length - low)),
                           lengths)),
      _mm512_set1_epi16(1));
  // Column 0 before column 1: rows 1 + low + t; D[i][0] = |i|, so the
  // difference is +1 from row 1 on and -1 above.
  const auto plus = static_cast<std::uint16_t>(0xFFFFu << -low);
  Band band{_mm512_set1_epi16(static_cast<std::int16_t>(plus)),
            _mm512_set1_epi16(static_cast<std::int16_t>(static_cast<std::uint16_t>(~plus))),
            _mm512_set1_epi16(static_cast<std::int16_t>(-low))};
  std::uint32_t live = batch.live;
  Verdicts verdicts{0, 0};

  // One column j, with the lanes' symbols in the low bytes of `symbols`.
  const auto column = [&](__m512i symbols, int j) TAVRELL_BAND_LAMBDA {
    advance(band, match_bits<kFewSymbols>(batch.windows + (j + low - 1 + 16) * 64, symbols));
    if (j >= batch.shortest) [[unlikely]] {
      const __mmask32 ending = _mm512_mask_cmpeq_epi16_mask(
          live, lengths, _mm512_set1_epi16(static_cast<std::int16_t>(j)));
      if (ending != 0) {
        const __m512i cells = final_cells(band, below_final, j);
        verdicts.within |= _mm512_mask_cmple_epi16_mask(ending, cells, budgets);
        verdicts.equal |= _mm512_mask_cmpeq_epi16_mask(ending, cells, _mm512_setzero_si512());
        live &= ~ending;
      }
    }
  };

  if constexpr (kInput == Input::kColumns) {
    const __m512i symbols_low = _mm512_load_si512(batch.symbols);
    const __m512i symbols_high = _mm512_load_si512(batch.symbols + 64);
    for (int j = 1; live != 0 && j <= batch.longest; ++j) {
      const __m256i bytes =
          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(batch.lines + 64 * (j - 1)));
      const __m512i mapped =
          _mm512_permutex2var_epi8(symbols_low, _mm512_zextsi256_si512(bytes), symbols_high);
      column(_mm512_cvtepu8_epi16(_mm512_castsi512_si256(mapped)), j);
    }
    return verdicts;
  }
  const __m512i low_columns = _mm512_load_si512(kTransposition.low);
  const __m512i high_columns = _mm512_load_si512(kTransposition.high);
  for (int block = 0; live != 0 && 8 * block < batch.longest; ++block) {
    const std::uint8_t* z = batch.lines + block * 256;
    const __m512i lanes_0 = _mm512_load_si512(z);
    const __m512i lanes_8 = _mm512_load_si512(z + 64);
    const __m512i lanes_16 = _mm512_load_si512(z + 128);
    const __m512i lanes_24 = _mm512_load_si512(z + 192);
    const __m512i first_low = _mm512_permutex2var_epi8(lanes_0, low_columns, lanes_8);
    const __m512i first_high = _mm512_permutex2var_epi8(lanes_0, high_columns, lanes_8);
    const __m512i second_low = _mm512_permutex2var_epi8(lanes_16, low_columns, lanes_24);
    const __m512i second_high = _mm512_permutex2var_epi8(lanes_16, high_columns, lanes_24);
    // Columns 0 and 1, 2 and 3, ... of the block for all 32 lanes.
    const __m512i pairs[4] = {_mm512_shuffle_i64x2(first_low, second_low, 0x44),
                              _mm512_shuffle_i64x2(first_low, second_low, 0xEE),
                              _mm512_shuffle_i64x2(first_high, second_high, 0x44),
                              _mm512_shuffle_i64x2(first_high, second_high, 0xEE)};
    const int j = 8 * block + 1;
    column(pairs[0], j);
    column(_mm512_srli_epi16(pairs[0], 8), j + 1);
    column(pairs[1], j + 2);
    column(_mm512_srli_epi16(pairs[1], 8), j + 3);
    column(pairs[2], j + 4);
    column(_mm512_srli_epi16(pairs[2], 8), j + 5);
    column(pairs[3], j + 6);
    column(_mm512_srli_epi16(pairs[3], 8), j + 7);
    const int done = j + 7;
    if (done % kCheckEvery == 0 && live != 0) {
      live &= ~_mm512_mask_cmpgt_epi16_mask(live, final_cells(band, below_final, done), budgets);
    }
  }
  return verdicts;
}

template <Input kInput>
TAVRELL_BAND_INLINE Verdicts judge_batch(const BandLanes::State& st, const Batch& batch) {
  return st.few_symbols ? judge<true, kInput>(batch) : judge<false, kInput>(batch);
}

struct NarrowBatch {
  const std::uint8_t* windows;  // 128 characters per shift, shift s at row s + 8
  const std::uint8_t* columns;  // 64 lanes per column, column 0 first
  __m512i lengths;              // 0 in lanes not live
  __m512i budgets;
  __m512i below_final;
  std::uint64_t live;
  int low;
  int shortest;
  int longest;
};

// 64 lines in 8-bit lanes on a band of 8 diagonals, their bytes indexing the
// windows directly.
TAVRELL_BAND_TARGET Verdicts judge_narrow(const NarrowBatch& batch) {
  const int low = batch.low;
  const auto plus = static_cast<std::uint8_t>(0xFFu << -low);
  Band band{_mm512_set1_epi8(static_cast<char>(plus)),
            _mm512_set1_epi8(static_cast<char>(static_cast<std::uint8_t>(~plus))),
            _mm512_set1_epi8(static_cast<char>(-low))};
  std::uint64_t live = batch.live;
  Verdicts verdicts{0, 0};
  for (int j = 1; live != 0 && j <= batch.longest; ++j) {
    const std::uint8_t* row = batch.windows + (j + low - 1 + 8) * 128;
    const __m512i bytes = _mm512_loadu_si512(batch.columns + 64 * (j - 1));
    advance_narrow(
        band, _mm512_permutex2var_epi8(_mm512_load_si512(row), bytes, _mm512_load_si512(row + 64)));
    if (j >= batch.shortest) [[unlikely]] {
      const __mmask64 ending =
          _mm512_mask_cmpeq_epi8_mask(live, batch.lengths, _mm512_set1_epi8(static_cast<char>(j)));
      if (ending != 0) {
        const __m512i cells = final_cells_narrow(band, batch.below_final, j);
        verdicts.within |= _mm512_mask_cmple_epu8_mask(ending, cells, batch.budgets);
        verdicts.equal |= _mm512_mask_cmpeq_epi8_mask(ending, cells, _mm512_setzero_si512());
        live &= ~ending;
      }
    }
  }
  return verdicts;
}

// Lines of up to 159 bytes, 16 at a time in 32-bit lanes on bands of 32
// diagonals; otherwise as the 16-bit lanes.
TAVRELL_BAND_INLINE void advance_wide(Band& b, __m512i eq) {
  const __m512i bottom = _mm512_set1_epi32(static_cast<int>(0x80000000u));
  const __m512i xv = _mm512_or_si512(eq, b.vn);
  const __m512i sum = _mm512_add_epi32(_mm512_and_si512(eq, b.vp), b.vp);
  const __m512i xh = _mm512_ternarylogic_epi32(sum, b.vp, eq, 0xBE);
  const __m512i hp = _mm512_ternarylogic_epi32(b.vn, xh, b.vp, 0xF1);
  const __m512i hn = _mm512_ternarylogic_epi32(b.vp, xh, bottom, 0xEA);
  const __m512i down = _mm512_srli_epi32(xv, 1);
  b.vp = _mm512_ternarylogic_epi32(hn, down, hp, 0xF1);
  b.vn = _mm512_and_si512(hp, down);
  b.top = _mm512_sub_epi32(b.top, _mm512_and_si512(xv, _mm512_set1_epi32(1)));
}

// Bits set per 32-bit lane.
TAVRELL_BAND_INLINE __m512i count_bits_wide(__m512i x) {
  const __m512i pairs = _mm512_maddubs_epi16(count_bits_narrow(x), _mm512_set1_epi8(1));
  return _mm512_madd_epi16(pairs, _mm512_set1_epi16(1));
}

TAVRELL_BAND_INLINE __m512i final_cells_wide(const Band& b, __m512i below_final, int j) {
  return _mm512_add_epi32(_mm512_add_epi32(b.top, _mm512_set1_epi32(j)),
                          _mm512_sub_epi32(count_bits_wide(_mm512_and_si512(b.vp, below_final)),
                                           count_bits_wide(_mm512_and_si512(b.vn, below_final))));
}

// Indexes that take column c of 16 lanes x 8 columns (bytes 8 L + c of two
// registers) into the low byte of 16 32-bit lanes.
struct WideColumns {
  alignas(64) std::uint8_t index[8][64];
  constexpr WideColumns() : index() {
    for (int c = 0; c < 8; ++c) {
      for (int lane = 0; lane < 16; ++lane)
        index[c][4 * lane] = static_cast<std::uint8_t>(8 * lane + c);
    }
  }
};
constexpr WideColumns kWideColumns;

struct WideBatch {
  const std::uint32_t* windows;  // 64 symbols per shift, shift s at row s + 32
  const std::uint8_t* blocks;    // 128 bytes per block of 8 columns
  __m512i lengths;               // a huge length in lanes not live
  __m512i budgets;
  std::uint32_t live;
  int low;
  int shortest;
  int longest;
  int query_length;
};

template <bool kFewSymbols>
TAVRELL_BAND_TARGET Verdicts judge_wide(const WideBatch& batch) {
  const int low = batch.low;
  const __m512i lengths = batch.lengths;
  const __m512i budgets = batch.budgets;
  const __m512i below_final = _mm512_sub_epi32(
      _mm512_sllv_epi32(_mm512_set1_epi32(1),
                        _mm512_sub_epi32(_mm512_set1_epi32(batch.query_length - low), lengths)),
      _mm512_set1_epi32(1));
  const auto plus = static_cast<std::uint32_t>(0xFFFFFFFFull << -low);
  Band band{_mm512_set1_epi32(static_cast<int>(plus)), _mm512_set1_epi32(static_cast<int>(~plus)),
            _mm512_set1_epi32(-low)};
  std::uint32_t live = batch.live;
  Verdicts verdicts{0, 0};
  const __m512i thirty_two = _mm512_set1_epi32(32);
  for (int block = 0; live != 0 && 8 * block < batch.longest; ++block) {
    const __m512i lanes_0 = _mm512_load_si512(batch.blocks + 128 * block);
    const __m512i lanes_8 = _mm512_load_si512(batch.blocks + 128 * block + 64);
    for (int c = 0; c < 8; ++c) {
      const int j = 8 * block + c + 1;
      const __m512i symbols = _mm512_maskz_permutex2var_epi8(
          0x1111111111111111ull, lanes_0, _mm512_load_si512(kWideColumns.index[c]), lanes_8);
      const std::uint32_t* row = batch.windows + (j + low - 1 + 32) * 64;
      __m512i eq =
          _mm512_permutex2var_epi32(_mm512_loadu_si512(row), symbols, _mm512_loadu_si512(row + 16));
      if constexpr (!kFewSymbols) {
        eq =
            _mm512_mask_blend_epi32(_mm512_test_epi32_mask(symbols, thirty_two), eq,
                                    _mm512_permutex2var_epi32(_mm512_loadu_si512(row + 32), symbols,
                                                              _mm512_loadu_si512(row + 48)));
      }
      advance_wide(band, eq);
      if (j >= batch.shortest) [[unlikely]] {
        const __mmask16 ending = _mm512_mask_cmpeq_epi32_mask(static_cast<__mmask16>(live), lengths,
                                                              _mm512_set1_epi32(j));
        if (ending != 0) {
          const __m512i cells = final_cells_wide(band, below_final, j);
          verdicts.within |= _mm512_mask_cmple_epi32_mask(ending, cells, budgets);
          verdicts.equal |= _mm512_mask_cmpeq_epi32_mask(ending, cells, _mm512_setzero_si512());
          live &= ~static_cast<std::uint32_t>(ending);
        }
      }
    }
    const int done = 8 * block + 8;
    if (done % kCheckEvery == 0 && live != 0) {
      live &= ~static_cast<std::uint32_t>(_mm512_mask_cmpgt_epi32_mask(
          static_cast<__mmask16>(live), final_cells_wide(band, below_final, done), budgets));
    }
  }
  return verdicts;
}

// The pair costs of the verdicts, one byte per lane.
TAVRELL_BAND_INLINE __m512i costs_of(const Verdicts& v) {
  __m512i costs = _mm512_set1_epi8(static_cast<char>(kDissimilarLinesCost));
  costs =
      _mm512_mask_mov_epi8(costs, v.within, _mm512_set1_epi8(static_cast<char>(kSimilarLinesCost)));
  return _mm512_mask_mov_epi8(costs, v.equal, _mm512_set1_epi8(static_cast<char>(kEqualLinesCost)));
}

// Loads an ASCII line of n bytes (1 <= n <= 64) as symbols into lane `lane`
// of the staged blocks; false when the line is not ASCII.
TAVRELL_BAND_INLINE bool stage_line(BandLanes::State& st, const char* text, std::size_t n,
                                    std::size_t lane) {
  const __mmask64 present = n == 64 ? ~__mmask64{0} : (__mmask64{1} << n) - 1;
  const __m512i bytes = _mm512_maskz_loadu_epi8(present, text);
  if (_mm512_movepi8_mask(bytes) != 0) return false;
  const __m512i mapped = _mm512_permutex2var_epi8(_mm512_load_si512(st.symbols.data()), bytes,
                                                  _mm512_load_si512(st.symbols.data() + 64));
  // Column block J of the lane lies 256 bytes after block J - 1; blocks past
  // the line's end are never read for it.
  alignas(64) std::uint8_t line[64];
  _mm512_store_si512(line, mapped);
  // n <= 64 bounds the blocks already; the min says so to the compiler.
  const std::size_t blocks = std::min((n + 7) / 8, st.staged.size());
  for (std::size_t block = 0; block < blocks; ++block) {
    std::memcpy(st.staged[block][lane].data(), line + 8 * block, 8);
  }
  return true;
}

TAVRELL_BAND_INLINE void run_staged(BandLanes::State& st) {
  const std::uint32_t live =
      st.count == 32 ? ~std::uint32_t{0} : (std::uint32_t{1} << st.count) - 1;
  const __m512i lengths = _mm512_mask_blend_epi16(live, _mm512_set1_epi16(0x4000),
                                                  _mm512_load_si512(st.lengths.data()));
  const Batch batch{st.windows[0].data(),
                    st.staged[0][0].data(),
                    nullptr,
                    lengths,
                    _mm512_load_si512(st.budgets.data()),
                    live,
                    st.span.low,
                    st.span.shortest,
                    st.span.longest,
                    st.query_length};
  alignas(64) std::uint8_t costs[64];
  _mm512_store_si512(costs, costs_of(judge_batch<Input::kStaged>(st, batch)));
  for (std::size_t lane = 0; lane < st.count; ++lane) *st.outs[lane] = costs[lane];
  st.count = 0;
}

// g++ 16, once this is inlined where lane 0 is staged again, takes the first
// lane's 8 bytes for the object written and reports every later block as an
// overflow; the bound above keeps each write inside wide_staged.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#endif
// Loads an ASCII line of n bytes (1 <= n <= 159) as symbols into lane
// `lane` of the wide staged blocks; false when the line is not ASCII.
TAVRELL_BAND_INLINE bool stage_wide_line(BandLanes::State& st, const char* text, std::size_t n,
                                         std::size_t lane) {
  alignas(64) std::uint8_t line[192];
  const __m512i symbols_low = _mm512_load_si512(st.symbols.data());
  const __m512i symbols_high = _mm512_load_si512(st.symbols.data() + 64);
  for (std::size_t at = 0; at < n; at += 64) {
    const std::size_t part = std::min<std::size_t>(64, n - at);
    const __mmask64 present = part == 64 ? ~__mmask64{0} : (__mmask64{1} << part) - 1;
    const __m512i bytes = _mm512_maskz_loadu_epi8(present, text + at);
    if (_mm512_movepi8_mask(bytes) != 0) return false;
    _mm512_store_si512(line + at, _mm512_permutex2var_epi8(symbols_low, bytes, symbols_high));
  }
  const std::size_t blocks = std::min((n + 7) / 8, st.wide_staged.size());
  for (std::size_t block = 0; block < blocks; ++block) {
    std::memcpy(st.wide_staged[block][lane].data(), line + 8 * block, 8);
  }
  return true;
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

void fill_wide_windows(BandLanes::State& st) {
  st.wide_windows.assign(192 * 64, 0);
  for (int i = 0; i < st.query_length; ++i) {
    const std::uint8_t c = st.query[static_cast<std::size_t>(i)];
    if (c >= 0x80) continue;
    const std::uint8_t symbol = st.symbols[c];
    for (int shift = i - 31; shift <= i; ++shift) {
      st.wide_windows[static_cast<std::size_t>(shift + 32) * 64 + symbol] |= std::uint32_t{1}
                                                                             << (i - shift);
    }
  }
  st.wide_windows_ready = true;
}

TAVRELL_BAND_INLINE void run_wide(BandLanes::State& st) {
  const auto live = static_cast<std::uint32_t>((std::uint32_t{1} << st.wide_count) - 1);
  const WideBatch batch{
      st.wide_windows.data(),  // (not 64-byte aligned: read unaligned)
      st.wide_staged[0][0].data(),
      _mm512_mask_blend_epi32(static_cast<__mmask16>(live), _mm512_set1_epi32(0x4000),
                              _mm512_load_si512(st.wide_lengths.data())),
      _mm512_load_si512(st.wide_budgets.data()),
      live,
      st.wide_span.low,
      st.wide_span.shortest,
      st.wide_span.longest,
      st.query_length};
  const Verdicts v = st.few_symbols ? judge_wide<true>(batch) : judge_wide<false>(batch);
  for (std::size_t lane = 0; lane < st.wide_count; ++lane) {
    const std::uint64_t bit = std::uint64_t{1} << lane;
    *st.wide_outs[lane] = static_cast<std::uint8_t>((v.equal & bit)    ? kEqualLinesCost
                                                    : (v.within & bit) ? kSimilarLinesCost
                                                                       : kDissimilarLinesCost);
  }
  st.wide_count = 0;
}

// Takes a candidate into the wide batch; false when it is not ASCII.
TAVRELL_BAND_INLINE bool take_wide(BandLanes::State& st, const Candidate& c) {
  if (!stage_wide_line(st, c.text, c.size, st.wide_count)) return false;
  const int n = static_cast<int>(c.size);
  const int k = static_cast<int>(c.budget);
  const int gap = st.query_length - n;
  if (gap > k || -gap > k) {
    *c.out = static_cast<std::uint8_t>(kDissimilarLinesCost);
    return true;
  }
  if (!st.wide_windows_ready) fill_wide_windows(st);
  const int low = (gap - k) / 2;
  const int high = (gap + k) / 2;
  if (st.wide_count > 0 && !st.wide_span.fits(low, high, 31)) {
    run_wide(st);
    stage_wide_line(st, c.text, c.size, 0);
  }
  st.wide_span.add(st.wide_count == 0, low, high, n);
  st.wide_lengths[st.wide_count] = n;
  st.wide_budgets[st.wide_count] = k;
  st.wide_outs[st.wide_count] = c.out;
  if (++st.wide_count == BandLanes::kWideLanes) run_wide(st);
  return true;
}

TAVRELL_BAND_TARGET void finish_staged(BandLanes::State& st) {
  if (st.count > 0) run_staged(st);
  if (st.wide_count > 0) run_wide(st);
}

TAVRELL_BAND_TARGET std::size_t judge_candidates(BandLanes::State& st, Candidate* candidates,
                                                 std::size_t count) {
  std::size_t left = 0;
  const int m = st.query_length;
  for (std::size_t i = 0; i < count; ++i) {
    const Candidate c = candidates[i];
    // Staged into the next lane first, which also tells whether the line is
    // ASCII; the lane is taken only below.
    if (c.size > BandLanes::kMaxSourceBytes || c.budget > BandLanes::kMaxBudget ||
        !st.short_query) {
      if (c.size > BandLanes::kMaxWideSourceBytes || c.budget > BandLanes::kMaxWideBudget ||
          !take_wide(st, c)) {
        candidates[left++] = c;
      }
      continue;
    }
    if (!stage_line(st, c.text, c.size, st.count)) {
      candidates[left++] = c;
      continue;
    }
    const int n = static_cast<int>(c.size);
    const int k = static_cast<int>(c.budget);
    const int gap = m - n;
    if (gap > k || -gap > k) {
      *c.out = static_cast<std::uint8_t>(kDissimilarLinesCost);
      continue;
    }
    // The diagonals an alignment of cost <= k may use (see the header); C++
    // division rounds toward zero, which is up for the first (never
    // positive) and down for the second (never negative).
    const int low = (gap - k) / 2;
    const int high = (gap + k) / 2;
    if (st.count > 0 && !st.span.fits(low, high, 15)) {
      // The batch's band cannot take this line: judge the batch, and start
      // the next one with the line.
      run_staged(st);
      stage_line(st, c.text, c.size, 0);
    }
    st.span.add(st.count == 0, low, high, n);
    st.lengths[st.count] = static_cast<std::int16_t>(n);
    st.budgets[st.count] = static_cast<std::int16_t>(k);
    st.outs[st.count] = c.out;
    if (++st.count == BandLanes::kLanes) run_staged(st);
  }
  return left;
}

void fill_length_tables(BandLanes::State& st) {
  st.usable.fill(0);
  for (std::uint64_t n = std::max<std::uint64_t>(st.similar_shortest, 1);
       n <= std::min<std::uint64_t>(st.similar_longest, BandLanes::kMaxSourceBytes); ++n) {
    const std::uint64_t k = similarity_budget(std::max(st.query_bytes, n));
    const int gap = st.query_length - static_cast<int>(n);
    const int budget = static_cast<int>(k);
    if (k > BandLanes::kMaxBudget || gap > budget || -gap > budget) continue;
    st.usable[n - 1] = -1;
    st.budget_of[n - 1] = static_cast<std::int8_t>(budget);
    st.low_of[n - 1] = static_cast<std::int8_t>((gap - budget) / 2);
    st.high_of[n - 1] = static_cast<std::int8_t>((gap + budget) / 2);
  }
  std::memset(st.narrow_windows.data(), 0, sizeof st.narrow_windows);
  // (The laid-out lines are judged for queries of at most 80 code points.)
  for (int i = 0; i < std::min(st.query_length, 80); ++i) {
    const std::uint8_t c = st.query[static_cast<std::size_t>(i)];
    if (c >= 0x80) continue;
    for (int shift = i - 7; shift <= i; ++shift) {
      st.narrow_windows[static_cast<std::size_t>(shift + 8)][c] |=
          static_cast<std::uint8_t>(1u << (i - shift));
    }
  }
  st.lengths_ready = true;
}

// The lanes of a half group from its first live one on, as far as their
// bands fit one of 16 diagonals, and the band's first diagonal and the
// lengths the lanes span.
struct Run {
  std::uint32_t lanes;
  int low;
  int shortest;
  int longest;
};

Run fitting_run(std::uint32_t live, const std::int8_t* n, const std::int8_t* low,
                const std::int8_t* high) {
  const int first = __builtin_ctz(live);
  Run run{0, low[first], n[first], n[first]};
  int band_high = high[first];
  for (std::uint32_t rest = live; rest != 0; rest &= rest - 1) {
    const int lane = __builtin_ctz(rest);
    const int run_low = std::min<int>(run.low, low[lane]);
    const int run_high = std::max<int>(band_high, high[lane]);
    if (run_high - run_low > 15) break;
    run.low = run_low;
    band_high = run_high;
    run.shortest = std::min<int>(run.shortest, n[lane]);
    run.longest = std::max<int>(run.longest, n[lane]);
    run.lanes |= std::uint32_t{1} << lane;
  }
  return run;
}

TAVRELL_BAND_TARGET void judge_held_lines(BandLanes::State& st, const std::uint8_t* storage,
                                          const BandSource::Group* groups, std::size_t first,
                                          std::size_t last, std::uint8_t* out) {
  constexpr std::size_t kGroup = BandSource::kGroup;
  const __m512i budget_of = _mm512_load_si512(st.budget_of.data());
  const __m512i usable = _mm512_load_si512(st.usable.data());
  const __m512i low_of = _mm512_load_si512(st.low_of.data());
  const __m512i high_of = _mm512_load_si512(st.high_of.data());
  // (1 << t) - 1 for t = 0 .. 8, by the low four bits of t.
  const __m512i below = _mm512_set4_epi32(0, 0xFF, 0x7F3F1F0F, 0x07030100);
  for (std::size_t g = first / kGroup; kGroup * g < last; ++g) {
    const BandSource::Group& group = groups[g];
    // The group's lanes within [first, last).
    std::uint64_t window = ~std::uint64_t{0};
    if (kGroup * g < first) window &= ~std::uint64_t{0} << (first - kGroup * g);
    if (last - kGroup * g < kGroup) window &= (std::uint64_t{1} << (last - kGroup * g)) - 1;
    std::uint64_t live = group.held & window;
    if (live == 0) continue;
    const std::uint8_t* at = storage + group.offset;
    const std::uint8_t* columns = at + kGroup;
    const __m512i lengths = _mm512_load_si512(at);
    // Tables by n - 1; lines not held have length 0, which indexes the
    // last entry, but they are not live.
    const __m512i index = _mm512_sub_epi8(lengths, _mm512_set1_epi8(1));
    live &= _mm512_test_epi8_mask(_mm512_permutexvar_epi8(index, usable), _mm512_set1_epi8(-1));
    if (live == 0) continue;
    const __m512i lows = _mm512_permutexvar_epi8(index, low_of);
    const __m512i highs = _mm512_permutexvar_epi8(index, high_of);
    const __m512i budgets = _mm512_permutexvar_epi8(index, budget_of);
    alignas(64) std::int8_t n[64];
    alignas(64) std::int8_t low[64];
    alignas(64) std::int8_t high[64];
    _mm512_store_si512(n, lengths);
    _mm512_store_si512(low, lows);
    _mm512_store_si512(high, highs);
    // Usually the whole group fits a band of 8 diagonals: its lines have
    // about the same length, and with the lengths the bands fall from lane to
    // lane, so the first and last live lanes bound them all (which is
    // checked).
    const int first_lane = __builtin_ctzll(live);
    const int last_lane = 63 - __builtin_clzll(live);
    const std::uint64_t inside =
        _mm512_mask_cmpge_epi8_mask(live, lows, _mm512_set1_epi8(low[last_lane])) &
        _mm512_mask_cmple_epi8_mask(live, highs, _mm512_set1_epi8(high[first_lane])) &
        _mm512_mask_cmpge_epu8_mask(live, lengths, _mm512_set1_epi8(n[first_lane])) &
        _mm512_mask_cmple_epu8_mask(live, lengths, _mm512_set1_epi8(n[last_lane]));
    __m512i costs;
    if (inside == live && high[first_lane] - low[last_lane] <= 7) {
      const int band_low = low[last_lane];
      const __m512i final_row =
          _mm512_sub_epi8(_mm512_set1_epi8(static_cast<char>(st.query_length - band_low)), lengths);
      const NarrowBatch batch{st.narrow_windows[0].data(),
                              columns,
                              _mm512_maskz_mov_epi8(live, lengths),
                              budgets,
                              _mm512_shuffle_epi8(below, final_row),
                              live,
                              band_low,
                              n[first_lane],
                              n[last_lane]};
      costs = costs_of(judge_narrow(batch));
    } else {
      // Each half on bands of 16 diagonals, in runs that fit one.
      costs = _mm512_setzero_si512();
      for (int half = 0; half < 2; ++half) {
        auto half_live = static_cast<std::uint32_t>(live >> (32 * half));
        const __m512i half_lengths = _mm512_cvtepu8_epi16(
            half == 0 ? _mm512_castsi512_si256(lengths) : _mm512_extracti64x4_epi64(lengths, 1));
        const __m512i half_budgets = _mm512_cvtepi8_epi16(
            half == 0 ? _mm512_castsi512_si256(budgets) : _mm512_extracti64x4_epi64(budgets, 1));
        __m512i half_costs = _mm512_setzero_si512();
        while (half_live != 0) {
          const Run run = fitting_run(half_live, n + 32 * half, low + 32 * half, high + 32 * half);
          const Batch batch{
              st.windows[0].data(),
              columns + 32 * half,
              st.symbols.data(),
              _mm512_mask_blend_epi16(run.lanes, _mm512_set1_epi16(0x4000), half_lengths),
              half_budgets,
              run.lanes,
              run.low,
              run.shortest,
              run.longest,
              st.query_length};
          half_costs = _mm512_mask_mov_epi8(half_costs, run.lanes,
                                            costs_of(judge_batch<Input::kColumns>(st, batch)));
          half_live &= ~run.lanes;
        }
        // The half's 32 costs into bytes 32 half .. 32 half + 31.
        costs = half == 0
                    ? _mm512_mask_mov_epi8(costs, 0xFFFFFFFFull, half_costs)
                    : _mm512_mask_mov_epi8(costs, ~std::uint64_t{0} << 32,
                                           _mm512_shuffle_i64x2(half_costs, half_costs, 0x44));
      }
    }
    _mm512_mask_storeu_epi8(out + kGroup * g, live, costs);
  }
}

bool processor_runs_kernel() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
         __builtin_cpu_supports("avx512vbmi");
}

}  // namespace

bool BandLanes::supported() {
  static const bool runs = processor_runs_kernel();
  return runs;
}

bool BandLanes::prepare(std::string_view query, std::uint64_t shortest, std::uint64_t longest) {
  State& st = state_;
  st.judges_held = false;
  st.count = 0;
  st.wide_count = 0;
  st.lengths_ready = false;
  st.wide_windows_ready = false;
  st.query_bytes = query.size();
  st.similar_shortest = shortest;
  st.similar_longest = longest;
  std::memset(st.windows.data(), 0, sizeof st.windows);
  // Blocks past a staged line's end are read (and ignored): give them a
  // defined value.
  std::memset(st.staged.data(), 0, sizeof st.staged);
  std::memset(st.wide_staged.data(), 0, sizeof st.wide_staged);
  st.symbols.fill(0);
  std::size_t next_symbol = 1;
  int i = 0;
  for (std::size_t at = 0; at < query.size(); ++i) {
    if (i == static_cast<int>(kMaxWideSourceBytes)) return false;
    const char32_t c = text::decode_next(query, at);
    st.query[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(c < 0x80 ? c : 0x80);
    if (c >= 0x80) continue;  // never equal to a character of an ASCII line
    std::uint8_t& symbol = st.symbols[c];
    if (symbol == 0) {
      if (next_symbol == 64) return false;
      symbol = static_cast<std::uint8_t>(next_symbol++);
    }
    if (i >= 80) continue;  // beyond the 16-bit lanes' windows
    for (int shift = i - 15; shift <= i; ++shift) {
      st.windows[static_cast<std::size_t>(shift + 16)][symbol] |=
          static_cast<std::uint16_t>(1u << (i - shift));
    }
  }
  st.query_length = i;
  st.short_query = i <= 80;
  st.few_symbols = next_symbol <= 32;
  // Budgets grow with the longer line, so the longest held line that can be
  // similar has the largest.
  const std::uint64_t longest_held = std::min<std::uint64_t>(longest, kMaxSourceBytes);
  st.judges_held =
      st.short_query && (shortest > longest_held ||
                         similarity_budget(std::max(st.query_bytes, longest_held)) <= kMaxBudget);
  return true;
}

std::size_t BandLanes::judge(Candidate* candidates, std::size_t count) {
  return judge_candidates(state_, candidates, count);
}

void BandLanes::judge_held(const BandSource& source, std::size_t first, std::size_t last,
                           std::uint8_t* out) {
  if (!state_.lengths_ready) fill_length_tables(state_);
  judge_held_lines(state_, source.storage_.data() + source.base_, source.groups_.data(), first,
                   last, out);
}

void BandLanes::finish() {
  if (state_.count > 0 || state_.wide_count > 0) finish_staged(state_);
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

#else

bool BandLanes::supported() {
  return false;
}

bool BandLanes::prepare(std::string_view, std::uint64_t, std::uint64_t) {
  return false;
}

std::size_t BandLanes::judge(Candidate*, std::size_t count) {
  return count;
}

void BandLanes::judge_held(const BandSource&, std::size_t, std::size_t, std::uint8_t*) {}

void BandLanes::finish() {}

#endif

}  // namespace tavrell::streaming
