// Internals shared by the failure reports: the closest-match search and the
// search for content lines that contain a text.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "content_replacer/replace.h"

namespace tavrell::content_replacer {
class ContentIndex;
}

namespace tavrell::content_replacer::detail {

// Indexes of the lines that contain needle (a non-empty text without "\n"), in
// increasing order, at most limit of them. lines must be the lines of content
// as split_lines returns them (views into content).
std::vector<std::size_t> lines_containing(std::string_view content,
                                          const std::vector<std::string_view>& lines,
                                          std::string_view needle, std::size_t limit);

// How the closest-match search spends its work. The answer never depends on
// it; tests pin it to check every path.
struct ClosestMatchTuning {
  // The vector kernels, as text::BoundedOptions::lanes picks them (0: the
  // widest this processor runs).
  std::size_t lanes = 0;
  // Wide measurements (old against a window that is far from it) before the
  // bounds from pieces of old are worked out for every window left.
  std::size_t measures_before_pieces = 1;
};

// The window of lines.size() - n + 1 candidates (n = number of lines of old)
// that is most similar to old, when one reaches a similarity of 0.8.
std::optional<FuzzyMatchInfo> find_closest_match(ContentIndex& index, std::string_view old,
                                                 ClosestMatchTuning tuning = {});
// The same over content, whose lines (as split_lines returns them) are lines.
std::optional<FuzzyMatchInfo> find_closest_match(std::string_view content,
                                                 const std::vector<std::string_view>& lines,
                                                 std::string_view old,
                                                 ClosestMatchTuning tuning = {});

}  // namespace tavrell::content_replacer::detail
