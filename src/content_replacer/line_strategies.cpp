// The strategies that compare the content with the text to find line by line,
// each line trimmed: simple (exact), line_trimmed, block_anchor,
// trimmed_boundary and context_aware.
//
// Finding every window whose trimmed lines equal those of find is one linear
// search over the lines, and candidates are views into the content, each
// marked when it repeats an earlier one (EqualWindows).
#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <span>

#include "content_replacer/equal_windows.h"
#include "content_replacer/strategies.h"
#include "text/fft.h"
#include "text/levenshtein.h"
#include "text/search.h"
#include "text/utf8.h"
#include "text/whitespace.h"

namespace tavrell::content_replacer {
namespace {

// The first index in the ascending list that is at least from, if any.
std::optional<std::size_t> first_at_or_after(const std::vector<std::size_t>& sorted,
                                             std::size_t from) {
  auto it = std::lower_bound(sorted.begin(), sorted.end(), from);
  if (it == sorted.end()) return std::nullopt;
  return *it;
}

// The term that trimmed content line i and trimmed search line k add to a
// block's similarity in block_anchor: 1 - distance / longer byte length, or
// kBlankPair when both are blank (the pair is not counted). It depends only on
// the content line's text: where a file holds few distinct lines (a block
// shape repeated with its middle lines shuffled), each pair of texts is
// measured once, however many blocks put that text at position k.
constexpr double kBlankPair = -1.0;

class MiddleTerms {
 public:
  MiddleTerms(SearchContext& ctx, std::size_t search_length)
      : index_(ctx.index()),
        content_(ctx.trimmed_content_lines()),
        search_(ctx.trimmed_find_lines()) {
    // Remembered only while the table of distinct texts times search lines
    // stays small; in a file of mostly distinct lines few pairs come twice.
    constexpr std::size_t kMaxEntries = std::size_t{1} << 21;
    if (search_length == 0 || content_.size() >= std::numeric_limits<std::uint32_t>::max()) return;
    // The index's numbers when it keeps tables, else numbers for this search
    // (given up as soon as there are too many).
    const LineGroups& groups =
        index_.use_tables() ? index_.trimmed_groups()
                            : own_groups_.emplace(
                                  content_.size(), [this](std::size_t k) { return content_[k]; },
                                  kMaxEntries / search_length);
    if (!groups.complete()) return;
    const std::size_t distinct = groups.group_count();
    // Texts that come back seldom are not worth a table either.
    if (distinct * search_length > kMaxEntries || 4 * distinct > content_.size()) return;
    ids_ = groups.groups_by_line().data();
    groups_ = &groups;
    width_ = search_length;
    memo_.assign(distinct * width_, kUnknown);
  }

  // Whether terms are remembered: then each costs a look-up, and bounding
  // them first saves nothing.
  bool remembered() const { return ids_ != nullptr; }

  // With terms remembered: the number of distinct texts, the text of each
  // content line, and the term of text t against search line k.
  std::size_t text_count() const { return groups_->group_count(); }
  std::uint32_t text_of(std::size_t i) const { return ids_[i]; }
  double text_term(std::uint32_t t, std::size_t k) {
    double& slot = memo_[t * width_ + k];
    if (slot == kUnknown) slot = measure(content_[groups_->first_line(t)], search_[k]);
    return slot;
  }

  // A number the term of the pair does not exceed, from the lengths alone:
  // the distance is at least the difference of the code point counts (and
  // the term falls as the distance grows, after rounding too).
  double ceiling(std::size_t i, std::size_t k) {
    const std::string_view a = content_[i];
    const std::string_view b = search_[k];
    const std::size_t longer = std::max(a.size(), b.size());
    if (longer == 0) return kBlankPair;
    if (search_points_.empty()) {
      if (index_.use_tables()) {
        content_points_ = &index_.trimmed_code_points();
      } else {
        own_points_.reserve(content_.size());
        for (std::string_view line : content_) own_points_.push_back(text::count_decoded(line));
        content_points_ = &own_points_;
      }
      search_points_.reserve(search_.size());
      for (std::string_view line : search_) search_points_.push_back(text::count_decoded(line));
    }
    const std::size_t x = (*content_points_)[i];
    const std::size_t y = search_points_[k];
    const std::size_t least = x > y ? x - y : y - x;
    return 1.0 - static_cast<double>(least) / static_cast<double>(longer);
  }

