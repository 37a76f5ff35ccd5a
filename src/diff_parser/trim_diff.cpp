#include "diff_parser/trim_diff.h"

#include <optional>
#include <vector>

#include "text/indentation.h"
#include "text/lines.h"

namespace tavrell::diff_parser {
namespace {

// A line that carries file content behind its one-byte marker. File headers
// ("---", "+++") start with a marker character too but are not content.
bool is_content_line(std::string_view line) {
  if (line.empty()) return false;
  const char c = line[0];
  if (c != ' ' && c != '-' && c != '+') return false;
  return !line.starts_with("---") && !line.starts_with("+++");
}

}  // namespace

std::string trim_diff(std::string_view diff_text) {
  const std::vector<std::string_view> lines = text::split_lines(diff_text);

  // The bodies behind the markers, collected rather than taken through a
  // filtered view: clang 14 cannot compile the standard library's range
  // adaptors of g++ 12, and the fuzzers are built with clang.
  std::vector<std::string_view> bodies;
  bodies.reserve(lines.size());
  for (const std::string_view line : lines) {
    if (is_content_line(line)) bodies.push_back(line.substr(1));
  }
  const std::optional<std::size_t> common = text::common_indentation(bodies);
  if (!common || *common == 0) return std::string(diff_text);
  const std::size_t width = *common;

  std::string out;
  out.reserve(diff_text.size());
  bool first = true;
  for (const std::string_view line : lines) {
    if (!first) out.push_back('\n');
    first = false;
    if (!is_content_line(line)) {
      out.append(line);
      continue;
    }
    // Blank bodies lose the common indentation too when they are long enough;
    // shorter ones, and lines whose cut would fall inside a character, stay
    // whole.
    if (const auto rest = text::remove_indentation(line.substr(1), width)) {
      out.push_back(line[0]);
      out.append(*rest);
    } else {
      out.append(line);
    }
  }
  return out;
}

}  // namespace tavrell::diff_parser
