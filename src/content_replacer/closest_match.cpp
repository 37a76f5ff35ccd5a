// The closest-match search of the not-found report.
//
// Every window of n consecutive content lines (n = lines of old) near a line
// that holds the anchor is a candidate; the winner is the most similar window
// (the earliest one on a tie) whose similarity 1 - distance / max byte length
// reaches 0.8. An edit distance over a window of hundreds of lines is costly,
// so windows are first ranked by a cheap upper bound on their similarity (from
// the balance of their characters) and examined best first: once a good window
// is known, most others provably cannot beat it and are never measured, and
// the distances that are measured are bounded by what the window would need to
// win. When many windows stay in play (look-alike code, no close copy), a
// stronger bound from pieces of old settles most of them without a distance.
//
// Code-like text defeats both bounds where old is a stale copy (every line
// slightly changed): a window that shares no line with old is still about 75%
// similar to it. There the windows' overlap does the work. Neighbouring
// windows differ by a line at each end, so a measured distance bounds the
// distances of all windows around it (the triangle inequality), and one
// measurement that reaches a little past the threshold keeps dozens or
// thousands of neighbours out. What remains is the measurement itself: one
// banded edit distance between old and a window, about |old| x d / 64 word
// steps for a distance d near a fifth of |old|, several columns at a time in
// vector lanes.
//
// Where the stale copy itself is among the windows, its measurement need not
// be that wide. Seeds of old that occur nowhere in the windows bound the
// distance still to come after each point of old, and with that bound the
// band of the close copy stays a few blocks wide (RestOfOld). The windows
// shifted against the copy by a line or two look as close to every cheap
// bound, and measuring one of them first would set a poor bar with a wide
// band; so windows whose bounds leave them as close as the seeds allow are
// probed first with bounds a little above their own, which the copy passes
// and the shifted ones fail within a few of their lines.
//
// The outcome (which window, its similarity) is the one of the plain scan in
// ascending order, because a window is only passed over when a lower bound on
// its distance shows it cannot win under that scan's own rule.
#include "content_replacer/closest_match.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <utility>

#include "content_replacer/content_index.h"
#include "content_replacer/piece_bounds.h"
#include "content_replacer/reports.h"
#include "text/bit_parallel.h"
#include "text/levenshtein.h"
#include "text/lines.h"
#include "text/search.h"
#include "text/utf8.h"
#include "text/whitespace.h"

namespace tavrell::content_replacer::detail {
namespace {

constexpr double kMinSimilarity = 0.8;
// Windows may start this many lines before or after a line holding the anchor.
constexpr std::size_t kAnchorReach = 5;
// Without any anchor line, only the first windows are examined.
constexpr std::size_t kFallbackWindows = 100;
// How far above its lower bound a window is probed at most, when that bound
// is about the seeds' bound (see the search loop): 64 plus the square root of
// old's byte length. The seeds miss a few edits more on a longer old, while a
// failing probe costs about the square of the gap. The first probe goes
// kFirstProbe above, each next one four times as far, up to that.
constexpr std::uint64_t kFirstProbe = 64;
std::uint64_t probe_gap(std::string_view old) {
  std::uint64_t root = 0;
  while ((root + 1) * (root + 1) <= old.size()) ++root;
  return 64 + root;
}

std::size_t offset_in(std::string_view content, std::string_view line) {
  return static_cast<std::size_t>(line.data() - content.data());
}

// The similarity exactly as the report defines it; every test below goes
// through this one expression so that bounds and results agree to the bit.
double similarity_of(std::uint64_t distance, std::uint64_t length) {
  return 1.0 - static_cast<double>(distance) / static_cast<double>(length);
}

// Window starts in ascending order, each once: those within reach of a line
// that contains the anchor or, when no line does, the first windows.
std::vector<std::size_t> window_starts(ContentIndex& index, std::string_view anchor,
                                       std::size_t windows) {
  std::vector<std::size_t> starts;
  const std::vector<std::size_t> anchor_lines =
      index.lines_containing(anchor, static_cast<std::size_t>(-1));
  for (std::size_t j : anchor_lines) {
    std::size_t lo = j >= kAnchorReach ? j - kAnchorReach : 0;
    if (!starts.empty()) lo = std::max(lo, starts.back() + 1);
    const std::size_t hi = std::min(j + kAnchorReach, windows - 1);
    for (std::size_t s = lo; s <= hi; ++s) starts.push_back(s);
  }
  if (starts.empty()) {
    const std::size_t count = std::min(windows, kFallbackWindows);
    for (std::size_t s = 0; s < count; ++s) starts.push_back(s);
  }
  return starts;
}

// The largest distance at which a window is still `needed` similar to old,
// `length` being the greater of their byte lengths.
std::uint64_t largest_reaching(std::uint64_t length, double needed) {
  std::uint64_t d = std::min<std::uint64_t>(
      length, static_cast<std::uint64_t>((1.0 - needed) * static_cast<double>(length)) + 1);
  while (d > 0 && similarity_of(d, length) < needed) --d;
  while (d < length && similarity_of(d + 1, length) >= needed) ++d;
  return d;
}

// Code points fall into buckets: ASCII one each, the rest hashed into 128.
constexpr std::size_t kBuckets = 256;

std::size_t bucket_of(char32_t c) {
  if (c < 0x80) return c;
  return 0x80 + (text::bit_parallel::hash_code_point(c) >> 25);
}

template <class F>
void for_each_bucket(std::string_view s, F&& f) {
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      f(b);
      ++i;
    } else {
      f(bucket_of(text::decode_next(s, i)));
    }
  }
}

