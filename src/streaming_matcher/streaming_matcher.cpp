#include "streaming_matcher/streaming_matcher.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <new>
#include <utility>

#include "text/lines.h"
#include "text/whitespace.h"

namespace tavrell::streaming {
namespace {

// Makes room for n elements, growing geometrically, so that the pushes that
// follow cannot fail.
template <class T>
void reserve_at_least(std::vector<T>& v, std::size_t n) {
  if (n > v.capacity()) v.reserve(std::max(n, 2 * v.capacity()));
}

// Calls f with every line of text by the lines rule, as views into text.
template <class F>
void for_each_line(std::string_view text, F f) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    const void* hit = std::memchr(text.data() + pos, '\n', text.size() - pos);
    if (hit == nullptr) {
      f(text.substr(pos));
      return;
    }
    const auto nl = static_cast<std::size_t>(static_cast<const char*>(hit) - text.data());
    std::size_t end = nl;
    if (end > pos && text[end - 1] == '\r') --end;
    f(text.substr(pos, end - pos));
    pos = nl + 1;
  }
}

}  // namespace

StreamingFuzzyMatcher::StreamingFuzzyMatcher(std::string_view source_text, MatcherOptions options)
    : options_(options) {
  // Count first, so that the joined text and the offsets are allocated once
  // at their final size rather than grown (a growing array briefly needs its
  // old and new storage at once).
  std::size_t count = 0;
  std::size_t total = 0;
  for_each_line(source_text, [&](std::string_view line) {
    ++count;
    total += line.size() + 1;
  });
  // Source lines are numbered with 32 bits; a text with more lines would need
  // more than 32 GiB for its offsets alone.
  if (count > std::numeric_limits<std::uint32_t>::max()) throw std::bad_alloc();
  joined_.reserve(total);
  line_offsets_.reserve(count + 1);
  std::uint64_t offset = 0;
  for_each_line(source_text, [&](std::string_view line) {
    line_offsets_.push_back(offset);
    if (offset != 0) joined_.push_back('\n');
    joined_.append(line);
    offset += line.size() + 1;
  });
  line_offsets_.push_back(offset);
  column_count_ = count + 1;
  intern_source_lines();
}

std::string_view StreamingFuzzyMatcher::trimmed_source_line(std::size_t k) const {
  return text::trim(source_line(k));
}

void StreamingFuzzyMatcher::intern_source_lines() {
  const std::size_t count = source_line_count();
  line_ids_.resize(count);

  // Interning by an open-addressing table of distinct ids: it holds 4 bytes
  // a slot and compares the texts in place, where a map of strings would
  // take several times the source's size.
  constexpr std::uint32_t kEmpty = std::numeric_limits<std::uint32_t>::max();
  std::vector<std::uint32_t> first_line;  // per distinct id, its first source line
  {
    std::size_t slots = 16;
    while (slots < 2 * count) slots *= 2;
    std::vector<std::uint32_t> table(slots, kEmpty);
    const std::hash<std::string_view> hash;
    for (std::size_t k = 0; k < count; ++k) {
      const std::string_view trimmed = trimmed_source_line(k);
      std::size_t slot = hash(trimmed) & (slots - 1);
      while (table[slot] != kEmpty && trimmed_source_line(first_line[table[slot]]) != trimmed) {
        slot = (slot + 1) & (slots - 1);
      }
      if (table[slot] == kEmpty) {
        table[slot] = static_cast<std::uint32_t>(first_line.size());
        first_line.push_back(static_cast<std::uint32_t>(k));
      }
      line_ids_[k] = table[slot];
    }
  }

  // Order the distinct lines by length (then by first occurrence) and
  // renumber the source lines.
  std::vector<std::pair<std::uint64_t, std::uint32_t>> order(first_line.size());
  for (std::size_t id = 0; id < first_line.size(); ++id) {
    order[id] = {trimmed_source_line(first_line[id]).size(), static_cast<std::uint32_t>(id)};
  }
  std::sort(order.begin(), order.end());
  std::vector<std::uint32_t> new_id(order.size());
  distinct_lines_.reserve(order.size());
  const std::string_view joined(joined_);
  for (std::size_t i = 0; i < order.size(); ++i) {
    new_id[order[i].second] = static_cast<std::uint32_t>(i);
    const std::string_view trimmed = trimmed_source_line(first_line[order[i].second]);
    distinct_lines_.push_back(
        DistinctLine{static_cast<std::uint64_t>(trimmed.data() - joined.data()), trimmed.size(),
                     sketch_line(trimmed)});
  }
  for (std::uint32_t& id : line_ids_) id = new_id[id];
}

