// Whether short ASCII source lines lie within a small edit distance of one
// query line, judged for 32 or 64 source lines at once in the 16-bit or
// 8-bit lanes of vector registers.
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
// Where the bands of 64 lines fit 8 diagonals (budgets up to 7, lines of
// about one length), 8-bit lanes take all 64 at once.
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
// exactly for equal lines. A cell of the final diagonal whose true value is
// at most k is exact too (its alignments keep to the same diagonals), and
// cells never decrease along a diagonal, so a lane whose final-diagonal cell
// exceeds its budget is settled early.
//
// Lines reach the lanes in two ways: screened one by one and staged into
// batches of 32 (BandLanes::judge), or laid out once, column by column, for
// rows that judge nearly every line of their lengths (BandSource,
// BandLanes::judge_held).
//
// The kernels need AVX-512 (F, BW and VBMI) and are chosen at run time; on
// other processors supported() is false and callers judge the pairs
// otherwise.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

namespace tavrell::streaming {

// A source line waiting for its verdict against the query line.
struct Candidate {
  const char* text;
  std::size_t size;      // bytes
  std::uint64_t budget;  // the largest distance at which the lines are similar
  std::uint8_t* out;     // receives the pair cost
};

// Short ASCII source lines laid out ahead of time for rows that judge nearly
// every line of their range of lengths (lines of one shape that differ in
// scattered places, which the sketches cannot tell apart): groups of 64
// consecutive lines stored column by column, byte j of all 64 lines in one
// 64-byte row, which is what the kernels read for column j. It takes about
// as many bytes as the lines it holds, and is built only when a row first
// needs it.
class BandSource {
 public:
  static constexpr std::size_t kGroup = 64;

  bool built() const { return built_; }

  // Lays out the lines 0 .. count - 1, sorted by length; text_of(i) gives
  // the text of line i. Lines of 1 to 64 bytes of ASCII are held.
  template <class TextOf>
  void build(std::size_t count, TextOf text_of);

  // The lines of group g (lines 64 g .. 64 g + 63) it holds, bit i % 64 for
  // line i.
  std::uint64_t held_in_group(std::size_t g) const { return groups_[g].held; }

  struct Group {
    std::size_t offset;     // of its lengths (64 bytes) and columns, from base_
    std::uint64_t held;     // its lines in the layout, one bit per lane
    std::uint32_t columns;  // its longest held line's length
  };

 private:
  friend class BandLanes;
  std::vector<std::uint8_t> storage_;
  std::size_t base_ = 0;  // the first 64-byte boundary in storage_
  std::vector<Group> groups_;
  bool built_ = false;
};

// What the lines of one batch need of the band: its first and last diagonal
// (i - j) and the shortest and longest line.
struct BatchSpan {
  int low;
  int high;
  int shortest;
  int longest;

  // Whether a line whose alignments use diagonals low..high fits a band of
  // `width` + 1 diagonals together with the batch's lines.
  bool fits(int line_low, int line_high, int width) const {
    return std::max(line_high, high) - std::min(line_low, low) <= width;
  }
  // Takes in a line of n code points; `first` starts a new batch with it.
  void add(bool first, int line_low, int line_high, int n) {
    if (first) {
      *this = BatchSpan{line_low, line_high, n, n};
      return;
    }
    low = std::min(low, line_low);
    high = std::max(high, line_high);
    shortest = std::min(shortest, n);
    longest = std::max(longest, n);
  }
};

class BandLanes {
 public:
  static constexpr std::size_t kLanes = 32;
  // Source lines longer than this many bytes, and budgets above kMaxBudget,
  // take another path.
  static constexpr std::size_t kMaxSourceBytes = 64;
  static constexpr std::uint64_t kMaxBudget = 15;
  // Longer lines, and larger budgets, go 16 at a time into 32-bit lanes on
  // bands of 32 diagonals, up to these.
  static constexpr std::size_t kWideLanes = 16;
  static constexpr std::size_t kMaxWideSourceBytes = 159;
  static constexpr std::uint64_t kMaxWideBudget = 31;

  // True when this processor runs the kernel.
  static bool supported();

  // Prepares for a trimmed query line whose similar lines are shortest to
  // longest bytes long. False when the lanes cannot serve it: longer than 159
  // code points (no source line the lanes take is then within its budget) or
  // with more than 63 distinct ASCII code points.
  bool prepare(std::string_view query, std::uint64_t shortest, std::uint64_t longest);

  // Takes the candidates it can serve: ASCII lines of 1 to
  // kMaxWideSourceBytes bytes with budgets of at most kMaxWideBudget, not
  // equal to the query (those of at most kMaxSourceBytes and kMaxBudget go
  // 32 at a time, the others 16 at a time). Each
  // gets 1 (distance at most its budget) or 13, and 0 should it equal the
  // query after all, once its batch of 32 is judged, by finish() at the
  // latest; its text must stay valid until then. The others are moved to
  // the front, in no particular order, and their number is returned.
  std::size_t judge(Candidate* candidates, std::size_t count);

  // Whether judge_held can judge every held line of a length that passes the
  // length test: false when some of them have a budget above kMaxBudget.
  bool judges_held() const { return state_.judges_held; }

