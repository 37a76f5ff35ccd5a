// Indentation measured in bytes of leading whitespace (the Unicode White_Space
// set), and its removal from lines that share it.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "text/whitespace.h"

namespace tavrell::text {

// The smallest indentation among the lines that are not blank, or nothing
// when every line is blank (or there are none). lines is any range of texts,
// such as a view that picks the lines to measure.
template <class Lines>
std::optional<std::size_t> common_indentation(Lines&& lines) {
  std::optional<std::size_t> common;
  for (const std::string_view line : lines) {
    const std::size_t indent = leading_white_space_bytes(line);
    if (indent == line.size()) continue;  // blank lines do not count
    if (!common || indent < *common) common = indent;
  }
  return common;
}

// line without its first width bytes. A line shorter than width, or one whose
// byte width falls inside a character, is returned whole. Indentation counts
// bytes, so with whitespace of several bytes (a no-break space, an
// ideographic space) in some lines and fewer bytes of indentation in others,
// the cut can land inside a character: such a line does not share the common
// indentation character by character, and removing part of it, or more than
// the others lose, would misalign it, so it keeps all of it.
std::string_view remove_indentation(std::string_view line, std::size_t width);

}  // namespace tavrell::text
