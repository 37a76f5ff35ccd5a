/*
 * Sorts line keys into groups of equal text using an open-addressing table of group numbers,
 * probed linearly. Each group keeps its hash and first line, so a probe compares the full key only
 * when the hashes match. The constructor numbers groups in line order and grows the table as
 * groups accumulate. find uses the same probe, and member lists are built by a counting sort on
 * the first lines_of call.
 */
#include "content_replacer/line_groups.h"

#include <functional>
#include <utility>

namespace tavrell::content_replacer {
namespace {

std::uint64_t hash_of(std::string_view key) {
  return std::hash<std::string_view>{}(key);
}

}  // namespace

LineGroups::LineGroups(std::size_t count, KeyOf key_of, std::size_t max_groups)
    : key_of_(std::move(key_of)) {
  // The table grows with the groups: a file of few distinct lines keeps a
  // small one.
  slots_.assign(16, kEmpty);
  group_of_.resize(count);
  for (std::size_t k = 0; k < count; ++k) {
    const std::string_view key = key_of_(k);
    const std::uint64_t h = hash_of(key);
    const std::size_t mask = slots_.size() - 1;
    // Probing always reaches an empty slot because grow keeps the table at most half full, and the
    // size stays a power of two so the mask wraps the probe.
    for (std::size_t s = static_cast<std::size_t>(h) & mask;; s = (s + 1) & mask) {
      const std::uint32_t g = slots_[s];
      if (g == kEmpty) {
        slots_[s] = static_cast<std::uint32_t>(first_line_.size());
        group_of_[k] = slots_[s];
        first_line_.push_back(static_cast<std::uint32_t>(k));
        hash_.push_back(h);
        if (2 * first_line_.size() > slots_.size()) grow();
        break;
      }
      if (hash_[g] == h && key_of_(first_line_[g]) == key) {
        group_of_[k] = g;
        break;
      }
    }
    // The check runs after the line is assigned, so the group that exceeds max_groups is still
    // recorded before grouping stops.
    if (first_line_.size() > max_groups) {
      complete_ = false;
      return;
    }
  }
}

void LineGroups::list_members() const {
  // A counting sort by group.
  starts_.assign(first_line_.size() + 1, 0);
  for (const std::uint32_t g : group_of_) ++starts_[g + 1];
  for (std::size_t g = 1; g < starts_.size(); ++g) starts_[g] += starts_[g - 1];
  members_.resize(group_of_.size());
  // Example: groups by line {0, 1, 0} give starts_ {0, 2, 3}. Lines are placed in increasing k, so
  // members_ becomes {0, 2, 1}, with each group ascending.
  std::vector<std::uint32_t> next(starts_.begin(), starts_.end() - 1);
  for (std::size_t k = 0; k < group_of_.size(); ++k) {
    members_[next[group_of_[k]]++] = static_cast<std::uint32_t>(k);
  }
}

void LineGroups::grow() {
  slots_.assign(2 * slots_.size(), kEmpty);
  const std::size_t mask = slots_.size() - 1;
  // Rehashes from the stored hashes, without calling key_of again.
  for (std::uint32_t g = 0; g < first_line_.size(); ++g) {
    std::size_t s = static_cast<std::size_t>(hash_[g]) & mask;
    while (slots_[s] != kEmpty) s = (s + 1) & mask;
    slots_[s] = g;
  }
}

std::optional<std::uint32_t> LineGroups::find(std::string_view key) const {
  const std::uint64_t h = hash_of(key);
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t s = static_cast<std::size_t>(h) & mask;; s = (s + 1) & mask) {
    const std::uint32_t g = slots_[s];
    if (g == kEmpty) return std::nullopt;
    if (hash_[g] == h && key_of_(first_line_[g]) == key) return g;
  }
}

}  // namespace tavrell::content_replacer