  double operator()(std::size_t i, std::size_t k) {
    return ids_ ? text_term(ids_[i], k) : measure(content_[i], search_[k]);
  }

 private:
  static constexpr double kUnknown = -2.0;  // no term is below 0 (nor kBlankPair)
  static double measure(std::string_view a, std::string_view b) {
    const std::size_t longer = std::max(a.size(), b.size());
    if (longer == 0) return kBlankPair;
    const std::uint64_t distance = a == b ? 0 : text::levenshtein_distance(a, b);
    return 1.0 - static_cast<double>(distance) / static_cast<double>(longer);
  }

  ContentIndex& index_;
  const std::vector<std::string_view>& content_;
  const std::vector<std::string_view>& search_;
  // Code points as the distance counts them, filled when a ceiling is first
  // asked for: the index's table, or own_points_.
  const std::vector<std::size_t>* content_points_ = nullptr;
  std::vector<std::size_t> own_points_;
  std::vector<std::size_t> search_points_;
  // Per content line, the number of its text (its group among the trimmed
  // lines, the index's or own_groups_); null: nothing kept.
  const std::uint32_t* ids_ = nullptr;
  const LineGroups* groups_ = nullptr;
  std::optional<LineGroups> own_groups_;
  std::size_t width_ = 0;
  std::vector<double> memo_;  // [text number * width_ + k]
};

// The lines of a block of block_length lines against a search text of
// search_length: its middle line pairs (compared by position), and the lines
// only one side has, which count as wholly unlike.
struct BlockLines {
  BlockLines(std::uint64_t block_length, std::uint64_t search_length) {
    const std::uint64_t shorter = std::min(block_length, search_length);
    middle = shorter > 2 ? shorter - 2 : 0;
    unmatched = std::max(block_length, search_length) - shorter;
  }
  BlockLines(std::pair<std::size_t, std::size_t> block, std::uint64_t search_length)
      : BlockLines(block.second - block.first + 1, search_length) {}
  std::uint64_t middle;
  std::uint64_t unmatched;
};

// What BlockSimilarity answers for a block that cannot reach the floor it
// was asked for: below every similarity.
constexpr double kBelowFloor = -std::numeric_limits<double>::infinity();

// calculate_block_similarity over trimmed lines, for the blocks CL[start..=end]
// of block_anchor, asked in increasing order of start. Lines that only one
// side has count as wholly unlike, so a block far longer (or shorter) than the
// search text cannot pass on a few agreeing lines.
//
// The similarity of a block adds up, in order, one term per middle line
// pair. Blocks that end at the same last anchor overlap, and in a repetitive
// file their middle lines are the same lines again: the running sums of one
// block, kept line by line, then give the sum of every block whose middle
// lines begin with the same lines, exactly as adding its own terms would.
//
// A block only matters if it reaches a floor (the threshold, or the best
// similarity so far). Each term is at most 1, so the terms still to come
// bound what the block can reach; once that bound is below the floor the
// block stops there and is answered kBelowFloor. The bound allows for the
// rounding of every addition still to come, so no block that could reach the
// floor is ever stopped.
class BlockSimilarity {
 public:
  BlockSimilarity(SearchContext& ctx, MiddleTerms& terms, std::size_t search_length)
      : content_(ctx.trimmed_content_lines()),
        search_(ctx.trimmed_find_lines()),
        terms_(terms),
        search_length_(search_length),
        runs_(content_) {}

