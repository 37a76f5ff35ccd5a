// The replacement cascade as it stood before candidates became views with
// repeat marks: the strategies that built every window as a string and
// compared it line by line, and the driver that skipped repeated candidates
// with a set of their texts. Kept verbatim (only moved into one namespace) as
// the reference that cascade_equivalence checks the engine against.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "content_replacer/replace.h"
#include "content_replacer/reports.h"
#include "content_replacer/strategies.h"
#include "content_replacer/written_text.h"
#include "text/indentation.h"
#include "text/levenshtein.h"
#include "text/lines.h"
#include "text/search.h"
#include "text/utf8.h"
#include "text/whitespace.h"

namespace old_cascade {

namespace text = tavrell::text;
using tavrell::content_replacer::fit_replacement;
using tavrell::content_replacer::FittedEdit;
using tavrell::content_replacer::multiple_matches_report;
using tavrell::content_replacer::MultipleMatches;
using tavrell::content_replacer::NoChange;
using tavrell::content_replacer::normalize_line_breaks;
using tavrell::content_replacer::normalize_whitespace;
using tavrell::content_replacer::not_found_report;
using tavrell::content_replacer::NotFound;
using tavrell::content_replacer::remove_common_indentation;
using tavrell::content_replacer::ReplaceError;
using tavrell::content_replacer::ReplacementTexts;
using tavrell::content_replacer::ReplaceOutcome;
using tavrell::content_replacer::ReplaceResult;
using tavrell::content_replacer::unescape_string;

using Candidates = std::vector<std::string>;

class SearchContext {
 public:
  // Both texts must outlive the context.
  SearchContext(std::string_view content, std::string_view find) : content_(content), find_(find) {}
  SearchContext(const SearchContext&) = delete;
  SearchContext& operator=(const SearchContext&) = delete;

  std::string_view content() const { return content_; }
  std::string_view find() const { return find_; }

  // The lines of each text by the lines rule, and the same lines trimmed.
  const std::vector<std::string_view>& content_lines();
  const std::vector<std::string_view>& trimmed_content_lines();
  const std::vector<std::string_view>& find_lines();
  const std::vector<std::string_view>& trimmed_find_lines();

  // Ascending indices of the content lines whose trimmed text is t.
  std::vector<std::size_t> lines_trimmed_to(std::string_view t);

  // The text of the content lines [begin, begin + count) joined with "\n".
  std::string window_text(std::size_t begin, std::size_t count);

  // True when the visible text of the content lines [begin, begin + count)
  // equals the visible text of find.
  bool window_visible_equals_find(std::size_t begin, std::size_t count);
  // True when the visible text of the whole content equals that of find.
  bool content_visible_equals_find();

 private:
  void ensure_visible();

  std::string_view content_;
  std::string_view find_;
  std::optional<std::vector<std::string_view>> content_lines_;
  std::optional<std::vector<std::string_view>> trimmed_content_lines_;
  std::optional<std::vector<std::string_view>> find_lines_;
  std::optional<std::vector<std::string_view>> trimmed_find_lines_;
  // Visible text of all content lines back to back; line i owns the bytes
  // [visible_offsets_[i], visible_offsets_[i + 1]).
  bool visible_ready_ = false;
  std::string visible_;
  std::vector<std::size_t> visible_offsets_;
  std::string find_visible_;
};

// ---- search_context.cpp
namespace {

void append_visible(std::string_view text, std::string& out) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      if (!text::is_white_space(b)) out.push_back(static_cast<char>(b));
      ++i;
      continue;
    }
    const std::size_t start = i;
    if (!text::is_white_space(text::decode_next(text, i))) out.append(text, start, i - start);
  }
}

std::vector<std::string_view> trimmed(const std::vector<std::string_view>& lines) {
  std::vector<std::string_view> out;
  out.reserve(lines.size());
  for (std::string_view line : lines) out.push_back(text::trim(line));
  return out;
}

}  // namespace

std::string visible_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  append_visible(text, out);
  return out;
}

const std::vector<std::string_view>& SearchContext::content_lines() {
  if (!content_lines_) content_lines_ = text::split_lines(content_);
  return *content_lines_;
}

const std::vector<std::string_view>& SearchContext::find_lines() {
  if (!find_lines_) find_lines_ = text::split_lines(find_);
  return *find_lines_;
}

