// The streaming matcher driven by arbitrary chunks.
//
// Input: the source text, then any number of steps. A step is an action
// byte (bit 0 a line hint is given, bit 1 ask for the best match, bit 2 read
// the text of an arbitrary range), the line hint as two little-endian bytes,
// the range as two pairs of two bytes, then the chunk to push.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_input.h"
#include "streaming_matcher/streaming_matcher.h"

namespace sm = tavrell::streaming;

namespace {

// One past the end of the joined source lines, counting the line break that
// would follow the last one: the furthest a region's end can reach.
std::uint64_t source_end(const sm::StreamingFuzzyMatcher& m) {
  std::uint64_t end = 0;
  for (std::size_t k = 0; k < m.source_line_count(); ++k) end += m.source_line(k).size() + 1;
  return end;
}

// A range the matcher made lies within the source lines and, in well-formed
// text, has its text.
void check_own_range(const sm::StreamingFuzzyMatcher& m, const sm::MatchRange& r,
                     bool valid_source) {
  FUZZ_CHECK(r.start <= r.end && r.end <= source_end(m));
  const std::optional<std::string_view> text = m.get_text(r);
  if (valid_source) FUZZ_CHECK(text.has_value());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tavrell::fuzz::FuzzInput in(data, size);
  const std::string_view source = in.text();
  const bool valid_source = tavrell::fuzz::is_valid_utf8(source);
  sm::StreamingFuzzyMatcher matcher(source);

  std::string query;
  std::optional<std::uint32_t> hint;
  while (!in.empty()) {
    tavrell::fuzz::FuzzInput step(nullptr, 0);
    {
      const std::string_view field = in.text();
      step = tavrell::fuzz::FuzzInput(reinterpret_cast<const std::uint8_t*>(field.data()),
                                      field.size());
    }
    const std::uint8_t action = step.byte();
    const std::uint32_t step_hint = step.uint(2);
    const sm::MatchRange probe{step.uint(2), step.uint(2)};
    const std::string_view chunk = step.rest();

    std::optional<std::uint32_t> given;
    if (action & 1) given = hint = step_hint;
    query.append(chunk);
    if (const std::optional<sm::MatchRange> best = matcher.push(chunk, given)) {
      check_own_range(matcher, *best, valid_source);
    }
    if (action & 2) {
      if (const std::optional<sm::MatchRange> best = matcher.select_best_match()) {
        check_own_range(matcher, *best, valid_source);
      }
    }
    if (action & 4) {
      if (const std::optional<std::string_view> t = matcher.get_text(probe)) {
        FUZZ_CHECK(t->size() <= source.size());
      }
    }
  }
  const std::vector<sm::MatchRange> regions = matcher.finish();
  for (const sm::MatchRange& r : regions) check_own_range(matcher, r, valid_source);
  const std::optional<sm::MatchRange> best = matcher.select_best_match();

  // Pushing the whole query at once ends in the same regions and choice.
  sm::StreamingFuzzyMatcher at_once(source);
  at_once.push(query, hint);
  FUZZ_CHECK(at_once.finish() == regions);
  FUZZ_CHECK(at_once.select_best_match() == best);
  return 0;
}
