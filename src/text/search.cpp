#include "text/search.h"

#include <cstring>

#include "text/utf8.h"

namespace tavrell::text {

std::size_t find_text(std::string_view text, std::string_view pattern, std::size_t from) {
  // Checked before any pointer arithmetic: memmem must never see a start past
  // the end or a length that wrapped around.
  if (from > text.size()) return std::string_view::npos;
  if (pattern.empty()) return from;
  if (pattern.size() > text.size() - from) return std::string_view::npos;
#if defined(__GLIBC__)
  // glibc's memmem is a two-way search: linear and much faster than the
  // first-byte scan of string_view::find on texts full of spaces.
  const void* hit = memmem(text.data() + from, text.size() - from, pattern.data(), pattern.size());
  if (hit == nullptr) return std::string_view::npos;
  return static_cast<std::size_t>(static_cast<const char*>(hit) - text.data());
#else
  return text.find(pattern, from);
#endif
}

namespace {

// Calls found(offset) for every occurrence of a non-empty pattern, overlapping
// ones included, in increasing order.
template <class Found>
void for_each_occurrence(std::string_view text, std::string_view pattern, Found&& found) {
  if (pattern.size() > text.size()) return;
  // A pattern can only match again inside one of its own matches at a shift
  // that is a period of it. Matching bytes at every offset is the same as
  // resuming after the first character: the pattern starts with that
  // character's lead byte, which never equals a continuation byte.
  const std::size_t m = pattern.size();
  const std::span<const char> needle(pattern.data(), m);
  const std::vector<std::size_t> border = sequence_borders(needle);
  const std::size_t period = m - border[m];
  if (2 * period > m) {
    // Matches lie more than m / 2 apart, so restarting the (linear) search
    // one byte after each match stays linear overall, and is far faster than
    // a byte-by-byte automaton on ordinary text.
    for (std::size_t hit = find_text(text, pattern, 0); hit != std::string_view::npos;
         hit = find_text(text, pattern, hit + 1)) {
      found(hit);
    }
    return;
  }
  // A highly periodic pattern ("aaaa", "abab...") can match at almost every
  // byte; the automaton keeps that linear too.
  for_each_sequence_match(std::span<const char>(text.data(), text.size()), needle, border, found);
}

}  // namespace

std::vector<std::size_t> find_occurrences(std::string_view text, std::string_view pattern) {
  std::vector<std::size_t> found;
  if (pattern.empty()) {
    for (std::size_t i = 0; i < text.size();) {
      found.push_back(i);
      decode_next(text, i);
    }
    found.push_back(text.size());
    return found;
  }
  for_each_occurrence(text, pattern, [&](std::size_t at) { found.push_back(at); });
  return found;
}

std::vector<bool> occurrence_starts(std::string_view text, std::string_view pattern) {
  std::vector<bool> starts(text.size() + 1, false);
  if (pattern.empty()) {
    for (std::size_t at : find_occurrences(text, pattern)) starts[at] = true;
    return starts;
  }
  for_each_occurrence(text, pattern, [&](std::size_t at) { starts[at] = true; });
  return starts;
}

}  // namespace tavrell::text