  // Middle-line terms added up so far, over all blocks.
  std::uint64_t summed_terms() const { return summed_terms_; }

  double operator()(std::size_t start, std::size_t end, double floor) {
    const auto [middle, unmatched] = BlockLines({start, end}, search_length_);
    if (!known(start, middle) && !sum_middle(start, middle, unmatched, floor)) {
      // What was summed is this block's own first middle lines.
      previous_start_ = start;
      previous_middle_ = summed_middle_;
      return kBelowFloor;
    }
    previous_start_ = start;
    previous_middle_ = middle;
    const double sum = sums_[middle];
    const std::uint64_t count = counts_[middle] + unmatched;
    return count > 0 ? sum / static_cast<double>(count) : 1.0;
  }

 private:
  // Whether the middle lines of the block at start are the first middle
  // lines of the block whose running sums are kept: compared with the
  // previous block first (in a repetitive stretch the same distance again),
  // then with the block itself.
  bool known(std::size_t start, std::size_t middle) {
    if (!summed_ || middle > summed_middle_) return false;
    if (middle <= previous_middle_ &&
        runs_.equal(previous_start_ + 1, start - previous_start_, middle)) {
      return true;
    }
    return runs_.equal(summed_start_ + 1, start - summed_start_, middle);
  }

  // The running sums of the block at start, over its first middle lines.
  // False when the block was stopped below the floor; the sums kept so far
  // are exact and serve later blocks all the same.
  bool sum_middle(std::size_t start, std::size_t middle, std::uint64_t unmatched, double floor) {
    summed_ = true;
    summed_start_ = start;
    summed_middle_ = 0;
    sums_.resize(middle + 1);
    counts_.resize(middle + 1);
    sums_[0] = 0.0;
    counts_[0] = 0;
    // Where each term costs a distance, the ceilings of the terms still to
    // come bound the block far better than 1 each, and its count is known.
    const bool ceilings = !terms_.remembered() && floor > 0.0;
    double most_count = 0.0;
    if (ceilings) {
      rest_.resize(middle + 2);
      rest_[middle + 1] = 0.0;
      std::uint64_t count = unmatched;
      for (std::size_t k = middle; k >= 1; --k) {
        const double c = terms_.ceiling(start + k, k);
        rest_[k] = rest_[k + 1] + (c == kBlankPair ? 0.0 : c);
        count += c == kBlankPair ? 0 : 1;
      }
      most_count = static_cast<double>(count);
      if (cannot_reach(0.0, rest_[1], middle, most_count, floor)) {
        summed_middle_ = 0;
        return false;
      }
    }
    double sum = 0.0;
    std::uint64_t count = 0;
    for (std::size_t k = 1; k <= middle; ++k) {
      const double term = terms_(start + k, k);
      if (term != kBlankPair) {
        sum += term;
        ++count;
      }
      sums_[k] = sum;
      counts_[k] = count;
      // Next to a distance the bound costs nothing; next to a look-up it is
      // looked at now and then.
      if (!ceilings && k % 16 != 0) continue;
      const std::uint64_t left = middle - k;
      const bool below = ceilings
                             ? cannot_reach(sum, rest_[k + 1], left, most_count, floor)
                             : cannot_reach(sum, static_cast<double>(left), left,
                                            static_cast<double>(count + left + unmatched), floor);
      if (below) {
        summed_middle_ = k;
        summed_terms_ += k;
        return false;
      }
    }
    summed_middle_ = middle;
    summed_terms_ += middle;
    return true;
  }

  // Whether a block whose first terms add up to sum, with left terms still
  // to come that add up to at most rest, stays below floor, most_count being
  // the most its count can be. The sum never exceeds its count, so where the
  // count is not known, counting every line left and taking each term as 1
  // raises the ratio most. Each addition still to come, and each one that
  // added up rest, may round up by half a unit of a value at most most_count:
  // the margins cover that and the rounding of this test itself.
  static bool cannot_reach(double sum, double rest, std::uint64_t left, double most_count,
                           double floor) {
    if (most_count == 0.0 || floor <= 0.0) return false;
    const double rounding = static_cast<double>(left) * most_count * 0x1p-52;
    return (sum + rest + rounding) * (1.0 + 1e-12) < floor * most_count;
  }

