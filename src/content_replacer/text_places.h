// Where a piece of the content that spans three or more lines occurs, found
// through the hashes of runs of lines instead of a scan of the whole content.
//
// A text with at least two line breaks can only occur where its inner lines
// (all but its first and last) stand as whole content lines, one after
// another, with its first line the end of the line before them and its last
// line the start of the line after them. Looking its inner run up among the
// content's runs of as many lines gives every place it can start, and each is
// checked in full; a text of many lines that occurs in a few places is then
// found in time about proportional to those places, not to the content.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "content_replacer/equal_windows.h"
#include "content_replacer/search_context.h"

namespace tavrell::content_replacer {

class TextPlaces {
 public:
  explicit TextPlaces(ContentIndex& index) : index_(index) {}
  explicit TextPlaces(SearchContext& ctx) : index_(ctx.index()) {}
  TextPlaces(const TextPlaces&) = delete;
  TextPlaces& operator=(const TextPlaces&) = delete;

  struct FirstTwo {
    std::size_t first;  // offset of the first occurrence in the content
    bool another;       // whether the text occurs at a later offset too
  };
  // The first occurrence of text in the content and whether there is a later
  // one (overlapping ones included), as a scan would find them. Only for a
  // text that is itself a piece of the content (a view into it) and holds at
  // least two line breaks, and only when the content's lines are exactly the
  // pieces between its line breaks; otherwise nullopt, and the caller scans.
  std::optional<FirstTwo> first_two(std::string_view text);

 private:
  // The content runs of one number of lines as (hash, start) pairs in
  // increasing order: the runs of one hash lie together, by start.
  using RunIndex = std::vector<std::pair<std::uint64_t, std::size_t>>;
  const RunIndex& runs_of(std::size_t count);

  // Pieces between line breaks: the content lines, and after a final line
  // break one more, empty piece.
  std::size_t piece_count() const { return lines_->size() + (ends_with_break_ ? 1 : 0); }
  std::string_view piece(std::size_t t) const {
    return t < lines_->size() ? (*lines_)[t] : std::string_view();
  }
  std::size_t piece_start(std::size_t t) {
    return t < lines_->size() ? index_.line_offset(t) : index_.content().size();
  }
  std::size_t piece_at(std::size_t offset);
  bool prepare();

  ContentIndex& index_;
  bool prepared_ = false;
  bool usable_ = false;
  bool ends_with_break_ = false;
  const std::vector<std::string_view>* lines_ = nullptr;
  std::unique_ptr<ShiftedRuns> equal_runs_;
  std::unordered_map<std::size_t, RunIndex> indexes_;
};

}  // namespace tavrell::content_replacer