const std::vector<std::string_view>& SearchContext::trimmed_content_lines() {
  if (!trimmed_content_lines_) trimmed_content_lines_ = trimmed(content_lines());
  return *trimmed_content_lines_;
}

const std::vector<std::string_view>& SearchContext::trimmed_find_lines() {
  if (!trimmed_find_lines_) trimmed_find_lines_ = trimmed(find_lines());
  return *trimmed_find_lines_;
}

std::vector<std::size_t> SearchContext::lines_trimmed_to(std::string_view t) {
  const auto& trimmed = trimmed_content_lines();
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < trimmed.size(); ++i) {
    if (trimmed[i] == t) out.push_back(i);
  }
  return out;
}

std::string SearchContext::window_text(std::size_t begin, std::size_t count) {
  const auto& lines = content_lines();
  if (begin > lines.size()) begin = lines.size();
  if (count > lines.size() - begin) count = lines.size() - begin;
  return text::join_line_range(lines, begin, begin + count);
}

void SearchContext::ensure_visible() {
  if (visible_ready_) return;
  const auto& lines = content_lines();
  visible_.reserve(content_.size());
  visible_offsets_.reserve(lines.size() + 1);
  visible_offsets_.push_back(0);
  for (std::string_view line : lines) {
    append_visible(line, visible_);
    visible_offsets_.push_back(visible_.size());
  }
  find_visible_ = visible_text(find_);
  visible_ready_ = true;
}

bool SearchContext::window_visible_equals_find(std::size_t begin, std::size_t count) {
  ensure_visible();
  const std::size_t lines = visible_offsets_.size() - 1;
  if (begin > lines || count > lines - begin) return false;
  const std::size_t from = visible_offsets_[begin];
  const std::size_t size = visible_offsets_[begin + count] - from;
  return size == find_visible_.size() &&
         std::memcmp(visible_.data() + from, find_visible_.data(), size) == 0;
}

bool SearchContext::content_visible_equals_find() {
  ensure_visible();
  return visible_ == find_visible_;
}

// ---- line_strategies.cpp
namespace {

// The first index in the ascending list that is at least from, if any.
std::optional<std::size_t> first_at_or_after(const std::vector<std::size_t>& sorted,
                                             std::size_t from) {
  auto it = std::lower_bound(sorted.begin(), sorted.end(), from);
  if (it == sorted.end()) return std::nullopt;
  return *it;
}

// calculate_block_similarity over lines that are already trimmed. Lines that
// only one side has count as wholly unlike, so a block far longer (or shorter)
// than the search text cannot pass on a few agreeing lines.
double block_similarity(const std::vector<std::string_view>& content,
                        const std::vector<std::string_view>& search, std::uint64_t start,
                        std::uint64_t end, std::uint64_t search_length) {
  if (end < start) return 1.0;
  const std::uint64_t block_length = end - start + 1;
  const std::uint64_t shorter = std::min(block_length, search_length);
  const std::uint64_t middle = shorter > 2 ? shorter - 2 : 0;
  double sum = 0.0;
  std::uint64_t count = 0;
  for (std::uint64_t k = 1; k <= middle; ++k) {
    if (start + k >= content.size() || k >= search.size()) break;
    const std::string_view a = content[start + k];
    const std::string_view b = search[k];
    const std::size_t longer = std::max(a.size(), b.size());
    if (longer == 0) continue;
    const std::uint64_t distance = a == b ? 0 : text::levenshtein_distance(a, b);
    sum += 1.0 - static_cast<double>(distance) / static_cast<double>(longer);
    ++count;
  }
  count += std::max(block_length, search_length) - shorter;  // lines only one side has
  return count > 0 ? sum / static_cast<double>(count) : 1.0;
}

}  // namespace

Candidates simple_replacer(SearchContext& ctx) {
  if (text::find_text(ctx.content(), ctx.find()) == std::string_view::npos) return {};
  return {std::string(ctx.find())};
}

