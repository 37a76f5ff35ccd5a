#include "diff_parser/edited_text.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace tavrell::diff_parser {
namespace {

// Edits moved or shifted before the text is written out as a new base. An
// edit shifts the offsets of every edit after it, so edits in random order
// cost the length of the list each, while a diff's hunks, which come in file
// order, cost about nothing. Writing out costs about the length of the text,
// plus an index rebuilt over it, so that much shifting pays for it.
std::size_t max_shifted(std::size_t base_size) {
  return std::max<std::size_t>(base_size / 8, 4096);
}

// Bytes of edit text made before the text is written out as a new base. Edits
// that overlap earlier ones absorb them and copy their text, so this bounds
// that copying by the cost of one write-out.
std::size_t max_written(std::size_t base_size) {
  return std::max<std::size_t>(base_size, std::size_t{1} << 16);
}

std::uint64_t count_line_feeds(std::string_view s) {
  return static_cast<std::uint64_t>(std::count(s.begin(), s.end(), '\n'));
}

// Length of the common prefix of a and b.
std::size_t common_prefix(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  constexpr std::size_t kBlock = 4096;
  std::size_t i = 0;
  while (i + kBlock <= n && std::memcmp(a.data() + i, b.data() + i, kBlock) == 0) i += kBlock;
  while (i < n && a[i] == b[i]) ++i;
  return i;
}

// Length of the common suffix of a and b, at most limit.
std::size_t common_suffix(std::string_view a, std::string_view b, std::size_t limit) {
  constexpr std::size_t kBlock = 4096;
  std::size_t i = 0;
  while (i + kBlock <= limit && std::memcmp(a.data() + a.size() - i - kBlock,
                                            b.data() + b.size() - i - kBlock, kBlock) == 0) {
    i += kBlock;
  }
  while (i < limit && a[a.size() - 1 - i] == b[b.size() - 1 - i]) ++i;
  return i;
}

}  // namespace

EditedText::EditedText(std::string_view base, Limits limits)
    : limits_(limits), base_(base), size_(base.size()) {}

bool EditedText::over_limits(std::size_t more_edits, std::size_t more_written) const {
  if (limits_.max_edits != 0 && edits_.size() + more_edits > limits_.max_edits) return true;
  const std::size_t written = limits_.max_written ? limits_.max_written : max_written(base_.size());
  return written_ + more_written > written || shifted_ > max_shifted(base_.size());
}

void EditedText::reset(std::string&& text) {
  owned_base_ = std::move(text);
  base_ = owned_base_;
  line_starts_.clear();
  edits_.clear();
  slot_of_id_.clear();
  size_ = base_.size();
  ++generation_;
  written_ = 0;
  shifted_ = 0;
  counted_queries_ = 0;
  written_out_.reset();
}

std::string_view EditedText::view() {
  if (edits_.empty()) return base_;
  if (!written_out_) written_out_ = copy(0, size_);
  return *written_out_;
}

std::string EditedText::take() {
  std::string out;
  if (!edits_.empty()) {
    out = written_out_ ? std::move(*written_out_) : copy(0, size_);
  } else if (base_.data() == owned_base_.data()) {
    out = std::move(owned_base_);
  } else {
    out = std::string(base_);
  }
  reset(std::string());
  return out;
}

EditedText::Place EditedText::locate(std::size_t offset) const {
  // The last edit whose text starts at or before offset.
  const auto it = std::upper_bound(edits_.begin(), edits_.end(), offset,
                                   [](std::size_t x, const Edit& e) { return x < e.w_begin; });
  if (it == edits_.begin()) return Place{-1, false, offset, 0};
  const auto k = static_cast<std::ptrdiff_t>(it - edits_.begin()) - 1;
  const Edit& e = edits_[static_cast<std::size_t>(k)];
  if (offset < e.w_end()) return Place{k, true, 0, offset - e.w_begin};
  return Place{k, false, e.end + (offset - e.w_end()), 0};
}

std::size_t EditedText::stretch_w_begin(std::ptrdiff_t k) const {
  return k < 0 ? 0 : edits_[static_cast<std::size_t>(k)].w_end();
}

std::size_t EditedText::stretch_base_begin(std::ptrdiff_t k) const {
  return k < 0 ? 0 : edits_[static_cast<std::size_t>(k)].end;
}

template <class Visit>
void EditedText::for_each_piece(std::size_t from, std::size_t to, Visit&& visit) const {
  if (from >= to) return;
  const Place at = locate(from);
  std::ptrdiff_t k = at.edit;
  bool in_text = at.inside;
  std::size_t offset = in_text ? at.relative : at.base_offset;
  std::size_t remaining = to - from;
  const auto count = static_cast<std::ptrdiff_t>(edits_.size());
  while (remaining > 0) {
    // The current source: edit k's text, or the base up to the next edit.
    std::string_view source;
    if (in_text) {
      source = edits_[static_cast<std::size_t>(k)].text;
    } else {
      const std::size_t stop =
          k + 1 < count ? edits_[static_cast<std::size_t>(k + 1)].begin : base_.size();
      source = base_.substr(0, stop);
    }
    const std::size_t n = std::min(source.size() - offset, remaining);
    if (n > 0) {
      if (!visit(source.substr(offset, n))) return;
      remaining -= n;
    }
    if (in_text) {
      in_text = false;
      offset = edits_[static_cast<std::size_t>(k)].end;
    } else {
      if (++k >= count) break;
      in_text = true;
      offset = 0;
    }
  }
}

