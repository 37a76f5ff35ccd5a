#include "content_replacer/equal_windows.h"

namespace tavrell::content_replacer {

bool ShiftedRuns::equal(std::size_t x, std::size_t shift, std::size_t length) {
  if (length == 0) return true;
  Known& k = known_[shift];
  // A question outside what is known about this shift starts afresh at x.
  if (x < k.from || x > k.to) k = Known{x, x, false};
  const std::size_t end = x + length;
  if (end <= k.to) return true;
  if (k.differs_at_to) return false;
  for (; k.to < end; ++k.to) {
    if (lines_[k.to] != lines_[k.to + shift]) {
      k.differs_at_to = true;
      return false;
    }
  }
  return true;
}

EqualWindows::Class EqualWindows::classify(std::size_t begin) {
  if (groups_.empty()) {
    groups_.push_back({begin, kNone});
    return {0, true};
  }
  // The first window is filed under its hash only now that a second one came.
  if (by_hash_.empty()) by_hash_.emplace(index_.window_hash(groups_[0].last, count_), 0);
  // Equal windows hash equal; unequal ones share a hash only by accident, so
  // the comparison decides. It is made with the class's latest window, the
  // nearest one: in a repetitive stretch the distance stays the same from one
  // window to the next, and the runs compared overlap.
  const std::uint64_t hash = index_.window_hash(begin, count_);
  const auto [it, added] = by_hash_.try_emplace(hash, static_cast<std::uint32_t>(groups_.size()));
  if (!added) {
    std::uint32_t g = it->second;
    for (;;) {
      Group& group = groups_[g];
      if (runs_.equal(group.last, begin - group.last, count_)) {
        group.last = begin;
        return {g, false};
      }
      if (group.next_by_hash == kNone) break;
      g = group.next_by_hash;
    }
    groups_[g].next_by_hash = static_cast<std::uint32_t>(groups_.size());
  }
  groups_.push_back({begin, kNone});
  return {static_cast<std::uint32_t>(groups_.size() - 1), true};
}

}  // namespace tavrell::content_replacer
