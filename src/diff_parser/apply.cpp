#include "diff_parser/apply.h"

#include <algorithm>
#include <cstdlib>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include "content_replacer/content_index.h"
#include "content_replacer/replace.h"
#include "diff_parser/anchor_index.h"
#include "diff_parser/edited_text.h"
#include "diff_parser/parser.h"
#include "text/search.h"
#include "text/whitespace.h"

namespace tavrell::diff_parser {
namespace {

namespace cr = content_replacer;

constexpr std::string_view kPureInsertion = "Pure insertion hunk (no context) - skipped";
constexpr std::string_view kIdentical = "old_text and new_text are identical";
// The name of the engine's first, exact strategy.
constexpr std::string_view kSimple = "simple";

HunkResult failure(std::string message) {
  HunkResult r;
  r.error = std::move(message);
  return r;
}

HunkResult success(std::string_view strategy, std::uint64_t start_line, std::uint64_t end_line) {
  HunkResult r;
  r.success = true;
  r.strategy = std::string(strategy);
  r.start_line = start_line;
  r.end_line = end_line;
  return r;
}

std::string none_applied_message(std::size_t hunk_count) {
  std::string m = "None of the ";
  m += std::to_string(hunk_count);
  m += " diff hunks could be applied. The context lines don't match the current file content. "
       "Please read the file again and provide accurate diff context.";
  return m;
}

// The error text a failed replacement leaves in the hunk's result.
std::string error_text(cr::ReplaceError&& error) {
  return std::visit(
      [](auto&& e) -> std::string {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, cr::NoChange>) {
          return std::string(kIdentical);
        } else {
          return std::move(e.message);
        }
      },
      std::move(error));
}

bool has_carriage_return(std::string_view s) {
  return s.find('\r') != std::string_view::npos;
}

// The content the hunks work on.
//
// The engine turns every "\r\n" of its content into "\n" before anything else
// and returns the content so normalised. Where no "\r" is left at all (in the
// working content and in a hunk's texts), normalising changes nothing, and a
// hunk whose old text occurs exactly once is replaced by the engine's first
// strategy, "simple", as a plain splice at that occurrence. Such hunks are
// applied here as edits of an EditedText, without the engine and without a
// copy of the content; every other hunk goes through the engine on the
// content written out.
class WorkingContent {
 public:
  WorkingContent(std::string_view content, EditedText::Limits limits) : text_(content, limits) {
    if (content.find("\r\n") != std::string_view::npos) {
      // The first hunk's engine call sees the normalised content; later calls
      // normalise again, which would change a "\r\r\n" a second time, so the
      // normalised content stands in for the given one only when it holds no
      // "\r" at all.
      std::string normalized = cr::normalize_line_breaks(content);
      plain_ = !has_carriage_return(normalized);
      if (plain_) text_.reset(std::move(normalized));
    } else {
      plain_ = !has_carriage_return(content);
    }
  }

  // True when no "\r" is in the working content.
  bool plain() const { return plain_; }
  EditedText& text() { return text_; }

  // The engine applied a hunk: result is the whole new content.
  void adopt(std::string&& result) {
    const bool plain = !has_carriage_return(result);
    if (plain_ && plain) {
      text_.assign(std::move(result));
    } else {
      text_.reset(std::move(result));
    }
    plain_ = plain;
  }

 private:
  EditedText text_;
  bool plain_ = false;
};

// Finds the occurrences of old texts in the working content, through an
// anchor index where enough hunks are left to pay for building it, else by
// a scan of the content written out.
class OccurrenceFinder {
 public:
  OccurrenceFinder(const std::vector<DiffHunk>& hunks, const ApplyTuning& tuning)
      : tuning_(tuning), lines_ahead_(hunks.size() + 1, 0), grams_ahead_(hunks.size() + 1, 0) {
    for (std::size_t i = hunks.size(); i-- > 0;) {
      const std::string_view old_text = hunks[i].old_text;
      const bool by_lines = AnchorIndex::usable(AnchorKind::Lines, old_text, 0);
      const bool by_grams = !by_lines && AnchorIndex::usable(AnchorKind::Grams, old_text, 0);
      lines_ahead_[i] = lines_ahead_[i + 1] + (by_lines ? 1 : 0);
      grams_ahead_[i] = grams_ahead_[i + 1] + (by_grams ? 1 : 0);
    }
  }

