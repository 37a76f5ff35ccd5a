// Telling equal runs of lines apart from unequal ones without comparing every
// run line by line.
//
// A repetitive file has thousands of windows with the same text. Comparing
// each new window with an earlier one costs its length every time; these
// classes compare a window with the nearest earlier one it may equal and
// remember, for each distance between the two, how far the lines are already
// known to agree, so that a run of equal windows is compared once overall.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "content_replacer/search_context.h"

namespace tavrell::content_replacer {

// Answers "do lines[x, x + length) and lines[x + shift, x + shift + length)
// agree?" for one list of lines. For each shift it keeps the stretch where
// the two are known to agree and the place where they are known to differ,
// so that questions asked in increasing order of x compare, per shift, each
// line at most once overall.
class ShiftedRuns {
 public:
  explicit ShiftedRuns(const std::vector<std::string_view>& lines) : lines_(lines) {}

  // shift > 0, and x + shift + length at most the number of lines.
  bool equal(std::size_t x, std::size_t shift, std::size_t length);

 private:
  struct Known {
    std::size_t from = 0;  // lines[y] == lines[y + shift] for every y in [from, to)
    std::size_t to = 0;
    bool differs_at_to = false;  // lines[to] != lines[to + shift]
  };
  const std::vector<std::string_view>& lines_;
  std::unordered_map<std::size_t, Known> known_;
};

// Sorts the windows of a fixed number of content lines into classes of equal
// text. Windows must be given in increasing order of their first line.
// Nothing is hashed until a second window comes: a strategy that finds one
// window, the usual case, pays nothing for telling repeats apart.
class EqualWindows {
 public:
  EqualWindows(SearchContext& ctx, std::size_t count)
      : index_(ctx.index()), count_(count), runs_(index_.lines()) {}

  struct Class {
    std::uint32_t id;  // equal for windows of equal text, from 0 up in order of first appearance
    bool first;        // no earlier window had this text
  };
  Class classify(std::size_t begin);

 private:
  struct Group {
    std::size_t last;            // the latest window of the class
    std::uint32_t next_by_hash;  // the next class with the same hash, or kNone
  };
  static constexpr std::uint32_t kNone = ~std::uint32_t{0};

  ContentIndex& index_;
  std::size_t count_;
  ShiftedRuns runs_;
  std::vector<Group> groups_;
  std::unordered_map<std::uint64_t, std::uint32_t> by_hash_;  // first class of each hash
};

}  // namespace tavrell::content_replacer
