/*
 * Strips a fixed count of leading bytes from a line.
 */
#include "text/indentation.h"

#include "text/utf8.h"

namespace tavrell::text {

std::string_view remove_indentation(std::string_view line, std::size_t width) {
  // When the line is too short or the cut falls inside a character, the line comes back whole.
  if (line.size() < width || !is_char_boundary(line, width)) return line;
  return line.substr(width);
}

}  // namespace tavrell::text
