#include "content_replacer/text_places.h"

#include <algorithm>
#include <functional>

namespace tavrell::content_replacer {

namespace {

// Inner runs up to this many lines are compared line by line; longer ones
// through ShiftedRuns, which compares each distance's lines once overall.
constexpr std::size_t kDirectLines = 8;

}  // namespace

bool TextPlaces::prepare() {
  if (prepared_) return usable_;
  prepared_ = true;
  const std::string_view content = index_.content();
  // The lines must be the pieces between the line breaks, byte for byte: not
  // so where the lines rule dropped a "\r" before a line break.
  ends_with_break_ = !content.empty() && content.back() == '\n';
  if (content.size() >= 2 && content.substr(content.size() - 2) == "\r\n") return false;
  if (!index_.joined_is_content()) return false;
  lines_ = &index_.lines();
  equal_runs_ = std::make_unique<ShiftedRuns>(*lines_);
  usable_ = true;
  return true;
}

// The piece that holds the byte at offset, or that ends there: a break
// belongs to the piece before it.
std::size_t TextPlaces::piece_at(std::size_t offset) {
  if (ends_with_break_ && offset == index_.content().size()) return lines_->size();
  const auto& starts = index_.line_offsets();
  return static_cast<std::size_t>(std::upper_bound(starts.begin(), starts.end(), offset) -
                                  starts.begin()) -
         1;
}

const TextPlaces::RunIndex& TextPlaces::runs_of(std::size_t count) {
  const auto [it, added] = indexes_.try_emplace(count);
  RunIndex& index = it->second;
  if (!added) return index;
  // Runs from line 1 on: a run at line 0 has no line before it.
  const std::size_t lines = lines_->size();
  index.reserve(lines - count);
  for (std::size_t s = 1; s + count <= lines; ++s)
    index.emplace_back(index_.window_hash(s, count), s);
  std::sort(index.begin(), index.end());
  return index;
}

std::optional<TextPlaces::FirstTwo> TextPlaces::first_two(std::string_view text) {
  const std::string_view content = index_.content();
  if (text.size() < 2) return std::nullopt;  // no room for two line breaks
  const std::less_equal<const char*> at_or_before;
  if (!at_or_before(content.data(), text.data()) ||
      !at_or_before(text.data() + text.size(), content.data() + content.size())) {
    return std::nullopt;
  }
  if (!prepare()) return std::nullopt;
  const std::size_t begin = static_cast<std::size_t>(text.data() - content.data());
  const std::size_t end = begin + text.size();
  const std::size_t head = piece_at(begin);
  const std::size_t tail = piece_at(end);
  if (tail < head + 2) return std::nullopt;  // fewer than two line breaks
  const std::size_t inner = tail - head - 1;
  // The text is the end of piece head, the pieces between whole, and the
  // start of piece tail.
  const std::string_view front =
      content.substr(begin, piece_start(head) + piece(head).size() - begin);
  const std::string_view back = content.substr(piece_start(tail), end - piece_start(tail));

  const RunIndex& index = runs_of(inner);
  const std::uint64_t hash = index_.window_hash(head + 1, inner);
  auto run = std::lower_bound(index.begin(), index.end(), std::pair{hash, std::size_t{0}});
  std::optional<FirstTwo> found;
  for (; run != index.end() && run->first == hash; ++run) {
    const std::size_t s = run->second;
    if (s + inner >= piece_count()) break;  // no piece after the run: nor for later runs
    // The edges first: they cost a line each and tell most places apart
    // where the inner lines are common ones.
    const std::string_view before = piece(s - 1);
    if (before.size() < front.size() || before.substr(before.size() - front.size()) != front) {
      continue;
    }
    if (piece(s + inner).substr(0, back.size()) != back) continue;
    // Runs of equal hash almost always hold equal lines; compare to be sure,
    // a few lines directly, a long run through what is known about the
    // distance between the two.
    const std::size_t own = head + 1;
    if (s != own) {
      bool equal = true;
      if (inner <= kDirectLines) {
        for (std::size_t t = 0; t < inner && equal; ++t) equal = piece(s + t) == piece(own + t);
      } else {
        equal = equal_runs_->equal(std::min(s, own), s > own ? s - own : own - s, inner);
      }
      if (!equal) continue;
    }
    if (found) {
      found->another = true;
      return found;
    }
    found = FirstTwo{piece_start(s - 1) + before.size() - front.size(), false};
  }
  return found;
}

}  // namespace tavrell::content_replacer
