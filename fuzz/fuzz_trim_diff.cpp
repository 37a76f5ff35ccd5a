// trim_diff on arbitrary text: the whole input is the diff.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "diff_parser/trim_diff.h"
#include "fuzz_input.h"
#include "text/lines.h"

namespace {

// Trimming can turn a content line into something that reads as a file
// header ("+ ++x" becomes "+++x"), which a second trim leaves alone.
std::size_t header_lines(std::string_view text) {
  std::size_t n = 0;
  for (const std::string_view line : tavrell::text::split_lines(text)) {
    if (line.starts_with("---") || line.starts_with("+++")) ++n;
  }
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view diff_text(reinterpret_cast<const char*>(data), size);
  const std::string trimmed = tavrell::diff_parser::trim_diff(diff_text);
  // Trimming only takes away: indentation, and line breaks that the lines
  // rule drops ("\r" before "\n", a final "\n").
  FUZZ_CHECK(trimmed.size() <= diff_text.size());
  // What was trimmed has no common indentation left to remove. (A malformed
  // line can keep its indentation, and so keep it common.)
  if (trimmed != diff_text && tavrell::fuzz::is_valid_utf8(diff_text) &&
      header_lines(trimmed) == header_lines(diff_text)) {
    FUZZ_CHECK(tavrell::diff_parser::trim_diff(trimmed) == trimmed);
  }
  return 0;
}