std::string EditedText::copy(std::size_t from, std::size_t to) const {
  std::string out;
  if (from < to) out.reserve(to - from);
  for_each_piece(from, to, [&](std::string_view piece) {
    out.append(piece);
    return true;
  });
  return out;
}

bool EditedText::equals_at(std::size_t offset, std::string_view pattern) const {
  if (offset > size_ || pattern.size() > size_ - offset) return false;
  std::size_t done = 0;
  bool equal = true;
  for_each_piece(offset, offset + pattern.size(), [&](std::string_view piece) {
    equal = std::memcmp(piece.data(), pattern.data() + done, piece.size()) == 0;
    done += piece.size();
    return equal;
  });
  return equal;
}

std::size_t EditedText::line_start(std::size_t offset) const {
  // Walks back from offset, piece by piece, to the nearest line feed. A piece
  // almost always starts a line, so this rarely looks past the first one.
  const Place at = locate(offset);
  std::ptrdiff_t k = at.edit;
  bool in_text = at.inside;
  std::string_view before;
  std::size_t w_start;
  if (in_text) {
    const Edit& e = edits_[static_cast<std::size_t>(k)];
    before = std::string_view(e.text).substr(0, at.relative);
    w_start = e.w_begin;
  } else {
    const std::size_t start = stretch_base_begin(k);
    before = base_.substr(start, at.base_offset - start);
    w_start = stretch_w_begin(k);
  }
  for (;;) {
    const std::size_t lf = before.rfind('\n');
    if (lf != std::string_view::npos) return w_start + lf + 1;
    if (w_start == 0) return 0;
    if (in_text) {
      // The piece before edit k's text: the base stretch after edit k - 1.
      const std::size_t stop = edits_[static_cast<std::size_t>(k)].begin;
      --k;
      const std::size_t start = stretch_base_begin(k);
      before = base_.substr(start, stop - start);
      w_start = stretch_w_begin(k);
      in_text = false;
    } else {
      // The piece before the stretch after edit k: edit k's text.
      const Edit& e = edits_[static_cast<std::size_t>(k)];
      before = e.text;
      w_start = e.w_begin;
      in_text = true;
    }
  }
}

std::size_t EditedText::line_end(std::size_t offset) const {
  std::size_t result = size_;
  std::size_t pos = offset;
  for_each_piece(offset, size_, [&](std::string_view piece) {
    const void* hit = std::memchr(piece.data(), '\n', piece.size());
    if (hit != nullptr) {
      result = pos + static_cast<std::size_t>(static_cast<const char*>(hit) - piece.data()) + 1;
      return false;
    }
    pos += piece.size();
    return true;
  });
  return result;
}

const std::vector<std::size_t>& EditedText::base_line_starts() {
  if (line_starts_.empty()) {
    line_starts_.push_back(0);
    const char* data = base_.data();
    for (std::size_t pos = 0; pos < base_.size();) {
      const void* hit = std::memchr(data + pos, '\n', base_.size() - pos);
      if (hit == nullptr) break;
      pos = static_cast<std::size_t>(static_cast<const char*>(hit) - data) + 1;
      line_starts_.push_back(pos);
    }
  }
  return line_starts_;
}

std::uint64_t EditedText::base_lines_before(std::size_t p) {
  // Listing every line start of the base costs about one pass over it; for
  // the first few questions about its first part, counting is cheaper.
  constexpr std::size_t kCountedQueries = 8;
  if (line_starts_.empty() && counted_queries_ < kCountedQueries && p <= base_.size() / 16) {
    ++counted_queries_;
    return count_line_feeds(base_.substr(0, p));
  }
  const std::vector<std::size_t>& starts = base_line_starts();
  return static_cast<std::uint64_t>(std::upper_bound(starts.begin(), starts.end(), p) -
                                    starts.begin()) -
         1;
}

std::uint64_t EditedText::line_number(std::size_t offset) {
  const Place at = locate(offset);
  if (at.inside) {
    const Edit& e = edits_[static_cast<std::size_t>(at.edit)];
    return 1 + e.w_lines + count_line_feeds(std::string_view(e.text).substr(0, at.relative));
  }
  const std::uint64_t base_lines = base_lines_before(at.base_offset);
  if (at.edit < 0) return 1 + base_lines;
  const Edit& e = edits_[static_cast<std::size_t>(at.edit)];
  return 1 + e.w_lines + e.text_lines + (base_lines - e.base_lines_before_end);
}

