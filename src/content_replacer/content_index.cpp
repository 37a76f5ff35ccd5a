#include "content_replacer/content_index.h"

#include <algorithm>
#include <functional>
#include <limits>

#include "content_replacer/closest_match.h"
#include "content_replacer/replace.h"
#include "content_replacer/text_places.h"
#include "text/lines.h"
#include "text/search.h"
#include "text/utf8.h"
#include "text/whitespace.h"

namespace tavrell::content_replacer {

namespace {

// Window hashes are polynomials in the hashes of their lines modulo the
// Mersenne prime 2^61 - 1, where products stay exact in 128 bits.
constexpr std::uint64_t kModulus = (std::uint64_t{1} << 61) - 1;
constexpr std::uint64_t kBase = 0x1f3d5b79a2c4e681 % kModulus;

std::uint64_t mul_mod(std::uint64_t a, std::uint64_t b) {
  const unsigned __int128 p = static_cast<unsigned __int128>(a) * b;
  const std::uint64_t r =
      static_cast<std::uint64_t>(p & kModulus) + static_cast<std::uint64_t>(p >> 61);
  return r >= kModulus ? r - kModulus : r;
}

// Remembered answers of text searches, for texts up to kFoundBytes long: a
// longer one is worth a scan again rather than a copy kept.
constexpr std::size_t kFoundKept = 4;
constexpr std::size_t kFoundBytes = std::size_t{1} << 16;

}  // namespace

ContentIndex::ContentIndex(std::string_view content, Breaks breaks, IndexTuning tuning)
    : content_(content), tuning_(tuning) {
  if (breaks == Breaks::Normalize && content.find("\r\n") != std::string_view::npos) {
    normalized_ = normalize_line_breaks(content);
    content_ = normalized_;
  }
}

ContentIndex::~ContentIndex() = default;

bool ContentIndex::use_tables() {
  // Lines are numbered in 32 bits in the tables.
  return searches_ > tuning_.scanned_searches &&
         lines().size() < std::numeric_limits<std::uint32_t>::max();
}

const std::vector<std::string_view>& ContentIndex::lines() {
  if (!lines_) lines_ = text::split_lines(content_);
  return *lines_;
}

const std::vector<std::string_view>& ContentIndex::trimmed_lines() {
  if (!trimmed_lines_) {
    const auto& all = lines();
    trimmed_lines_.emplace();
    trimmed_lines_->reserve(all.size());
    for (std::string_view line : all) trimmed_lines_->push_back(text::trim(line));
  }
  return *trimmed_lines_;
}

void ContentIndex::build_joined() {
  joined_ready_ = true;
  const auto& all = lines();
  line_offsets_.reserve(all.size());
  // The lines are views into the content; they lie back to back with one
  // "\n" between them unless the lines rule dropped a "\r".
  bool contiguous = true;
  for (std::size_t k = 0; k + 1 < all.size() && contiguous; ++k) {
    contiguous = all[k].data() + all[k].size() + 1 == all[k + 1].data();
  }
  if (contiguous) {
    for (std::string_view line : all) {
      line_offsets_.push_back(static_cast<std::size_t>(line.data() - content_.data()));
    }
    const std::size_t end = all.empty() ? 0 : line_offsets_.back() + all.back().size();
    joined_ = content_.substr(0, end);
    return;
  }
  joined_store_.reserve(content_.size());
  for (std::size_t k = 0; k < all.size(); ++k) {
    if (k > 0) joined_store_.push_back('\n');
    line_offsets_.push_back(joined_store_.size());
    joined_store_.append(all[k]);
  }
  joined_ = joined_store_;
}

std::string_view ContentIndex::window(std::size_t begin, std::size_t count) {
  ensure_joined();
  const std::size_t last = begin + count - 1;
  const std::size_t from = line_offsets_[begin];
  return joined_.substr(from, line_offsets_[last] + (*lines_)[last].size() - from);
}

void ContentIndex::find_non_blank() {
  const auto& trimmed = trimmed_lines();
  const std::size_t n = trimmed.size();
  next_non_blank_.assign(n + 1, n);
  previous_non_blank_.assign(n, std::string_view::npos);
  for (std::size_t k = n; k-- > 0;) {
    next_non_blank_[k] = trimmed[k].empty() ? next_non_blank_[k + 1] : k;
  }
  std::size_t last = std::string_view::npos;
  for (std::size_t k = 0; k < n; ++k) {
    if (!trimmed[k].empty()) last = k;
    previous_non_blank_[k] = last;
  }
}

void ContentIndex::ensure_hashes() {
  if (!prefix_hash_.empty()) return;
  const auto& all = lines();
  prefix_hash_.reserve(all.size() + 1);
  power_.reserve(all.size() + 1);
  prefix_hash_.push_back(0);
  power_.push_back(1);
  const std::hash<std::string_view> line_hash;
  for (std::string_view line : all) {
    const std::uint64_t h = mul_mod(prefix_hash_.back(), kBase) + line_hash(line) % kModulus;
    prefix_hash_.push_back(h >= kModulus ? h - kModulus : h);
    power_.push_back(mul_mod(power_.back(), kBase));
  }
}

std::uint64_t ContentIndex::window_hash(std::size_t begin, std::size_t count) {
  ensure_hashes();
  const std::uint64_t whole = prefix_hash_[begin + count];
  const std::uint64_t before = mul_mod(prefix_hash_[begin], power_[count]);
  return whole >= before ? whole - before : whole + kModulus - before;
}

const LineGroups& ContentIndex::trimmed_groups() {
  if (!trimmed_groups_) {
    const auto& trimmed = trimmed_lines();
    trimmed_groups_.emplace(trimmed.size(), [&trimmed](std::size_t k) { return trimmed[k]; });
  }
  return *trimmed_groups_;
}

std::vector<std::size_t> ContentIndex::lines_trimmed_to(std::string_view t) {
  std::vector<std::size_t> out;
  if (use_tables()) {
    const std::span<const std::uint32_t> found = trimmed_groups().lines_with(t);
    out.assign(found.begin(), found.end());
    return out;
  }
  const auto& trimmed = trimmed_lines();
  for (std::size_t i = 0; i < trimmed.size(); ++i) {
    if (trimmed[i] == t) out.push_back(i);
  }
  return out;
}

bool ContentIndex::grams_ready() {
  if (grams_) return true;
  if (!text::GramIndex::fits(content_.size()) ||
      scanned_ / std::max<std::size_t>(content_.size(), 1) < tuning_.scans_before_grams) {
    return false;
  }
  grams_ = std::make_unique<text::GramIndex>(content_);
  return true;
}

std::size_t ContentIndex::find(std::string_view pattern, std::size_t from) {
  if (pattern.empty() || from > content_.size() || pattern.size() > content_.size() - from) {
    return text::find_text(content_, pattern, from);
  }
  for (const FoundText& f : found_) {
    if (f.from == from && f.pattern == pattern) return f.at;
  }
  std::optional<std::size_t> at;
  if (grams_ready()) at = grams_->find(pattern, from);
  if (!at) {
    at = text::find_text(content_, pattern, from);
    scanned_ += (*at == std::string_view::npos ? content_.size() : *at + pattern.size()) - from;
  }
  // Texts cut from the content are candidates, each asked about once or
  // twice in a row; the texts derived from old_string are the ones asked
  // again.
  if (pattern.size() > kFoundBytes) return *at;
  const std::less_equal<const char*> at_or_before;
  for (const std::string_view whole : {content_, joined_ready_ ? joined_ : content_}) {
    if (at_or_before(whole.data(), pattern.data()) &&
        at_or_before(pattern.data() + pattern.size(), whole.data() + whole.size())) {
      return *at;
    }
  }
  FoundText found{std::string(pattern), from, *at};
  if (found_.size() < kFoundKept) {
    found_.push_back(std::move(found));
  } else {
    found_[next_found_] = std::move(found);
    next_found_ = (next_found_ + 1) % kFoundKept;
  }
  return *at;
}

std::vector<std::size_t> ContentIndex::lines_containing(std::string_view needle,
                                                        std::size_t limit) {
  std::vector<std::size_t> out;
  if (needle.empty() || limit == 0) return out;
  const auto& all = lines();
  auto start_of = [&](std::size_t k) {
    return static_cast<std::size_t>(all[k].data() - content_.data());
  };
  if (grams_ready()) {
    // Each occurrence lies in the line that starts last at or before it; it
    // counts when it ends within that line (not in a "\r" the lines rule
    // dropped).
    const bool usable = grams_->for_each(needle, [&](std::size_t hit) {
      const auto after = std::upper_bound(
          all.begin(), all.end(), hit, [&](std::size_t offset, std::string_view line) {
            return offset < static_cast<std::size_t>(line.data() - content_.data());
          });
      if (after == all.begin()) return true;
      const std::size_t k = static_cast<std::size_t>(after - all.begin()) - 1;
      if (hit + needle.size() > start_of(k) + all[k].size()) return true;
      if (out.empty() || out.back() != k) out.push_back(k);
      return out.size() < limit;
    });
    if (usable) return out;
    out.clear();
  }
  // A needle that holds the last needle scanned for is contained only in
  // lines that contain that one: while those are few, they are checked alone.
  if (containing_ && needle.find(containing_->first) != std::string_view::npos) {
    for (std::size_t k : containing_->second) {
      if (out.size() >= limit) break;
      if (text::find_text(all[k], needle) != std::string_view::npos) out.push_back(k);
    }
    return out;
  }
  // A scan that stops short of the limit has read the whole content and found
  // every line: kept for a needle that holds this one, while they are few.
  scanned_ += content_.size();
  out = detail::lines_containing(content_, all, needle, limit);
  if (out.size() < limit && out.size() <= all.size() / 8 + 16) {
    containing_.emplace(std::string(needle), out);
  }
  return out;
}

const std::vector<std::size_t>& ContentIndex::trimmed_code_points() {
  if (trimmed_code_points_.empty()) {
    const auto& trimmed = trimmed_lines();
    trimmed_code_points_.reserve(trimmed.size());
    for (std::string_view line : trimmed) {
      trimmed_code_points_.push_back(text::count_decoded(line));
    }
  }
  return trimmed_code_points_;
}

const std::vector<std::uint64_t>& ContentIndex::bytes_before() {
  if (bytes_before_.empty()) {
    const auto& all = lines();
    bytes_before_.reserve(all.size() + 1);
    lost_cr_before_.reserve(all.size() + 1);
    bytes_before_.push_back(0);
    lost_cr_before_.push_back(0);
    for (std::size_t i = 0; i < all.size(); ++i) {
      bytes_before_.push_back(bytes_before_.back() + all[i].size());
      // A "\r\n" that survived the normalisation (from "\r\r\n") loses its
      // "\r" to the lines rule.
      const bool lost_cr =
          i + 1 < all.size() &&
          static_cast<std::size_t>(all[i + 1].data() - all[i].data()) - all[i].size() != 1;
      lost_cr_before_.push_back(lost_cr_before_.back() + (lost_cr ? 1 : 0));
    }
  }
  return bytes_before_;
}

const std::vector<std::size_t>& ContentIndex::lost_cr_before() {
  bytes_before();
  return lost_cr_before_;
}

const std::vector<std::uint64_t>& ContentIndex::steps_before() {
  if (steps_before_.empty()) {
    const auto& all = lines();
    steps_before_.reserve(all.size() + 1);
    steps_before_.push_back(0);
    for (std::string_view line : all) {
      steps_before_.push_back(steps_before_.back() + text::count_code_points(line) + 1);
    }
  }
  return steps_before_;
}

TextPlaces& ContentIndex::text_places() {
  if (!text_places_) text_places_ = std::make_unique<TextPlaces>(*this);
  return *text_places_;
}

}  // namespace tavrell::content_replacer