// A lower bound on the edit distance between old and a window, kept up to
// date while the window slides. An edit removes at most one surplus and one
// missing character from the character balance of the two texts, so the
// distance is at least the larger of the two totals. Merging characters into
// buckets only lowers both totals, so the bound stays valid.
class CharBalance {
 public:
  explicit CharBalance(std::string_view old) {
    base_.fill(0);
    for_each_bucket(old, [&](std::size_t b) {
      ++base_[b];
      ++old_chars_;
    });
  }

  // Starts over with an empty window.
  void clear() {
    diff_ = base_;
    surplus_ = old_chars_;
    missing_ = 0;
  }

  void add(std::string_view s) {
    for_each_bucket(s, [&](std::size_t b) { take(b); });
  }
  void add_newlines(std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) take('\n');
  }
  void remove(std::string_view s) {
    for_each_bucket(s, [&](std::size_t b) { give(b); });
  }

  std::uint64_t bound() const { return std::max(surplus_, missing_); }

 private:
  void take(std::size_t b) {
    if (diff_[b] > 0) {
      --surplus_;
    } else {
      ++missing_;
    }
    --diff_[b];
  }
  void give(std::size_t b) {
    if (diff_[b] < 0) {
      --missing_;
    } else {
      ++surplus_;
    }
    ++diff_[b];
  }

  std::array<std::int64_t, kBuckets> base_{};  // characters of old per bucket
  std::array<std::int64_t, kBuckets> diff_{};  // old minus window per bucket
  std::uint64_t old_chars_ = 0;
  std::uint64_t surplus_ = 0;  // characters old has beyond the window
  std::uint64_t missing_ = 0;  // characters the window has beyond old
};

// A lower bound on the distance still to come after each code point of old,
// for the measurements (text::BoundedOptions::rest_of_a). Old is cut into
// seeds of kSeed code points. A seed that occurs nowhere in the content's lines
// joined with "\n" occurs in no window, so every alignment of old with a
// window spends at least one edit inside it; entry i counts those seeds that
// start at i or later. Where old is a stale copy, each changed line loses its
// seed, so the count follows the distance of the close window and keeps the
// band of its measurement narrow. One pass with a rolling hash over the lines
// that the windows in play cover finds the seeds that occur (a window lies
// within one run of such lines, so the hash starts over at each run); a
// collision only marks one more seed as occurring, which weakens the bound but
// never breaks it.
//
// The pass costs about as much as the content the windows cover. A search
// whose measurements cost less than that (old short or close to its window
// by the cheap bounds) goes without: no bound (none()), as before.
class RestOfOld {
 public:
  static RestOfOld none() { return RestOfOld(); }

  RestOfOld(std::string_view old, const std::vector<std::string_view>& lines,
            const std::vector<std::size_t>& starts, std::size_t n) {
    const std::u32string chars = text::decode(old);
    const std::size_t seeds = chars.size() / kSeed;
    std::vector<std::uint64_t> keys(seeds);
    for (std::size_t k = 0; k < seeds; ++k) {
      std::uint64_t h = 0;
      for (std::size_t i = k * kSeed; i < (k + 1) * kSeed; ++i) h = h * kBase + chars[i];
      keys[k] = h;
    }
    SeedTable table(keys);
    std::uint64_t top = 1;  // kBase to the power kSeed
    for (std::size_t i = 0; i < kSeed; ++i) top *= kBase;
    std::array<char32_t, kSeed> last{};
    std::uint64_t h = 0;
    std::size_t fed = 0;
    auto feed = [&](char32_t c) {
      char32_t& slot = last[fed % kSeed];
      h = h * kBase + c - top * slot;
      slot = c;
      if (++fed >= kSeed) table.mark(h);
    };
    std::size_t next_line = 0;  // the first line not fed yet
    for (std::size_t s : starts) {
      if (s > next_line || fed == 0) {  // a new run
        h = 0;
        fed = 0;
        last.fill(0);
        next_line = s;
      }
      for (std::size_t l = next_line; l < s + n; ++l) {
        if (l > s || fed > 0) feed(U'\n');
        const std::string_view line = lines[l];
        for (std::size_t i = 0; i < line.size();) {
          const auto byte = static_cast<unsigned char>(line[i]);
          if (byte < 0x80) {
            feed(byte);
            ++i;
          } else {
            feed(text::decode_next(line, i));
          }
        }
      }
      next_line = std::max(next_line, s + n);
    }
    seeds_ = seeds;
    rest_.assign(chars.size() + 1, 0);
    for (std::size_t i = chars.size(); i-- > 0;) {
      const bool absent = i % kSeed == 0 && i / kSeed < seeds && !table.marked(keys[i / kSeed]);
      rest_[i] = rest_[i + 1] + (absent ? 1 : 0);
    }
  }

