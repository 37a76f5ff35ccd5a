// Bit-parallel Levenshtein distance over code points.
//
// The shorter text (the pattern, m code points) is laid along the rows of the
// dynamic-programming matrix D, the longer one (n code points) along the
// columns; D[i][j] is the distance between the first i pattern code points and
// the first j text code points. One text code point advances a whole 64-row
// block with the word step of text/bit_parallel.h, so a column costs
// ceil(m / 64) steps instead of m cell updates.
//
// The bounded form computes only the blocks that can still lie on an
// alignment of cost <= max. Call a cell useful when D[i][j] plus the least
// cost of reaching the corner, |(m - i) - (n - j)|, is at most max: every cell
// of an alignment of cost <= max is useful. Blocks without useful cells are
// skipped; a skipped block above the band feeds its neighbour as if its last
// row grew by one per column, and a block that joins the band at the bottom
// starts from the deletion path below its neighbour. Both can only overstate
// the cells they influence, and by induction along an alignment every useful
// cell is still computed exactly. When the band runs empty the distance
// exceeds max and the computation stops; for dissimilar texts that happens
// after a few multiples of max columns.
//
// A caller may know more about the cost of reaching the corner than the length
// difference (BoundedOptions::rest_of_a: a bound per code point of its first
// text). The larger of the two then decides what is useful; every cell of an
// alignment of cost <= max stays useful, and where the caller's bound is close
// to the truth the band shrinks to the cells within max - distance of it.
//
// Where the band is wide, 4 or 8 columns advance at once in vector lanes
// (text/bit_parallel_lanes.h). The band then changes only between groups: it
// takes in before a group every block that might join during it and lets go
// only after it, a superset of the band column by column, which computes some
// cells more (never fewer) and leaves the useful ones exact.
#include "text/levenshtein.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

#include "text/bit_parallel.h"
#include "text/bit_parallel_lanes.h"
#include "text/utf8.h"

namespace tavrell::text {
namespace {

using bit_parallel::advance_block;
using bit_parallel::Carry;
using bit_parallel::kCarryUp;
using bit_parallel::kWordBits;
using bit_parallel::WordMatch;

// The match bits of a longer pattern, one row of words() 64-bit words per
// distinct code point; row 0 is all zeros and serves code points that do not
// occur in the pattern. Rows are numbered first, so that the caller can see the
// size before the bits are allocated: it grows with the number of distinct code
// points times the length.
//
// The bits of a block are set when the band first takes the block in
// (prepare), on memory that the allocator hands out zeroed: a measurement
// whose band dies early, or stays narrow, touches only the blocks it needs
// rather than all the rows.
class DenseBlockMatch {
 public:
  static constexpr bool kGrouped = true;

  template <class CharT>
  DenseBlockMatch(const CharT* p, std::size_t m) : words_((m + kWordBits - 1) / kWordBits), m_(m) {
    if constexpr (std::is_same_v<CharT, char32_t>) {
      wide_ = p;
    } else {
      narrow_ = p;
    }
    if constexpr (!std::is_same_v<CharT, char32_t>) {
      // ASCII texts (the usual case): one row per byte value present, found
      // with one store per byte.
      bool present[0x100] = {};
      for (std::size_t i = 0; i < m; ++i) present[p[i]] = true;
      if (std::find(present + 0x80, present + 0x100, true) == present + 0x100) {
        for (std::size_t c = 0; c < 0x80; ++c) {
          if (present[c]) ascii_rows_[c] = rows_++;
        }
        return;
      }
    }
    std::size_t other = 0;
    for (std::size_t i = 0; i < m; ++i) other += p[i] >= 0x80;
    if (other > 0) {
      unsigned bits = 4;
      while ((std::size_t{1} << bits) < 2 * other) ++bits;
      keys_.assign(std::size_t{1} << bits, 0);
      rows_of_keys_.assign(keys_.size(), 0);
      mask_ = keys_.size() - 1;
      shift_ = 64 - bits;
    }
    for (std::size_t i = 0; i < m; ++i) {
      std::uint32_t& row = row_slot(p[i]);
      if (row == 0) row = rows_++;
    }
  }

  std::size_t words() const { return words_; }
  std::size_t size_in_words() const { return std::size_t{rows_} * words_; }

  // Allocates the bits, all clear.
  void allocate() {
    void* bits = std::calloc(size_in_words() + 2 * kRowPadding, sizeof(std::uint64_t));
    if (bits == nullptr) throw std::bad_alloc();
    bits_.reset(static_cast<std::uint64_t*>(bits));
    built_.assign(words_, 0);
  }