Candidates line_trimmed_replacer(SearchContext& ctx) {
  const auto& search = ctx.find_lines();
  std::size_t m = search.size();
  if (m > 0 && search[m - 1].empty()) --m;
  if (m == 0) return {};
  const auto& content = ctx.trimmed_content_lines();
  const auto& wanted = ctx.trimmed_find_lines();
  if (content.size() < m) return {};
  Candidates out;
  for (std::size_t i = 0; i + m <= content.size(); ++i) {
    std::size_t k = 0;
    while (k < m && content[i + k] == wanted[k]) ++k;
    if (k == m) out.push_back(ctx.window_text(i, m));
  }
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

  const auto& content = ctx.trimmed_content_lines();
  if (pairs.size() == 1) {
    const auto [i, j] = pairs[0];
    if (block_similarity(content, wanted, i, j, m) >= 0.6) return {ctx.window_text(i, j - i + 1)};
    return {};
  }
  double best = -1.0;
  std::optional<std::pair<std::size_t, std::size_t>> best_pair;
  for (const auto& pair : pairs) {
    const double similarity = block_similarity(content, wanted, pair.first, pair.second, m);
    if (similarity > best) {  // on a tie the earlier block stays
      best = similarity;
      best_pair = pair;
    }
  }
  if (best_pair && best >= 0.3) {
    return {ctx.window_text(best_pair->first, best_pair->second - best_pair->first + 1)};
  }
  return {};
}

Candidates trimmed_boundary_replacer(SearchContext& ctx) {
  const std::string_view find = ctx.find();
  const std::string_view t = text::trim(find);
  if (t.size() == find.size()) return {};  // nothing to trim: other strategies serve it
  Candidates out;
  if (text::find_text(ctx.content(), t) != std::string_view::npos) out.emplace_back(t);
  const std::size_t n = ctx.find_lines().size();
  const std::size_t lines = ctx.content_lines().size();
  if (n == 0 || lines < n) return out;
  for (std::size_t i = 0; i + n <= lines; ++i) {
    // Trimming drops only whitespace, so a block that trims to t has the
    // visible text of find.
    if (!ctx.window_visible_equals_find(i, n)) continue;
    std::string block = ctx.window_text(i, n);
    if (text::trim(block) != t) continue;
    if (std::find(out.begin(), out.end(), block) == out.end()) out.push_back(std::move(block));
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
      out.push_back(ctx.window_text(i, n));
    }
  }
  return out;
}

// ---- normalizing_strategies.cpp
namespace {

// Whether join(lines) equals u, compared piece by piece without building the
// joined text.
bool joined_equals(const std::vector<std::string_view>& lines, std::size_t begin, std::size_t count,
                   std::string_view u) {
  std::size_t off = 0;
  for (std::size_t k = 0; k < count; ++k) {
    if (k > 0) {
      if (off >= u.size() || u[off] != '\n') return false;
      ++off;
    }
    const std::string_view piece = lines[begin + k];
    if (u.size() - off < piece.size() || u.compare(off, piece.size(), piece) != 0) return false;
    off += piece.size();
  }
  return off == u.size();
}

}  // namespace

Candidates whitespace_normalized_replacer(SearchContext& ctx) {
  const std::string nf = normalize_whitespace(ctx.find());
  // The whole content first; its visible text must be that of find.
  if (ctx.content_visible_equals_find() && normalize_whitespace(ctx.content()) == nf) {
    return {std::string(ctx.content())};
  }
  const std::size_t lines = ctx.content_lines().size();
  const std::size_t n = ctx.find_lines().size();
  Candidates out;
  std::unordered_set<std::string> seen;
  auto propose = [&](std::size_t begin, std::size_t count) {
    if (!ctx.window_visible_equals_find(begin, count)) return;
    std::string window = ctx.window_text(begin, count);
    if (normalize_whitespace(window) != nf) return;
    if (seen.insert(window).second) out.push_back(std::move(window));
  };
  if (n < 2 || lines < n) {
    for (std::size_t i = 0; i < lines; ++i) propose(i, 1);
  } else {
    for (std::size_t i = 0; i + n <= lines; ++i) propose(i, n);
  }
  return out;
}

Candidates indentation_flexible_replacer(SearchContext& ctx) {
  const std::size_t n = ctx.find_lines().size();
  const std::size_t lines = ctx.content_lines().size();
  if (n == 0 || n > lines) return {};
  const std::string nf = remove_common_indentation(ctx.find());
  Candidates out;
  for (std::size_t i = 0; i + n <= lines; ++i) {
    // Removing indentation drops only whitespace.
    if (!ctx.window_visible_equals_find(i, n)) continue;
    std::string window = ctx.window_text(i, n);
    if (remove_common_indentation(window) == nf) out.push_back(std::move(window));
  }
  return out;
}