  // Empty for none(), which the measurement then ignores.
  std::span<const std::uint32_t> values() const {
    return rest_.size() > 1 ? std::span<const std::uint32_t>(rest_)
                            : std::span<const std::uint32_t>();
  }
  // The bound on the whole distance.
  std::uint64_t total() const { return rest_[0]; }
  // Most of old's seeds (three in five) occur in no window: old is text
  // from elsewhere. A stale copy loses about one seed a line.
  bool mostly_absent() const { return 5 * std::uint64_t{rest_[0]} > 3 * std::uint64_t{seeds_}; }

 private:
  static constexpr std::size_t kSeed = 12;
  static constexpr std::uint64_t kBase = 0x100000001B3ull;

  // The seeds' hashes, and which of them the content holds: open addressing,
  // behind a bit filter that most of the content's runs fail.
  class SeedTable {
   public:
    explicit SeedTable(const std::vector<std::uint64_t>& keys) {
      std::size_t size = 16;
      while (size < 2 * keys.size()) size *= 2;
      slots_.assign(size, Slot{});
      mask_ = size - 1;
      filter_bits_ = 12;
      while (filter_bits_ < kMaxFilterBits && (std::size_t{1} << filter_bits_) < 8 * keys.size()) {
        ++filter_bits_;
      }
      filter_.assign((std::size_t{1} << filter_bits_) / 64, 0);
      for (std::uint64_t key : keys) {
        filter_[filter_bit(key) / 64] |= std::uint64_t{1} << (filter_bit(key) % 64);
        Slot* slot = find(key);
        slot->key = key;
        slot->used = true;
      }
    }
    void mark(std::uint64_t key) {
      const std::size_t bit = filter_bit(key);
      if ((filter_[bit / 64] >> (bit % 64) & 1) == 0) return;
      Slot* slot = find(key);
      if (slot->used) slot->marked = true;
    }
    bool marked(std::uint64_t key) { return find(key)->marked; }

   private:
    struct Slot {
      std::uint64_t key = 0;
      bool used = false;
      bool marked = false;
    };
    static constexpr unsigned kMaxFilterBits = 22;
    std::size_t filter_bit(std::uint64_t key) const {
      return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> (64 - filter_bits_));
    }
    // The slot of key, or the free slot where it would go.
    Slot* find(std::uint64_t key) {
      std::size_t at = static_cast<std::size_t>((key * 0xD6E8FEB86659FD93ull) >> 20) & mask_;
      while (slots_[at].used && slots_[at].key != key) at = (at + 1) & mask_;
      return &slots_[at];
    }
    std::vector<Slot> slots_;
    std::size_t mask_ = 0;
    unsigned filter_bits_ = 0;
    std::vector<std::uint64_t> filter_;
  };

  RestOfOld() : rest_(1, 0) {}

  std::size_t seeds_ = 0;
  std::vector<std::uint32_t> rest_;
};

struct Candidate {
  std::size_t start;
  std::size_t slot;             // index of start among all window starts
  std::uint64_t length;         // the greater byte length of old and the window
  std::uint64_t lower;          // lower bound on the distance
  double ceiling;               // similarity at that bound: no higher value is possible
  unsigned probes = 0;          // measurements with a narrow bound, in vain
  std::size_t rank = 0;         // place in the order of examination
  double ranked_ceiling = 0.0;  // the ceiling it was ranked by, before any probe
};

// The order of examination: the highest ceiling, then the place the ranking
// gave (the central window of a level first, see measure_central_first).
bool examined_before(const Candidate& a, const Candidate& b) {
  if (a.ceiling != b.ceiling) return a.ceiling > b.ceiling;
  return a.rank < b.rank;
}

// Best first: the highest ceiling, then the earliest window.
bool by_ceiling(const Candidate& a, const Candidate& b) {
  if (a.ceiling != b.ceiling) return a.ceiling > b.ceiling;
  return a.start < b.start;
}

// Line data needed per window, kept by the content's index.
class WindowTable {
 public:
  WindowTable(ContentIndex& index, std::size_t n)
      : content_(index.content()),
        lines_(index.lines()),
        n_(n),
        bytes_before_(index.bytes_before()),
        // A window across a "\r\n" that survived the normalisation (from
        // "\r\r\n") is not a plain slice of content: the lines rule took its "\r".
        lost_cr_before_(index.lost_cr_before()) {}

