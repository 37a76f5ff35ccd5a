// Edit distance in Unicode code points with unit costs.
//
// Bit-parallel (64 cells per word operation); the bounded form also stops as
// soon as the distance is known to exceed its bound, which makes it much
// cheaper than the full distance on dissimilar texts. Callers that only need
// "is the similarity at least s" should use it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace tavrell::text {

// The Levenshtein distance of a and b counted in code points.
std::uint64_t levenshtein_distance(std::string_view a, std::string_view b);
std::uint64_t levenshtein_distance(std::u32string_view a, std::u32string_view b);

// The distance when it is at most max_distance, otherwise nullopt. The value,
// when returned, is identical to levenshtein_distance.
std::optional<std::uint64_t> levenshtein_distance_bounded(std::string_view a, std::string_view b,
                                                          std::uint64_t max_distance);
// How a bounded distance is computed; the defaults suit every caller.
struct BoundedOptions {
  // The distance is known to be at least this much: the narrow first tries of
  // the banded computation, which could only fail, are skipped. A wrong value
  // costs time, never correctness.
  std::uint64_t known_lower = 0;
  // Columns advanced at once where the band is wide: 0 for the widest this
  // processor runs, 1 for the portable path, 4 or 8 for the vector kernels
  // (bit_parallel::usable_lanes: a width the processor lacks, or any other
  // value, means 1). Tests pin it; the result never depends on it.
  std::size_t lanes = 0;
  // Optional: a lower bound on the distance still to come after each code
  // point of a. Entry i (for i = 0 .. the code points of a, so one entry more
  // than a has code points) must not exceed the distance between a's code
  // points from i on and any suffix of b; the entries never rise and fall by
  // at most 1 from one to the next. The banded computation then leaves out
  // every cell that cannot lie on an alignment within the bound, so that a
  // bound close to the truth keeps the band about as wide as the gap between
  // max_distance and the distance. Entries of another count are ignored. A
  // wrong bound can change the result: callers must keep to the rule.
  std::span<const std::uint32_t> rest_of_a = {};
};
std::optional<std::uint64_t> levenshtein_distance_bounded(std::string_view a, std::string_view b,
                                                          std::uint64_t max_distance,
                                                          BoundedOptions options);
// The same over decoded texts, for callers that compare one text many times.
std::optional<std::uint64_t> levenshtein_distance_bounded(std::u32string_view a,
                                                          std::u32string_view b,
                                                          std::uint64_t max_distance);

}  // namespace tavrell::text
