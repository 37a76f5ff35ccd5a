#include "content_replacer/search_context.h"

#include <functional>

#include "text/lines.h"
#include "text/whitespace.h"

namespace tavrell::content_replacer {

namespace {

std::vector<std::string_view> trimmed(const std::vector<std::string_view>& lines) {
  std::vector<std::string_view> out;
  out.reserve(lines.size());
  for (std::string_view line : lines) out.push_back(text::trim(line));
  return out;
}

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

}  // namespace

const std::vector<std::string_view>& SearchContext::content_lines() {
  if (!content_lines_) content_lines_ = text::split_lines(content_);
  return *content_lines_;
}

const std::vector<std::string_view>& SearchContext::find_lines() {
  if (!find_lines_) find_lines_ = text::split_lines(find_);
  return *find_lines_;
}

const std::vector<std::string_view>& SearchContext::trimmed_content_lines() {
  if (!trimmed_content_lines_) trimmed_content_lines_ = trimmed(content_lines());
  return *trimmed_content_lines_;
}

const std::vector<std::string_view>& SearchContext::trimmed_find_lines() {
  if (!trimmed_find_lines_) trimmed_find_lines_ = trimmed(find_lines());
  return *trimmed_find_lines_;
}

std::vector<std::size_t> SearchContext::lines_trimmed_to(std::string_view t) {
  const auto& trimmed = trimmed_content_lines();
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < trimmed.size(); ++i) {
    if (trimmed[i] == t) out.push_back(i);
  }
  return out;
}

void SearchContext::build_joined() {
  joined_ready_ = true;
  const auto& lines = content_lines();
  line_offsets_.reserve(lines.size());
  // The lines are views into the content; they lie back to back with one
  // "\n" between them unless the lines rule dropped a "\r".
  bool contiguous = true;
  for (std::size_t k = 0; k + 1 < lines.size() && contiguous; ++k) {
    contiguous = lines[k].data() + lines[k].size() + 1 == lines[k + 1].data();
  }
  if (contiguous) {
    for (std::string_view line : lines) {
      line_offsets_.push_back(static_cast<std::size_t>(line.data() - content_.data()));
    }
    const std::size_t end = lines.empty() ? 0 : line_offsets_.back() + lines.back().size();
    joined_ = content_.substr(0, end);
    return;
  }
  joined_store_.reserve(content_.size());
  for (std::size_t k = 0; k < lines.size(); ++k) {
    if (k > 0) joined_store_.push_back('\n');
    line_offsets_.push_back(joined_store_.size());
    joined_store_.append(lines[k]);
  }
  joined_ = joined_store_;
}

std::string_view SearchContext::window(std::size_t begin, std::size_t count) {
  ensure_joined();
  const std::size_t last = begin + count - 1;
  const std::size_t from = line_offsets_[begin];
  return joined_.substr(from, line_offsets_[last] + (*content_lines_)[last].size() - from);
}

void SearchContext::find_non_blank() {
  const auto& trimmed = trimmed_content_lines();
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

void SearchContext::ensure_hashes() {
  if (!prefix_hash_.empty()) return;
  const auto& lines = content_lines();
  prefix_hash_.reserve(lines.size() + 1);
  power_.reserve(lines.size() + 1);
  prefix_hash_.push_back(0);
  power_.push_back(1);
  const std::hash<std::string_view> line_hash;
  for (std::string_view line : lines) {
    const std::uint64_t h = mul_mod(prefix_hash_.back(), kBase) + line_hash(line) % kModulus;
    prefix_hash_.push_back(h >= kModulus ? h - kModulus : h);
    power_.push_back(mul_mod(power_.back(), kBase));
  }
}

std::uint64_t SearchContext::window_hash(std::size_t begin, std::size_t count) {
  ensure_hashes();
  const std::uint64_t whole = prefix_hash_[begin + count];
  const std::uint64_t before = mul_mod(prefix_hash_[begin], power_[count]);
  return whole >= before ? whole - before : whole + kModulus - before;
}

}  // namespace tavrell::content_replacer