Candidates escape_normalized_replacer(SearchContext& ctx) {
  const std::string u = unescape_string(ctx.find());
  Candidates out;
  if (text::find_text(ctx.content(), u) != std::string_view::npos) out.push_back(u);
  const std::size_t n = text::split_lines(u).size();
  const auto& content = ctx.content_lines();
  if (n == 0 || content.size() < n) return out;

  // No escape sequence involves a line feed, so unescaping a window is
  // unescaping each of its lines: unescape the lines once, not once per window.
  std::deque<std::string> storage;
  std::vector<std::string_view> unescaped;
  unescaped.reserve(content.size());
  for (std::string_view line : content) {
    if (line.find('\\') == std::string_view::npos) {
      unescaped.push_back(line);
    } else {
      unescaped.push_back(storage.emplace_back(unescape_string(line)));
    }
  }
  for (std::size_t i = 0; i + n <= content.size(); ++i) {
    if (!joined_equals(unescaped, i, n, u)) continue;
    std::string window = ctx.window_text(i, n);
    if (unescape_string(window) != u) continue;
    if (std::find(out.begin(), out.end(), window) == out.end()) out.push_back(std::move(window));
  }
  return out;
}

// ---- replace.cpp
namespace {

using Strategy = Candidates (*)(SearchContext&);

struct StrategyEntry {
  const char* name;
  Strategy routine;
  // The candidates stand for an escaped old_string: new_string was escaped
  // the same way and is written unescaped.
  bool unescapes_replacement = false;
};

// From exact to loose; the first strategy whose candidate can be replaced wins.
constexpr StrategyEntry kStrategies[] = {
    {"simple", simple_replacer},
    {"line_trimmed", line_trimmed_replacer},
    {"block_anchor", block_anchor_replacer},
    {"whitespace_normalized", whitespace_normalized_replacer},
    {"indentation_flexible", indentation_flexible_replacer},
    {"escape_normalized", escape_normalized_replacer, true},
    {"trimmed_boundary", trimmed_boundary_replacer},
    {"context_aware", context_aware_replacer},
};

// The content with the text at [pos, pos + length) replaced.
std::string splice(std::string_view content, std::size_t pos, std::size_t length,
                   std::string_view replacement) {
  std::string out;
  out.reserve(content.size() - length + replacement.size());
  out.append(content.substr(0, pos));
  out.append(replacement);
  out.append(content.substr(pos + length));
  return out;
}

// Every non-overlapping occurrence of the candidate, from left to right,
// replaced, each fitted on its own. The first occurrence is at first; the text
// replaced there is returned in first_replaced.
std::string replace_every(std::string_view content, std::string_view candidate, std::size_t first,
                          const ReplacementTexts& texts, std::string_view& first_replaced) {
  std::string out;
  std::size_t pos = 0;
  for (std::size_t hit = first; hit != std::string_view::npos;) {
    // Only in the empty content is the candidate empty: one occurrence.
    const std::size_t next = candidate.empty()
                                 ? std::string_view::npos
                                 : text::find_text(content, candidate, hit + candidate.size());
    const FittedEdit edit =
        fit_replacement(content, hit, candidate.size(),
                        next == std::string_view::npos ? content.size() : next, texts);
    if (hit == first) first_replaced = content.substr(hit, edit.length);
    out.append(content.substr(pos, hit - pos));
    out.append(edit.text);
    pos = hit + edit.length;
    hit = next;
  }
  out.append(content.substr(pos));
  return out;
}

// matched is the text replaced at the reported occurrence; the lines are those
// of the candidate, whatever line break was replaced along with it.
ReplaceResult success(std::string content, std::string_view matched, std::string_view candidate,
                      std::uint64_t start_line, const char* strategy) {
  ReplaceResult r;
  r.content = std::move(content);
  r.matched_text = std::string(matched);
  r.start_line = start_line;
  r.end_line = start_line + text::count_line_feeds(candidate);
  r.strategy = strategy;
  return r;
}

// The occurrence (overlapping ones included) whose line is nearest to the
// hint; the earlier one on equal distance.
std::size_t occurrence_nearest(std::string_view content, std::string_view candidate,
                               std::uint32_t hint, std::uint64_t& line_out) {
  const std::vector<std::size_t> hits = text::find_occurrences(content, candidate);
  const std::vector<std::uint64_t> lines = text::line_numbers_at(content, hits);
  std::size_t best = 0;
  std::uint64_t best_distance = ~std::uint64_t{0};
  for (std::size_t k = 0; k < hits.size(); ++k) {
    const std::uint64_t distance = lines[k] > hint ? lines[k] - hint : hint - lines[k];
    if (distance < best_distance) {
      best_distance = distance;
      best = k;
    }
  }
  line_out = hits.empty() ? 0 : lines[best];
  return hits.empty() ? 0 : hits[best];
}

// An error outcome built in place: moving a whole error variant into the
// outcome makes g++ 12 warn, wrongly, about an uninitialised string.
template <class E, class... Args>
ReplaceOutcome failure(Args&&... args) {
  return ReplaceOutcome(std::in_place_type<ReplaceError>, std::in_place_type<E>,
                        std::forward<Args>(args)...);
}

}  // namespace