std::optional<std::size_t> EditedText::offset_of_base(std::size_t p) const {
  // The last edit starting at or before p. Edits do not overlap, and an edit
  // that only inserts (an empty base range) sorts before one that starts at
  // the same offset, so no other edit can cover p.
  const auto it = std::upper_bound(edits_.begin(), edits_.end(), p,
                                   [](std::size_t x, const Edit& e) { return x < e.begin; });
  if (it == edits_.begin()) return p;
  const Edit& e = *(it - 1);
  if (p < e.end) return std::nullopt;
  return e.w_end() + (p - e.end);
}

void EditedText::refresh_from(std::size_t slot) {
  for (std::size_t k = slot; k < edits_.size(); ++k) {
    Edit& e = edits_[k];
    if (k == 0) {
      e.w_begin = e.begin;
      e.w_lines = e.base_lines_before_begin;
    } else {
      const Edit& prev = edits_[k - 1];
      e.w_begin = prev.w_end() + (e.begin - prev.end);
      e.w_lines =
          prev.w_lines + prev.text_lines + (e.base_lines_before_begin - prev.base_lines_before_end);
    }
    slot_of_id_[e.id] = static_cast<std::uint32_t>(k);
  }
  size_ =
      edits_.empty() ? base_.size() : edits_.back().w_end() + (base_.size() - edits_.back().end);
}

void EditedText::replace(std::size_t begin, std::size_t end, std::string_view replacement) {
  if (begin == end && replacement.empty()) return;

  // Widen the change to whole lines: from the start of the line holding begin
  // to the end of the line holding the last replaced byte (for an insertion,
  // of the line it is inserted into, unless it goes before a line), and one
  // line further when what is written there would run into the next line.
  const std::size_t zone_begin = line_start(begin);
  std::size_t zone_end = end > begin ? line_end(end - 1) : begin;
  if (end == begin && begin > zone_begin) zone_end = line_end(begin);
  std::string text = copy(zone_begin, begin);
  text.append(replacement);
  if (zone_end == end && !text.empty() && text.back() != '\n' && zone_end < size_) {
    zone_end = line_end(zone_end);
  }
  text.append(copy(end, zone_end));

  // The edits the widened change overlaps are absorbed into it: those that
  // do not end at or before its start nor begin at or after its end. An edit
  // with empty text lying strictly inside counts too.
  const auto first = static_cast<std::size_t>(
      std::partition_point(edits_.begin(), edits_.end(),
                           [&](const Edit& e) { return e.w_end() <= zone_begin; }) -
      edits_.begin());
  // An insertion between lines where an edit deleted lines goes after that
  // edit, which then counts as ending before it.
  const auto last = std::max(
      first, static_cast<std::size_t>(
                 std::partition_point(edits_.begin(), edits_.end(),
                                      [&](const Edit& e) { return e.w_begin < zone_end; }) -
                 edits_.begin()));
  std::size_t union_begin = zone_begin, union_end = zone_end;
  if (first < last) {
    const Edit& head = edits_[first];
    const Edit& tail = edits_[last - 1];
    if (head.w_begin < zone_begin) {
      text.insert(0, std::string_view(head.text).substr(0, zone_begin - head.w_begin));
      union_begin = head.w_begin;
    }
    if (tail.w_end() > zone_end) {
      text.append(std::string_view(tail.text).substr(zone_end - tail.w_begin));
      union_end = tail.w_end();
    }
  }

  // The union lies in base stretches at both ends: map it back to the base.
  Edit edit;
  edit.begin =
      first == 0 ? union_begin : edits_[first - 1].end + (union_begin - edits_[first - 1].w_end());
  edit.end = last == 0 ? union_end : edits_[last - 1].end + (union_end - edits_[last - 1].w_end());
  edit.base_lines_before_begin = base_lines_before(edit.begin);
  edit.base_lines_before_end = base_lines_before(edit.end);
  edit.text_lines = count_line_feeds(text);
  edit.text = std::move(text);
  edit.id = static_cast<std::uint32_t>(slot_of_id_.size());
  slot_of_id_.push_back(0);
  written_ += edit.text.size();

  for (std::size_t k = first; k < last; ++k) slot_of_id_[edits_[k].id] = kGone;
  edits_.erase(edits_.begin() + static_cast<std::ptrdiff_t>(first),
               edits_.begin() + static_cast<std::ptrdiff_t>(last));
  edits_.insert(edits_.begin() + static_cast<std::ptrdiff_t>(first), std::move(edit));
  refresh_from(first);
  shifted_ += edits_.size() - first + (last - first);
  written_out_.reset();

  if (over_limits(0, 0)) reset(copy(0, size_));
}

void EditedText::assign(std::string&& result) {
  const std::string_view current = view();
  const std::size_t prefix = common_prefix(current, result);
  const std::size_t suffix =
      common_suffix(current, result, std::min(current.size(), result.size()) - prefix);
  const std::size_t changed = result.size() - prefix - suffix;
  if (over_limits(1, changed)) {
    reset(std::move(result));
    return;
  }
  replace(prefix, current.size() - suffix, std::string_view(result).substr(prefix, changed));
  if (!edits_.empty()) written_out_ = std::move(result);
}

}  // namespace tavrell::diff_parser