  // Sets the bits of block b, once.
  void prepare(std::size_t b) {
    if (built_[b]) return;
    built_[b] = 1;
    const std::size_t last = std::min(m_, (b + 1) * kWordBits);
    for (std::size_t i = b * kWordBits; i < last; ++i) {
      const char32_t c = wide_ != nullptr ? wide_[i] : narrow_[i];
      bits_.get()[kRowPadding + row_slot(c) * words_ + b] |= std::uint64_t{1} << (i % kWordBits);
    }
  }

  // The match bits of c, block by block.
  struct Column {
    const std::uint64_t* row;
    std::uint64_t operator[](std::size_t block) const { return row[block]; }
  };
  Column column(char32_t c) const { return {bits_.get() + kRowPadding + find_row(c) * words_}; }

  // Rows are readable this many words before and after their blocks, as
  // grouped columns need (bit_parallel_lanes.h); the values there are of
  // no concern.
  static constexpr std::size_t kRowPadding = 8;

 private:
  std::size_t find_row(char32_t c) const {
    if (c < 0x80) return ascii_rows_[c];
    if (keys_.empty()) return 0;
    for (std::size_t slot = first_slot(c);; slot = (slot + 1) & mask_) {
      if (keys_[slot] == c) return rows_of_keys_[slot];
      if (keys_[slot] == 0) return 0;
    }
  }

  std::size_t first_slot(char32_t c) const {
    return static_cast<std::size_t>((c * 0x9E3779B97F4A7C15ull) >> shift_);
  }

  // The row number of a pattern code point, 0 until one is given.
  std::uint32_t& row_slot(char32_t c) {
    if (c < 0x80) return ascii_rows_[c];
    std::size_t slot = first_slot(c);
    while (keys_[slot] != 0 && keys_[slot] != c) slot = (slot + 1) & mask_;
    keys_[slot] = c;
    return rows_of_keys_[slot];
  }

  struct Free {
    void operator()(std::uint64_t* p) const { std::free(p); }
  };

  std::size_t words_;
  std::uint32_t rows_ = 1;
  std::uint32_t ascii_rows_[0x80] = {};
  std::vector<char32_t> keys_;  // open addressing, at most half full; 0 marks a free slot
  std::vector<std::uint32_t> rows_of_keys_;
  std::size_t mask_ = 0;
  unsigned shift_ = 63;
  std::size_t m_;
  const unsigned char* narrow_ = nullptr;
  const char32_t* wide_ = nullptr;
  std::unique_ptr<std::uint64_t, Free> bits_;
  std::vector<char> built_;  // per block: bits set
};

// The match bits of a long pattern with a large alphabet, where the dense rows
// would take too much memory: each block keeps its own (at most 64) code
// points, sorted, with their bits. Memory is linear in the pattern's length;
// a lookup is a binary search per block.
class SparseBlockMatch {
 public:
  template <class CharT>
  SparseBlockMatch(const CharT* p, std::size_t m) : words_((m + kWordBits - 1) / kWordBits) {
    starts_.reserve(words_ + 1);
    entries_.reserve(m);
    for (std::size_t b = 0; b < words_; ++b) {
      const std::size_t start = entries_.size();
      starts_.push_back(start);
      for (std::size_t i = b * kWordBits; i < std::min(m, (b + 1) * kWordBits); ++i) {
        entries_.push_back({p[i], std::uint64_t{1} << (i % kWordBits)});
      }
      const auto first = entries_.begin() + static_cast<std::ptrdiff_t>(start);
      std::sort(first, entries_.end(),
                [](const Entry& x, const Entry& y) { return x.code_point < y.code_point; });
      // Merge the entries of a repeated code point.
      auto out = first;
      for (auto it = first; it != entries_.end(); ++it) {
        if (out != first && (out - 1)->code_point == it->code_point) {
          (out - 1)->bits |= it->bits;
        } else {
          *out++ = *it;
        }
      }
      entries_.erase(out, entries_.end());
    }
    starts_.push_back(entries_.size());
  }

  static constexpr bool kGrouped = false;

  std::size_t words() const { return words_; }
  void prepare(std::size_t) {}

  struct Column {
    const SparseBlockMatch* match;
    char32_t c;
    std::uint64_t operator[](std::size_t block) const { return match->get(block, c); }
  };
  Column column(char32_t c) const { return {this, c}; }

