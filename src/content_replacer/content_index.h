// What the replacement engine works out about a content whatever text it
// looks for: the lines, trimmed, joined and hashed; per-line tables the
// strategies and reports read (normal forms, indentation keys, unescaped
// lines, code point counts); lines grouped by equal text; an index of the
// content's four-byte pieces for finding texts in it.
//
// One replace_content call asks about its content from a dozen angles, and a
// locationless diff asks again for every hunk that leaves the content as it
// was (a hunk that fails changes nothing). Each piece is worked out on first
// use and kept for as long as the index lives, so a series of searches on one
// content pays for it once (the tables of single strategies only once the
// index looks lines up, below).
//
// Some tables only pay for themselves over several searches: the lines
// grouped by text, which replace a scan over the lines by a look-up, and the
// gram index, which replaces a scan over the bytes. A search answers by
// scanning until the index has served enough of them (IndexTuning); either
// way gives the same answers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "content_replacer/line_groups.h"
#include "text/gram_index.h"

namespace tavrell::content_replacer {

class TextPlaces;

// When an index turns from scans to look-ups. Every choice gives the same
// answers; tests set both to 0 to take the look-up paths at once.
struct IndexTuning {
  // Searches answered by scanning over the lines before the lines are
  // grouped by text (each grouping costs about a dozen such scans).
  std::size_t scanned_searches = 2;
  // Bytes read by text searches, in multiples of the content's size, before
  // the content's grams are indexed (which costs about twenty such reads).
  std::size_t scans_before_grams = 24;
  // Middle-line terms that block_anchor adds up block by block before it
  // estimates every block's sum at once by correlation, where a file holds
  // few distinct lines (0: at once, wherever it can).
  std::size_t block_terms_before_estimates = std::size_t{1} << 24;
};

// The tables below belong to single strategies, which build them. A strategy
// keeps its table in the index while the index looks lines up in tables (see
// use_tables); otherwise it builds what it needs for the one search.

// The whitespace normal forms of the content lines put together, which is the
// form of the whole content: line k's form is text[begin[k], end[k]), so that
// the form of the lines [i, j] is the piece of text from the begin of the
// first of them that has a form to the end of the last. The lines are grouped
// by the first kHeadBytes bytes of their forms (all of a shorter form).
struct LineForms {
  static constexpr std::size_t kHeadBytes = 16;
  std::string text;
  std::vector<std::size_t> begin;
  std::vector<std::size_t> end;
  std::optional<LineGroups> by_head;
};

// The lines grouped by their keys for indentation_flexible (a blank line as
// it is, any other without its indentation): by the key a line has inside a
// window, where a final "\r" is lost before the line break, and by the key it
// has as the last line of a window.
struct IndentationKeys {
  std::optional<LineGroups> by_inner;
  std::optional<LineGroups> by_last;
};

// The content lines unescaped (escape_normalized): no escape sequence
// involves a line feed, so a window unescapes to its lines unescaped, joined.
// offsets[k] is where line k starts in the unescaped lines joined.
struct UnescapedLines {
  std::deque<std::string> storage;  // the lines that unescaping changes
  std::vector<std::string_view> lines;
  std::vector<std::size_t> offsets;
  std::size_t joined_size = 0;
  // The lines whose unescaped text holds a line feed (from a "\n" escape).
  std::vector<std::size_t> with_breaks;
  std::optional<LineGroups> by_text;
};

class ContentIndex {
 public:
  enum class Breaks {
    AsGiven,    // the content is indexed as it is
    Normalize,  // every "\r\n" is turned into "\n" first, as replace_content does
  };

  // The content must outlive the index (a normalised copy is kept inside).
  explicit ContentIndex(std::string_view content, Breaks breaks = Breaks::AsGiven,
                        IndexTuning tuning = {});
  ContentIndex(const ContentIndex&) = delete;
  ContentIndex& operator=(const ContentIndex&) = delete;
  ~ContentIndex();

  // The content indexed (normalised when asked to be).
  std::string_view content() const { return content_; }
  const IndexTuning& tuning() const { return tuning_; }

  // A search on the content begins: replace_content counts them.
  void begin_search() { ++searches_; }
  // Whether this search looks lines up in tables: once more searches than
  // IndexTuning::scanned_searches have begun.
  bool use_tables();

