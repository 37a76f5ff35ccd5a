// The replacement engine on arbitrary content, old_string and new_string.
//
// Input: flags (bit 0 replace_all, bit 1 a line hint is given), the line
// hint as four little-endian bytes, then content, old_string and new_string.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>

#include "content_replacer/replace.h"
#include "fuzz_input.h"

namespace cr = tavrell::content_replacer;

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
