// Indentation measured in bytes of leading whitespace (the Unicode White_Space
// set), and its removal from lines that share it.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "text/utf8.h"
#include "text/whitespace.h"

namespace tavrell::text {

// The smallest indentation among the lines that are not blank, or nothing
// when every line is blank (or there are none). lines is any range of texts,
// such as a view that picks the lines to measure.
template <class Lines>
std::optional<std::size_t> common_indentation(Lines&& lines) {
  constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::size_t common = kNone;
  for (const std::string_view line : lines) {
    const std::size_t indent = leading_white_space_bytes(line);
    if (indent < line.size() && indent < common) common = indent;  // blank lines do not count
  }
  if (common == kNone) return std::nullopt;
  return common;
}

// line without its first width bytes, or nothing when the line keeps all of
// its indentation: when it is shorter than width, or when byte width falls
// inside a character. Indentation counts bytes, so with whitespace of several
// bytes (a no-break space, an ideographic space) in some lines and fewer bytes
// of indentation in others, the cut can land inside a character: such a line
// does not share the common indentation character by character, and removing
// part of it, or more than the others lose, would misalign it.
inline std::optional<std::string_view> remove_indentation(std::string_view line,
                                                          std::size_t width) {
  if (line.size() < width || !is_char_boundary(line, width)) return std::nullopt;
  return line.substr(width);
}

}  // namespace tavrell::text
