// Lower bounds on the edit distance between a text and many windows of lines,
// from pieces of the text: the closest-match search's strongest cheap bound.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "text/bit_parallel.h"
#include "text/bit_parallel_lanes.h"

namespace tavrell::content_replacer::detail {

// A second lower bound, far stronger on texts that merely look alike (code
// against other code of the same style). Cut old into pieces. An optimal
// alignment of old with a window aligns each piece with its own stretch of the
// window, and the costs add up to the distance; each cost is at least the
// distance from the piece to the best-matching stretch that ends anywhere
// inside the window. One bit-parallel pass per piece over the content (Myers'
// approximate matching: row 0 is all zeros, so a match may start anywhere)
// yields that best cost for every end position at once, and a sliding minimum
// turns it into a value per window.
//
// Only windows that could still win matter, and those lie within some
// distance D of old, so the stretch of a piece that ends at position x of old
// ends near position x of the window too: aligning old up to there with the
// window up to the stretch's end costs at least the difference of the two
// lengths, and so does aligning what follows on both sides, so the two
// differences add up to at most D (and the pieces already summed narrow it
// further, see set_reaches). The minimum of a piece is therefore taken over
// the lines around its own place in each window, which both strengthens the
// bound and confines the pass to those lines; the bound holds as it stands
// when the distance is at most D, and D + 1 does otherwise, so the smaller of
// the two holds either way. The pieces go in groups, in order along old, and
// a window whose bound already shows that it cannot win leaves the pass: its
// lines are not read again, and the pass ends when no window is left.
//
// Longer pieces give a stronger bound (a short piece finds a cheap match
// almost anywhere in a file that repeats itself) at the same total cost: a
// pass costs one word step per 64 code points of the piece.
class PieceBounds {
 public:
  // A window to bound: where it starts, and the largest distance with which
  // it could still win.
  struct Open {
    std::size_t start;
    std::uint64_t goal;
  };

  bool ready() const { return ready_; }

  // The bound of the window at start, 0 for a window not worked out.
  std::uint64_t bound(std::size_t start) const;

  // D: the bounds hold for alignments that cost at most this much.
  std::uint64_t band() const { return band_; }

  // The costs of the pieces in the window at start as a lower bound on the
  // distance still to come after each code point of old, in the form of
  // text::BoundedOptions::rest_of_a (entry i counts the pieces that begin at
  // i or later, held down so that it falls by at most 1 a code point). It
  // holds for measurements bounded by at most band(). False, with rest left
  // as it was, for a window whose costs were not kept.
  bool rest_of_old(std::size_t start, std::vector<std::uint32_t>& rest) const;

  // Works out the bound of every window in `windows` (their goals need not
  // be equal), where a window at start s is lines s to s + n - 1 of lines
  // joined with "\n" and old is compared whole.
  // lanes: as text::BoundedOptions::lanes, for the vector kernel.
  void compute(std::string_view old, const std::vector<std::string_view>& lines, std::size_t n,
               std::vector<Open> windows, std::size_t lanes);

 private:
  static constexpr std::size_t kPieceWords = 4;
  static constexpr std::size_t kPieceChars = 64 * kPieceWords;
  // Pieces measured side by side: their steps are independent, so the
  // processor overlaps them.
  static constexpr std::size_t kLanes = 2;
  static_assert(kPieceChars == text::bit_parallel::kScanLength);
  static constexpr std::size_t kMaxScanLanes = 8;

  // A stretch of old's code points, [begin, end).
  struct Span {
    std::size_t begin;
    std::size_t end;
  };
  // Covered lines [first, last] read in one go: the match starts over at
  // `first` and at each run within.
  struct Segment {
    std::size_t first;
    std::size_t last;
  };
  // One piece: its length and the match bits of each 64-row block.
  struct Piece {
    explicit Piece(std::u32string_view piece);
    std::size_t size;
    std::size_t words;
    std::array<text::bit_parallel::WordMatch, kPieceWords> block;
  };

  std::size_t line_begin(std::size_t c) const { return c == 0 ? 0 : line_ends_[c - 1]; }
  // floor(v / 2) for negative v too.
  static std::int64_t floor_half(std::int64_t v) { return v >= 0 ? v / 2 : -((-v + 1) / 2); }
  // Where window_lines left off, for the next window.
  struct Cursor {
    std::size_t lo = 0;
    std::size_t hi = 0;
  };

  std::size_t line_holding(std::size_t from, std::size_t pos) const;
  Segment window_lines(std::size_t w, std::size_t from, std::size_t to, Cursor& cursor) const;
  void set_reaches();
  std::vector<Segment> segments(Span span);
  void scan_in_lanes(const std::u32string& old_chars, std::size_t lanes, std::u32string& text);
  void scan_one_by_one(const std::u32string& old_chars, const std::u32string& text);
  template <std::size_t K>
  void best_per_line(const Piece* pieces, const std::u32string& text, Segment seg,
                     std::vector<std::uint16_t>* best) const;
  void add_window_minima(const std::vector<std::uint16_t>& line_best, std::size_t at,
                         std::size_t size, std::size_t padding);
  void close_settled();
  void cap();
  std::size_t index_of(std::size_t start) const;

  bool ready_ = false;
  std::vector<std::size_t> starts_;  // ascending
  std::vector<std::uint64_t> goals_;
  std::vector<std::uint64_t> sums_;  // lower bound per start
  std::uint64_t band_ = 0;           // D: the largest goal
  std::size_t n_ = 0;
  // The covered lines: where each ends in the joined text, whether a run of
  // lines starts there, and the first covered line of each window.
  std::vector<std::size_t> line_ends_;
  std::vector<char> run_starts_;
  std::vector<std::size_t> first_covered_;
  std::vector<std::size_t> open_;  // windows still in the pass, ascending
  // Per window: its length less old's, in code points, and where the
  // stretches matching old's code point x may end in the joined text, from
  // x + reach_lo_ to x + reach_hi_ (set_reaches).
  std::vector<std::int64_t> difference_;
  std::vector<std::int64_t> reach_lo_;
  std::vector<std::int64_t> reach_hi_;
  bool reaches_set_ = false;  // the reaches follow the sums and the open windows
  // The piece costs of the windows in the pass, piece by piece in order along
  // old: piece k's costs are kept_costs_[kept_begin_[k] ...], one for each
  // window of kept_open_[kept_list_[k]] (the windows in the pass then, in
  // that order; a list is kept again only when windows have left). Up to
  // kMaxKept costs in all, after which no more pieces are kept.
  static constexpr std::size_t kMaxKept = std::size_t{1} << 24;
  void keep(std::size_t piece);
  void compact_kept();
  std::vector<std::uint16_t> kept_costs_;
  std::vector<std::size_t> kept_begin_;
  std::vector<std::size_t> kept_list_;
  std::vector<std::vector<std::uint32_t>> kept_open_;
  bool open_changed_ = true;
  bool keeping_ = true;
  std::size_t old_points_ = 0;
};

}  // namespace tavrell::content_replacer::detail