 private:
  struct Entry {
    char32_t code_point;
    std::uint64_t bits;
  };

  std::uint64_t get(std::size_t block, char32_t c) const {
    const auto first = entries_.begin() + static_cast<std::ptrdiff_t>(starts_[block]);
    const auto last = entries_.begin() + static_cast<std::ptrdiff_t>(starts_[block + 1]);
    const auto it = std::lower_bound(
        first, last, c, [](const Entry& e, char32_t key) { return e.code_point < key; });
    return it != last && it->code_point == c ? it->bits : 0;
  }

  std::size_t words_;
  std::vector<std::size_t> starts_;
  std::vector<Entry> entries_;
};

// Above this many words (128 MB) the dense match bits give way to the sparse
// ones. Only patterns of tens of thousands of code points with thousands of
// distinct ones get there.
constexpr std::size_t kDenseLimitWords = std::size_t{1} << 24;

using Score = std::int64_t;

// Least value of i + |t - i| over rows i in [first_row, ...): the rows beyond
// t only get dearer.
inline Score least_row_term(Score first_row, Score t) {
  return std::max(t, 2 * first_row - t);
}

// Least value of |i - j| + |i - t| over rows i in [a, b]: D[i][j] >= |i - j|
// holds for every cell, whatever was computed.
inline Score least_static_bound(Score a, Score b, Score j, Score t) {
  const Score p = std::min(j, t);
  const Score q = std::max(j, t);
  auto cost = [&](Score i) { return (i > j ? i - j : j - i) + (i > t ? i - t : t - i); };
  if (b < p) return cost(b);
  if (a > q) return cost(a);
  return q - p;
}

// Pattern of 1 to 64 code points, m <= n, n - m <= max.
template <class CharT>
std::optional<std::uint64_t> distance_one_word(const CharT* p, std::size_t m, const CharT* t,
                                               std::size_t n, Score max) {
  const WordMatch match(p, m);
  const auto last = static_cast<unsigned>(m - 1);
  std::uint64_t vp = ~std::uint64_t{0};
  std::uint64_t vn = 0;
  Score score = static_cast<Score>(m);
  const Score sm = static_cast<Score>(m);
  const Score sn = static_cast<Score>(n);
  for (std::size_t j = 0; j < n; ++j) {
    score += advance_block(vp, vn, match.get(t[j]), kCarryUp, last).value();
    // Every alignment crosses this column in row 0 or in a pattern row; if
    // none of them can still end within max, stop.
    const Score col = static_cast<Score>(j) + 1;
    const Score diag = sm - sn + col;
    const Score via_row0 = col + (diag < 0 ? -diag : diag);
    if (via_row0 > max && score - sm + least_row_term(1, diag) > max) return std::nullopt;
  }
  if (score > max) return std::nullopt;
  return static_cast<std::uint64_t>(score);
}

// Scratch space of the banded computation, shared by its tries.
struct Workspace {
  // Columns advanced at once where the band is wide enough: 1, or a width
  // that bit_parallel::advance_columns takes on this processor.
  std::size_t lanes = 1;
  std::vector<std::uint64_t> vp;
  std::vector<std::uint64_t> vn;
  std::vector<Score> score;
  std::vector<std::uint64_t> last_rows;
};

// Blocks and lanes beyond the band that grouped columns read (and ignore).
constexpr std::size_t kGroupSlack = 8;

// The caller's lower bound on the cost still to come (BoundedOptions::
// rest_of_a), on the rows when the caller's first text is the pattern and on
// the columns when it is the text. values[k] bounds the cost of aligning what
// follows row (or column) k, so a cell (i, j) lies on an alignment within max
// only if D[i][j] + at(i, j) <= max.
struct Rest {
  const std::uint32_t* values = nullptr;
  bool on_rows = true;
  Score at(Score i, Score j) const {
    if (values == nullptr) return 0;
    return static_cast<Score>(values[on_rows ? i : j]);
  }
};

// Pattern of more than 64 code points, m <= n, n - m <= max.
template <class Match, class CharT>
std::optional<std::uint64_t> distance_blocks(Match& match, std::size_t m, const CharT* t,
                                             std::size_t n, Score max, const Rest& rest,
                                             Workspace& ws) {
  const std::size_t words = match.words();
  const Score sm = static_cast<Score>(m);
  const Score sn = static_cast<Score>(n);
  auto lo = [](std::size_t b) { return static_cast<Score>(b * kWordBits); };
  auto hi = [&](std::size_t b) { return std::min(static_cast<Score>((b + 1) * kWordBits), sm); };
  const auto last_of_last = static_cast<unsigned>((m - 1) % kWordBits);
  auto last_bit = [&](std::size_t b) {
    return b + 1 == words ? last_of_last : static_cast<unsigned>(kWordBits - 1);
  };

  std::vector<std::uint64_t>& vp = ws.vp;
  std::vector<std::uint64_t>& vn = ws.vn;
  std::vector<Score>& score = ws.score;
  // Per block, set as the block joins the band (column 0 for the first band);
  // kept from try to try, so that the blocks beyond the band that grouped
  // columns read hold some value.
  vp.resize(words + kGroupSlack);
  vn.resize(words + kGroupSlack);
  score.resize(words + kGroupSlack);  // D[hi(b)][j] for the blocks in the band

  // Grouped columns need the match rows' block addresses, which only the
  // dense table has.
  constexpr bool kGroups = Match::kGrouped;
  const std::size_t lanes = kGroups ? ws.lanes : 1;

  // The band is blocks [first, end). Column 0 is D[i][0] = i.
  // Least value of i + (cost still to come from cell (i, j)) over the rows i
  // of block b: the length difference |i - diag| and the caller's bound both
  // bound that cost, and i plus either never falls as i grows (the caller's
  // bound falls by at most 1 a row).
  auto row_floor = [&](std::size_t b, Score j, Score diag) {
    const Score top = lo(b) + 1;
    return std::max(least_row_term(top, diag), top + rest.at(top, j));
  };

  std::size_t first = 0;
  std::size_t end = 0;
  while (end < words && row_floor(end, 0, sm - sn) <= max) {
    match.prepare(end);
    vp[end] = ~std::uint64_t{0};
    vn[end] = 0;
    score[end] = hi(end);
    ++end;
  }

  auto useless = [&](std::size_t b, Score j, Score diag) {
    return score[b] - hi(b) + row_floor(b, j, diag) > max ||
           least_static_bound(lo(b) + 1, hi(b), j, diag) > max;
  };
  // Drops the blocks at both ends of the band that hold no useful cell at
  // column j; false when none is left.
  auto narrow = [&](Score j) {
    const Score diag = sm - sn + j;
    while (end > first && useless(end - 1, j, diag)) --end;
    // Blocks leave at the top for good only once row 0 itself is useless:
    // until then an alignment may still come down from it later.
    const Score via_row0 = j + std::max(diag < 0 ? -diag : diag, rest.at(0, j));
    if (via_row0 > max) {
      while (first < end && useless(first, j, diag)) ++first;
      if (first == end) return false;
    }
    return true;
  };

  std::size_t col = 1;
  while (col <= n) {
    if (lanes > 1 && n - col + 1 >= lanes && end - first >= 2 * lanes) {
      // Columns col .. col + lanes - 1 at once. Blocks join only before the
      // group, so every block that the column-by-column rule below would let
      // join inside it joins now: the rule is tested for each column of the
      // group with the least value the row above can have fallen to by then
      // (one less per column). A block that joins early holds no useful cell
      // yet; its overstated values cannot spoil the useful cells below, just
      // as for a block joining on time. Blocks leave only after the group.
      const auto k = static_cast<Score>(lanes);
      while (end < words) {
        const Score above = end == 0 ? static_cast<Score>(col) - 1 : score[end - 1];
        const Score r = end == 0 ? 0 : hi(end - 1);
        bool may_join = false;
        for (Score c = 0; c < k && !may_join; ++c) {
          const Score j = static_cast<Score>(col) + c;
          const Score diag = sm - sn + j;
          may_join = above - (c + 1) - r - 2 + row_floor(end, j, diag) <= max &&
                     least_static_bound(lo(end) + 1, hi(end), j, diag) <= max;
        }
        if (!may_join) break;
        match.prepare(end);
        vp[end] = ~std::uint64_t{0};
        vn[end] = 0;
        score[end] = above + (hi(end) - lo(end));  // deletion path at column col - 1
        ++end;
      }
      if constexpr (kGroups) {
        if (ws.last_rows.size() != words + 2 * kGroupSlack) {  // the first group
          ws.last_rows.assign(words + 2 * kGroupSlack, kWordBits - 1);
          ws.last_rows[kGroupSlack + words - 1] = last_of_last;
        }
        const std::uint64_t* rows[kGroupSlack];
        for (std::size_t lane = 0; lane < lanes; ++lane) {
          rows[lane] = match.column(t[col + lanes - 2 - lane]).row;
        }
        bit_parallel::advance_columns(
            lanes, {rows, ws.last_rows.data() + kGroupSlack, vp.data(), vn.data(), score.data(),
                    static_cast<std::ptrdiff_t>(first), static_cast<std::ptrdiff_t>(end)});
      }
      col += lanes;
      if (!narrow(static_cast<Score>(col) - 1)) return std::nullopt;
      continue;
    }

    const Score j = static_cast<Score>(col);
    const Score diag = sm - sn + j;  // the row whose cell lies on the corner's diagonal
    const auto eq = match.column(t[col - 1]);

    // Row 0 (D[0][j] = j) enters the first block with +1; so does a block
    // dropped above the band, which is allowed to be overstated.
    Carry h = kCarryUp;
    for (std::size_t b = first; b < end; ++b) {
      h = advance_block(vp[b], vn[b], eq[b], h, last_bit(b));
      score[b] += h.value();
    }

    // Let blocks below the band join while a useful cell may lie in them. Such
    // a cell is reached from the band's last row at this column or the one
    // before, so D >= D[r][j] - 2 + (i - r) bounds it.
    while (end < words) {
      const Score above = end == 0 ? j : score[end - 1];
      const Score r = end == 0 ? 0 : hi(end - 1);
      if (above - r - 2 + row_floor(end, j, diag) > max ||
          least_static_bound(lo(end) + 1, hi(end), j, diag) > max) {
        break;
      }
      match.prepare(end);
      vp[end] = ~std::uint64_t{0};
      vn[end] = 0;
      score[end] = above - h.value() + (hi(end) - lo(end));  // deletion path at column j - 1
      h = advance_block(vp[end], vn[end], eq[end], h, last_bit(end));
      score[end] += h.value();
      ++end;
    }
    ++col;
    if (!narrow(j)) return std::nullopt;
  }
  if (end != words || first == end || score[words - 1] > max) return std::nullopt;
  return static_cast<std::uint64_t>(score[words - 1]);
}

// The band's width follows the bound, not the distance: a near match checked
// against a loose bound would sweep a wide band for nothing. Trying tighter
// bounds first, doubling them, costs at most about a third more when the
// distance is large, since each try costs about the square of its bound.
// A caller that knows the distance is at least lower skips the tries below it.
//
// With the caller's bound on the cost still to come, the band's width and
// reach follow the gap between the bound tried and the caller's bound for the
// whole: the tries double that gap instead, from the least distance possible,
// and the last of them is at most a quarter of max's gap.
template <class Match, class CharT>
std::optional<std::uint64_t> distance_in_tries(Match& match, std::size_t m, const CharT* t,
                                               std::size_t n, Score max, Score lower,
                                               std::size_t lanes, const Rest& rest) {
  Workspace ws;
  ws.lanes = lanes;
  if (rest.values != nullptr) {
    const Score whole = rest.at(0, 0);
    const Score least = std::max<Score>(static_cast<Score>(n - m), lower);
    const Score first_gap = std::max<Score>(32, least - whole);
    for (Score gap = first_gap;; gap *= 2) {
      // The first try is made as it would be without the bound (below half
      // of max), or where the gap is small next to max's.
      const bool worth = 4 * gap <= max - whole || (gap == first_gap && 2 * (whole + gap) < max);
      if (!worth) break;
      if (auto d = distance_blocks(match, m, t, n, whole + gap, rest, ws)) return d;
    }
    return distance_blocks(match, m, t, n, max, rest, ws);
  }
  Score tried = std::max<Score>({static_cast<Score>(n - m), 32, lower});
  while (tried < max / 2) {
    if (auto d = distance_blocks(match, m, t, n, tried, rest, ws)) return d;
    tried *= 2;
  }
  return distance_blocks(match, m, t, n, max, rest, ws);
}

template <class CharT>
std::optional<std::uint64_t> bounded(const CharT* a, std::size_t na, const CharT* b, std::size_t nb,
                                     std::uint64_t max_distance, BoundedOptions options = {}) {
  const bool with_rest = options.rest_of_a.size() == na + 1;
  // A shared prefix or suffix never changes the distance. The bound on the
  // cost still to come holds on without the shared suffix, which can only
  // have lowered the distance of what precedes it.
  std::size_t prefix = 0;
  while (na > 0 && nb > 0 && *a == *b) ++a, ++b, --na, --nb, ++prefix;
  while (na > 0 && nb > 0 && a[na - 1] == b[nb - 1]) --na, --nb;
  Rest rest;
  if (with_rest) {
    rest.values = options.rest_of_a.data() + prefix;
    if (rest.values[0] > max_distance) return std::nullopt;
  }
  if (na > nb) {
    std::swap(a, b);
    std::swap(na, nb);
    rest.on_rows = false;
  }
  if (nb - na > max_distance) return std::nullopt;
  if (na == 0) return nb;
  // The distance never exceeds nb, so a larger bound is no bound.
  const Score max = static_cast<Score>(std::min<std::uint64_t>(max_distance, nb));
  if (na <= kWordBits) return distance_one_word(a, na, b, nb, max);
  Score start = static_cast<Score>(std::min<std::uint64_t>(options.known_lower, nb));
  if (with_rest) start = std::max(start, rest.at(0, 0));
  const std::size_t lanes = bit_parallel::usable_lanes(options.lanes);
  DenseBlockMatch dense(a, na);
  if (dense.size_in_words() <= kDenseLimitWords) {
    dense.allocate();
    return distance_in_tries(dense, na, b, nb, max, start, lanes, rest);
  }
  SparseBlockMatch sparse(a, na);
  return distance_in_tries(sparse, na, b, nb, max, start, 1, rest);
}

bool is_ascii(std::string_view s) {
  // Eight bytes at a time: texts of megabytes are measured many times.
  std::uint64_t bits = 0;
  std::size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, s.data() + i, 8);
    bits |= word;
  }
  for (; i < s.size(); ++i) bits |= static_cast<unsigned char>(s[i]);
  return (bits & 0x8080808080808080ull) == 0;
}

