#include "content_replacer/written_text.h"

#include <algorithm>
#include <cstdint>

#include "text/lines.h"
#include "text/whitespace.h"

namespace tavrell::content_replacer {
namespace {

std::int64_t count_line_feeds(std::string_view s) {
  return static_cast<std::int64_t>(text::count_line_feeds(s));
}

std::string_view leading_white_space(std::string_view s) {
  return s.substr(0, text::leading_white_space_bytes(s));
}

std::string_view trailing_white_space(std::string_view s) {
  return s.substr(s.size() - text::trailing_white_space_bytes(s));
}

// Offset just past the n-th line feed of s (n >= 1; s holds at least n).
std::size_t past_line_feed(std::string_view s, std::int64_t n) {
  std::size_t pos = 0;
  for (; n > 0; --n) pos = s.find('\n', pos) + 1;
  return pos;
}

// Offset of the n-th line feed of s counted from its end (n >= 1; s holds at
// least n).
std::size_t line_feed_from_end(std::string_view s, std::int64_t n) {
  std::size_t pos = s.size();
  for (; n > 0; --n) pos = s.rfind('\n', pos - 1);
  return pos;
}

// True when the text between the line break before pos (or the start of the
// content) and pos is whitespace and not empty: the occurrence stands after
// the indentation of its line.
bool indented_at(std::string_view content, std::size_t pos) {
  const std::string_view before = trailing_white_space(content.substr(0, pos));
  const std::size_t line_feed = before.rfind('\n');
  if (line_feed == std::string_view::npos) return !before.empty() && before.size() == pos;
  return line_feed + 1 < before.size();
}

}  // namespace

FittedEdit fit_replacement(std::string_view content, std::size_t pos, std::size_t candidate_length,
                           std::size_t limit, const ReplacementTexts& texts) {
  const std::string_view old_form = texts.old_form;
  std::string_view written = texts.replacement;
  FittedEdit edit;
  edit.length = candidate_length;

  // Line-oriented strategies propose whole lines without their final line
  // break. When old_string ended with one and new_string brings its own (or
  // deletes the text), the content's line break goes too: otherwise every
  // such edit leaves a doubled line break, and a deletion a blank line.
  const std::string_view candidate = content.substr(pos, candidate_length);
  const auto ends_with_line_feed = [](std::string_view s) {
    return !s.empty() && s.back() == '\n';
  };
  if (!ends_with_line_feed(candidate) && ends_with_line_feed(texts.old_string) &&
      (written.empty() || ends_with_line_feed(written)) && pos + candidate_length < limit &&
      content[pos + candidate_length] == '\n') {
    ++edit.length;
  }

  const std::string_view span = content.substr(pos, edit.length);
  if (span == old_form) {
    edit.text = std::string(written);
    return edit;
  }

  // The edge whitespace of new_string that old_string carries too but the
  // span lacks was copied around the text, not meant to be written; edge
  // whitespace the span has and old_string lacks stays in the file.
  std::string_view kept_before, kept_after;

  // 1. Leading blank lines.
  const std::string_view old_lead = leading_white_space(old_form);
  const std::string_view span_lead = leading_white_space(span);
  const std::int64_t lead = count_line_feeds(old_lead) - count_line_feeds(span_lead);
  if (lead > 0) {
    const std::string_view written_lead = leading_white_space(written);
    const std::int64_t n = std::min(lead, count_line_feeds(written_lead));
    written.remove_prefix(past_line_feed(written_lead, n));
  } else if (lead < 0) {
    kept_before = span_lead.substr(0, past_line_feed(span_lead, -lead));
  }

  // 2. The indentation of old_string's first line, when the span starts at
  // the text itself and the content keeps the indentation in front of it.
  const std::size_t last_line_feed = old_lead.rfind('\n');
  const std::string_view indent =
      last_line_feed == std::string_view::npos ? old_lead : old_lead.substr(last_line_feed + 1);
  if (!indent.empty() && !span.empty() && text::leading_white_space_bytes(span) == 0 &&
      indented_at(content, pos) && written.substr(0, indent.size()) == indent) {
    written.remove_prefix(indent.size());
  }

  // 3. Trailing line breaks.
  const std::string_view old_trail = trailing_white_space(old_form);
  const std::string_view span_trail = trailing_white_space(span);
  const std::int64_t trail = count_line_feeds(old_trail) - count_line_feeds(span_trail);
  if (trail > 0) {
    const std::string_view written_trail = trailing_white_space(written);
    const std::int64_t n = std::min(trail, count_line_feeds(written_trail));
    if (n > 0) {
      written = written.substr(
          0, written.size() - written_trail.size() + line_feed_from_end(written_trail, n));
    }
  } else if (trail < 0) {
    kept_after = span_trail.substr(line_feed_from_end(span_trail, -trail));
  }

  edit.text.reserve(kept_before.size() + written.size() + kept_after.size());
  edit.text.append(kept_before).append(written).append(kept_after);
  return edit;
}

}  // namespace tavrell::content_replacer