  // ---- Lines

  // The lines by the lines rule, and the same lines trimmed.
  const std::vector<std::string_view>& lines();
  const std::vector<std::string_view>& trimmed_lines();

  // The content lines joined with "\n". This is the content itself (less a
  // final line break) unless the lines rule dropped a "\r" before some line
  // break; only then is it a joined copy.
  std::string_view joined_lines() {
    ensure_joined();
    return joined_;
  }
  // Offset of line k in joined_lines().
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
  // The text of the lines [begin, begin + count) joined with "\n": a view into
  // joined_lines(). count >= 1, and the lines must exist.
  std::string_view window(std::size_t begin, std::size_t count);

  // The first line at or after k that is not blank (the number of lines when
  // there is none), and the last one at or before k (npos when there is none).
  std::size_t next_non_blank(std::size_t k) {
    ensure_non_blank();
    return next_non_blank_[k];
  }
  std::size_t previous_non_blank(std::size_t k) {
    ensure_non_blank();
    return previous_non_blank_[k];
  }

  // A hash of the lines [begin, begin + count), in constant time: equal
  // windows hash equal (unequal ones almost never do).
  std::uint64_t window_hash(std::size_t begin, std::size_t count);

  // ---- Lines by their text

  // Ascending indices of the lines whose trimmed text is t.
  std::vector<std::size_t> lines_trimmed_to(std::string_view t);
  // The lines grouped by trimmed text (built on first request).
  const LineGroups& trimmed_groups();

  // ---- Texts in the content

  // The first occurrence of pattern at or after from, or npos: the answer of
  // text::find_text(content(), pattern, from).
  std::size_t find(std::string_view pattern, std::size_t from = 0);

  // Indices of the lines that contain needle (a non-empty text without
  // "\n"), in increasing order, at most limit of them.
  std::vector<std::size_t> lines_containing(std::string_view needle, std::size_t limit);

  // ---- Per-line tables

  // Code points of each trimmed line.
  const std::vector<std::size_t>& trimmed_code_points();
  // Per line k (and one past the last): the bytes of the lines before k; the
  // code points of the lines before k plus one per line break; the number of
  // line breaks before line k that lost a "\r" to the lines rule.
  const std::vector<std::uint64_t>& bytes_before();
  const std::vector<std::uint64_t>& steps_before();
  const std::vector<std::size_t>& lost_cr_before();

  // Tables of single strategies, which build them on first use.
  std::optional<LineForms>& whitespace_forms() { return whitespace_forms_; }
  std::optional<IndentationKeys>& indentation_keys() { return indentation_keys_; }
  std::optional<UnescapedLines>& unescaped_lines() { return unescaped_lines_; }

  // Where pieces of the content spanning three or more lines occur.
  TextPlaces& text_places();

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
  bool grams_ready();

  std::string normalized_;  // the content, when normalising changed it
  std::string_view content_;
  IndexTuning tuning_;
  std::size_t searches_ = 0;

  std::optional<std::vector<std::string_view>> lines_;
  std::optional<std::vector<std::string_view>> trimmed_lines_;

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

  std::optional<LineGroups> trimmed_groups_;

  // Text searches: bytes read by scans so far, the gram index once they
  // have read enough, and the last few answers (the strategies and the
  // reports ask for some texts more than once).
  std::size_t scanned_ = 0;
  std::unique_ptr<text::GramIndex> grams_;
  struct FoundText {
    std::string pattern;
    std::size_t from;
    std::size_t at;
  };
  std::vector<FoundText> found_;
  std::size_t next_found_ = 0;
  // All the lines containing one needle, found by a scan: the lines
  // containing a longer needle that holds it are among them.
  std::optional<std::pair<std::string, std::vector<std::size_t>>> containing_;

  std::vector<std::size_t> trimmed_code_points_;
  std::vector<std::uint64_t> bytes_before_;
  std::vector<std::uint64_t> steps_before_;
  std::vector<std::size_t> lost_cr_before_;

  std::optional<LineForms> whitespace_forms_;
  std::optional<IndentationKeys> indentation_keys_;
  std::optional<UnescapedLines> unescaped_lines_;
  std::unique_ptr<TextPlaces> text_places_;
};

}  // namespace tavrell::content_replacer