// Code points of a text, on the stack when it is short: the streaming matcher
// compares short lines millions of times.
class CodePoints {
 public:
  explicit CodePoints(std::string_view s) {
    char32_t* out = inline_.data();
    if (s.size() > inline_.size()) {
      heap_.resize(s.size());  // never fewer bytes than code points
      out = heap_.data();
    }
    data_ = out;
    for (std::size_t i = 0; i < s.size();) {
      const auto byte = static_cast<unsigned char>(s[i]);
      if (byte < 0x80) {
        out[size_++] = byte;
        ++i;
      } else {
        out[size_++] = decode_next(s, i);
      }
    }
  }
  CodePoints(const CodePoints&) = delete;
  CodePoints& operator=(const CodePoints&) = delete;

  const char32_t* data() const { return data_; }
  std::size_t size() const { return size_; }

 private:
  std::array<char32_t, 256> inline_;
  std::vector<char32_t> heap_;
  const char32_t* data_ = nullptr;
  std::size_t size_ = 0;
};

std::optional<std::uint64_t> bounded_utf8(std::string_view a, std::string_view b,
                                          std::uint64_t max_distance, BoundedOptions options = {}) {
  if (is_ascii(a) && is_ascii(b)) {
    // Bytes are code points: no decoding.
    return bounded(reinterpret_cast<const unsigned char*>(a.data()), a.size(),
                   reinterpret_cast<const unsigned char*>(b.data()), b.size(), max_distance,
                   options);
  }
  const CodePoints ca(a);
  const CodePoints cb(b);
  return bounded(ca.data(), ca.size(), cb.data(), cb.size(), max_distance, options);
}

}  // namespace

std::uint64_t levenshtein_distance(std::u32string_view a, std::u32string_view b) {
  return *bounded(a.data(), a.size(), b.data(), b.size(), UINT64_MAX);
}

std::uint64_t levenshtein_distance(std::string_view a, std::string_view b) {
  return *bounded_utf8(a, b, UINT64_MAX);
}

std::optional<std::uint64_t> levenshtein_distance_bounded(std::string_view a, std::string_view b,
                                                          std::uint64_t max_distance) {
  return bounded_utf8(a, b, max_distance);
}

std::optional<std::uint64_t> levenshtein_distance_bounded(std::string_view a, std::string_view b,
                                                          std::uint64_t max_distance,
                                                          BoundedOptions options) {
  return bounded_utf8(a, b, max_distance, options);
}

std::optional<std::uint64_t> levenshtein_distance_bounded(std::u32string_view a,
                                                          std::u32string_view b,
                                                          std::uint64_t max_distance) {
  return bounded(a.data(), a.size(), b.data(), b.size(), max_distance);
}

}  // namespace tavrell::text
