#include "diff_parser/anchor_index.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>

namespace tavrell::diff_parser {
namespace {

constexpr std::size_t kGram = 4;

std::uint64_t line_key(std::string_view line) {
  return std::hash<std::string_view>{}(line);
}

std::uint64_t gram_key(const char* p) {
  std::uint32_t g;
  std::memcpy(&g, p, kGram);
  return g;
}

// Calls emit(key, offset) for each anchor of the kind in text: every line
// that a line feed ends, or every four bytes within a line.
template <class Emit>
void for_each_anchor(AnchorKind kind, std::string_view text, Emit&& emit) {
  const char* data = text.data();
  for (std::size_t pos = 0; pos < text.size();) {
    const void* hit = std::memchr(data + pos, '\n', text.size() - pos);
    const std::size_t end = hit == nullptr
                                ? text.size()
                                : static_cast<std::size_t>(static_cast<const char*>(hit) - data);
    if (kind == AnchorKind::Lines) {
      if (hit != nullptr) emit(line_key(text.substr(pos, end - pos)), pos);
    } else {
      for (std::size_t p = pos; p + kGram <= end; ++p) emit(gram_key(data + p), p);
    }
    if (hit == nullptr) break;
    pos = end + 1;
  }
}

// Calls emit(key, offset) for each anchor of the kind in a pattern. A line of
// the pattern is an anchor only with a line feed on both sides: the first
// line may be the end of a longer line of the text.
template <class Emit>
void for_each_pattern_anchor(AnchorKind kind, std::string_view pattern, Emit&& emit) {
  for_each_anchor(kind, pattern, [&](std::uint64_t key, std::size_t offset) {
    if (kind == AnchorKind::Lines && offset == 0) return;
    emit(key, offset);
  });
}

unsigned bits_for(std::size_t count) {
  unsigned bits = 4;
  while (bits < 32 && (std::size_t{1} << bits) < count) ++bits;
  return bits;
}

}  // namespace

bool AnchorIndex::usable(AnchorKind kind, std::string_view pattern, std::size_t base_size) {
  if (base_size >= std::numeric_limits<std::uint32_t>::max()) return false;
  bool found = false;
  if (kind == AnchorKind::Lines) {
    const std::size_t first = pattern.find('\n');
    found =
        first != std::string_view::npos && pattern.find('\n', first + 1) != std::string_view::npos;
  } else {
    std::size_t run = 0;
    for (const char c : pattern) {
      run = c == '\n' ? 0 : run + 1;
      if (run >= kGram) {
        found = true;
        break;
      }
    }
  }
  return found;
}

void AnchorIndex::build(EditedText& text) {
  const std::string_view base = text.base();
  // Bucketed by a counting sort: count per bucket, then place. Whole-line
  // hashes are computed once and kept between the two passes; grams are
  // cheap to read twice, and far too many to keep.
  std::vector<std::pair<std::uint64_t, std::uint32_t>> lines;
  if (kind_ == AnchorKind::Lines) {
    lines.reserve(text.base_line_starts().size());
    for_each_anchor(kind_, base, [&](std::uint64_t key, std::size_t offset) {
      lines.emplace_back(key, static_cast<std::uint32_t>(offset));
    });
  }
  auto for_each_base_anchor = [&](auto&& emit) {
    if (kind_ == AnchorKind::Lines) {
      for (const auto& [key, offset] : lines) emit(key, offset);
    } else {
      for_each_anchor(kind_, base, emit);
    }
  };

  // Source text repeats most four-byte runs many times over: a bucket per
  // four bytes of base is plenty.
  bucket_bits_ = bits_for(kind_ == AnchorKind::Lines ? lines.size() : base.size() / 4);
  starts_.assign((std::size_t{1} << bucket_bits_) + 1, 0);
  std::size_t n = 0;
  for_each_base_anchor([&](std::uint64_t key, std::size_t) {
    ++starts_[bucket_of(key) + 1];
    ++n;
  });
  for (std::size_t b = 1; b < starts_.size(); ++b) starts_[b] += starts_[b - 1];
  entries_.assign(n, 0);
  std::vector<std::uint32_t> next(starts_.begin(), starts_.end() - 1);
  for_each_base_anchor([&](std::uint64_t key, std::size_t offset) {
    entries_[next[bucket_of(key)]++] = static_cast<std::uint32_t>(offset);
  });

  edit_entries_.clear();
  edits_indexed_ = 0;
  generation_ = text.generation();
  built_ = true;
}

void AnchorIndex::index_new_edits(const EditedText& text) {
  const std::uint32_t count = text.edit_count_ever();
  for (std::uint32_t id = edits_indexed_; id < count; ++id) {
    if (!text.edit_alive(id)) continue;
    for_each_anchor(kind_, text.edit_text(id), [&](std::uint64_t key, std::size_t offset) {
      edit_entries_[key].push_back(EditEntry{id, static_cast<std::uint32_t>(offset)});
    });
  }
  edits_indexed_ = count;
}

std::optional<AnchorIndex::Anchor> AnchorIndex::best_anchor(const EditedText& text,
                                                            std::string_view pattern) {
  index_new_edits(text);
  std::optional<Anchor> best;
  for_each_pattern_anchor(kind_, pattern, [&](std::uint64_t key, std::size_t offset) {
    if (best && best->cost == 0) return;
    const std::size_t bucket = bucket_of(key);
    std::size_t cost = starts_[bucket + 1] - starts_[bucket];
    const auto it = edit_entries_.find(key);
    if (it != edit_entries_.end()) cost += it->second.size();
    if (!best || cost < best->cost) best = Anchor{key, offset, cost};
  });
  return best;
}

void AnchorIndex::find(EditedText& text, std::string_view pattern, const Anchor& anchor,
                       std::size_t limit, std::vector<std::size_t>& out) {
  index_new_edits(text);
  const std::size_t first_out = out.size();

  // True once the limit is reached.
  auto consider = [&](std::size_t anchor_at) {
    if (anchor_at < anchor.offset) return false;
    const std::size_t at = anchor_at - anchor.offset;
    if (!text.equals_at(at, pattern)) return false;
    out.push_back(at);
    return limit != 0 && out.size() - first_out >= limit;
  };

  // The line of the pattern that holds the anchor: at an occurrence it is a
  // whole line of the text, or the end of one (the pattern's first line), or
  // the start of one (its last line). A base entry is only of use when its
  // base line is unedited, so that line alone can turn the entry down before
  // the edits are looked at.
  const std::size_t line_begin =
      anchor.offset == 0 ? 0 : pattern.rfind('\n', anchor.offset - 1) + 1;
  const std::size_t line_end = std::min(pattern.find('\n', anchor.offset), pattern.size());
  const std::string_view line = pattern.substr(line_begin, line_end - line_begin);
  const bool starts_line = line_begin > 0;
  const bool ends_line = line_end < pattern.size();
  const std::string_view base = text.base();
  auto fits_base_line = [&](std::size_t p) {
    const std::size_t lead = anchor.offset - line_begin;
    if (p < lead || p - lead > base.size() || line.size() > base.size() - (p - lead)) return false;
    const std::size_t q = p - lead;
    return std::memcmp(base.data() + q, line.data(), line.size()) == 0 &&
           (!starts_line || q == 0 || base[q - 1] == '\n') &&
           (!ends_line || (q + line.size() < base.size() && base[q + line.size()] == '\n'));
  };

  const std::size_t bucket = bucket_of(anchor.key);
  bool done = false;
  for (std::uint32_t i = starts_[bucket]; i < starts_[bucket + 1] && !done; ++i) {
    const std::size_t p = entries_[i];
    if (!fits_base_line(p)) continue;
    const std::optional<std::size_t> at = text.offset_of_base(p);
    if (at) done = consider(*at);
  }
  if (!done) {
    const auto it = edit_entries_.find(anchor.key);
    if (it != edit_entries_.end()) {
      for (const EditEntry& e : it->second) {
        if (!text.edit_alive(e.edit)) continue;
        if (consider(text.edit_offset(e.edit) + e.offset)) break;
      }
    }
  }
  std::sort(out.begin() + static_cast<std::ptrdiff_t>(first_out), out.end());
}

}  // namespace tavrell::diff_parser