  std::uint64_t bytes(std::size_t s) const {
    return bytes_before_[s + n_] - bytes_before_[s] + (n_ - 1);
  }

  // The bytes of the lines that windows at these starts (ascending) cover.
  std::uint64_t covered_bytes(const std::vector<std::size_t>& starts) const {
    std::uint64_t total = 0;
    std::size_t next_line = 0;
    for (std::size_t s : starts) {
      const std::size_t from = std::max(s, next_line);
      if (from < s + n_) total += bytes_before_[s + n_] - bytes_before_[from] + (s + n_ - from);
      next_line = std::max(next_line, s + n_);
    }
    return total;
  }

  // The window's lines joined with "\n": a view into the content when that is
  // the same text, else a copy kept in scratch.
  std::string_view text(std::size_t s, std::string& scratch) const {
    if (lost_cr_before_[s + n_ - 1] == lost_cr_before_[s]) {
      const std::size_t begin = offset_in(content_, lines_[s]);
      const std::string_view last = lines_[s + n_ - 1];
      return content_.substr(begin, offset_in(content_, last) + last.size() - begin);
    }
    scratch = text::join_line_range(lines_, s, s + n_);
    return scratch;
  }

 private:
  std::string_view content_;
  const std::vector<std::string_view>& lines_;
  std::size_t n_;
  const std::vector<std::uint64_t>& bytes_before_;
  const std::vector<std::size_t>& lost_cr_before_;
};

// Lower bounds that measured windows lend their neighbours. Windows s and t
// (s < t) differ by the lines s..t-1 at the front of s and s+n..t+n-1 at the
// back of t: deleting those, each with one line break, and inserting these
// turns one into the other, so d(s, t) <= key(t) - key(s), where key(s) counts
// the code points and line breaks of the lines before s and before s + n. The
// distance obeys the triangle inequality, d(old, t) >= d(old, s) - d(s, t), so
// a window known to be at least k away from old keeps every window whose key
// lies within k - needed of its own out of reach. A file full of anchors can
// have many windows and many measurements: two Fenwick trees over the slots
// answer "best bound from the left" and "from the right" in logarithmic time.
// Nothing is built before the first measurement, which a near copy of old at
// the top of the ranking often makes the only one.
class CarriedBounds {
 public:
  CarriedBounds(ContentIndex& index, std::size_t n, const std::vector<std::size_t>& starts)
      : index_(index), n_(n), starts_(starts) {}

  // The window at slot is at least `distance` away from old.
  void add(std::size_t slot, std::uint64_t distance) {
    prepare();
    const auto d = static_cast<std::int64_t>(distance);
    const std::int64_t k = key(slot);
    for (std::size_t i = slot + 1; i < from_left_.size(); i += i & (~i + 1)) {
      from_left_[i] = std::max(from_left_[i], d + k);
    }
    for (std::size_t i = from_right_.size() - 1 - slot; i < from_right_.size(); i += i & (~i + 1)) {
      from_right_[i] = std::max(from_right_[i], d - k);
    }
  }

  // The best bound the measured windows lend the window at slot.
  std::uint64_t bound(std::size_t slot) const {
    if (from_left_.empty()) return 0;
    std::int64_t left = kNone;  // over slots before this one
    for (std::size_t i = slot; i > 0; i -= i & (~i + 1)) left = std::max(left, from_left_[i]);
    std::int64_t right = kNone;  // over slots after it
    for (std::size_t i = from_right_.size() - 2 - slot; i > 0; i -= i & (~i + 1)) {
      right = std::max(right, from_right_[i]);
    }
    const std::int64_t k = key(slot);
    const std::int64_t best =
        std::max(left == kNone ? 0 : left - k, right == kNone ? 0 : right + k);
    return static_cast<std::uint64_t>(std::max<std::int64_t>(best, 0));
  }

  // How far the farthest window start lies from this one, in key units.
  std::uint64_t span(std::size_t slot) {
    prepare();
    const std::int64_t k = key(slot);
    return static_cast<std::uint64_t>(std::max(k - key(0), key(starts_.size() - 1) - k));
  }

 private:
  void prepare() {
    if (!from_left_.empty()) return;
    steps_before_ = &index_.steps_before();
    from_left_.assign(starts_.size() + 1, kNone);
    from_right_.assign(starts_.size() + 1, kNone);
  }

  std::int64_t key(std::size_t slot) const {
    const std::size_t s = starts_[slot];
    return static_cast<std::int64_t>((*steps_before_)[s] + (*steps_before_)[s + n_]);
  }

  static constexpr std::int64_t kNone = INT64_MIN;
  ContentIndex& index_;
  std::size_t n_;
  const std::vector<std::size_t>& starts_;
  // Code points plus one line break per line, before each line.
  const std::vector<std::uint64_t>* steps_before_ = nullptr;
  std::vector<std::int64_t> from_left_;   // max of distance + key, prefix tree
  std::vector<std::int64_t> from_right_;  // max of distance - key, on reversed slots
};

