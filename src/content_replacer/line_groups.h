// Lines grouped by equal text: which lines have a given text, found by one
// hash look-up instead of a comparison with every line.
//
// The texts are keys that a strategy derives from each content line (the
// line trimmed, its normal form, ...), given as a function of the line's
// index rather than a list, since each is a view that costs nothing to make.
// Groups are numbered from 0 in the order of their first line, and each group
// lists its lines in increasing order, so that a look-up answers in the order
// a scan over the lines would.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace tavrell::content_replacer {

class LineGroups {
 public:
  // key_of(k) is the text of line k, for k below count; the texts it views
  // must outlive the groups. Grouping stops (and the groups are left
  // incomplete) once more than max_groups texts have been met.
  using KeyOf = std::function<std::string_view(std::size_t)>;
  LineGroups(std::size_t count, KeyOf key_of, std::size_t max_groups = ~std::size_t{0});

  // Whether every line has its group: the texts are at most max_groups.
  bool complete() const { return complete_; }
  LineGroups(const LineGroups&) = delete;
  LineGroups& operator=(const LineGroups&) = delete;

  std::size_t group_count() const { return first_line_.size(); }
  std::uint32_t group_of(std::size_t line) const { return group_of_[line]; }
  // The first line of a group.
  std::size_t first_line(std::uint32_t group) const { return first_line_[group]; }
  // The group of every line, by line.
  const std::vector<std::uint32_t>& groups_by_line() const { return group_of_; }

  // The group of the lines whose text is key, if there are any.
  std::optional<std::uint32_t> find(std::string_view key) const;

  // The lines of a group, in increasing order.
  std::span<const std::uint32_t> lines_of(std::uint32_t group) const {
    if (starts_.empty()) list_members();
    return std::span<const std::uint32_t>(members_).subspan(starts_[group],
                                                            starts_[group + 1] - starts_[group]);
  }
  // The lines whose text is key, in increasing order.
  std::span<const std::uint32_t> lines_with(std::string_view key) const {
    const std::optional<std::uint32_t> g = find(key);
    return g ? lines_of(*g) : std::span<const std::uint32_t>();
  }

 private:
  static constexpr std::uint32_t kEmpty = ~std::uint32_t{0};

  // Doubles the hash table, keeping it at most half full.
  void grow();
  // Lists the lines of every group, on the first request for them (some
  // users only number the lines).
  void list_members() const;

  KeyOf key_of_;
  bool complete_ = true;
  std::vector<std::uint32_t> group_of_;        // per line
  std::vector<std::uint32_t> first_line_;      // per group
  std::vector<std::uint64_t> hash_;            // per group
  std::vector<std::uint32_t> slots_;           // open addressing: a group, or kEmpty
  mutable std::vector<std::uint32_t> starts_;  // group g: members_[starts_[g], starts_[g + 1])
  mutable std::vector<std::uint32_t> members_;
};

}  // namespace tavrell::content_replacer
