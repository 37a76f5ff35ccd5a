/*
 * Splits the text to find into lines and trimmed lines on first request, caching each so every
 * strategy of a call reuses them.
 */
#include "content_replacer/search_context.h"

#include "text/lines.h"
#include "text/whitespace.h"

namespace tavrell::content_replacer {

const std::vector<std::string_view>& SearchContext::find_lines() {
  if (!find_lines_) find_lines_ = text::split_lines(find_);
  return *find_lines_;
}

const std::vector<std::string_view>& SearchContext::trimmed_find_lines() {
  if (!trimmed_find_lines_) {
    // Builds on find_lines(), so find is split only once whichever accessor comes first.
    const auto& lines = find_lines();
    trimmed_find_lines_.emplace();
    trimmed_find_lines_->reserve(lines.size());
    for (std::string_view line : lines) trimmed_find_lines_->push_back(text::trim(line));
  }
  return *trimmed_find_lines_;
}

}  // namespace tavrell::content_replacer
