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
#include <string_view>

namespace tavrell::text {

// The Levenshtein distance of a and b counted in code points.
std::uint64_t levenshtein_distance(std::string_view a, std::string_view b);
std::uint64_t levenshtein_distance(std::u32string_view a, std::u32string_view b);

// The distance when it is at most max_distance, otherwise nullopt. The value,
// when returned, is identical to levenshtein_distance.
std::optional<std::uint64_t> levenshtein_distance_bounded(std::string_view a, std::string_view b,
                                                          std::uint64_t max_distance);
// The same, for a caller that knows the distance is at least known_lower (a
// wrong value costs time, never correctness): the narrow first tries of the
// banded computation, which could only fail, are skipped.
std::optional<std::uint64_t> levenshtein_distance_bounded(std::string_view a, std::string_view b,
                                                          std::uint64_t max_distance,
                                                          std::uint64_t known_lower);
// The same over decoded texts, for callers that compare one text many times.
std::optional<std::uint64_t> levenshtein_distance_bounded(std::u32string_view a,
                                                          std::u32string_view b,
                                                          std::uint64_t max_distance);

namespace detail {

// The bounded distance with `lanes` columns advanced at once wherever the band
// is wide enough: 1 is the portable path, 4 and 8 the vector kernels, which
// only processors with bit_parallel::widest_column_group() >= lanes run. For
// the test drivers, which check every path against the plain programme.
std::optional<std::uint64_t> levenshtein_distance_bounded_in_groups(std::string_view a,
                                                                    std::string_view b,
                                                                    std::uint64_t max_distance,
                                                                    std::size_t lanes);

}  // namespace detail

}  // namespace tavrell::text
