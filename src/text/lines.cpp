/*
 * Cuts a text into line views, joins line ranges back with "\n", and maps byte offsets to 1-based
 * line numbers by counting "\n" bytes. Splitting finds each break with memchr and drops one "\r"
 * directly before it. Offset look-ups clamp to the text, and the batched form counts only the
 * stretch since the previous offset.
 */
#include "text/lines.h"

#include <algorithm>
#include <cstring>

namespace tavrell::text {

void split_lines_into(std::string_view text, std::vector<std::string_view>& out) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    const void* hit = std::memchr(text.data() + pos, '\n', text.size() - pos);
    if (hit == nullptr) {
      out.push_back(text.substr(pos));
      return;
    }
    std::size_t nl = static_cast<std::size_t>(static_cast<const char*>(hit) - text.data());
    std::size_t end = nl;
    // The end > pos test keeps an empty line from reaching back into the previous line's bytes;
    // for "a\r\n", nl = 2 and end drops to 1, giving "a".
    if (end > pos && text[end - 1] == '\r') --end;
    out.push_back(text.substr(pos, end - pos));
    pos = nl + 1;
  }
}

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> out;
  split_lines_into(text, out);
  return out;
}

std::string join_line_range(const std::vector<std::string_view>& lines, std::size_t begin,
                            std::size_t end) {
  std::size_t total = 0;
  for (std::size_t i = begin; i < end; ++i) total += lines[i].size() + 1;
  std::string out;
  out.reserve(total);
  for (std::size_t i = begin; i < end; ++i) {
    if (i != begin) out.push_back('\n');
    out.append(lines[i]);
  }
  return out;
}

std::uint64_t count_line_feeds(std::string_view text) {
  return static_cast<std::uint64_t>(std::count(text.begin(), text.end(), '\n'));
}

std::uint64_t line_number_at(std::string_view text, std::size_t offset) {
  return 1 + count_line_feeds(text.substr(0, std::min(offset, text.size())));
}

std::vector<std::uint64_t> line_numbers_at(std::string_view text,
                                           const std::vector<std::size_t>& offsets) {
  std::vector<std::uint64_t> numbers;
  numbers.reserve(offsets.size());
  std::uint64_t line = 1;
  std::size_t counted = 0;  // line is the number of the line holding byte counted
  for (std::size_t offset : offsets) {
    offset = std::min(offset, text.size());
    // Only the bytes between the previous offset and this one are counted, so the offsets must not
    // decrease; for offsets 3 then 7, bytes [0, 3) and then [3, 7) are scanned.
    line += count_line_feeds(text.substr(counted, offset - counted));
    counted = offset;
    numbers.push_back(line);
  }
  return numbers;
}

}  // namespace tavrell::text