// An upper bound on the distance between old and a window: old cut at its
// line breaks, each piece edited into the window line at the same position
// and the pieces beyond the window's last line deleted with their breaks.
// Where old is a stale copy of the lines around, that is close to the real
// distance, and measuring with it as the bound costs one band of that width
// instead of several tries. Long lines get the trivial bound, so that the
// estimate stays cheap next to the measurement it serves.
class PairedLines {
 public:
  explicit PairedLines(std::string_view old) {
    std::size_t from = 0;
    while (true) {
      const std::size_t nl = old.find('\n', from);
      const std::string_view piece =
          old.substr(from, nl == std::string_view::npos ? std::string_view::npos : nl - from);
      pieces_.push_back(piece);
      sizes_.push_back(text::count_code_points(piece));
      if (nl == std::string_view::npos) break;
      from = nl + 1;
    }
  }

  std::uint64_t bound(const std::vector<std::string_view>& lines, std::size_t s,
                      std::size_t n) const {
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < pieces_.size(); ++i) {
      if (i >= n) {  // nothing left to pair with: delete the break and the piece
        total += 1 + sizes_[i];
        continue;
      }
      const std::string_view a = pieces_[i];
      const std::string_view b = lines[s + i];
      if (a == b) continue;
      if (a.size() <= kPairedBytes && b.size() <= kPairedBytes) {
        total += text::levenshtein_distance(a, b);
      } else {
        total += std::max<std::uint64_t>(sizes_[i], text::count_code_points(b));
      }
    }
    // Window lines beyond old's pieces (old has fewer breaks) are inserted.
    for (std::size_t i = pieces_.size(); i < n; ++i) {
      total += 1 + text::count_code_points(lines[s + i]);
    }
    return total;
  }

 private:
  static constexpr std::size_t kPairedBytes = 256;
  std::vector<std::string_view> pieces_;
  std::vector<std::uint64_t> sizes_;
};

// Ranks the windows by the best similarity each could reach, dropping those
// that cannot reach the threshold at all.
std::vector<Candidate> rank_windows(std::string_view old,
                                    const std::vector<std::string_view>& lines,
                                    const WindowTable& table,
                                    const std::vector<std::size_t>& starts, std::size_t n) {
  std::vector<Candidate> ranked;
  CharBalance balance(old);
  bool placed = false;
  std::size_t current = 0;
  for (std::size_t slot = 0; slot < starts.size(); ++slot) {
    const std::size_t s = starts[slot];
    const std::uint64_t window_bytes = table.bytes(s);
    if (window_bytes == 0) continue;  // an empty window is never a match
    if (!placed || s >= current + n) {
      balance.clear();
      balance.add_newlines(n - 1);
      for (std::size_t i = s; i < s + n; ++i) balance.add(lines[i]);
    } else {
      for (std::size_t i = current; i < s; ++i) balance.remove(lines[i]);
      for (std::size_t i = current + n; i < s + n; ++i) balance.add(lines[i]);
    }
    placed = true;
    current = s;
    const std::uint64_t length = std::max<std::uint64_t>(old.size(), window_bytes);
    const std::uint64_t lower = balance.bound();
    const double ceiling = similarity_of(lower, length);
    if (ceiling < kMinSimilarity) continue;
    ranked.push_back({s, slot, length, lower, ceiling});
  }
  std::sort(ranked.begin(), ranked.end(), by_ceiling);
  return ranked;
}

// Windows whose ceilings are this close to the best one are taken as equally
// promising.
constexpr double kLevelCeilings = 0.01;

// The character balance seldom tells windows that overlap most of their lines
// apart: the windows around an anchor, or the first windows of a file where
// old has lost its anchor, come out nearly level. Among those, the one in the
// middle is measured first: it is the likeliest copy (old's anchor line is
// its first line), and if it is no match its distance is lent to the windows
// on both sides, which spares more measurements than one at an end. Only
// the order changes: the rest stay in ranked order after it.
void measure_central_first(std::vector<Candidate>& ranked) {
  std::size_t level = 0;
  while (level < ranked.size() && ranked[level].ceiling >= ranked[0].ceiling - kLevelCeilings) {
    ++level;
  }
  // Where the anchor stands everywhere, the level windows span the file and
  // their middle means nothing.
  if (level < 3 || level > kFallbackWindows) return;
  std::vector<std::pair<std::size_t, std::size_t>> by_start;  // (start, rank)
  by_start.reserve(level);
  for (std::size_t k = 0; k < level; ++k) by_start.emplace_back(ranked[k].start, k);
  const auto middle = by_start.begin() + static_cast<std::ptrdiff_t>(level / 2);
  std::nth_element(by_start.begin(), middle, by_start.end());
  const auto pick = ranked.begin() + static_cast<std::ptrdiff_t>(middle->second);
  std::rotate(ranked.begin(), pick, pick + 1);
}

}  // namespace

