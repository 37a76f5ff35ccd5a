// The two failure reports of the replacement engine. Their messages are read
// by the agent that asked for the edit, so every byte of them is fixed: the
// agent (and the tools around it) key on these exact words.
#include "content_replacer/reports.h"

#include <algorithm>
#include <charconv>

#include "content_replacer/closest_match.h"
#include "content_replacer/content_index.h"
#include "text/lines.h"
#include "text/preview.h"
#include "text/search.h"
#include "text/utf8.h"
#include "text/whitespace.h"

namespace tavrell::content_replacer {
namespace {

constexpr std::string_view kNotFoundHead = "Search text not found in file.";
constexpr std::string_view kDebuggingTips =
    "\n\nDebugging tips:\n"
    "1. Check for exact whitespace/indentation match\n"
    "2. Verify line endings match the file (\\r\\n vs \\n)\n"
    "3. Ensure the search text hasn't been modified\n"
    "4. Try reading the file section first to get exact text";
constexpr std::string_view kMultipleTail =
    "\n\nTo fix, include more surrounding context in old_string to uniquely identify the target "
    "location, or use replace_all=True to replace all occurrences, or provide a line_hint to "
    "select the closest match.";
constexpr std::size_t kComparisonLimit = 2000;
constexpr std::string_view kComparisonCut = "\n...(diff truncated)";
constexpr std::size_t kPreviewCodePoints = 60;
constexpr std::size_t kListedLocations = 5;
// How many lines holding the first search line the not-found message names.
constexpr std::size_t kFirstLineHits = 3;

void append_number(std::string& out, std::uint64_t value) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, r.ptr);
}

// The first line of text by the lines rule (empty when there is none).
std::string_view first_line(std::string_view text) {
  const std::size_t nl = text.find('\n');
  if (nl == std::string_view::npos) return text;
  std::size_t end = nl;
  if (end > 0 && text[end - 1] == '\r') --end;
  return text.substr(0, end);
}

// The content line (by the lines rule) that holds offset, or nothing when
// offset is where no line starts: the end of a content ending with "\n".
std::optional<std::string_view> line_holding(std::string_view content, std::size_t offset) {
  offset = std::min(offset, content.size());
  const std::size_t start = offset == 0 ? 0 : content.rfind('\n', offset - 1) + 1;
  if (start >= content.size()) return std::nullopt;
  std::size_t end = content.find('\n', start);
  if (end == std::string_view::npos) return content.substr(start);
  if (end > start && content[end - 1] == '\r') --end;
  return content.substr(start, end - start);
}

}  // namespace

std::string comparison_text(std::string_view old_string, std::string_view window) {
  const std::vector<std::string_view> a = text::split_lines(old_string);
  const std::vector<std::string_view> b = text::split_lines(window);
  std::string out = "--- SEARCH\n+++ CLOSEST MATCH\n";
  const std::size_t rows = std::max(a.size(), b.size());
  for (std::size_t k = 0; k < rows && out.size() <= kComparisonLimit; ++k) {
    const std::string_view left = k < a.size() ? a[k] : std::string_view();
    const std::string_view right = k < b.size() ? b[k] : std::string_view();
    if (left == right) {
      out.push_back(' ');
      out.append(left);
      out.push_back('\n');
      continue;
    }
    if (k < a.size()) {
      out.push_back('-');
      out.append(left);
      out.push_back('\n');
    }
    if (k < b.size()) {
      out.push_back('+');
      out.append(right);
      out.push_back('\n');
    }
  }
  // Rows past the limit would be cut off anyway, so building stops there.
  if (out.size() > kComparisonLimit) {
    out.resize(text::floor_char_boundary(out, kComparisonLimit));
    out.append(kComparisonCut);
  }
  return out;
}

NotFound not_found_report(std::string_view content, std::string_view old_string) {
  ContentIndex index(content);
  return not_found_report(index, old_string);
}

NotFound not_found_report(ContentIndex& index, std::string_view old_string) {
  NotFound report;
  std::string& message = report.message;
  message.append(kNotFoundHead);

  // Where the first search line stands tells the agent whether it is looking
  // at the right place at all; a blank first line says nothing, so it is left out.
  const std::string_view first = text::trim(first_line(old_string));
  if (!first.empty()) {
    const std::vector<std::size_t> hits = index.lines_containing(first, kFirstLineHits);
    message.append("\nFirst search line '");
    message.append(first);
    if (hits.empty()) {
      message.append("' not found anywhere in file");
    } else {
      message.append("' appears at line(s): ");
      for (std::size_t i = 0; i < hits.size(); ++i) {
        if (i > 0) message.append(", ");
        append_number(message, hits[i] + 1);
      }
    }
  }

  report.closest_match = detail::find_closest_match(index, old_string);
  if (report.closest_match) {
    const FuzzyMatchInfo& match = *report.closest_match;
    char buf[64];
    const auto r =
        std::to_chars(buf, buf + sizeof buf, match.similarity * 100.0, std::chars_format::fixed, 1);
    message.append("\nClosest fuzzy match (");
    message.append(buf, r.ptr);
    message.append("% similar) at lines ");
    append_number(message, match.start_line);
    message.push_back('-');
    append_number(message, match.end_line);
    message.append(":\n");
    message.append(match.diff);
  }
  message.append(kDebuggingTips);
  return report;
}

MultipleMatches multiple_matches_report(std::string_view content, std::string_view old_string,
                                        std::string_view pattern) {
  MultipleMatches report;
  const std::vector<std::size_t> offsets = text::find_occurrences(content, pattern);
  report.locations = text::line_numbers_at(content, offsets);
  const std::vector<std::uint64_t>& lines = report.locations;
  const std::size_t listed = std::min(lines.size(), kListedLocations);

  std::string& message = report.message;
  message.append("Pattern found at multiple locations (lines: ");
  for (std::size_t i = 0; i < listed; ++i) {
    if (i > 0) message.append(", ");
    append_number(message, lines[i]);
  }
  if (lines.size() > kListedLocations) {
    message.append(", ... (");
    append_number(message, lines.size());
    message.append(" total)");
  }
  message.append(").\nSearch text starts with: \"");
  text::append_preview(message, first_line(old_string), kPreviewCodePoints,
                       text::PreviewCut::CodePoints);
  message.append("\"\n\nMatch previews:");
  for (std::size_t i = 0; i < listed; ++i) {
    const std::optional<std::string_view> line = line_holding(content, offsets[i]);
    if (!line) continue;
    message.append("\n  Line ");
    append_number(message, lines[i]);
    message.append(": ");
    text::append_preview(message, *line, kPreviewCodePoints, text::PreviewCut::CodePoints);
  }
  if (lines.size() > kListedLocations) {
    message.append("\n  ... and ");
    append_number(message, lines.size() - kListedLocations);
    message.append(" more");
  }
  message.append(kMultipleTail);
  return report;
}

}  // namespace tavrell::content_replacer
