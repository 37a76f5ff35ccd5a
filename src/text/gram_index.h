// Finding a pattern in a text that many searches share, without reading the
// whole text each time.
//
// The index files every four-byte piece (gram) of the text that holds no line
// feed under its place. An occurrence of a pattern covers each of the
// pattern's grams at a fixed distance from its start, so the places of the
// pattern's rarest gram are all the places where it can occur, and each is
// checked byte by byte. Building costs a few dozen reads of the text; each
// search then costs about the number of places of that gram.
//
// A pattern without a gram (shorter than four bytes, or broken by line feeds
// into shorter pieces), or whose rarest gram stands in so many places that
// checking them would cost more than reading the text, is left to the caller
// to scan for; so is a search whose places agree with the pattern for so long
// (a repetitive text, a long pattern) that checking them has cost about two
// reads of the text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace tavrell::text {

class GramIndex {
 public:
  // The text must outlive the index; it must be shorter than 4 GiB.
  explicit GramIndex(std::string_view text);
  GramIndex(const GramIndex&) = delete;
  GramIndex& operator=(const GramIndex&) = delete;

  // Whether a text of this size can be indexed.
  static bool fits(std::size_t size);

  // The first occurrence of a non-empty pattern at or after from, or npos,
  // as find_text gives it; nullopt when the caller had better scan.
  std::optional<std::size_t> find(std::string_view pattern, std::size_t from) const;

  // Calls found(offset) for every occurrence of a non-empty pattern,
  // overlapping ones included, in increasing order, until it returns false.
  // Returns false when the caller had better scan (perhaps after some calls
  // of found, whose results the caller then drops).
  template <class Found>
  bool for_each(std::string_view pattern, Found&& found) const {
    const std::optional<Anchor> anchor = anchor_of(pattern, 0);
    if (!anchor) return false;
    std::size_t budget = scan_cost(pattern, 0);
    for (std::uint32_t e = starts_[anchor->bucket]; e < starts_[anchor->bucket + 1]; ++e) {
      const std::size_t at = entries_[e];
      if (at < anchor->offset) continue;
      const std::optional<bool> match = matches(at - anchor->offset, pattern, budget);
      if (!match) return false;
      if (*match && !found(at - anchor->offset)) break;
    }
    return true;
  }

 private:
  // The gram of the pattern whose bucket is smallest: where it stands in
  // the pattern, and its bucket.
  struct Anchor {
    std::size_t offset;
    std::size_t bucket;
  };
  std::optional<Anchor> anchor_of(std::string_view pattern, std::size_t from) const;
  // What checking places may cost, in bytes compared: about two reads of the
  // text from from on.
  std::size_t scan_cost(std::string_view pattern, std::size_t from) const {
    return 2 * (text_.size() - from) + 2 * pattern.size() + 64;
  }
  // Whether the pattern occurs at at, with the bytes compared charged to
  // budget; nullopt once the budget is spent.
  std::optional<bool> matches(std::size_t at, std::string_view pattern, std::size_t& budget) const;
  std::size_t bucket_of(std::uint32_t gram) const {
    return static_cast<std::size_t>((gram * 0x9E3779B97F4A7C15ull) >> (64 - bucket_bits_));
  }

  std::string_view text_;
  unsigned bucket_bits_ = 4;
  // Bucket b holds the places entries_[starts_[b], starts_[b + 1]), in
  // increasing order.
  std::vector<std::uint32_t> starts_;
  std::vector<std::uint32_t> entries_;
};

}  // namespace tavrell::text