  // Appends the occurrences of pattern (hunk i's old text) in the text, in
  // increasing order, overlapping ones included; with a limit, at least that
  // many when there are.
  void find(std::size_t i, EditedText& text, std::string_view pattern, std::size_t limit,
            std::vector<std::size_t>& out) {
    const std::size_t base_size = text.base().size();
    const bool by_lines = AnchorIndex::usable(AnchorKind::Lines, pattern, base_size);
    const bool by_grams = AnchorIndex::usable(AnchorKind::Grams, pattern, base_size);
    if (by_lines && !lines_.ready_for(text) && lines_ahead_[i] >= tuning_.line_index_after) {
      lines_.build(text);
    }
    if (by_grams && !grams_.ready_for(text) && grams_ahead_[i] >= tuning_.gram_index_after) {
      grams_.build(text);
    }

    AnchorIndex* index = nullptr;
    std::optional<AnchorIndex::Anchor> best;
    for (auto [usable, candidate] : {std::pair{by_lines, &lines_}, std::pair{by_grams, &grams_}}) {
      if (!usable || !candidate->ready_for(text)) continue;
      const std::optional<AnchorIndex::Anchor> anchor = candidate->best_anchor(text, pattern);
      if (anchor && (!best || anchor->cost < best->cost)) {
        best = anchor;
        index = candidate;
      }
    }
    // Each candidate may cost a comparison of the whole pattern: where the
    // candidates are that many (a file of look-alike lines), reading the
    // text once is the cheaper way, and never worse than linear.
    if (index != nullptr && best->cost <= 2 * (text.size() + pattern.size()) / pattern.size()) {
      index->find(text, pattern, *best, limit, out);
      return;
    }

    const std::string_view content = text.view();
    if (limit == 0) {
      const std::vector<std::size_t> all = text::find_occurrences(content, pattern);
      out.insert(out.end(), all.begin(), all.end());
      return;
    }
    std::size_t found = 0;
    for (std::size_t at = text::find_text(content, pattern);
         at != std::string_view::npos && found < limit;
         at = text::find_text(content, pattern, at + 1)) {
      out.push_back(at);
      ++found;
    }
  }

