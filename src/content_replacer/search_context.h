// What the strategies of one replacement call share: the text to find, split
// into lines once and trimmed once, and the content's index (ContentIndex),
// which holds everything about the content that does not depend on the text
// to find and may serve several searches.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "content_replacer/content_index.h"

namespace tavrell::content_replacer {

class SearchContext {
 public:
  // A search for find in the content of index. Both must outlive the context.
  SearchContext(ContentIndex& index, std::string_view find) : index_(index), find_(find) {}
  // A search with an index of its own over content, taken as it is. Both
  // texts must outlive the context.
  SearchContext(std::string_view content, std::string_view find)
      : owned_(std::make_unique<ContentIndex>(content)), index_(*owned_), find_(find) {}
  SearchContext(const SearchContext&) = delete;
  SearchContext& operator=(const SearchContext&) = delete;

  ContentIndex& index() { return index_; }
  std::string_view content() const { return index_.content(); }
  std::string_view find() const { return find_; }

  // The lines of each text by the lines rule, and the same lines trimmed.
  const std::vector<std::string_view>& content_lines() { return index_.lines(); }
  const std::vector<std::string_view>& trimmed_content_lines() { return index_.trimmed_lines(); }
  const std::vector<std::string_view>& find_lines();
  const std::vector<std::string_view>& trimmed_find_lines();

  // Ascending indices of the content lines whose trimmed text is t.
  std::vector<std::size_t> lines_trimmed_to(std::string_view t) {
    return index_.lines_trimmed_to(t);
  }

  // The content lines joined, and windows of them (see ContentIndex).
  std::string_view joined_lines() { return index_.joined_lines(); }
  std::size_t line_offset(std::size_t k) { return index_.line_offset(k); }
  const std::vector<std::size_t>& line_offsets() { return index_.line_offsets(); }
  bool joined_is_content() { return index_.joined_is_content(); }
  std::string_view window(std::size_t begin, std::size_t count) {
    return index_.window(begin, count);
  }
  std::size_t next_non_blank(std::size_t k) { return index_.next_non_blank(k); }
  std::size_t previous_non_blank(std::size_t k) { return index_.previous_non_blank(k); }
  std::uint64_t window_hash(std::size_t begin, std::size_t count) {
    return index_.window_hash(begin, count);
  }

 private:
  std::unique_ptr<ContentIndex> owned_;
  ContentIndex& index_;
  std::string_view find_;
  std::optional<std::vector<std::string_view>> find_lines_;
  std::optional<std::vector<std::string_view>> trimmed_find_lines_;
};

}  // namespace tavrell::content_replacer
