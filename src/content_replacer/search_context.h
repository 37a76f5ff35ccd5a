// What the strategies of one replacement call share: the content and the text
// to find, split into lines once and trimmed once, the lines joined, and hashes
// of runs of lines.
//
// A window of lines is a view into the joined lines rather than a copy, and
// its hash takes constant time. Repetitive files (the same line thousands of
// times, a long old_string found in many overlapping places) then cost time in
// proportion to their size instead of to the number of windows times their
// length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrell::content_replacer {

class SearchContext {
 public:
  // Both texts must outlive the context.
  SearchContext(std::string_view content, std::string_view find) : content_(content), find_(find) {}
  SearchContext(const SearchContext&) = delete;
  SearchContext& operator=(const SearchContext&) = delete;

  std::string_view content() const { return content_; }
  std::string_view find() const { return find_; }

  // The lines of each text by the lines rule, and the same lines trimmed.
  const std::vector<std::string_view>& content_lines();
  const std::vector<std::string_view>& trimmed_content_lines();
  const std::vector<std::string_view>& find_lines();
  const std::vector<std::string_view>& trimmed_find_lines();

  // Ascending indices of the content lines whose trimmed text is t.
  std::vector<std::size_t> lines_trimmed_to(std::string_view t);

  // The content lines joined with "\n". This is the content itself (less a
  // final line break) unless the lines rule dropped a "\r" before some line
  // break; only then is it a joined copy.
  std::string_view joined_lines() {
    ensure_joined();
    return joined_;
  }
  // Offset of content line k in joined_lines().
  std::size_t line_offset(std::size_t k) {
    ensure_joined();
    return line_offsets_[k];
  }
  // Those offsets, in increasing order.
  const std::vector<std::size_t>& line_offsets() {
    ensure_joined();
    return line_offsets_;
  }
  // Whether joined_lines() is the content itself (a view, not a copy).
  bool joined_is_content() {
    ensure_joined();
    return joined_.data() == content_.data();
  }
  // The text of the content lines [begin, begin + count) joined with "\n": a
  // view into joined_lines(). count >= 1, and the lines must exist.
  std::string_view window(std::size_t begin, std::size_t count);

  // The first content line at or after k that is not blank (the number of
  // lines when there is none), and the last one at or before k (npos when
  // there is none).
  std::size_t next_non_blank(std::size_t k) {
    ensure_non_blank();
    return next_non_blank_[k];
  }
  std::size_t previous_non_blank(std::size_t k) {
    ensure_non_blank();
    return previous_non_blank_[k];
  }

  // A hash of the content lines [begin, begin + count), in constant time:
  // equal windows hash equal (unequal ones almost never do).
  std::uint64_t window_hash(std::size_t begin, std::size_t count);

 private:
  void ensure_joined() {
    if (!joined_ready_) build_joined();
  }
  void ensure_non_blank() {
    if (next_non_blank_.empty()) find_non_blank();
  }
  void build_joined();
  void find_non_blank();
  void ensure_hashes();

  std::string_view content_;
  std::string_view find_;
  std::optional<std::vector<std::string_view>> content_lines_;
  std::optional<std::vector<std::string_view>> trimmed_content_lines_;
  std::optional<std::vector<std::string_view>> find_lines_;
  std::optional<std::vector<std::string_view>> trimmed_find_lines_;

  bool joined_ready_ = false;
  std::string joined_store_;  // used only when the lines are not the content itself
  std::string_view joined_;
  std::vector<std::size_t> line_offsets_;

  std::vector<std::size_t> next_non_blank_;      // one entry per line, and one past the end
  std::vector<std::size_t> previous_non_blank_;  // one entry per line

  // prefix_hash_[k] hashes lines [0, k); power_[k] is the base to the k-th
  // power.
  std::vector<std::uint64_t> prefix_hash_;
  std::vector<std::uint64_t> power_;
};

}  // namespace tavrell::content_replacer