ReplaceOutcome replace_content(std::string_view content_in, std::string_view old_in,
                               std::string_view new_in, bool replace_all,
                               std::optional<std::uint32_t> line_hint) {
  if (old_in.empty()) return failure<NotFound>(NotFound{"Search text cannot be empty", {}});
  if (old_in == new_in) return failure<NoChange>();

  // Most files use "\n" alone; copy a text only when it has "\r\n" to remove.
  std::string content_store, old_store, new_store;
  auto normalized = [](std::string_view text, std::string& store) {
    if (text.find("\r\n") == std::string_view::npos) return text;
    store = normalize_line_breaks(text);
    return std::string_view(store);
  };
  const std::string_view content = normalized(content_in, content_store);
  const std::string_view old_string = normalized(old_in, old_store);
  const std::string_view new_string = normalized(new_in, new_store);

  SearchContext ctx(content, old_string);
  std::optional<std::string> ambiguous;  // the first ambiguous candidate met
  for (const StrategyEntry& strategy : kStrategies) {
    const Candidates candidates = strategy.routine(ctx);
    if (candidates.empty()) continue;

    // A text that came back from an escaped old_string goes in unescaped too,
    // and its edges are compared in that form.
    std::string unescaped_old, unescaped_new;
    ReplacementTexts texts{old_string, old_string, new_string};
    if (strategy.unescapes_replacement) {
      unescaped_old = unescape_string(old_string);
      unescaped_new = unescape_string(new_string);
      texts.old_form = unescaped_old;
      texts.replacement = unescaped_new;
    }
    // The content with the one occurrence at pos replaced.
    auto replace_at = [&](std::string_view candidate, std::size_t pos, std::uint64_t line) {
      const FittedEdit edit =
          fit_replacement(content, pos, candidate.size(), content.size(), texts);
      return success(splice(content, pos, edit.length, edit.text), content.substr(pos, edit.length),
                     candidate, line, strategy.name);
    };

    // A candidate equal to one already tried ends the same way; skip it.
    std::unordered_set<std::string_view> tried;
    for (const std::string& candidate : candidates) {
      if (!tried.insert(candidate).second) continue;
      // The empty text occurs at every character boundary: in a non-empty
      // content it locates nothing, and replacing it would insert new_string
      // at an arbitrary place. Only the empty content is matched by it.
      if (candidate.empty() && !content.empty()) continue;
      const std::size_t first = text::find_text(content, candidate);
      if (first == std::string_view::npos) continue;
      const std::uint64_t first_line = text::line_number_at(content, first);

      if (replace_all) {
        std::string_view replaced;
        std::string out = replace_every(content, candidate, first, texts, replaced);
        return success(std::move(out), replaced, candidate, first_line, strategy.name);
      }
      const bool unique = candidate.empty() ||
                          text::find_text(content, candidate, first + 1) == std::string_view::npos;
      if (unique) return replace_at(candidate, first, first_line);
      if (!ambiguous) ambiguous = candidate;
      if (line_hint) {
        std::uint64_t line = 0;
        const std::size_t pos = occurrence_nearest(content, candidate, *line_hint, line);
        return replace_at(candidate, pos, line);
      }
    }
  }

  // Several matches only when a candidate really was ambiguous; candidates
  // that never occur (or the empty one) leave old_string simply not found.
  if (ambiguous) {
    return failure<MultipleMatches>(multiple_matches_report(content, old_string, *ambiguous));
  }
  return failure<NotFound>(not_found_report(content, old_string));
}

}  // namespace old_cascade
