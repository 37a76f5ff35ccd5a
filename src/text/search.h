// Substring search over bytes of UTF-8.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace tavrell::text {

// Byte offset of the first occurrence of pattern in text at or after from, or
// npos. The empty pattern occurs at from itself when from <= text.size(); a
// from past the end finds nothing.
std::size_t find_text(std::string_view text, std::string_view pattern, std::size_t from = 0);

// Byte offsets of every occurrence of pattern in text, overlapping ones
// included, in increasing order. After an occurrence the scan resumes at the
// character that follows its first character. The empty pattern occurs at
// every character boundary, 0 and text.size() included.
std::vector<std::size_t> find_occurrences(std::string_view text, std::string_view pattern);

}  // namespace tavrell::text
