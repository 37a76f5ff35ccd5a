// Whether short ASCII source lines lie within a small edit distance of one
// query line, judged for 32 source lines at once in 16-bit lanes of vector
// registers.
//
// The matcher asks, for most pairs of lines, only whether their distance is at
// most a budget k of at most 15 (a fifth of the longer line). An alignment
// of cost at most k never strays far from the diagonal: a cell (i, j) on
// such an alignment of an m- and an n-code-point text has D[i][j] >= |i - j|
// and needs at least |(m - i) - (n - j)| more, so its diagonal d = i - j
// satisfies |d| + |m - n - d| <= k, which confines d to k + 1 neighbouring
// diagonals. The bit-parallel distance (Myers, in Hyyro's formulation) is
// therefore computed only on a band of 16 diagonals that covers them, with
// the query line as the pattern: each band fits a 16-bit lane, so a 512-bit
// register advances 32 source lines by one column in a dozen instructions.
//
// The band slides down one row per column. Cells just outside it are taken to
// be one more than their neighbour inside (the row entering at the bottom
// grows by one from the row above; the row leaving at the top grows by one
// from the left). Those values can only overstate the true ones, so every
// computed cell is at least its true value, and every cell whose cheapest
// alignment stays in the band, which includes all cells of an alignment of
// cost <= k, is exact. Rows above row 0 are taken as D[i][j] = j - i, which
// keeps row 0 exact. So the computed D[m][n] is at most k exactly when the
// true distance is, and it is the true distance then; in particular it is 0
// exactly for equal lines. Cells on the final diagonal never decrease along
// it, so a lane whose final-diagonal cell exceeds its budget is settled early.
//
// The kernel needs AVX-512 (F, BW and VBMI) and is chosen at run time; on
// other processors supported() is false and callers judge the pairs
// otherwise.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tavrell::streaming {

// A source line waiting for its verdict against the query line.
struct Candidate {
  const char* text;
  std::size_t size;      // bytes
  std::uint64_t budget;  // the largest distance at which the lines are similar
  std::uint8_t* out;     // receives the pair cost
};

class BandLanes {
 public:
  static constexpr std::size_t kLanes = 32;
  // Source lines longer than this many bytes, and budgets above kMaxBudget,
  // take another path.
  static constexpr std::size_t kMaxSourceBytes = 64;
  static constexpr std::uint64_t kMaxBudget = 15;

  // True when this processor runs the kernel.
  static bool supported();

  // Prepares for a trimmed query line. False when the lanes cannot serve it:
  // longer than 80 code points (no source line of at most 64 bytes is then
  // within reach of the length test) or with more than 63 distinct ASCII
  // code points.
  bool prepare(std::string_view query);

  // Judges the candidates it can serve: ASCII lines of 1 to kMaxSourceBytes
  // bytes with budgets of at most kMaxBudget, not equal to the query. Each
  // gets 1 (distance at most its budget) or 13, and 0 should it equal the
  // query after all. The others are moved to the front, in no particular
  // order, and their number is returned.
  std::size_t judge(Candidate* candidates, std::size_t count);

  // The state of the kernel, public for the code that drives it.
  struct State {
    // Per shift s and symbol y: bit t is set when query code point s + t is
    // the ASCII character of symbol y. Symbol 0 stands for every character
    // the query does not contain. Shift s is row s + 16.
    alignas(64) std::array<std::array<std::uint16_t, 64>, 96> windows;
    // ASCII character to symbol.
    alignas(64) std::array<std::uint8_t, 128> symbols;
    // The lines of the batch as symbols: block J of 8 columns, lane, column.
    alignas(64) std::array<std::array<std::array<std::uint8_t, 8>, kLanes>, 8> staged;
    alignas(64) std::array<std::int16_t, kLanes> lengths;
    alignas(64) std::array<std::int16_t, kLanes> budgets;
    std::array<std::uint8_t*, kLanes> outs;
    int query_length;  // in code points
    bool few_symbols;  // at most 32, so that one register holds a row of windows
  };

 private:
  State state_;
};

}  // namespace tavrell::streaming
