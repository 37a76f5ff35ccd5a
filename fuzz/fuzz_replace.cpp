// The replacement engine on arbitrary content, old_string and new_string,
// searched alone and through a content index that looks everything up from
// the first search on (as it does for the later hunks of a diff): both give
// the same outcome.
//
// Input: flags (bit 0 replace_all, bit 1 a line hint is given), the line
// hint as four little-endian bytes, then content, old_string and new_string.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>

#include "content_replacer/content_index.h"
#include "content_replacer/replace.h"
#include "fuzz_input.h"

namespace cr = tavrell::content_replacer;

namespace {

bool same_outcome(const cr::ReplaceOutcome& a, const cr::ReplaceOutcome& b) {
  if (a.index() != b.index()) return false;
  if (const auto* x = std::get_if<cr::ReplaceResult>(&a)) {
    const auto& y = std::get<cr::ReplaceResult>(b);
    return x->content == y.content && x->matched_text == y.matched_text &&
           x->start_line == y.start_line && x->end_line == y.end_line && x->strategy == y.strategy;
  }
  const auto& ea = std::get<cr::ReplaceError>(a);
  const auto& eb = std::get<cr::ReplaceError>(b);
  if (ea.index() != eb.index()) return false;
  if (const auto* x = std::get_if<cr::NotFound>(&ea)) {
    const auto& y = std::get<cr::NotFound>(eb);
    if (x->message != y.message || x->closest_match.has_value() != y.closest_match.has_value()) {
      return false;
    }
    if (!x->closest_match) return true;
    const cr::FuzzyMatchInfo& m = *x->closest_match;
    const cr::FuzzyMatchInfo& n = *y.closest_match;
    return m.similarity == n.similarity && m.start_line == n.start_line &&
           m.end_line == n.end_line && m.text == n.text && m.diff == n.diff;
  }
  if (const auto* x = std::get_if<cr::MultipleMatches>(&ea)) {
    const auto& y = std::get<cr::MultipleMatches>(eb);
    return x->message == y.message && x->locations == y.locations;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tavrell::fuzz::FuzzInput in(data, size);
  const std::uint8_t flags = in.byte();
  const std::uint32_t hint = in.uint(4);
  const std::string_view content = in.text();
  const std::string_view old_string = in.text();
  const std::string_view new_string = in.text();
  const bool replace_all = flags & 1;
  const std::optional<std::uint32_t> line_hint =
      flags & 2 ? std::optional<std::uint32_t>(hint) : std::nullopt;

  const cr::ReplaceOutcome outcome =
      cr::replace_content(content, old_string, new_string, replace_all, line_hint);
  cr::ContentIndex index(content, cr::ContentIndex::Breaks::Normalize, cr::IndexTuning{0, 0});
  FUZZ_CHECK(same_outcome(
      outcome, cr::replace_content(index, old_string, new_string, replace_all, line_hint)));

  const std::string normalized = cr::normalize_line_breaks(content);
  if (const auto* r = std::get_if<cr::ReplaceResult>(&outcome)) {
    // The matched text is a piece of the (normalised) content, and its line
    // numbers say where: they span the candidate's own line breaks, so a
    // line break replaced along with whole lines is one more than they count.
    FUZZ_CHECK(r->start_line >= 1);
    FUZZ_CHECK(normalized.find(r->matched_text) != std::string::npos);
    const auto breaks = static_cast<std::uint64_t>(
        std::count(r->matched_text.begin(), r->matched_text.end(), '\n'));
    FUZZ_CHECK(r->end_line <= r->start_line + breaks);
    FUZZ_CHECK(r->end_line == r->start_line + breaks ||
               (r->end_line + 1 == r->start_line + breaks && r->matched_text.ends_with('\n')));
    return 0;
  }
  const auto& error = std::get<cr::ReplaceError>(outcome);
  if (const auto* nf = std::get_if<cr::NotFound>(&error)) {
    FUZZ_CHECK(!nf->message.empty());
    if (nf->closest_match) {
      const cr::FuzzyMatchInfo& m = *nf->closest_match;
      FUZZ_CHECK(m.similarity >= 0.8 && m.similarity <= 1.0);
      FUZZ_CHECK(m.start_line >= 1 && m.start_line <= m.end_line);
    }
  } else if (const auto* mm = std::get_if<cr::MultipleMatches>(&error)) {
    FUZZ_CHECK(!mm->message.empty());
  }
  return 0;
}
