// The eight matching strategies of the replacement cascade and the normal
// forms they compare texts in.
//
// Every strategy takes the content and the text to find (both with "\r\n"
// already turned into "\n") and proposes candidate texts, in the order the
// driver tries them. A candidate is a piece of the content (or, for a few
// strategies, the text to find in a transformed form that the content holds),
// so that what the driver replaces is always text the file really contains.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "content_replacer/search_context.h"

namespace tavrell::content_replacer {

struct Candidate {
  // A view into the content, the lines joined (SearchContext::joined_lines),
  // the text to find or the list's own storage.
  std::string_view text;
  // Equal to an earlier candidate of the same list. A repeat ends the same
  // way as its first appearance, so the driver passes over it.
  bool repeat = false;
};

// A strategy's candidates in the order the driver tries them. Windows of the
// content are views, not copies: a repetitive file can yield a candidate for
// nearly every line, each nearly as long as the file.
class Candidates {
 public:
  Candidates() = default;
  // Moving keeps the owned texts where they are; a copy would leave its views
  // pointing into the original.
  Candidates(Candidates&&) = default;
  Candidates& operator=(Candidates&&) = default;
  Candidates(const Candidates&) = delete;
  Candidates& operator=(const Candidates&) = delete;

  void add(std::string_view text, bool repeat = false) { items_.push_back({text, repeat}); }
  // A text the content does not hold as such (a transformed find).
  void add_owned(std::string text) { add(owned_.emplace_back(std::move(text))); }

  bool empty() const { return items_.empty(); }
  std::size_t size() const { return items_.size(); }
  const Candidate& operator[](std::size_t i) const { return items_[i]; }
  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }

 private:
  std::vector<Candidate> items_;
  std::deque<std::string> owned_;  // stable addresses for the views
};

// ---------------------------------------------------------------------------
// Strategy routines, in cascade order. Each reads the content and the text to
// find from the SearchContext that the driver shares between all strategies of
// one call, so that the content is split, trimmed and reduced only once per
// call.

// The text itself, when the content contains it.
Candidates simple_replacer(SearchContext& ctx);
// Windows whose lines equal the lines of find once each side is trimmed.
Candidates line_trimmed_replacer(SearchContext& ctx);
// At most one block framed by the first and last lines of find, chosen by the
// similarity of the lines between them.
Candidates block_anchor_replacer(SearchContext& ctx);
// Windows equal to find once whitespace runs are collapsed and the spaces
// around brackets and separators are dropped.
Candidates whitespace_normalized_replacer(SearchContext& ctx);
// Windows equal to find once each side's common indentation is removed.
Candidates indentation_flexible_replacer(SearchContext& ctx);
// The unescaped find and the windows that unescape to it.
Candidates escape_normalized_replacer(SearchContext& ctx);
// The trimmed find and the windows that trim to it.
Candidates trimmed_boundary_replacer(SearchContext& ctx);
// Blocks framed by the first and last lines of find whose middle lines mostly
// match.
Candidates context_aware_replacer(SearchContext& ctx);

// ---------------------------------------------------------------------------
// Normal forms.

// Whitespace runs collapsed to one space (none at either end), then the space
// before and after each of ":;,()[]{}" removed.
std::string normalize_whitespace(std::string_view text);

// The lines of text with the indentation that all non-blank lines share
// removed (see text::remove_indentation for a cut inside a character), joined
// with "\n"; text itself when it has no non-blank line.
std::string remove_common_indentation(std::string_view text);

// Backslash escapes (\n \t \r \' \" \` \$ \\) turned into the characters they
// stand for, one kind after another in that order.
std::string unescape_string(std::string_view text);

}  // namespace tavrell::content_replacer
