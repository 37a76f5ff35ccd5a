// The replacement driver: runs the strategy cascade and decides which
// candidate, if any, is replaced and where.
#include "content_replacer/replace.h"

#include <algorithm>
#include <utility>

#include "content_replacer/content_index.h"
#include "content_replacer/reports.h"
#include "content_replacer/strategies.h"
#include "content_replacer/text_places.h"
#include "content_replacer/written_text.h"
#include "text/lines.h"
#include "text/search.h"

namespace tavrell::content_replacer {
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

// Where a candidate occurs: first, and whether it occurs after first too.
struct Occurrences {
  std::size_t first;
  bool another;
};

// An error outcome built in place: moving a whole error variant into the
// outcome makes g++ 12 warn, wrongly, about an uninitialised string.
template <class E, class... Args>
ReplaceOutcome failure(Args&&... args) {
  return ReplaceOutcome(std::in_place_type<ReplaceError>, std::in_place_type<E>,
                        std::forward<Args>(args)...);
}

}  // namespace

std::string normalize_line_breaks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  for (std::size_t hit = text.find("\r\n"); hit != std::string_view::npos;
       hit = text.find("\r\n", pos)) {
    out.append(text.substr(pos, hit - pos));
    out.push_back('\n');
    pos = hit + 2;
  }
  out.append(text.substr(pos));
  return out;
}

ReplaceOutcome replace_content(std::string_view content, std::string_view old_string,
                               std::string_view new_string, bool replace_all,
                               std::optional<std::uint32_t> line_hint) {
  if (old_string.empty()) return failure<NotFound>(NotFound{"Search text cannot be empty", {}});
  if (old_string == new_string) return failure<NoChange>();
  ContentIndex index(content, ContentIndex::Breaks::Normalize);
  return replace_content(index, old_string, new_string, replace_all, line_hint);
}

ReplaceOutcome replace_content(ContentIndex& index, std::string_view old_in,
                               std::string_view new_in, bool replace_all,
                               std::optional<std::uint32_t> line_hint) {
  if (old_in.empty()) return failure<NotFound>(NotFound{"Search text cannot be empty", {}});
  if (old_in == new_in) return failure<NoChange>();

  // Most texts use "\n" alone; copy one only when it has "\r\n" to remove.
  std::string old_store, new_store;
  auto normalized = [](std::string_view text, std::string& store) {
    if (text.find("\r\n") == std::string_view::npos) return text;
    store = normalize_line_breaks(text);
    return std::string_view(store);
  };
  const std::string_view content = index.content();
  const std::string_view old_string = normalized(old_in, old_store);
  const std::string_view new_string = normalized(new_in, new_store);

  index.begin_search();
  SearchContext ctx(index, old_string);
  // The first occurrence of a candidate and, when asked, whether it occurs
  // again after it. A scan of the content answers the first few candidates;
  // when the scans have read the content several times over (many candidates
  // that each occur in a few places, a repetitive file), candidates of three
  // or more lines are looked up by their lines instead (TextPlaces).
  TextPlaces& places = index.text_places();
  std::size_t scan_budget = 4 * content.size();
  auto occurrences = [&](std::string_view candidate,
                         bool ask_another) -> std::optional<Occurrences> {
    if (scan_budget == 0) {
      if (const auto two = places.first_two(candidate)) {
        return Occurrences{two->first, two->another};
      }
    }
    const std::size_t first = index.find(candidate);
    std::size_t read = first == std::string_view::npos ? content.size() : first + candidate.size();
    std::optional<Occurrences> out;
    if (first != std::string_view::npos) {
      out = Occurrences{first, false};
      // Only in the empty content is the candidate empty: one occurrence.
      if (ask_another && !candidate.empty()) {
        const std::size_t next = index.find(candidate, first + 1);
        out->another = next != std::string_view::npos;
        read += out->another ? next - first : content.size() - first;
      }
    }
    scan_budget -= std::min(scan_budget, read);
    return out;
  };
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

    for (const Candidate& proposed : candidates) {
      // A candidate equal to an earlier one ends the same way; skip it.
      if (proposed.repeat) continue;
      const std::string_view candidate = proposed.text;
      // The empty text occurs at every character boundary: in a non-empty
      // content it locates nothing, and replacing it would insert new_string
      // at an arbitrary place. Only the empty content is matched by it.
      if (candidate.empty() && !content.empty()) continue;
      const std::optional<Occurrences> found = occurrences(candidate, !replace_all);
      if (!found) continue;
      const std::size_t first = found->first;
      if (replace_all) {
        std::string_view replaced;
        std::string out = replace_every(content, candidate, first, texts, replaced);
        return success(std::move(out), replaced, candidate, text::line_number_at(content, first),
                       strategy.name);
      }
      if (!found->another) {
        return replace_at(candidate, first, text::line_number_at(content, first));
      }
      if (!ambiguous) ambiguous = std::string(candidate);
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
  return failure<NotFound>(not_found_report(index, old_string));
}

}  // namespace tavrell::content_replacer