  // Judges the lines [first, last) of source that it holds, writing their
  // pair costs to out[i], except those of a length that cannot be similar
  // (out must hold 13 for them already). The lines must be the distinct
  // lines the row judges, sorted by length, and judges_held() true.
  void judge_held(const BandSource& source, std::size_t first, std::size_t last, std::uint8_t* out);

  // Judges the candidates still waiting.
  void finish();

  // The state of the kernel, public for the code that drives it.
  struct State {
    // Per shift s and symbol y: bit t is set when query code point s + t is
    // the ASCII character of symbol y. Symbol 0 stands for every character
    // the query does not contain. Shift s is row s + 16.
    alignas(64) std::array<std::array<std::uint16_t, 64>, 96> windows;
    // ASCII character to symbol.
    alignas(64) std::array<std::uint8_t, 128> symbols;
    // By source line length n - 1: the budget, whether a line of that length
    // can be similar and the lanes take it (0 or -1), and the first and last
    // diagonal its alignments within the budget may use. Filled on first use.
    alignas(64) std::array<std::int8_t, 64> budget_of;
    alignas(64) std::array<std::int8_t, 64> usable;
    alignas(64) std::array<std::int8_t, 64> low_of;
    alignas(64) std::array<std::int8_t, 64> high_of;
    // The windows of 8 rows for bands of 8 diagonals, by shift s (row s + 8)
    // and ASCII character. Filled on first use, with the tables above.
    alignas(64) std::array<std::array<std::uint8_t, 128>, 88> narrow_windows;
    // The query's code points, 0x80 for those outside ASCII.
    std::array<std::uint8_t, 160> query;
    // At most 80 code points, so that the 16- and 8-bit lanes can serve it.
    bool short_query;
    bool lengths_ready;
    bool judges_held;
    // The batch being filled: lines as symbols (block J of 8 columns, lane,
    // column), their lengths, budgets and where their verdicts go.
    alignas(64) std::array<std::array<std::array<std::uint8_t, 8>, kLanes>, 8> staged;
    alignas(64) std::array<std::int16_t, kLanes> lengths;
    alignas(64) std::array<std::int16_t, kLanes> budgets;
    std::array<std::uint8_t*, kLanes> outs;
    std::size_t count;
    BatchSpan span;
    int query_length;  // in code points
    std::uint64_t query_bytes;
    std::uint64_t similar_shortest;
    std::uint64_t similar_longest;
    bool few_symbols;  // at most 32, so that one register holds a row of windows
    // The batch of 32-bit lanes being filled, and the windows of 32 rows by
    // shift s (row s + 32) and symbol, made on first use.
    std::vector<std::uint32_t> wide_windows;
    bool wide_windows_ready;
    alignas(64) std::array<std::array<std::array<std::uint8_t, 8>, kWideLanes>, 20> wide_staged;
    alignas(64) std::array<std::int32_t, kWideLanes> wide_lengths;
    alignas(64) std::array<std::int32_t, kWideLanes> wide_budgets;
    std::array<std::uint8_t*, kWideLanes> wide_outs;
    std::size_t wide_count;
    BatchSpan wide_span;
  };

 private:
  State state_;
};

template <class TextOf>
void BandSource::build(std::size_t count, TextOf text_of) {
  const auto held_line = [](std::string_view t) {
    if (t.empty() || t.size() > BandLanes::kMaxSourceBytes) return false;
    for (const char c : t) {
      if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
  };
  std::vector<Group> groups((count + kGroup - 1) / kGroup);
  std::size_t size = 0;
  for (std::size_t g = 0; g < groups.size(); ++g) {
    std::uint64_t held = 0;
    std::size_t longest = 0;
    for (std::size_t lane = 0; lane < kGroup && kGroup * g + lane < count; ++lane) {
      const std::string_view t = text_of(kGroup * g + lane);
      if (!held_line(t)) continue;
      held |= std::uint64_t{1} << lane;
      longest = std::max(longest, t.size());
    }
    groups[g] = Group{size, held, static_cast<std::uint32_t>(longest)};
    if (held != 0) size += kGroup * (1 + longest);
  }
  std::vector<std::uint8_t> storage(size + 63);
  const std::size_t base = (64 - reinterpret_cast<std::uintptr_t>(storage.data()) % 64) % 64;
  for (std::size_t g = 0; g < groups.size(); ++g) {
    if (groups[g].held == 0) continue;
    std::uint8_t* at = storage.data() + base + groups[g].offset;
    for (std::size_t lane = 0; lane < kGroup; ++lane) {
      if (((groups[g].held >> lane) & 1) == 0) continue;  // length 0, no bytes
      const std::string_view t = text_of(kGroup * g + lane);
      at[lane] = static_cast<std::uint8_t>(t.size());
      for (std::size_t j = 0; j < t.size(); ++j) at[kGroup * (1 + j) + lane] = t[j];
    }
  }
  storage_ = std::move(storage);
  base_ = base;
  groups_ = std::move(groups);
  built_ = true;
}

}  // namespace tavrell::streaming