std::string_view StreamingFuzzyMatcher::source_line(std::size_t k) const {
  const auto start = static_cast<std::size_t>(line_offsets_[k]);
  const auto next = static_cast<std::size_t>(line_offsets_[k + 1]);
  return std::string_view(joined_).substr(start, next - start - 1);
}

std::optional<MatchRange> StreamingFuzzyMatcher::push(std::string_view chunk,
                                                      std::optional<std::uint32_t> line_hint) {
  // Every step that may run out of memory comes before the first change that
  // could not be undone, so a failed push leaves the query as it was.
  const std::size_t old_size = line_buffer_.size();
  line_buffer_.append(chunk);
  // The buffer held no "\n" before this chunk, so only the chunk is searched.
  const std::size_t found = std::string_view(line_buffer_).substr(old_size).rfind('\n');
  if (found != std::string_view::npos) {
    const std::size_t newline = old_size + found;
    std::vector<std::string> lines;
    try {
      for (std::string_view line :
           text::split_lines(std::string_view(line_buffer_).substr(0, newline + 1))) {
        lines.emplace_back(line);
      }
      reserve_at_least(query_lines_, query_lines_.size() + lines.size());
    } catch (...) {
      line_buffer_.resize(old_size);
      throw;
    }
    for (std::string& line : lines) query_lines_.push_back(std::move(line));
    line_buffer_.erase(0, newline + 1);
  }
  if (line_hint) line_hint_ = line_hint;
  if (rows_missing()) matches_ = resolve_location_fuzzy();
  if (std::optional<MatchRange> best = select_best_match()) return best;
  if (!matches_.empty()) return matches_.front();
  return std::nullopt;
}

std::vector<MatchRange> StreamingFuzzyMatcher::finish() {
  if (!line_buffer_.empty()) {
    // No "\n" follows the last piece, so it is kept whole, a final "\r" too.
    query_lines_.push_back(std::move(line_buffer_));
    line_buffer_.clear();
  }
  if (rows_missing()) matches_ = resolve_location_fuzzy();
  return matches_;
}

std::vector<MatchRange> StreamingFuzzyMatcher::resolve_location_fuzzy() {
  const std::size_t cols = static_cast<std::size_t>(column_count_);
  // A row joins the matrix only once it is complete, so running out of
  // memory part way leaves every stored row valid; the rows still missing
  // are computed by the next resolution.
  reserve_at_least(cost_rows_, query_lines_.size() + 1);
  reserve_at_least(step_rows_, query_lines_.size() + 1);
  if (cost_rows_.empty()) {
    // Row 0: an alignment may begin before any source line at no cost.
    auto costs = std::make_unique<std::uint32_t[]>(cols);
    auto steps = std::make_unique<Step[]>(cols);
    std::fill_n(steps.get(), cols, Step::PairLines);
    // A trace that reaches row 0 stops in the column it reached.
    std::vector<TraceEnd> ends(cols);
    for (std::size_t c = 0; c < cols; ++c) ends[c] = TraceEnd{static_cast<std::uint32_t>(c), 0};
    cost_rows_.push_back(std::move(costs));
    step_rows_.push_back(std::move(steps));
    trace_ends_ = std::move(ends);
    rows_filled_ = 1;
  }
  // Three spare bytes: the vector lanes read four bytes per pair cost.
  std::vector<std::uint8_t> pair_costs(distinct_lines_.size() + 3);
  while (cost_rows_.size() <= query_lines_.size()) {
    const std::size_t r = cost_rows_.size();
    auto costs = std::make_unique_for_overwrite<std::uint32_t[]>(cols);
    auto steps = std::make_unique_for_overwrite<Step[]>(cols);
    pair_costs_of(r, pair_costs);
    // From here on nothing allocates, so the row and the trace ends cannot
    // part ways.
    last_row_minimum_ = fill_alignment_row(
        RowFill{cost_rows_[r - 1].get(), line_ids_.data(), pair_costs.data(), cols, r, costs.get(),
                reinterpret_cast<std::uint8_t*>(steps.get()), trace_ends_.data()},
        options_.vector_lanes);
    cost_rows_.push_back(std::move(costs));
    step_rows_.push_back(std::move(steps));
    rows_filled_ = cost_rows_.size();
  }
  return collect_regions();
}

