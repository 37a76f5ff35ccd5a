// Diff parsing and hunk application on arbitrary diff text and content; the
// engine's index of the working content gives the same hunk results when it
// looks everything up from the first hunk on.
//
// Input: flags (bit 0 replace_all, bit 1 a line hint is given), the line
// hint as four little-endian bytes, then the diff text and the content.
#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "diff_parser/apply.h"
#include "diff_parser/parser.h"
#include "fuzz_input.h"
#include "lib/debug_string.h"

namespace dp = tavrell::diff_parser;

namespace {

// What every run, with or without a hint, must hold.
void check_outcome(const dp::ApplyDiffOutcome& outcome, std::size_t hunk_count) {
  if (const auto* r = std::get_if<dp::ApplyDiffResult>(&outcome)) {
    FUZZ_CHECK(r->total_count == hunk_count);
    FUZZ_CHECK(r->hunk_results.size() == hunk_count);
    FUZZ_CHECK(r->applied_count >= 1 && r->applied_count <= r->total_count);
    FUZZ_CHECK(r->all_applied == (r->applied_count == r->total_count));
    std::uint64_t applied = 0;
    for (const dp::HunkResult& h : r->hunk_results) {
      if (h.success) {
        ++applied;
        FUZZ_CHECK(h.strategy && h.start_line && h.end_line && !h.error);
        FUZZ_CHECK(*h.start_line >= 1 && *h.start_line <= *h.end_line);
      } else {
        FUZZ_CHECK(h.error && !h.strategy && !h.start_line && !h.end_line);
        // The surface shows each error in its debug form.
        std::string shown;
        tavrell::py::append_debug_string(shown, *h.error);
        FUZZ_CHECK(shown.size() >= h.error->size() + 2);
      }
    }
    FUZZ_CHECK(applied == r->applied_count);
    return;
  }
  const auto& error = std::get<dp::ApplyDiffError>(outcome);
  if (std::holds_alternative<dp::NoHunksFound>(error)) {
    FUZZ_CHECK(hunk_count == 0);
  } else {
    FUZZ_CHECK(hunk_count > 0);
    FUZZ_CHECK(!std::get<dp::NoneApplied>(error).message.empty());
  }
}

bool same_outcome(const dp::ApplyDiffOutcome& a, const dp::ApplyDiffOutcome& b) {
  if (a.index() != b.index()) return false;
  if (const auto* x = std::get_if<dp::ApplyDiffResult>(&a)) {
    const auto& y = std::get<dp::ApplyDiffResult>(b);
    if (x->content != y.content || x->applied_count != y.applied_count ||
        x->hunk_results.size() != y.hunk_results.size()) {
      return false;
    }
    for (std::size_t i = 0; i < x->hunk_results.size(); ++i) {
      const dp::HunkResult& h = x->hunk_results[i];
      const dp::HunkResult& k = y.hunk_results[i];
      if (h.success != k.success || h.strategy != k.strategy || h.error != k.error ||
          h.start_line != k.start_line || h.end_line != k.end_line) {
        return false;
      }
    }
    return true;
  }
  return std::get<dp::ApplyDiffError>(a).index() == std::get<dp::ApplyDiffError>(b).index();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tavrell::fuzz::FuzzInput in(data, size);
  const std::uint8_t flags = in.byte();
  const std::uint32_t hint = in.uint(4);
  const std::string_view diff_text = in.text();
  const std::string_view content = in.text();

  const std::string_view body = dp::extract_diff_body(diff_text);
  // The body is a view into the diff text.
  FUZZ_CHECK(body.empty() || (body.data() >= diff_text.data() &&
                              body.data() + body.size() <= diff_text.data() + diff_text.size()));

  const std::vector<dp::DiffHunk> hunks = dp::parse_locationless_diff(diff_text);
  for (const dp::DiffHunk& h : hunks) {
    std::string shown;
    tavrell::py::append_debug_string(shown, h.raw);
    FUZZ_CHECK(shown.size() >= h.raw.size() + 2);
  }

  const dp::ApplyDiffOutcome outcome = dp::apply_diff_hunks(content, diff_text, flags & 1);
  check_outcome(outcome, hunks.size());
  const std::optional<std::uint32_t> line_hint =
      flags & 2 ? std::optional<std::uint32_t>(hint) : std::nullopt;
  check_outcome(dp::apply_diff_hunks_with_hint(content, diff_text, line_hint), hunks.size());

  dp::ApplyTuning eager;
  eager.index = tavrell::content_replacer::IndexTuning{0, 0};
  FUZZ_CHECK(same_outcome(
      outcome, dp::apply_diff_hunks_tuned(content, diff_text, flags & 1, std::nullopt, eager)));
  return 0;
}
