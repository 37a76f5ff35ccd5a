// Fuzzy scoring: fuzzy_match with arbitrary weights, fuzzy_match_simple and
// the candidate ranking of get_best_matches.
//
// Input: flags (bit 0 custom weights, bit 1 case-sensitive simple match), six
// weights as four little-endian bytes each, then the pattern, the string and
// any number of further candidates.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "fuzz_input.h"
#include "fuzzy/fuzzy.h"

namespace fz = tavrell::fuzzy;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tavrell::fuzz::FuzzInput in(data, size);
  const std::uint8_t flags = in.byte();
  fz::FuzzyWeights weights;
  std::int32_t* fields[] = {&weights.adj_bonus,        &weights.sep_bonus,
                            &weights.camel_bonus,      &weights.lead_penalty,
                            &weights.max_lead_penalty, &weights.unmatched_penalty};
  for (std::int32_t* f : fields) {
    const auto v = static_cast<std::int32_t>(in.uint(4));
    if (flags & 1) *f = v;
  }
  const std::string_view pattern = in.text();
  std::vector<std::string_view> candidates;
  candidates.push_back(in.text());
  while (!in.empty()) candidates.push_back(in.text());

  // Both forms of fuzzy_match score the same.
  const fz::FuzzyScore direct = fz::fuzzy_match(pattern, candidates[0], weights);
  const fz::FuzzyScore prepared =
      fz::fuzzy_match(fz::FuzzyPattern(pattern), candidates[0], weights);
  FUZZ_CHECK(direct.matched == prepared.matched && direct.score == prepared.score);

  fz::fuzzy_match_simple(pattern, candidates[0], flags & 2);

  // The ranking keeps exactly the matched candidates, with their scores under
  // the default weights, best first and in input order among equals.
  const std::vector<fz::RankedCandidate> ranked = fz::get_best_matches(pattern, candidates);
  std::vector<bool> kept(candidates.size(), false);
  for (std::size_t i = 0; i < ranked.size(); ++i) {
    const fz::RankedCandidate& r = ranked[i];
    FUZZ_CHECK(r.index < candidates.size() && !kept[r.index]);
    kept[r.index] = true;
    const fz::FuzzyScore s = fz::fuzzy_match(pattern, candidates[r.index]);
    FUZZ_CHECK(s.matched && s.score == r.score);
    if (i > 0) {
      const fz::RankedCandidate& prev = ranked[i - 1];
      FUZZ_CHECK(prev.score > r.score || (prev.score == r.score && prev.index < r.index));
    }
  }
  if (!pattern.empty()) {
    for (std::size_t i = 0; i < candidates.size(); ++i) {
      if (!kept[i]) FUZZ_CHECK(!fz::fuzzy_match(pattern, candidates[i]).matched);
    }
  }
  return 0;
}
