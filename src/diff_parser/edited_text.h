// A text under a series of edits, kept as the text it started from (the base)
// plus a sorted list of the edits made since, so that an edit costs the size of
// the lines it touches rather than a copy of the whole text.
//
// Every edit replaces whole base lines by whole lines: its base range starts at
// the start of a base line and ends just past a line feed (or at the end of the
// base), and its text is a run of complete lines of the edited text, the last
// one without line feed only when it ends the text. So every line of the
// edited text lies either wholly in an unedited stretch of the base, where it
// is a base line at its base offset, or wholly inside one edit's text. Offsets
// into the edited text, line numbers and line boundaries are all computed
// through the cumulative shifts of the edits before them.
//
// When the edits grow many or large, the edited text is written out once and
// becomes the new base (a new generation), which keeps every operation cheap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrell::diff_parser {

class EditedText {
 public:
  // When the text is written out as a new base: after more than max_edits
  // edits (0: any number), or more than max_written bytes of edit text in one
  // generation (0: a bound from the base's length). It also is once the edits
  // have shifted each other's offsets about as often as the base is long.
  struct Limits {
    std::size_t max_edits = 0;
    std::size_t max_written = 0;
  };

  // The text viewed in place: it must outlive this object.
  EditedText(std::string_view base, Limits limits);
  EditedText(const EditedText&) = delete;
  EditedText& operator=(const EditedText&) = delete;

  // Byte length of the edited text.
  std::size_t size() const { return size_; }

  // The edited text whole: the base itself when nothing was edited, else a
  // copy written out on first request and kept until the next edit.
  std::string_view view();

  // The edited text, moved out; the object is left empty.
  std::string take();

  // True when text[offset, offset + pattern.size()) equals pattern.
  bool equals_at(std::size_t offset, std::string_view pattern) const;

  // 1 + the number of line feeds before offset.
  std::uint64_t line_number(std::size_t offset);

  // Replaces text[begin, end) by replacement.
  void replace(std::size_t begin, std::size_t end, std::string_view replacement);

  // Makes result, the whole new edited text, the current text. Where it differs
  // from the current text in one stretch, that stretch becomes an edit (and
  // result is kept as the written-out text); else result becomes the base.
  void assign(std::string&& result);

  // Makes text the current text, as a new base (a new generation).
  void reset(std::string&& text);

  // ---- What an index over the base needs.

  // The base of the current generation. It changes only when the generation
  // does.
  std::string_view base() const { return base_; }
  std::uint64_t generation() const { return generation_; }

  // Offsets of the base's line starts: 0 and the offset after every line feed.
  const std::vector<std::size_t>& base_line_starts();

  // Offset in the edited text of base offset p when the base line holding p
  // is unedited; nothing when an edit replaced that line.
  std::optional<std::size_t> offset_of_base(std::size_t p) const;

  // Edits are numbered in the order they are made within a generation; an
  // edit that a later edit absorbed is gone.
  std::uint32_t edit_count_ever() const { return static_cast<std::uint32_t>(slot_of_id_.size()); }
  bool edit_alive(std::uint32_t id) const { return slot_of_id_[id] != kGone; }
  // The text of a live edit and its offset in the edited text.
  std::string_view edit_text(std::uint32_t id) const { return edits_[slot_of_id_[id]].text; }
  std::size_t edit_offset(std::uint32_t id) const { return edits_[slot_of_id_[id]].w_begin; }

 private:
  struct Edit {
    std::size_t begin = 0;  // base range replaced, whole lines
    std::size_t end = 0;
    std::string text;  // whole lines of the edited text
    std::uint32_t id = 0;
    std::uint64_t base_lines_before_begin = 0;  // line feeds of the base before begin
    std::uint64_t base_lines_before_end = 0;    // and before end
    std::uint64_t text_lines = 0;               // line feeds in text
    // Kept up to date for the edits from the changed one on:
    std::size_t w_begin = 0;    // offset of text in the edited text
    std::uint64_t w_lines = 0;  // line feeds of the edited text before w_begin
    std::size_t w_end() const { return w_begin + text.size(); }
  };

  // Where an offset of the edited text lies: in the text of edit `edit`
  // (inside true), or in the unedited base stretch after edit `edit` (edit -1
  // for the stretch before the first edit) at base offset base_offset.
  struct Place {
    std::ptrdiff_t edit = -1;
    bool inside = false;
    std::size_t base_offset = 0;
    std::size_t relative = 0;  // offset within the edit's text when inside
  };

  static constexpr std::uint32_t kGone = ~std::uint32_t{0};

  Place locate(std::size_t offset) const;
  // Calls visit(piece) for the pieces of text[from, to) in order while it
  // returns true.
  template <class Visit>
  void for_each_piece(std::size_t from, std::size_t to, Visit&& visit) const;
  std::string copy(std::size_t from, std::size_t to) const;
  std::size_t line_start(std::size_t offset) const;
  std::size_t line_end(std::size_t offset) const;
  std::uint64_t base_lines_before(std::size_t p);
  // Where the base stretch after edit k starts, in the edited text and in the
  // base (k = -1: the stretch before the first edit).
  std::size_t stretch_w_begin(std::ptrdiff_t k) const;
  std::size_t stretch_base_begin(std::ptrdiff_t k) const;
  void refresh_from(std::size_t slot);

  bool over_limits(std::size_t more_edits, std::size_t more_written) const;

  Limits limits_;
  std::string owned_base_;
  std::string_view base_;
  std::vector<std::size_t> line_starts_;  // empty until first needed
  std::size_t counted_queries_ = 0;       // line counts made without them
  std::vector<Edit> edits_;
  std::vector<std::uint32_t> slot_of_id_;  // id -> index in edits_, or kGone
  std::size_t size_ = 0;
  std::uint64_t generation_ = 0;
  std::size_t written_ = 0;  // bytes of edit text made in this generation
  std::size_t shifted_ = 0;  // edits moved or shifted in this generation
  std::optional<std::string> written_out_;
};

}  // namespace tavrell::diff_parser
