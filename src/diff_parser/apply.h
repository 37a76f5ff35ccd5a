// Application of a locationless diff: each parsed hunk, in order, goes through
// the replacement engine against the content the earlier hunks left.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "content_replacer/content_index.h"

namespace tavrell::diff_parser {

// The outcome of one hunk. On success strategy, start_line and end_line are
// set and error is not; on failure only error is set.
struct HunkResult {
  bool success = false;
  std::optional<std::string> strategy;
  std::optional<std::string> error;
  std::optional<std::uint64_t> start_line;
  std::optional<std::uint64_t> end_line;
};

// The outcome of a run in which at least one hunk was applied.
struct ApplyDiffResult {
  std::string content;
  std::uint64_t applied_count = 0;
  std::uint64_t total_count = 0;
  std::vector<HunkResult> hunk_results;
  bool all_applied = false;
};

// The diff text held no hunk.
struct NoHunksFound {};
// Hunks were found but none of them could be applied.
struct NoneApplied {
  std::string message;
  std::uint64_t hunk_count = 0;  // the number of hunks parsed
};

using ApplyDiffError = std::variant<NoHunksFound, NoneApplied>;
using ApplyDiffOutcome = std::variant<ApplyDiffResult, ApplyDiffError>;

// Applies every hunk with replace_all and no line hint.
ApplyDiffOutcome apply_diff_hunks(std::string_view content, std::string_view diff_text,
                                  bool replace_all);

// Applies every hunk without replace_all, giving each the same line hint.
ApplyDiffOutcome apply_diff_hunks_with_hint(std::string_view content, std::string_view diff_text,
                                            std::optional<std::uint32_t> line_hint);

// How a run chooses between its ways of finding old texts and of keeping the
// working content. Every choice gives the same results; the thresholds only
// trade one cost for another, and tests set them low to take every path.
struct ApplyTuning {
  // Build the line index once this many hunks with line anchors are left, the
  // gram index once this many with gram anchors only are left. Each old text
  // found without an index costs a scan of the content; the line index costs
  // about one scan to build, the gram index about thirty.
  std::size_t line_index_after = 2;
  std::size_t gram_index_after = 32;
  // When the edited content is written out anew (0: no bound on the number
  // of edits; a bound from the content's length on the bytes they write).
  std::size_t max_edits = 0;
  std::size_t max_written = 0;
  // When the engine's index of a content that several hunks search turns
  // from scans to look-ups.
  content_replacer::IndexTuning index;
};

// apply_diff_hunks (no hint) or apply_diff_hunks_with_hint (a hint, and
// replace_all false) with the given tuning.
ApplyDiffOutcome apply_diff_hunks_tuned(std::string_view content, std::string_view diff_text,
                                        bool replace_all, std::optional<std::uint32_t> line_hint,
                                        const ApplyTuning& tuning);

}  // namespace tavrell::diff_parser
