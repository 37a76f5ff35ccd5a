#include "text/gram_index.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace tavrell::text {
namespace {

constexpr std::size_t kGram = 4;
// A place checked costs about as much as reading this many bytes of the text.
constexpr std::size_t kBytesPerPlace = 16;
// A long pattern is not looked at gram by gram: this many of its grams,
// spread over it, leave few places to check all the same.
constexpr std::size_t kGramsLooked = 256;
// A place is first compared over this many bytes: most places differ there,
// and only a place that agrees is charged the whole pattern.
constexpr std::size_t kPeek = 16;

std::uint32_t gram_at(const char* p) {
  std::uint32_t g;
  std::memcpy(&g, p, kGram);
  return g;
}

// Calls emit(offset) for every offset of text where kGram bytes without a
// line feed start.
template <class Emit>
void for_each_gram(std::string_view text, Emit&& emit) {
  const char* data = text.data();
  for (std::size_t pos = 0; pos < text.size();) {
    const void* hit = std::memchr(data + pos, '\n', text.size() - pos);
    const std::size_t end = hit == nullptr
                                ? text.size()
                                : static_cast<std::size_t>(static_cast<const char*>(hit) - data);
    for (std::size_t p = pos; p + kGram <= end; ++p) emit(p);
    pos = end + 1;
  }
}

}  // namespace

bool GramIndex::fits(std::size_t size) {
  return size < std::numeric_limits<std::uint32_t>::max();
}

GramIndex::GramIndex(std::string_view text) : text_(text) {
  // About eight places per bucket: few enough that a gram found once in the
  // text costs a handful of checks, few buckets enough to stay in cache.
  while (bucket_bits_ < 24 && (std::size_t{8} << bucket_bits_) < text.size()) ++bucket_bits_;
  starts_.assign((std::size_t{1} << bucket_bits_) + 1, 0);
  const char* data = text.data();
  std::size_t count = 0;
  for_each_gram(text, [&](std::size_t p) {
    ++starts_[bucket_of(gram_at(data + p)) + 1];
    ++count;
  });
  for (std::size_t b = 1; b < starts_.size(); ++b) starts_[b] += starts_[b - 1];
  entries_.resize(count);
  std::vector<std::uint32_t> next(starts_.begin(), starts_.end() - 1);
  for_each_gram(text, [&](std::size_t p) {
    entries_[next[bucket_of(gram_at(data + p))]++] = static_cast<std::uint32_t>(p);
  });
}

std::optional<GramIndex::Anchor> GramIndex::anchor_of(std::string_view pattern,
                                                      std::size_t from) const {
  const std::size_t step = std::max<std::size_t>(1, pattern.size() / kGramsLooked);
  std::optional<Anchor> best;
  std::size_t best_places = 0;
  for (std::size_t o = 0; o + kGram <= pattern.size();) {
    const void* nl = std::memchr(pattern.data() + o, '\n', kGram);
    if (nl != nullptr) {
      o = static_cast<std::size_t>(static_cast<const char*>(nl) - pattern.data()) + 1;
      continue;
    }
    const std::size_t bucket = bucket_of(gram_at(pattern.data() + o));
    const std::size_t places = starts_[bucket + 1] - starts_[bucket];
    if (!best || places < best_places) {
      best = Anchor{o, bucket};
      best_places = places;
      if (places == 0) break;
    }
    o += step;
  }
  if (best && best_places > (text_.size() - std::min(from, text_.size())) / kBytesPerPlace + 8) {
    return std::nullopt;
  }
  return best;
}

std::optional<bool> GramIndex::matches(std::size_t at, std::string_view pattern,
                                       std::size_t& budget) const {
  if (pattern.size() > text_.size() - at) return false;
  const std::size_t peek = std::min(pattern.size(), kPeek);
  const bool agrees = std::memcmp(text_.data() + at, pattern.data(), peek) == 0;
  const std::size_t cost = agrees ? pattern.size() : peek;
  if (cost > budget) return std::nullopt;
  budget -= cost;
  return agrees &&
         std::memcmp(text_.data() + at + peek, pattern.data() + peek, pattern.size() - peek) == 0;
}

std::optional<std::size_t> GramIndex::find(std::string_view pattern, std::size_t from) const {
  if (from > text_.size() || pattern.size() > text_.size() - from) return std::string_view::npos;
  const std::optional<Anchor> anchor = anchor_of(pattern, from);
  if (!anchor) return std::nullopt;
  const std::uint32_t* begin = entries_.data() + starts_[anchor->bucket];
  const std::uint32_t* end = entries_.data() + starts_[anchor->bucket + 1];
  std::size_t budget = scan_cost(pattern, from);
  // Places before from + offset hold occurrences that start before from.
  for (const std::uint32_t* e = std::lower_bound(begin, end, from + anchor->offset); e != end;
       ++e) {
    const std::size_t at = *e - anchor->offset;
    const std::optional<bool> match = matches(at, pattern, budget);
    if (!match) return std::nullopt;
    if (*match) return at;
  }
  return std::string_view::npos;
}

}  // namespace tavrell::text
