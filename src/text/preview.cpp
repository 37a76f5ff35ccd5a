/*
 * Appends a text's head, cut by code point count or at a byte limit moved back to a character
 * start, then "..." whenever its byte length exceeds the limit.
 */
#include "text/preview.h"

#include "text/utf8.h"

namespace tavrell::text {

void append_preview(std::string& out, std::string_view s, std::size_t limit, PreviewCut cut) {
  const std::size_t head = cut == PreviewCut::CodePoints ? prefix_bytes_for_code_points(s, limit)
                                                         : floor_char_boundary(s, limit);
  out.append(s.substr(0, head));
  if (s.size() > limit) out.append("...");
}

}  // namespace tavrell::text
