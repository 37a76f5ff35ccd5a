// The grouped column kernels: one generic body over vectors of K 64-bit lanes
// (the compiler's vector extension), compiled once per instruction set under
// a target attribute and chosen at run time.
#include "text/bit_parallel_lanes.h"

#include <cstring>
#include <utility>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define TAVRELL_COLUMN_GROUPS 1
#endif

namespace tavrell::text::bit_parallel {

#ifdef TAVRELL_COLUMN_GROUPS
namespace {

// The vector types are spelled out per width: the compiler does not carry the
// vector attribute through a dependent alias.
template <std::size_t K>
struct LanesOf;
template <>
struct LanesOf<4> {
  typedef std::uint64_t type __attribute__((vector_size(32)));
};
template <>
struct LanesOf<8> {
  typedef std::uint64_t type __attribute__((vector_size(64)));
};
template <std::size_t K>
using Lanes = typename LanesOf<K>::type;

// Lanes 1..K-1 of v move to lanes 0..K-2 of out, and x enters lane K-1.
// (Vectors go by reference: passed by value they would change the calling
// convention between the instruction sets.)
template <class V, std::size_t... I>
[[gnu::always_inline]] inline void shift_in(V& out, const V& v, std::uint64_t x,
                                            std::index_sequence<I...>) {
  const V fresh = V{} + x;
  out = __builtin_shufflevector(v, fresh, (I + 1)...);
}

template <class V, std::size_t... I>
[[gnu::always_inline]] inline void gather(V& out, const std::uint64_t* const* rows,
                                          std::ptrdiff_t at, std::index_sequence<I...>) {
  out = V{rows[I][at]...};
}

template <std::size_t K>
[[gnu::always_inline]] inline void advance(const ColumnGroup& g) {
  using V = Lanes<K>;
  constexpr auto lanes = std::make_index_sequence<K>{};
  constexpr auto kLast = static_cast<std::ptrdiff_t>(K - 1);
  // Lane k works on block base + k, where base is lane 0's block.
  const std::uint64_t* rows[K];
  V lane{};
  for (std::size_t k = 0; k < K; ++k) {
    rows[k] = g.rows[k] + k;
    lane[k] = k;
  }
  auto* score = reinterpret_cast<std::uint64_t*>(g.score);
  V vp{}, vn{}, sc{};
  V hp = V{} + 1;  // the carry into each lane's next block
  V hm{};
  const std::ptrdiff_t steps = g.end - g.first + kLast;
  for (std::ptrdiff_t s = 0; s < steps; ++s) {
    const std::ptrdiff_t top = g.first + s;  // lane K-1's block
    const std::ptrdiff_t base = top - kLast;
    V in_vp, in_vn, in_sc, eq;
    shift_in(in_vp, vp, g.vp[top], lanes);
    shift_in(in_vn, vn, g.vn[top], lanes);
    shift_in(in_sc, sc, score[top], lanes);
    gather(eq, rows, base, lanes);
    V last;
    std::memcpy(&last, g.last_rows + base, sizeof last);
    if (s <= kLast) {
      // Lane K-1-s reaches the band's top block now and takes the +1 from
      // above; the lanes below it have not started, whatever they hold.
      const V starting = (V)(lane <= static_cast<std::uint64_t>(kLast - s));
      hp = (hp & ~starting) | (starting & 1);
      hm &= ~starting;
    }
    // The block step of bit_parallel.h, lane by lane.
    const V xv = eq | in_vn;
    eq |= hm;
    const V xh = (((eq & in_vp) + in_vp) ^ in_vp) | eq;
    V ph = in_vn | ~(xh | in_vp);
    V mh = in_vp & xh;
    const V out_p = (ph >> last) & 1;
    const V out_m = (mh >> last) & 1;
    ph = (ph << 1) | hp;
    mh = (mh << 1) | hm;
    vp = mh | ~(xv | ph);
    vn = ph & xv;
    sc = in_sc + out_p - out_m;
    hp = out_p;
    hm = out_m;
    if (base >= g.first) {  // lane 0 holds the group's last column
      g.vp[base] = vp[0];
      g.vn[base] = vn[0];
      score[base] = sc[0];
    }
  }
}

template <class V>
[[gnu::always_inline]] inline void step_full_block(V& pv, V& mv, const V& eq_in, V& hp, V& hm) {
  const V xv = eq_in | mv;
  const V eq = eq_in | hm;
  const V xh = (((eq & pv) + pv) ^ pv) | eq;
  V ph = mv | ~(xh | pv);
  V mh = pv & xh;
  const V out_p = ph >> 63;
  const V out_m = mh >> 63;
  ph = (ph << 1) | hp;
  mh = (mh << 1) | hm;
  pv = mh | ~(xv | ph);
  mv = ph & xv;
  hp = out_p;
  hm = out_m;
}

template <std::size_t K>
[[gnu::always_inline]] inline void scan(const PatternScan& a) {
  using V = Lanes<K>;
  V pv[kScanWords] = {};  // set at the first line, which starts a run
  V mv[kScanWords] = {};
  V score{};
  std::size_t j = a.begin;
  for (std::size_t i = 0; i < a.lines; ++i) {
    if (i == 0 || a.run_starts[i]) {
      for (std::size_t w = 0; w < kScanWords; ++w) {
        pv[w] = ~V{};
        mv[w] = V{};
      }
      score = V{} + kScanLength;
    }
    V least = V{} + kScanLength;  // no stretch at all costs the whole pattern
    for (const std::size_t end = a.line_ends[i]; j < end; ++j) {
      const std::uint64_t* row = a.table + std::size_t{a.symbols[j]} * kScanWords * K;
      // Row 0 is all zeros: nothing enters the top block.
      V hp{}, hm{};
      for (std::size_t w = 0; w < kScanWords; ++w) {
        V eq;
        std::memcpy(&eq, row + w * K, sizeof eq);
        step_full_block(pv[w], mv[w], eq, hp, hm);
      }
      score += hp - hm;
      least = score < least ? score : least;
    }
    for (std::size_t k = 0; k < K; ++k) a.best[k][i] = static_cast<std::uint16_t>(least[k]);
  }
}

__attribute__((target("avx2"))) void scan_4(const PatternScan& a) {
  scan<4>(a);
}

__attribute__((target("avx512f"))) void scan_8(const PatternScan& a) {
  scan<8>(a);
}

__attribute__((target("avx2"))) void advance_4(const ColumnGroup& g) {
  advance<4>(g);
}

__attribute__((target("avx512f"))) void advance_8(const ColumnGroup& g) {
  advance<8>(g);
}

}  // namespace

std::size_t widest_column_group() {
  if (__builtin_cpu_supports("avx512f")) return 8;
  if (__builtin_cpu_supports("avx2")) return 4;
  return 1;
}

std::size_t usable_lanes(std::size_t requested) {
  const std::size_t widest = widest_column_group();
  if (requested == 0) return widest;
  return (requested == 4 || requested == 8) && requested <= widest ? requested : 1;
}

void advance_columns(std::size_t lanes, const ColumnGroup& group) {
  if (lanes == 8) {
    advance_8(group);
  } else {
    advance_4(group);
  }
}

void scan_patterns(std::size_t lanes, const PatternScan& scan) {
  if (lanes == 8) {
    scan_8(scan);
  } else {
    scan_4(scan);
  }
}

#else

std::size_t widest_column_group() {
  return 1;
}

std::size_t usable_lanes(std::size_t) {
  return 1;
}

void advance_columns(std::size_t, const ColumnGroup&) {}

void scan_patterns(std::size_t, const PatternScan&) {}

#endif

}  // namespace tavrell::text::bit_parallel