std::vector<std::size_t> lines_containing(std::string_view content,
                                          const std::vector<std::string_view>& lines,
                                          std::string_view needle, std::size_t limit) {
  std::vector<std::size_t> found;
  if (needle.empty()) return found;
  std::size_t line = 0;
  std::size_t from = 0;
  while (line < lines.size() && found.size() < limit) {
    const std::size_t hit = text::find_text(content, needle, from);
    if (hit == std::string_view::npos) break;
    while (line + 1 < lines.size() && offset_in(content, lines[line + 1]) <= hit) ++line;
    // A hit that runs past the line's end covers the "\r" that the lines rule
    // took off a surviving "\r\n"; the line itself does not contain needle,
    // and no later hit in it can fit either, since needle holds no "\n".
    if (hit + needle.size() <= offset_in(content, lines[line]) + lines[line].size()) {
      found.push_back(line);
    }
    ++line;
    if (line < lines.size()) from = offset_in(content, lines[line]);
  }
  return found;
}

std::optional<FuzzyMatchInfo> find_closest_match(std::string_view content,
                                                 const std::vector<std::string_view>&,
                                                 std::string_view old, ClosestMatchTuning tuning) {
  ContentIndex index(content);
  return find_closest_match(index, old, tuning);
}

std::optional<FuzzyMatchInfo> find_closest_match(ContentIndex& index, std::string_view old,
                                                 ClosestMatchTuning tuning) {
  const std::size_t lanes = tuning.lanes;
  const std::vector<std::string_view>& lines = index.lines();
  const std::vector<std::string_view> old_lines = text::split_lines(old);
  const std::size_t n = old_lines.size();
  if (n == 0 || lines.size() < n) return std::nullopt;
  const auto anchor = std::find_if(old_lines.begin(), old_lines.end(),
                                   [](std::string_view l) { return !text::is_blank(l); });
  if (anchor == old_lines.end()) return std::nullopt;

  const std::size_t windows = lines.size() - n + 1;
  const WindowTable table(index, n);
  const std::vector<std::size_t> starts = window_starts(index, *anchor, windows);
  std::vector<Candidate> ranked = rank_windows(old, lines, table, starts, n);
  measure_central_first(ranked);
  // The window put first gets the first ceiling too (a weaker bound, still
  // an upper one), so that the order of examination is by ceiling throughout.
  if (ranked.size() > 1) ranked[0].ceiling = std::max(ranked[0].ceiling, ranked[1].ceiling);
  for (std::size_t k = 0; k < ranked.size(); ++k) {
    ranked[k].rank = k;
    ranked[k].ranked_ceiling = ranked[k].ceiling;
  }
  CarriedBounds carried(index, n, starts);
  const PairedLines paired(old);

  bool found = false;
  double best = 0.0;
  std::size_t best_start = 0;
  std::string scratch;
  PieceBounds pieces;
  std::optional<RestOfOld> rest;  // built for the first measurement
  std::size_t wide_measurements = 0;
  // The bound on the distance still to come for a measurement of c bounded
  // by `bound`: the seeds', raised by c's own piece costs where those hold
  // (a bound within the pieces' band).
  std::vector<std::uint32_t> window_rest;
  const auto rest_for = [&](const Candidate& c,
                            std::uint64_t bound) -> std::span<const std::uint32_t> {
    if (bound > pieces.band() || !pieces.rest_of_old(c.start, window_rest)) return rest->values();
    const std::span<const std::uint32_t> seeds = rest->values();
    for (std::size_t i = 0; i < seeds.size(); ++i) {
      window_rest[i] = std::max(window_rest[i], seeds[i]);
    }
    return window_rest;
  };
  std::optional<bool> lines_short;  // every line short next to old, once asked
  const auto short_lines = [&] {
    if (!lines_short) {
      std::size_t longest = 0;
      for (std::string_view l : old_lines) longest = std::max(longest, l.size());
      for (std::size_t l = starts.front(); l < starts.back() + n; ++l) {
        longest = std::max(longest, lines[l].size());
      }
      lines_short = 16 * longest <= old.size();
    }
    return *lines_short;
  };
  // Windows probed in vain, back in line with their raised bounds: a heap
  // whose top is the next to examine. The ranked list from `at` on and these
  // are the windows still to examine, taken best first; among equal
  // ceilings, in the ranking's order, so that the central window of a level
  // is still measured first once the probes have failed.
  std::vector<Candidate> deferred;
  const std::uint64_t gap = probe_gap(old);
  std::uint64_t probe_budget = 0;  // set at the first probe's limit
  std::uint64_t probe_spent = 0;
  bool probes_over = false;
  const auto deferred_order = [](const Candidate& a, const Candidate& b) {
    return examined_before(b, a);
  };
  std::size_t at = 0;
  while (at < ranked.size() || !deferred.empty()) {
    Candidate c;
    if (!deferred.empty() &&
        (at == ranked.size() || examined_before(deferred.front(), ranked[at]))) {
      std::pop_heap(deferred.begin(), deferred.end(), deferred_order);
      c = deferred.back();
      deferred.pop_back();
    } else {
      c = ranked[at++];
    }
    // Later candidates have no higher ceiling, so none of them can win either.
    if (found && c.ceiling < best) break;
    // Under the ascending scan a window wins when it reaches the threshold and
    // beats every earlier window, and no later window with the same value
    // displaces it: here, in any order, that is "higher, or equal and earlier".
    const auto wins = [&](std::uint64_t distance) {
      const double sim = similarity_of(distance, c.length);
      if (sim < kMinSimilarity) return false;
      return !found || sim > best || (sim == best && c.start < best_start);
    };
    std::uint64_t lower = std::max({c.lower, pieces.bound(c.start), carried.bound(c.slot)});
    if (!wins(lower)) continue;
    if (!rest) {
      // Worth its pass when a measurement without it would cost more: about
      // old's length times the distance (at least lower) over 64.
      const std::uint64_t covered = table.covered_bytes(starts);
      if (old.size() / 64 * lower > covered) {
        rest.emplace(old, lines, starts, n);
      } else {
        rest.emplace(RestOfOld::none());
      }
    }
    lower = std::max(lower, rest->total());
    if (!wins(lower)) continue;
    // A near copy of old ranks first and is settled by a few measurements;
    // when many windows remain in play, the piece bounds pay for themselves.
    // Where most of old's seeds occur in no window, old is text from
    // elsewhere: no window is near it, its pieces find costly matches
    // everywhere and settle the windows well before the pass ends, while a
    // first measurement would run the widest band of all to no use. Pieces
    // are sought line by line, though, and a line much longer than a piece's
    // band is read whole by every piece near it: only where every line is
    // short next to old.
    if (!pieces.ready() && (wide_measurements >= tuning.measures_before_pieces ||
                            (rest->mostly_absent() && short_lines()))) {
      // Only the windows still in play: this one and the others left that
      // could still win.
      std::vector<Candidate> left(ranked.begin() + static_cast<std::ptrdiff_t>(at), ranked.end());
      left.insert(left.end(), deferred.begin(), deferred.end());
      left.push_back(c);
      const double needed = found ? std::max(best, kMinSimilarity) : kMinSimilarity;
      std::vector<PieceBounds::Open> open;
      for (const Candidate& other : left) {
        if (found && other.ceiling < best) continue;
        const double ceiling =
            similarity_of(std::max(other.lower, carried.bound(other.slot)), other.length);
        if (ceiling < needed) continue;
        open.push_back({other.start, largest_reaching(other.length, needed)});
      }
      pieces.compute(old, lines, n, std::move(open), lanes);
      // The piece bounds tell apart what the character balance could not:
      // the windows left are ranked again by them, so that the likeliest are
      // measured next and the bar they set keeps the others out. This window
      // is among them and comes round again.
      for (Candidate& other : left) {
        other.lower = std::max({other.lower, pieces.bound(other.start), carried.bound(other.slot)});
        other.ceiling = similarity_of(other.lower, other.length);
      }
      std::sort(left.begin(), left.end(), by_ceiling);
      for (std::size_t k = 0; k < left.size(); ++k) {
        left[k].rank = k;
        left[k].ranked_ceiling = left[k].ceiling;
      }
      ranked = std::move(left);
      deferred.clear();
      at = 0;
      continue;
    }
    // The largest distance that still wins; similarity falls as the distance
    // grows, so the winning distances are exactly 0..limit. The estimate is
    // only a starting point: the exact test settles the value.
    const double needed = found ? std::max(best, kMinSimilarity) : kMinSimilarity;
    std::uint64_t limit = std::min<std::uint64_t>(
        c.length, static_cast<std::uint64_t>((1.0 - needed) * static_cast<double>(c.length)) + 1);
    limit = std::max(limit, lower);
    while (!wins(limit)) --limit;  // ends at lower at the latest
    while (limit < c.length && wins(limit + 1)) ++limit;

    // Where the seeds' bound is about as high as every other bound, the window
    // may be a close copy of old, or shifted against one by a few lines, which
    // the bounds do not tell apart: the measurement of a shifted one runs a
    // wide band, and the bar it sets rules out little. Such a window is probed
    // first with a bound a little above its own: a close copy passes and sets
    // a high bar, one shifted by k lines fails after about 40k / (gap) of its
    // lines at most, and goes back in line with its bound raised, behind the
    // windows not yet probed as far. The gap grows from probe to probe, so
    // that every window of the level gets the cheap probes before any gets a
    // dear one. A failed probe lends its neighbours nothing: the bound it
    // proves is barely above theirs, and would only keep them from their own
    // probes.
    // Without the seeds' bound (a short old) a probe's band is as wide as a
    // measurement's, and there is nothing to spare. Each probe also reads old
    // and the window whole, however early its band dies: where no window is
    // close, the probes of a hundred windows would cost more than the one
    // measurement they precede, so all probes together read at most about
    // what a measurement of a fortieth of the limit would compute.
    const bool seeded = !rest->values().empty();
    if (probe_budget == 0) probe_budget = old.size() / 256 * limit + 1;
    const std::uint64_t probe_step = std::min(gap, kFirstProbe << (2 * std::min(c.probes, 8u)));
    const bool probes_left = c.probes == 0 || (kFirstProbe << (2 * (c.probes - 1))) < gap;
    const std::uint64_t probe_cost = old.size() + table.bytes(c.start);
    if (seeded && probes_left && c.lower <= rest->total() + gap && lower + probe_step < limit &&
        !probes_over) {
      if (probe_spent + probe_cost > probe_budget) {
        // No more probes. The windows probed in vain take their place in the
        // ranking again (their ceilings as ranked, still upper bounds), so
        // that the measurements go in the ranking's order, the central
        // window of a level first; this one comes round again.
        probes_over = true;
        for (Candidate& other : deferred) other.ceiling = other.ranked_ceiling;
        std::make_heap(deferred.begin(), deferred.end(), deferred_order);
        deferred.push_back(c);
        std::push_heap(deferred.begin(), deferred.end(), deferred_order);
        continue;
      }
      probe_spent += probe_cost;
      const std::uint64_t probe = lower + probe_step;
      const std::optional<std::uint64_t> distance = text::levenshtein_distance_bounded(
          old, table.text(c.start, scratch), probe, {lower, lanes, rest_for(c, probe)});
      if (!distance) {
        ++c.probes;
        c.lower = probe + 1;
        c.ceiling = similarity_of(c.lower, c.length);
        deferred.push_back(c);
        std::push_heap(deferred.begin(), deferred.end(), deferred_order);
        continue;
      }
      carried.add(c.slot, *distance);
      if (!wins(*distance)) continue;
      found = true;
      best = similarity_of(*distance, c.length);
      best_start = c.start;
      continue;
    }

    // Measuring further than the window needs costs little more and lends
    // its neighbours a bound that may spare them a measurement of their own.
    // The band's width follows the bound, so the reach stops where it is of
    // no more use: at the distance itself (the paired lines bound it), at
    // twice the limit, or where it would keep even the farthest window out
    // (the limits of other windows differ by at most a fifth of their byte
    // lengths, four bytes a code point at most, hence twice the key span).
    //
    // Where the seeds bound most of the limit, though, the band is narrow up
    // to the limit and widens beyond it: every window is cheap to measure on
    // its own, and the measurement stops at the limit.
    std::uint64_t reach = limit;
    if (2 * rest->total() < limit) {
      const std::uint64_t upper = paired.bound(lines, c.start, n);
      const std::uint64_t span = carried.span(c.slot);
      reach = std::max(limit, std::min({upper, 2 * limit + 1, limit + 2 * span + 1}));
    }
    // A bound lent by a measured neighbour is often within a few percent of
    // the distance: over text of few distinct lines every window is about
    // as far from old as the next. Without the seeds' bound, a band's cost
    // follows the bound it is measured to, not the gap above the lower one,
    // so a first try a little above the lent bound mostly settles the
    // distance at about half the cost of the wide reach (and the value is
    // the same, lending the same). Only where it fails does the reach follow.
    const std::string_view window = table.text(c.start, scratch);
    std::optional<std::uint64_t> distance;
    const std::uint64_t near = lower + lower / 32 + 32;
    if (2 * rest->total() < lower && carried.bound(c.slot) == lower && near < reach / 4 * 3) {
      distance =
          text::levenshtein_distance_bounded(old, window, near, {lower, lanes, rest_for(c, near)});
      if (!distance) lower = near + 1;
    }
    if (!distance) {
      distance = text::levenshtein_distance_bounded(old, window, reach,
                                                    {lower, lanes, rest_for(c, reach)});
    }
    const std::uint64_t reached = distance ? *distance : reach + 1;
    carried.add(c.slot, reached);
    // The band of a measurement is about as wide as the gap between the seeds'
    // bound and the value reached; wide ones are what the piece bounds spare.
    if (4 * (reached - std::min(reached, rest->total())) > limit) ++wide_measurements;
    if (!distance || !wins(*distance)) continue;
    found = true;
    best = similarity_of(*distance, c.length);
    best_start = c.start;
  }
  if (!found) return std::nullopt;

  FuzzyMatchInfo info;
  info.similarity = best;
  info.start_line = best_start + 1;
  info.end_line = best_start + n;
  info.text = std::string(table.text(best_start, scratch));
  info.diff = comparison_text(old, info.text);
  return info;
}

}  // namespace tavrell::content_replacer::detail