  const std::vector<std::string_view>& content_;
  const std::vector<std::string_view>& search_;
  MiddleTerms& terms_;
  std::uint64_t search_length_;
  ShiftedRuns runs_;

  // Running sums over the middle lines of the block at summed_start_:
  // sums_[t] and counts_[t] after its first t middle lines.
  bool summed_ = false;
  std::size_t summed_start_ = 0;
  std::size_t summed_middle_ = 0;
  std::uint64_t summed_terms_ = 0;
  std::vector<double> sums_;
  std::vector<std::uint64_t> counts_;
  std::vector<double> rest_;  // rest_[k]: the ceilings of terms k and on, added from the last
  std::size_t previous_start_ = 0;
  std::size_t previous_middle_ = 0;
};

// A number no block's similarity exceeds, from its length alone: each middle
// term is at most 1 (and adding such terms in floating point never passes
// their count), so the sum is at most the number of middle lines, while the
// lines only one side has add to the count alone.
double similarity_ceiling(std::pair<std::size_t, std::size_t> block, std::uint64_t search_length) {
  const auto [middle, unmatched] = BlockLines(block, search_length);
  if (middle + unmatched == 0) return 1.0;
  return static_cast<double>(middle) / static_cast<double>(middle + unmatched);
}

// Blocks that provably cannot be block_anchor's answer, from estimates of
// every block's similarity at once.
//
// A file of few distinct lines framed by many first anchors asks for blocks
// times search lines terms, and each block's similarity must come out as its
// own ordered floating-point sum, which the bound of BlockSimilarity cannot
// cut short where every block is about as similar as the best. But with terms
// remembered by text, the sum of the block at i is the sum over k of
// term(text of line i + k, k): for each text t, where t stands in the file
// correlated with the row of t's terms, which a few Fourier transforms of the
// file's length give for every block at once. These estimates are off by far
// less than a margin that covers the rounding of the transforms, of the
// ordered sums and of the division; a block whose estimate lies below the
// best block's by more than the margins is behind it for certain and is never
// summed. The blocks left, about as similar as the best, are summed as before,
// so that the answer is the same to the bit.
//
// Blocks that share their last anchor are estimated together, over the lines
// from the first of them to the line before that anchor: lines beyond it read
// as absent, which cuts each short block's sum where its middle ends. A group
// is estimated where summing its blocks in full would cost more than its
// transforms (or always, when min_terms is 0).
std::vector<char> blocks_behind(MiddleTerms& terms,
                                const std::vector<std::pair<std::size_t, std::size_t>>& pairs,
                                std::size_t m, std::size_t min_terms) {
  using Complex = std::complex<double>;
  // Transforms longer than this would hold hundreds of megabytes.
  constexpr std::size_t kMaxLength = std::size_t{1} << 21;
  if (!terms.remembered() || m < 3) return {};
  std::vector<double> lower(pairs.size(), -std::numeric_limits<double>::infinity());
  std::vector<double> upper(pairs.size(), std::numeric_limits<double>::infinity());
  bool estimated = false;
  std::vector<Complex> x, y, sums;
  std::vector<char> present(terms.text_count());
  std::vector<std::uint32_t> texts;
  for (std::size_t a = 0; a < pairs.size();) {
    const std::size_t end = pairs[a].second;
    std::uint64_t direct = 0;
    std::size_t b = a;
    for (; b < pairs.size() && pairs[b].second == end; ++b)
      direct += BlockLines(pairs[b], m).middle;
    const std::size_t group = a;
    a = b;
    // Lines lo .. end - 1, the first anchor's line included (no term reads
    // it: term 0 is none).
    const std::size_t lo = pairs[group].first;
    const std::size_t length = end - lo;
    std::size_t n = 1;
    while (n < length + m) n <<= 1;
    if (n > kMaxLength) continue;
    texts.clear();
    std::fill(present.begin(), present.end(), 0);
    for (std::size_t q = 0; q < length; ++q) {
      const std::uint32_t t = terms.text_of(lo + q);
      if (!present[t]) {
        present[t] = 1;
        texts.push_back(t);
      }
    }
    const double transforms = static_cast<double>(2 * texts.size() + 1) * static_cast<double>(n) *
                              std::log2(static_cast<double>(n));
    if (min_terms > 0 && static_cast<double>(direct) < 4.0 * transforms) continue;

    // sums[q] = the sum over k of x[q + k] y[k], summed over the texts: the
    // real part adds the terms, the imaginary part counts the blank pairs.
    // Its transform is X times the conjugate of the transform of y's
    // conjugate.
    sums.assign(n, Complex());
    for (const std::uint32_t t : texts) {
      x.assign(n, Complex());
      for (std::size_t q = 0; q < length; ++q) {
        if (terms.text_of(lo + q) == t) x[q] = 1.0;
      }
      y.assign(n, Complex());
      for (std::size_t k = 1; k + 2 <= m; ++k) {
        const double term = terms.text_term(t, k);
        y[k] = term == kBlankPair ? Complex(0.0, -1.0) : Complex(term, 0.0);
      }
      text::fourier_transform(x, false);
      text::fourier_transform(y, false);
      for (std::size_t f = 0; f < n; ++f) {
        const Complex u = x[f];
        const Complex v = y[f];
        // u times the conjugate of v, written out.
        sums[f] += Complex(u.real() * v.real() + u.imag() * v.imag(),
                           u.imag() * v.real() - u.real() * v.imag());
      }
    }
    text::fourier_transform(sums, true);

    // Transforms of this length are off by about 1e-15 n at most, the ordered
    // sum of at most m terms (each at most 1) by m * m * 2^-53: the margin
    // stands far above both.
    const double margin = 1e-6 * static_cast<double>(n);
    for (std::size_t p = group; p < b; ++p) {
      const Complex value = sums[pairs[p].first - lo];
      const auto [middle, unmatched] = BlockLines(pairs[p], m);
      const double blanks = std::round(value.imag());
      // A count that is not nearly whole means the estimate went wrong:
      // nothing is passed over.
      if (std::fabs(value.imag() - blanks) > 0.25 || blanks < 0.0 ||
          blanks > static_cast<double>(middle)) {
        return {};
      }
      const std::uint64_t count = middle - static_cast<std::uint64_t>(blanks) + unmatched;
      if (count == 0) {
        lower[p] = upper[p] = 1.0;
      } else {
        const double c = static_cast<double>(count);
        lower[p] = (value.real() - margin) / c - 1e-9;
        upper[p] = (value.real() + margin) / c + 1e-9;
      }
      estimated = true;
    }
  }
  if (!estimated) return {};
  const double best = *std::max_element(lower.begin(), lower.end());
  std::vector<char> behind(pairs.size());
  for (std::size_t p = 0; p < pairs.size(); ++p) behind[p] = upper[p] < best;
  return behind;
}

// The windows whose trimmed lines are wanted, in increasing order, looked up
// by the line of wanted that the fewest content lines have.
std::vector<std::size_t> windows_trimmed_to(ContentIndex& index,
                                            std::span<const std::string_view> wanted) {
  const LineGroups& groups = index.trimmed_groups();
  std::vector<std::uint32_t> ids(wanted.size());
  std::size_t anchor = 0;
  for (std::size_t k = 0; k < wanted.size(); ++k) {
    const std::optional<std::uint32_t> id = groups.find(wanted[k]);
    if (!id) return {};  // a line no content line has
    ids[k] = *id;
    if (groups.lines_of(*id).size() < groups.lines_of(ids[anchor]).size()) anchor = k;
  }
  const std::size_t lines = index.lines().size();
  // Where even the rarest line is common (a repetitive file), checking each
  // of its places could cost the places times the lines: one linear search
  // over the trimmed lines instead.
  if (groups.lines_of(ids[anchor]).size() * wanted.size() > 2 * lines + 64) {
    return text::find_sequence<std::string_view>(index.trimmed_lines(), wanted);
  }
  std::vector<std::size_t> out;
  for (const std::uint32_t j : groups.lines_of(ids[anchor])) {
    if (j < anchor) continue;
    const std::size_t i = j - anchor;
    if (i + wanted.size() > lines) break;
    bool same = true;
    for (std::size_t k = 0; k < wanted.size() && same; ++k) same = groups.group_of(i + k) == ids[k];
    if (same) out.push_back(i);
  }
  return out;
}

}  // namespace

Candidates simple_replacer(SearchContext& ctx) {
  Candidates out;
  if (ctx.index().find(ctx.find()) != std::string_view::npos) out.add(ctx.find());
  return out;
}

Candidates line_trimmed_replacer(SearchContext& ctx) {
  const auto& search = ctx.find_lines();
  std::size_t m = search.size();
  if (m > 0 && search[m - 1].empty()) --m;
  if (m == 0) return {};
  const auto& content = ctx.trimmed_content_lines();
  if (content.size() < m) return {};
  const std::span<const std::string_view> wanted(ctx.trimmed_find_lines().data(), m);
  Candidates out;
  EqualWindows windows(ctx, m);
  const std::vector<std::size_t> starts =
      ctx.index().use_tables() ? windows_trimmed_to(ctx.index(), wanted)
                               : text::find_sequence<std::string_view>(content, wanted);
  for (std::size_t i : starts) out.add(ctx.window(i, m), !windows.classify(i).first);
  return out;
}

Candidates block_anchor_replacer(SearchContext& ctx) {
  const auto& search = ctx.find_lines();
  if (search.size() < 3) return {};
  std::size_t m = search.size();
  if (search[m - 1].empty()) --m;
  const auto& wanted = ctx.trimmed_find_lines();
  const std::string_view first = wanted[0];
  const std::string_view last = wanted[m - 1];
  // A blank line stands in front of and behind nearly every block of a file:
  // anchoring on one would frame an arbitrary block, so it anchors nothing.
  if (first.empty() || last.empty()) return {};

  const std::vector<std::size_t> firsts = ctx.lines_trimmed_to(first);
  if (firsts.empty()) return {};
  const std::vector<std::size_t> lasts = first == last ? firsts : ctx.lines_trimmed_to(last);
  // Each first anchor pairs with its nearest last anchor at least two lines on.
  std::vector<std::pair<std::size_t, std::size_t>> pairs;
  for (std::size_t i : firsts) {
    if (auto j = first_at_or_after(lasts, i + 2)) pairs.emplace_back(i, *j);
  }
  if (pairs.empty()) return {};

  Candidates out;
  if (pairs.size() == 1) {
    const auto [i, j] = pairs[0];
    MiddleTerms terms(ctx, 0);  // one block: nothing worth remembering
    if (BlockSimilarity(ctx, terms, m)(i, j, 0.6) >= 0.6) out.add(ctx.window(i, j - i + 1));
    return out;
  }
  // The answer is the earliest block of the greatest similarity, if that is
  // at least 0.3. Each block's similarity has a ceiling known from its length
  // alone: computing the block of the highest ceiling first lets every block
  // whose ceiling is below the best found be passed over. Where many first
  // anchors share one last anchor, most blocks are far longer or shorter than
  // find.
  std::size_t seed = 0;
  for (std::size_t k = 1; k < pairs.size(); ++k) {
    if (similarity_ceiling(pairs[k], m) > similarity_ceiling(pairs[seed], m)) seed = k;
  }
  // A block below 0.3 cannot be the answer, and one below the best so far
  // cannot displace it: either is stopped as soon as that is certain.
  MiddleTerms terms(ctx, m);
  // Where summing the blocks one by one turns out dear (a file of few
  // distinct lines, where they are about equally similar), estimates of all
  // of them pass over those that cannot win (blocks_behind).
  const std::size_t estimate_after = ctx.index().tuning().block_terms_before_estimates;
  std::vector<char> behind;
  bool estimated = false;
  // What the transforms would cost, in about the unit of a term: a few per
  // text for a span of the file's lines and find's.
  double transforms = 0.0;
  if (terms.remembered()) {
    const double span = static_cast<double>(pairs.back().second - pairs.front().first + m);
    transforms = static_cast<double>(2 * terms.text_count() + 1) * span * std::log2(span + 2.0);
  }
  // summed terms over `blocks` blocks, the next block to sum being `next`.
  const auto estimate_when_dear = [&](std::uint64_t summed, std::size_t blocks, std::size_t next) {
    if (estimated || summed < estimate_after) return;
    if (estimate_after > 0) {
      const double ahead = static_cast<double>(summed) /
                           static_cast<double>(std::max<std::size_t>(blocks, 1)) *
                           static_cast<double>(pairs.size() - next);
      if (ahead < 8.0 * transforms) return;
    }
    estimated = true;
    behind = blocks_behind(terms, pairs, m, estimate_after);
  };
  estimate_when_dear(0, 0, 0);
  if (!behind.empty() && behind[seed]) {
    // The seed is a poor first bar where estimates know better: the block
    // estimated best is taken first instead.
    for (std::size_t k = 0; k < pairs.size(); ++k) {
      if (!behind[k]) {
        seed = k;
        break;
      }
    }
  }
  BlockSimilarity first_block(ctx, terms, m);
  double best = first_block(pairs[seed].first, pairs[seed].second, 0.3);
  std::size_t best_at = seed;
  BlockSimilarity similarity(ctx, terms, m);
  std::size_t blocks = 1;
  for (std::size_t k = 0; k < pairs.size(); ++k) {
    const double ceiling = similarity_ceiling(pairs[k], m);
    if (k == seed || ceiling < best || ceiling < 0.3) continue;
    estimate_when_dear(first_block.summed_terms() + similarity.summed_terms(), blocks, k);
    if (!behind.empty() && behind[k]) continue;
    ++blocks;
    const double s = similarity(pairs[k].first, pairs[k].second, std::max(best, 0.3));
    if (s > best || (s == best && k < best_at)) {  // on a tie the earlier block wins
      best = s;
      best_at = k;
    }
  }
  if (best >= 0.3) {
    const auto [i, j] = pairs[best_at];
    out.add(ctx.window(i, j - i + 1));
  }
  return out;
}

Candidates trimmed_boundary_replacer(SearchContext& ctx) {
  const std::string_view find = ctx.find();
  const std::string_view t = text::trim(find);
  if (t.size() == find.size()) return {};  // nothing to trim: other strategies serve it
  Candidates out;
  const bool listed_t = ctx.index().find(t) != std::string_view::npos;
  if (listed_t) out.add(t);
  const std::size_t n = ctx.find_lines().size();
  const auto& lines = ctx.content_lines();
  if (n == 0 || lines.size() < n) return out;

  // A block trims to the text from the first visible character of its first
  // non-blank line to the last visible character of its last one, a piece of
  // the joined lines: it trims to t when that piece has t's length and is t.
  // Pieces of t's length are compared with t directly while that stays within
  // about the content's length; beyond it (a repetitive file, where they are
  // many and each is compared to its end) t's occurrences in the joined lines
  // are found in one search instead.
  const auto& trimmed = ctx.trimmed_content_lines();
  const std::string_view joined = ctx.joined_lines();
  std::size_t budget = 2 * joined.size() + t.size();
  std::optional<std::vector<bool>> t_at;
  auto trims_to_t = [&](std::size_t i) {
    const std::size_t f = ctx.next_non_blank(i);
    if (f >= i + n) return t.empty();
    if (t.empty()) return false;
    const std::size_t l = ctx.previous_non_blank(i + n - 1);
    const std::size_t from =
        ctx.line_offset(f) + static_cast<std::size_t>(trimmed[f].data() - lines[f].data());
    const std::size_t to = ctx.line_offset(l) +
                           static_cast<std::size_t>(trimmed[l].data() - lines[l].data()) +
                           trimmed[l].size();
    if (to - from != t.size()) return false;
    if (!t_at && budget >= t.size()) {
      budget -= t.size();
      return joined.compare(from, t.size(), t) == 0;
    }
    if (!t_at) t_at = text::occurrence_starts(joined, t);
    return bool((*t_at)[from]);
  };
  EqualWindows windows(ctx, n);
  auto consider = [&](std::size_t i) {
    if (!trims_to_t(i) || !windows.classify(i).first) return;
    const std::string_view block = ctx.window(i, n);
    // A block as long as the text it trims to is that text: listed already
    // when the content contains it.
    if (listed_t && block.size() == t.size()) return;
    out.add(block);
  };
  if (ctx.index().use_tables() && !t.empty()) {
    // The first non-blank line of a block that trims to t is, trimmed, t's
    // first line trimmed (t's first line is that line without its
    // indentation): only the blocks around such lines are looked at, those
    // that start after the non-blank line before it and reach it.
    const std::string_view head = text::trim_end(t.substr(0, t.find('\n')));
    for (const std::size_t f : ctx.lines_trimmed_to(head)) {
      const std::size_t before = f > 0 ? ctx.previous_non_blank(f - 1) : std::string_view::npos;
      std::size_t i = before == std::string_view::npos ? 0 : before + 1;
      if (f + 1 > n) i = std::max(i, f + 1 - n);
      for (; i <= f && i + n <= lines.size(); ++i) consider(i);
    }
  } else {
    for (std::size_t i = 0; i + n <= lines.size(); ++i) consider(i);
  }
  return out;
}

Candidates context_aware_replacer(SearchContext& ctx) {
  const auto& search = ctx.find_lines();
  if (search.size() < 3) return {};
  const std::size_t n = search.size() - (search.back().empty() ? 1 : 0);
  const auto& wanted = ctx.trimmed_find_lines();
  const std::string_view first = wanted[0];
  const std::string_view last = wanted[n - 1];
  if (first.empty() || last.empty()) return {};  // a blank line anchors nothing

  const auto& content = ctx.trimmed_content_lines();
  const std::vector<std::size_t> firsts = ctx.lines_trimmed_to(first);
  if (firsts.empty()) return {};
  const std::vector<std::size_t> lasts = first == last ? firsts : ctx.lines_trimmed_to(last);
  Candidates out;
  EqualWindows windows(ctx, n);
  // A block of n lines ends at the first last anchor after its first line,
  // so two such blocks start at least n - 2 lines apart: comparing their
  // middle lines costs time linear in the content overall.
  for (std::size_t i : firsts) {
    if (i + 2 >= content.size()) continue;
    const auto j = first_at_or_after(lasts, i + 2);
    if (!j || *j - i + 1 != n) continue;
    std::int32_t total = 0;
    std::int32_t matched = 0;
    for (std::size_t k = 1; k + 1 < n; ++k) {
      const std::string_view a = content[i + k];
      const std::string_view b = wanted[k];
      if (a.empty() && b.empty()) continue;
      ++total;
      if (a == b) ++matched;
    }
    if (total == 0 || static_cast<double>(matched) / static_cast<double>(total) >= 0.5) {
      out.add(ctx.window(i, n), !windows.classify(i).first);
    }
  }
  return out;
}

}  // namespace tavrell::content_replacer
