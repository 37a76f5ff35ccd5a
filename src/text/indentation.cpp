#include "text/indentation.h"

#include <algorithm>

#include "text/utf8.h"
#include "text/whitespace.h"

namespace tavrell::text {

std::optional<std::size_t> common_indentation(const std::vector<std::string_view>& lines) {
  std::optional<std::size_t> common;
  for (std::string_view line : lines) {
    const std::size_t indent = leading_white_space_bytes(line);
    if (indent == line.size()) continue;  // blank lines do not count
    common = common ? std::min(*common, indent) : indent;
  }
  return common;
}

std::string_view remove_indentation(std::string_view line, std::size_t width) {
  if (line.size() < width || !is_char_boundary(line, width)) return line;
  return line.substr(width);
}

}  // namespace tavrell::text
