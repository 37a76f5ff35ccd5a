// The building blocks of the bit-parallel edit distance (Myers 1999, in
// Hyyrö's formulation), shared by every routine that measures edit distances
// a word of 64 dynamic-programming rows at a time.
//
// The pattern is laid along the rows of the matrix D, the text along the
// columns. Each column is held as bit vectors of vertical differences
// D[i][j] - D[i-1][j], which lie in {-1, 0, +1}: VP marks the +1 rows, VN the
// -1 rows. One text code point advances a block of 64 rows with a handful of
// word operations, given the block's match bits for that code point.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tavrell::text::bit_parallel {

constexpr std::size_t kWordBits = 64;

// The horizontal difference D[r][j] - D[r][j-1] at one row r, as two bits
// (+1: plus set, -1: minus set), so that advancing a block needs no branch.
struct Carry {
  std::uint64_t plus;
  std::uint64_t minus;
  int value() const { return static_cast<int>(plus) - static_cast<int>(minus); }
};

// What enters the top block from row 0 when D[0][j] = j (a global
// alignment): the row grows by one per column.
inline constexpr Carry kCarryUp{1, 0};
// What enters the top block when row 0 is all zeros (a match may start at any
// column of the text).
inline constexpr Carry kCarryNone{0, 0};

// Advances one block of rows by one column. eq holds the match bits of the
// column's code point for this block, in the difference entering at the top
// of the block (from the row above it), last the bit number of the block's
// last row. Returns the difference leaving at that last row.
inline Carry advance_block(std::uint64_t& vp, std::uint64_t& vn, std::uint64_t eq, Carry in,
                           unsigned last) {
  const std::uint64_t xv = eq | vn;
  eq |= in.minus;  // a decrease from above acts like a match in the first row
  const std::uint64_t xh = (((eq & vp) + vp) ^ vp) | eq;
  std::uint64_t ph = vn | ~(xh | vp);
  std::uint64_t mh = vp & xh;
  const Carry out{(ph >> last) & 1, (mh >> last) & 1};
  ph = (ph << 1) | in.plus;
  mh = (mh << 1) | in.minus;
  vp = mh | ~(xv | ph);
  vn = ph & xv;
  return out;
}

// Fibonacci hashing: the top bits of the product depend on all bits of c.
inline std::uint32_t hash_code_point(char32_t c) {
  return static_cast<std::uint32_t>(c) * 2654435761u;
}

// The match bits of a pattern of at most 64 code points: bit i of get(c) is
// set when pattern[i] == c. Lives on the stack; the hash part is touched only
// when the pattern has a code point outside ASCII. Default-constructed, it is
// the empty pattern.
class WordMatch {
 public:
  WordMatch() = default;

  template <class CharT>
  WordMatch(const CharT* p, std::size_t m) {
    for (std::size_t i = 0; i < m; ++i) {
      const char32_t c = p[i];
      const std::uint64_t bit = std::uint64_t{1} << i;
      if (c < 0x80) {
        ascii_[c] |= bit;
        continue;
      }
      if (!has_other_) {
        std::memset(keys_, 0, sizeof keys_);
        has_other_ = true;
      }
      std::size_t slot = hash_code_point(c) >> 25;
      while (keys_[slot] != 0 && keys_[slot] != c) slot = (slot + 1) & (kSlots - 1);
      if (keys_[slot] == 0) {
        keys_[slot] = c;
        values_[slot] = 0;
      }
      values_[slot] |= bit;
    }
  }

  std::uint64_t get(char32_t c) const {
    if (c < 0x80) return ascii_[c];
    if (!has_other_) return 0;
    // At most 64 of the 128 slots are taken, so the probe always meets a gap.
    for (std::size_t slot = hash_code_point(c) >> 25;; slot = (slot + 1) & (kSlots - 1)) {
      if (keys_[slot] == c) return values_[slot];
      if (keys_[slot] == 0) return 0;
    }
  }

 private:
  static constexpr std::size_t kSlots = 128;  // hash_code_point(c) >> 25 is below 128
  std::uint64_t ascii_[0x80] = {};
  bool has_other_ = false;
  char32_t keys_[kSlots];  // 0 marks a free slot (0 is ASCII, never stored here)
  std::uint64_t values_[kSlots];
};

}  // namespace tavrell::text::bit_parallel
