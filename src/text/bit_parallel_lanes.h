// Bit-parallel edit distances in the lanes of one vector register: several
// columns of one banded distance at once, or several patterns side by side
// over one text.
//
// The block step of text/bit_parallel.h is a chain: a block needs the carry
// that leaves the block above it in the same column, and the carry comes out
// of the step's last operations. On one long distance the processor therefore
// waits on that chain far more than it computes. Columns only depend on their
// left neighbour, though, so K columns can advance together along a diagonal
// front: lane k works on column K-1-k of the group, k blocks further down
// than lane 0, on the state that lane k+1 left there one step earlier. Each step moves the state
// one lane down, feeds the last lane from memory (the column before the group) and stores what lane
// 0 leaves (the group's last column). Every lane runs its own chain, so K of them overlap, and one
// vector instruction does the work of K word steps.
//
// Patterns side by side need no such care: each lane is a pattern of its own,
// all of them read the same text code point, and their match bits for it lie
// next to each other in one table row.
//
// The kernels are compiled for AVX2 (4 lanes) and AVX-512 (8 lanes) and chosen
// at run time, so the module runs on any x86-64 processor; elsewhere, and on
// processors without AVX2, callers keep to their one-word loops.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tavrell::text::bit_parallel {

// The most lanes the kernels below take here: 8, 4, or 1 when none of them
// runs on this processor.
std::size_t widest_column_group();

// The lanes to use for a caller's request: 0 asks for the widest, 4 and 8
// stand when this processor runs them; anything else means 1 (no kernel).
std::size_t usable_lanes(std::size_t requested);

// One group of columns over the blocks [first, end) of a banded computation.
// Blocks are the 64-row words of the pattern; the arrays hold, per block, the
// state of the column before the group, and receive that of its last column.
struct ColumnGroup {
  // rows[k]: the match bits (one word per block) of the text code point of
  // the group's column K-1-k, so rows[0] is the last column's. Each row must
  // be readable from block first - K + 1 to block end + K - 2.
  const std::uint64_t* const* rows;
  // Per block, the bit number of its last row (63 but in a shorter last
  // block); readable over the same range.
  const std::uint64_t* last_rows;
  // Per block: the vertical +1 and -1 bits and the value at its last row.
  // Readable up to block end + K - 2.
  std::uint64_t* vp;
  std::uint64_t* vn;
  std::int64_t* score;
  std::ptrdiff_t first;
  std::ptrdiff_t end;
};

// Advances the blocks by `lanes` columns (4 or 8, at most
// widest_column_group()). The top block of the band takes a +1 carry from
// above in every column, as row 0 and the blocks above the band give it.
void advance_columns(std::size_t lanes, const ColumnGroup& group);

// Code points per pattern of scan_patterns: each is four 64-row blocks long.
constexpr std::size_t kScanWords = 4;
constexpr std::size_t kScanLength = 64 * kScanWords;

// Approximate matching of `lanes` patterns of kScanLength code points each
// against one text cut into lines: row 0 of each matrix is all zeros, so a
// match may start anywhere. The text is given as symbols, small numbers that
// index the match table.
struct PatternScan {
  // table[(symbol * kScanWords + w) * lanes + k]: block w of pattern k's
  // match bits for the symbol.
  const std::uint64_t* table;
  const char32_t* symbols;
  // Where the first line's symbols begin; a run of lines starts there.
  std::size_t begin;
  // Per line: the end (exclusive) of its symbols, and whether a run of lines
  // starts there (the column before it is column 0: D[r][0] = r).
  const std::size_t* line_ends;
  const char* run_starts;
  std::size_t lines;
  // best[k][i]: the least distance between pattern k and a stretch of text
  // that ends within line i.
  std::uint16_t* const* best;
};

void scan_patterns(std::size_t lanes, const PatternScan& scan);

}  // namespace tavrell::text::bit_parallel