void StreamingFuzzyMatcher::pair_costs_of(std::size_t r,
                                          std::vector<std::uint8_t>& pair_costs) const {
  // The pair cost depends only on the trimmed texts, so it is computed once
  // per distinct source line rather than once per column. Distinct lines are
  // sorted by length, and those outside the lengths that pass the length
  // test are dissimilar as a block (the empty query line is equal to the
  // empty source line, which has length 0, and to nothing else).
  QueryLine query(text::trim(query_lines_[r - 1]), options_.vector_lanes);
  const std::size_t shortest = query.text().empty() ? 0 : query.shortest_similar();
  const std::size_t longest = query.text().empty() ? 0 : query.longest_similar();
  auto by_size = [](const DistinctLine& d, std::size_t size) { return d.size < size; };
  const auto first =
      std::lower_bound(distinct_lines_.begin(), distinct_lines_.end(), shortest, by_size);
  const auto last = std::lower_bound(first, distinct_lines_.end(), longest + 1, by_size);
  std::fill(pair_costs.begin(), pair_costs.end(), static_cast<std::uint8_t>(kDissimilarLinesCost));
  query.judge(distinct_lines_.data(), distinct_lines_.size(),
              static_cast<std::size_t>(first - distinct_lines_.begin()),
              static_cast<std::size_t>(last - distinct_lines_.begin()), joined_, pair_costs.data(),
              &band_source_);
}

std::vector<MatchRange> StreamingFuzzyMatcher::collect_regions() const {
  std::vector<MatchRange> regions;
  const std::size_t cols = static_cast<std::size_t>(column_count_);
  const std::size_t query_count = query_lines_.size();
  if (cols <= 1 || query_count == 0) return regions;

  const std::uint32_t* last = cost_rows_[query_count].get();
  const std::uint32_t best = last_row_minimum_;  // the least of last[1 .. cols - 1]
  // An accepted region pairs at least 80% of the query lines (each unpaired
  // one costs 10) and skips at most a quarter as many source lines as it
  // pairs (3 each); its pairings cost at most 1 each. Such an alignment costs
  // at most 3.55 per query line, so above 4 per line every candidate would be
  // rejected and judging them (one per column when nothing matches) is
  // skipped.
  if (best > 4 * static_cast<std::uint64_t>(query_count)) return regions;

  for (std::size_t end = 1; end < cols; ++end) {
    if (last[end] != best) continue;
    // The trace-back from (Q, end), kept current row by row.
    const auto start = static_cast<std::size_t>(trace_ends_[end].start);
    const std::uint64_t paired = trace_ends_[end].paired;
    const std::uint64_t span = std::max<std::uint64_t>(end - start, query_count);
    const float coverage = static_cast<float>(paired) / static_cast<float>(span);
    if (!(coverage >= 0.8f)) continue;
    regions.push_back(MatchRange{line_offsets_[start], line_offsets_[end] - 1});
  }
  return regions;
}

}  // namespace tavrell::streaming