 private:
  const ApplyTuning& tuning_;
  AnchorIndex lines_{AnchorKind::Lines};
  AnchorIndex grams_{AnchorKind::Grams};
  // The number of hunks from index i on whose old text has line anchors, and
  // gram anchors only.
  std::vector<std::size_t> lines_ahead_;
  std::vector<std::size_t> grams_ahead_;
};

std::uint64_t count_line_feeds(std::string_view s) {
  return static_cast<std::uint64_t>(std::count(s.begin(), s.end(), '\n'));
}

ApplyDiffOutcome run(std::string_view content, std::string_view diff_text, bool replace_all,
                     std::optional<std::uint32_t> line_hint, const ApplyTuning& tuning) {
  std::vector<DiffHunk> hunks = parse_locationless_diff(diff_text, HunkFields::TextsOnly);
  if (hunks.empty()) return ApplyDiffOutcome(std::in_place_type<ApplyDiffError>, NoHunksFound{});

  WorkingContent working(content, EditedText::Limits{tuning.max_edits, tuning.max_written});
  OccurrenceFinder finder(hunks, tuning);
  std::vector<HunkResult> results;
  results.reserve(hunks.size());
  std::uint64_t applied = 0;
  // The old texts that failed since the last hunk was applied, with the index
  // of their result. A failure depends only on the content and the old text
  // (replace_all and the hint being the same for the whole run), so the same
  // old text on the same content fails the same way again.
  std::unordered_map<std::string_view, std::size_t> failed;
  std::vector<std::size_t> found;
  // What the engine worked out about the working content (its lines, tables
  // and index): a hunk that fails leaves the content as it was, so the next
  // one searches the same content; dropped when a hunk is applied.
  std::optional<cr::ContentIndex> index;
  // With a hint, an old text found at several places is replaced at the one
  // nearest the hint, so every place is needed; else two tell it is not unique.
  const bool nearest_to_hint = line_hint.has_value() && !replace_all;

  // Applies the hunk where the engine's "simple" strategy would, when that is
  // certain: its old text occurs exactly once (or, with a hint, at least once)
  // in content that normalising leaves unchanged. Under replace_all a single
  // occurrence is replaced alone as well.
  auto apply_simple = [&](std::size_t i, const DiffHunk& hunk) {
    EditedText& text = working.text();
    found.clear();
    finder.find(i, text, hunk.old_text, nearest_to_hint ? 0 : 2, found);
    std::size_t at = 0;
    std::uint64_t line = 0;
    if (found.size() == 1) {
      at = found[0];
      line = text.line_number(at);
    } else if (found.size() >= 2 && nearest_to_hint) {
      // The nearest line, the earlier occurrence on equal distance.
      std::uint64_t best_distance = ~std::uint64_t{0};
      for (const std::size_t candidate : found) {
        const std::uint64_t candidate_line = text.line_number(candidate);
        const std::uint64_t distance =
            candidate_line > *line_hint ? candidate_line - *line_hint : *line_hint - candidate_line;
        if (distance < best_distance) {
          best_distance = distance;
          at = candidate;
          line = candidate_line;
        }
      }
    } else {
      return false;
    }
    text.replace(at, at + hunk.old_text.size(), hunk.new_text);
    results.push_back(success(kSimple, line, line + count_line_feeds(hunk.old_text)));
    return true;
  };

  for (std::size_t i = 0; i < hunks.size(); ++i) {
    const DiffHunk& hunk = hunks[i];
    // A hunk without context has nothing to anchor it: searching for blank
    // text would match anywhere, so it is skipped rather than guessed at.
    if (text::is_blank(hunk.old_text)) {
      results.push_back(failure(std::string(kPureInsertion)));
      continue;
    }
    // The engine's answer for equal texts, whatever the content.
    if (hunk.old_text == hunk.new_text) {
      results.push_back(failure(std::string(kIdentical)));
      continue;
    }
    if (const auto it = failed.find(hunk.old_text); it != failed.end()) {
      results.push_back(failure(*results[it->second].error));
      continue;
    }
    if (working.plain() && !has_carriage_return(hunk.old_text) &&
        !has_carriage_return(hunk.new_text) && apply_simple(i, hunk)) {
      ++applied;
      failed.clear();
      index.reset();
      continue;
    }

    // The text viewed stays as it is until the next edit, and the index goes
    // before that.
    if (!index) {
      index.emplace(working.text().view(), cr::ContentIndex::Breaks::Normalize, tuning.index);
    }
    cr::ReplaceOutcome outcome =
        cr::replace_content(*index, hunk.old_text, hunk.new_text, replace_all, line_hint);
    if (auto* ok = std::get_if<cr::ReplaceResult>(&outcome)) {
      results.push_back(success(ok->strategy, ok->start_line, ok->end_line));
      index.reset();
      working.adopt(std::move(ok->content));
      ++applied;
      failed.clear();
    } else {
      failed.emplace(hunk.old_text, results.size());
      results.push_back(failure(error_text(std::get<cr::ReplaceError>(std::move(outcome)))));
    }
  }

  if (applied == 0) {
    return ApplyDiffOutcome(std::in_place_type<ApplyDiffError>,
                            NoneApplied{none_applied_message(hunks.size()), hunks.size()});
  }

  ApplyDiffResult result;
  result.content = working.text().take();
  result.applied_count = applied;
  result.total_count = hunks.size();
  result.hunk_results = std::move(results);
  result.all_applied = result.applied_count == result.total_count;
  return result;
}

}  // namespace

ApplyDiffOutcome apply_diff_hunks(std::string_view content, std::string_view diff_text,
                                  bool replace_all) {
  return run(content, diff_text, replace_all, std::nullopt, ApplyTuning{});
}

ApplyDiffOutcome apply_diff_hunks_with_hint(std::string_view content, std::string_view diff_text,
                                            std::optional<std::uint32_t> line_hint) {
  return run(content, diff_text, false, line_hint, ApplyTuning{});
}

ApplyDiffOutcome apply_diff_hunks_tuned(std::string_view content, std::string_view diff_text,
                                        bool replace_all, std::optional<std::uint32_t> line_hint,
                                        const ApplyTuning& tuning) {
  return run(content, diff_text, line_hint ? false : replace_all, line_hint, tuning);
}

}  // namespace tavrell::diff_parser
