#include "content_replacer/piece_bounds.h"

#include <algorithm>
#include <deque>
#include <numeric>
#include <unordered_map>
#include <utility>

#include "text/utf8.h"

namespace tavrell::content_replacer::detail {

using text::bit_parallel::advance_block;
using text::bit_parallel::Carry;
using text::bit_parallel::kWordBits;
using text::bit_parallel::WordMatch;

std::size_t PieceBounds::index_of(std::size_t start) const {
  const auto at = std::lower_bound(starts_.begin(), starts_.end(), start);
  return at != starts_.end() && *at == start ? static_cast<std::size_t>(at - starts_.begin())
                                             : starts_.size();
}

std::uint64_t PieceBounds::bound(std::size_t start) const {
  if (!ready_) return 0;
  const std::size_t w = index_of(start);
  return w < starts_.size() ? sums_[w] : 0;
}

bool PieceBounds::rest_of_old(std::size_t start, std::vector<std::uint32_t>& rest) const {
  if (!ready_) return false;
  const std::size_t w = index_of(start);
  if (w == starts_.size()) return false;
  // The costs of the pieces kept while the window was in the pass.
  std::vector<std::uint16_t> costs;
  for (std::size_t k = 0; k < kept_begin_.size(); ++k) {
    const std::vector<std::uint32_t>& open = kept_open_[kept_list_[k]];
    const auto at = std::lower_bound(open.begin(), open.end(), w);
    if (at == open.end() || *at != w) break;
    costs.push_back(kept_costs_[kept_begin_[k] + static_cast<std::size_t>(at - open.begin())]);
  }
  if (costs.empty()) return false;
  rest.assign(old_points_ + 1, 0);
  // An alignment within the band spends at least costs[k] on piece k, so the
  // pieces from i on cost at least their sum; the climb from the end is held
  // to 1 a code point, which only lowers entries.
  std::uint64_t after = 0;
  for (std::size_t i = old_points_; i-- > 0;) {
    if (i % kPieceChars == 0 && i / kPieceChars < costs.size()) after += costs[i / kPieceChars];
    rest[i] = static_cast<std::uint32_t>(std::min<std::uint64_t>(after, rest[i + 1] + 1));
  }
  return true;
}

PieceBounds::Piece::Piece(std::u32string_view piece) : size(piece.size()) {
  words = (size + kWordBits - 1) / kWordBits;
  for (std::size_t w = 0; w < words; ++w) {
    const std::u32string_view part = piece.substr(kWordBits * w, kWordBits);
    block[w] = WordMatch(part.data(), part.size());
  }
}

void PieceBounds::compute(std::string_view old, const std::vector<std::string_view>& lines,
                          std::size_t n, std::vector<Open> windows, std::size_t lanes) {
  ready_ = true;
  std::sort(windows.begin(), windows.end(),
            [](const Open& a, const Open& b) { return a.start < b.start; });
  starts_.clear();
  goals_.clear();
  for (const Open& w : windows) {
    starts_.push_back(w.start);
    goals_.push_back(w.goal);
  }
  sums_.assign(starts_.size(), 0);
  kept_costs_.clear();
  kept_begin_.clear();
  kept_list_.clear();
  kept_open_.clear();
  open_changed_ = true;
  keeping_ = true;
  open_.resize(starts_.size());
  std::iota(open_.begin(), open_.end(), std::size_t{0});
  if (starts_.empty()) return;
  band_ = *std::max_element(goals_.begin(), goals_.end());

  // The lines that these windows cover, in runs of consecutive lines,
  // decoded once and joined, each followed by "\n". A window lies within
  // one run, so a stretch that starts in an earlier run is no stretch of
  // it: the match restarts at each run, which only strengthens the bound.
  std::u32string joined;
  line_ends_.clear();
  run_starts_.clear();
  first_covered_.assign(starts_.size(), 0);
  n_ = n;
  std::size_t next_line = 0;  // first line not covered yet
  // Sized once (bytes bound code points): on a large file these are the
  // call's largest buffers, and growing them would double their peak.
  std::size_t covered_bytes = 0;
  std::size_t covered_lines = 0;
  for (std::size_t w = 0; w < starts_.size(); ++w) {
    for (std::size_t l = std::max(starts_[w], next_line); l < starts_[w] + n; ++l) {
      covered_bytes += lines[l].size() + 1;
      ++covered_lines;
    }
    next_line = starts_[w] + n;
  }
  joined.reserve(covered_bytes);
  line_ends_.reserve(covered_lines);
  run_starts_.reserve(covered_lines);
  next_line = 0;
  for (std::size_t w = 0; w < starts_.size(); ++w) {
    const std::size_t s = starts_[w];
    const bool new_run = line_ends_.empty() || s >= next_line;
    first_covered_[w] = new_run ? line_ends_.size() : line_ends_.size() - (next_line - s);
    for (std::size_t l = new_run ? s : next_line; l < s + n; ++l) {
      for (std::size_t k = 0; k < lines[l].size();) {
        joined.push_back(text::decode_next(lines[l], k));
      }
      joined.push_back(U'\n');
      line_ends_.push_back(joined.size());
      run_starts_.push_back(l == s && new_run);
    }
    next_line = s + n;
  }

  const std::u32string old_chars = text::decode(old);
  old_points_ = old_chars.size();
  difference_.resize(starts_.size());
  for (std::size_t w = 0; w < starts_.size(); ++w) {
    // The window ends before the "\n" that follows its last line here.
    const std::size_t first = first_covered_[w];
    const std::size_t points = line_ends_[first + n - 1] - line_begin(first) - 1;
    difference_[w] =
        static_cast<std::int64_t>(points) - static_cast<std::int64_t>(old_chars.size());
  }
  reach_lo_.assign(starts_.size(), 0);
  reach_hi_.assign(starts_.size(), 0);
  reaches_set_ = false;
  lanes = text::bit_parallel::usable_lanes(lanes);
  if (lanes > 1) {
    scan_in_lanes(old_chars, lanes, joined);
  } else {
    scan_one_by_one(old_chars, joined);
  }
  cap();
}

// The pieces kLanes at a time in the portable loop.
void PieceBounds::scan_one_by_one(const std::u32string& old_chars, const std::u32string& text) {
  const std::size_t piece_count = (old_chars.size() + kPieceChars - 1) / kPieceChars;
  std::vector<std::uint16_t> line_best[kLanes];
  for (auto& best : line_best) best.resize(line_ends_.size());
  std::vector<Piece> group;  // built per group: a piece's tables are not small
  for (std::size_t p = 0; p < piece_count && !open_.empty(); p += kLanes) {
    const std::size_t used = std::min(kLanes, piece_count - p);
    group.clear();
    for (std::size_t k = 0; k < used; ++k) {
      group.emplace_back(std::u32string_view(old_chars).substr((p + k) * kPieceChars, kPieceChars));
    }
    const Span span{p * kPieceChars, std::min(old_chars.size(), (p + used) * kPieceChars)};
    for (const Segment& seg : segments(span)) {
      if (used == kLanes) {
        best_per_line<kLanes>(group.data(), text, seg, line_best);
      } else {
        best_per_line<1>(group.data(), text, seg, line_best);
      }
    }
    for (std::size_t k = 0; k < used; ++k) {
      const std::size_t at = (p + k) * kPieceChars;
      add_window_minima(line_best[k], at, group[k].size, 0);
    }
    close_settled();
  }
}

// Where, in each open window, a stretch may end that an alignment within D
// matches with old's code points: for old's code point x, from x + reach_lo_
// to x + reach_hi_ of the joined text. Take an alignment of cost at most D
// that has consumed x code points of old and y of the window, u = y - x. The
// part before costs at least |u|, and at least the pieces already summed
// (P, whose stretches all lie in it), the part after at least |u - d| (d the
// window's length less old's), so max(|u|, P) + |u - d| <= D: u lies within
// (D - P) of d where |u| <= P, and within D / 2 of d / 2 beyond, a band half
// as wide as |u| <= D at first that narrows as the sum grows. The reaches of
// the open windows are then made monotone (the least of each later window's
// low end, the greatest of each earlier window's high end), which only
// widens them, so that the cursors of window_lines and the sliding minimum
// move forward from window to window.
void PieceBounds::set_reaches() {
  if (reaches_set_) return;  // no sum changed and no window left since
  reaches_set_ = true;
  const auto band = static_cast<std::int64_t>(band_);
  for (const std::size_t w : open_) {
    const std::int64_t d = difference_[w];
    const auto sum = static_cast<std::int64_t>(std::min(sums_[w], band_));
    // |u| + |u - d| <= D, rounded outwards.
    const std::int64_t wide_lo = floor_half(d - band);
    const std::int64_t wide_hi = -floor_half(-(d + band));
    std::int64_t lo = INT64_MAX;
    std::int64_t hi = INT64_MIN;
    const auto take = [&](std::int64_t a, std::int64_t b) {
      if (a > b) return;
      lo = std::min(lo, a);
      hi = std::max(hi, b);
    };
    take(std::max(-sum, d - (band - sum)), std::min(sum, d + (band - sum)));  // |u| <= P
    take(wide_lo, std::min(wide_hi, -sum - 1));                               // u < -P
    take(std::max(wide_lo, sum + 1), wide_hi);                                // u > P
    if (lo > hi) {  // no alignment within D: any reach will do
      lo = wide_lo;
      hi = wide_hi;
    }
    const auto origin = static_cast<std::int64_t>(line_begin(first_covered_[w]));
    reach_lo_[w] = origin + lo;
    reach_hi_[w] = origin + hi;
  }
  std::int64_t least = INT64_MAX;
  for (std::size_t k = open_.size(); k-- > 0;) {
    least = std::min(least, reach_lo_[open_[k]]);
    reach_lo_[open_[k]] = least;
  }
  std::int64_t most = INT64_MIN;
  for (const std::size_t w : open_) {
    most = std::max(most, reach_hi_[w]);
    reach_hi_[w] = most;
  }
}

// The lines of the open windows that the pieces of `span` may match in:
// for window w, those holding the span's positions moved by the window's
// reach (set_reaches, as the sums stand before the span). Windows come in
// ascending order, so both ends only move forward.
std::vector<PieceBounds::Segment> PieceBounds::segments(Span span) {
  set_reaches();
  std::vector<Segment> out;
  Cursor cursor;
  for (const std::size_t w : open_) {
    const auto [lo, hi] = window_lines(w, span.begin, span.end, cursor);
    if (!out.empty() && lo <= out.back().last + 1) {
      out.back().last = std::max(out.back().last, hi);
    } else {
      out.push_back({lo, hi});
    }
  }
  return out;
}

// The first covered line at or after `from` that holds position pos of the
// joined text (its "\n" included): the first whose end lies beyond pos.
std::size_t PieceBounds::line_holding(std::size_t from, std::size_t pos) const {
  while (from < line_ends_.size() && line_ends_[from] <= pos) ++from;
  return from;
}

// The lines of window w where a stretch may end that an alignment within D
// matches with old's positions from `from` to `to` (set_reaches), or its
// first or last line where that runs off the window. The cursor carries the
// search from window to window: for windows in ascending order and ends that
// do not move back, every line is passed once.
PieceBounds::Segment PieceBounds::window_lines(std::size_t w, std::size_t from, std::size_t to,
                                               Cursor& cursor) const {
  const std::size_t first = first_covered_[w];
  const std::size_t last = first + n_ - 1;
  const auto position = [](std::int64_t reach, std::size_t at) {
    return static_cast<std::size_t>(
        std::max<std::int64_t>(0, reach + static_cast<std::int64_t>(at)));
  };
  cursor.lo = line_holding(std::max(cursor.lo, first), position(reach_lo_[w], from));
  cursor.hi = line_holding(std::max(cursor.hi, cursor.lo), position(reach_hi_[w], to));
  return {std::min(cursor.lo, last), std::min(cursor.hi, last)};
}

// The pieces `lanes` at a time in the vector kernel, whose patterns all
// have kPieceChars code points: the last group fills up with empty lanes,
// and a shorter last piece is padded with code points that match nothing.
// Each of those r padding rows costs exactly 1 against any stretch, and
// old's piece followed by them costs at most r more than the piece alone,
// so the padded piece's least distance less r still bounds the piece's.
//
// The text becomes symbols first, in place: ASCII code points stand for
// themselves, the others get numbers from 128 on, so that a group's match
// table has one row per code point the text holds.
void PieceBounds::scan_in_lanes(const std::u32string& old_chars, std::size_t lanes,
                                std::u32string& text) {
  std::unordered_map<char32_t, char32_t> others;
  for (char32_t& c : text) {  // in place: the text is not needed any more
    if (c >= 0x80) c = others.try_emplace(c, 0x80 + others.size()).first->second;
  }
  const std::size_t symbol_count = 0x80 + others.size();
  constexpr std::size_t kWords = text::bit_parallel::kScanWords;
  std::vector<std::uint64_t> table;
  std::vector<std::uint16_t> best[kMaxScanLanes];
  std::uint16_t* best_rows[kMaxScanLanes];
  for (std::size_t k = 0; k < lanes; ++k) best[k].resize(line_ends_.size());
  const std::size_t piece_count = (old_chars.size() + kPieceChars - 1) / kPieceChars;
  for (std::size_t p = 0; p < piece_count && !open_.empty(); p += lanes) {
    const std::size_t used = std::min(lanes, piece_count - p);
    table.assign(symbol_count * kWords * lanes, 0);
    for (std::size_t k = 0; k < used; ++k) {
      const std::u32string_view piece =
          std::u32string_view(old_chars).substr((p + k) * kPieceChars, kPieceChars);
      for (std::size_t i = 0; i < piece.size(); ++i) {
        std::size_t symbol = piece[i];
        if (symbol >= 0x80) {
          const auto it = others.find(piece[i]);
          if (it == others.end()) continue;  // the text never holds it: it never matches
          symbol = it->second;
        }
        table[(symbol * kWords + i / kWordBits) * lanes + k] |= std::uint64_t{1} << (i % kWordBits);
      }
    }
    const Span span{p * kPieceChars, std::min(old_chars.size(), (p + used) * kPieceChars)};
    for (const Segment& seg : segments(span)) {
      for (std::size_t k = 0; k < lanes; ++k) best_rows[k] = best[k].data() + seg.first;
      text::bit_parallel::scan_patterns(
          lanes, {table.data(), text.data(), line_begin(seg.first), line_ends_.data() + seg.first,
                  run_starts_.data() + seg.first, seg.last - seg.first + 1, best_rows});
    }
    for (std::size_t k = 0; k < used; ++k) {
      const std::size_t at = (p + k) * kPieceChars;
      const std::size_t size = std::min(kPieceChars, old_chars.size() - at);
      add_window_minima(best[k], at, size, kPieceChars - size);
    }
    close_settled();
  }
}

// best[k][i] = least distance between pieces[k] and a stretch of text that
// ends within line i (its line break included), for the lines of seg.
// Myers' block step; the horizontal difference h carries from each block
// into the next one down.
template <std::size_t K>
void PieceBounds::best_per_line(const Piece* pieces, const std::u32string& text, Segment seg,
                                std::vector<std::uint16_t>* best) const {
  std::array<std::array<std::uint64_t, kPieceWords>, K> pv{}, mv{};
  std::array<std::uint64_t, K> score{}, least{};
  std::array<unsigned, K> last{};
  for (std::size_t k = 0; k < K; ++k) {
    last[k] = static_cast<unsigned>((pieces[k].size - 1) % kWordBits);
  }
  std::size_t j = line_begin(seg.first);
  for (std::size_t i = seg.first; i <= seg.last; ++i) {
    if (i == seg.first || run_starts_[i]) {  // column 0: D[r][0] = r
      for (std::size_t k = 0; k < K; ++k) {
        pv[k].fill(~std::uint64_t{0});
        mv[k].fill(0);
        score[k] = pieces[k].size;
      }
    }
    // No stretch at all costs the whole piece.
    for (std::size_t k = 0; k < K; ++k) least[k] = pieces[k].size;
    for (; j < line_ends_[i]; ++j) {
      const char32_t c = text[j];
      for (std::size_t k = 0; k < K; ++k) {
        const Piece& piece = pieces[k];
        // Row 0 is all zeros: nothing enters the top block, so a stretch
        // may start at any column.
        Carry h = text::bit_parallel::kCarryNone;
        const std::size_t top = piece.words - 1;
        for (std::size_t w = 0; w < top; ++w) {
          h = advance_block(pv[k][w], mv[k][w], piece.block[w].get(c), h, kWordBits - 1);
        }
        h = advance_block(pv[k][top], mv[k][top], piece.block[top].get(c), h, last[k]);
        score[k] = score[k] + h.plus - h.minus;
        least[k] = std::min(least[k], score[k]);
      }
    }
    for (std::size_t k = 0; k < K; ++k) best[k][i] = static_cast<std::uint16_t>(least[k]);
  }
}

// Adds to each open window's bound the least value, less the padding, over
// the lines where the piece at position `at` of old (size code points long)
// may end in it: those that hold positions at + size - D to at + size + D
// of the window, or its first or last line where that runs off the window.
// Both ends move forward with the window, so one sliding minimum serves
// all of them.
void PieceBounds::add_window_minima(const std::vector<std::uint16_t>& line_best, std::size_t at,
                                    std::size_t size, std::size_t padding) {
  set_reaches();
  std::deque<std::size_t> window_min;
  std::size_t pushed = 0;
  Cursor cursor;
  // The stretch's last code point: at + size - 1, give or take D.
  const std::size_t last_point = at + size - 1;
  keep(at / kPieceChars);
  for (const std::size_t w : open_) {
    const auto [lo, hi] = window_lines(w, last_point, last_point, cursor);
    if (pushed < lo) {
      window_min.clear();
      pushed = lo;
    }
    for (; pushed <= hi; ++pushed) {
      while (!window_min.empty() && line_best[window_min.back()] >= line_best[pushed]) {
        window_min.pop_back();
      }
      window_min.push_back(pushed);
    }
    while (window_min.front() < lo) window_min.pop_front();
    const std::uint64_t least = line_best[window_min.front()];
    const std::uint64_t cost = least > padding ? least - padding : 0;
    sums_[w] += cost;
    if (keeping_) kept_costs_.push_back(static_cast<std::uint16_t>(cost));
  }
  reaches_set_ = false;
}

// Makes room for the costs of piece `piece` (the next along old) of the
// windows in the pass, or stops the keeping for good.
void PieceBounds::keep(std::size_t piece) {
  if (!keeping_) return;
  if (kept_costs_.size() + open_.size() > kMaxKept &&
      (kept_begin_.size() + 1) * open_.size() <= kMaxKept) {
    compact_kept();
  }
  if (piece != kept_begin_.size() || kept_costs_.size() + open_.size() > kMaxKept) {
    keeping_ = false;
    return;
  }
  if (open_changed_) {
    kept_open_.emplace_back(open_.begin(), open_.end());
    open_changed_ = false;
  }
  kept_begin_.push_back(kept_costs_.size());
  kept_list_.push_back(kept_open_.size() - 1);
}

// Only the windows still in the pass can be measured later: drops the costs
// of those that left, so that every piece kept so far lists the same windows.
void PieceBounds::compact_kept() {
  std::vector<std::uint16_t> costs;
  costs.reserve(kept_begin_.size() * open_.size());
  for (std::size_t k = 0; k < kept_begin_.size(); ++k) {
    const std::vector<std::uint32_t>& open = kept_open_[kept_list_[k]];
    std::size_t at = 0;
    for (const std::size_t w : open_) {
      while (open[at] != w) ++at;  // the windows in the pass were in it then
      costs.push_back(kept_costs_[kept_begin_[k] + at]);
    }
    kept_begin_[k] = k * open_.size();
  }
  kept_costs_ = std::move(costs);
  kept_open_.assign(1, std::vector<std::uint32_t>(open_.begin(), open_.end()));
  kept_list_.assign(kept_begin_.size(), 0);
  open_changed_ = false;
}

// Windows whose bound passed their goal leave the pass.
void PieceBounds::close_settled() {
  const std::size_t before = open_.size();
  std::erase_if(open_, [&](std::size_t w) { return sums_[w] > goals_[w]; });
  if (open_.size() != before) {
    open_changed_ = true;
    reaches_set_ = false;
  }
}

// The bound holds as it stands only for a distance of at most D.
void PieceBounds::cap() {
  for (std::uint64_t& sum : sums_) sum = std::min(sum, band_ + 1);
}

}  // namespace tavrell::content_replacer::detail
