// Finding every occurrence of a pattern in an EditedText without reading the
// whole text, through an index of anchors.
//
// An anchor is a piece of the pattern that, at every occurrence, lies wholly
// inside one line of the text at a fixed distance from the occurrence's start:
//
//   - Lines: a line of the pattern that has a line feed on both sides. At an
//     occurrence it is a whole line of the text, so the occurrences are found
//     among the lines equal to it.
//   - Grams: four bytes of the pattern without a line feed among them. At an
//     occurrence they lie inside one line of the text.
//
// Each line of the edited text lies either in an unedited stretch of the base
// or inside one edit's text (see edited_text.h). The index files the anchors
// of the base once per generation, and those of each edit's text when it is
// first searched; an anchor filed under a base line that an edit has since
// replaced, or under an edit that a later edit absorbed, is passed over. So
// each occurrence is reached exactly once through the anchor the search
// chose, and checked byte by byte against the pattern.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "diff_parser/edited_text.h"

namespace tavrell::diff_parser {

enum class AnchorKind { Lines, Grams };

class AnchorIndex {
 public:
  // The anchor a search would use, and the number of index entries it has to
  // look at (the candidates, among them stale ones and hash collisions).
  struct Anchor {
    std::uint64_t key = 0;
    std::size_t offset = 0;  // distance from the occurrence's start
    std::size_t cost = 0;
  };

  explicit AnchorIndex(AnchorKind kind) : kind_(kind) {}

  // True when the pattern holds an anchor of this kind and the base is small
  // enough for 32-bit offsets.
  static bool usable(AnchorKind kind, std::string_view pattern, std::size_t base_size);

  // True when the index belongs to the text's current generation.
  bool ready_for(const EditedText& text) const {
    return built_ && generation_ == text.generation();
  }

  // Files the anchors of the text's base (a new generation drops the old ones).
  void build(EditedText& text);

  // The pattern's anchor with the fewest candidates. The index must be ready.
  std::optional<Anchor> best_anchor(const EditedText& text, std::string_view pattern);

  // Appends to out the offsets of the occurrences of pattern in the text,
  // overlapping ones included, in increasing order; with a limit, stops once
  // out holds that many.
  void find(EditedText& text, std::string_view pattern, const Anchor& anchor, std::size_t limit,
            std::vector<std::size_t>& out);

 private:
  struct EditEntry {
    std::uint32_t edit;
    std::uint32_t offset;  // within the edit's text
  };

  std::size_t bucket_of(std::uint64_t key) const {
    return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> (64 - bucket_bits_));
  }
  // Files the anchors of the edits made since the last search.
  void index_new_edits(const EditedText& text);

  AnchorKind kind_;
  bool built_ = false;
  std::uint64_t generation_ = 0;
  // Base anchors bucketed by key: bucket b holds entries_[starts_[b], starts_[b + 1]).
  unsigned bucket_bits_ = 1;
  std::vector<std::uint32_t> starts_;
  std::vector<std::uint32_t> entries_;
  // Anchors of edit texts, by key.
  std::unordered_map<std::uint64_t, std::vector<EditEntry>> edit_entries_;
  std::uint32_t edits_indexed_ = 0;
};

}  // namespace tavrell::diff_parser
