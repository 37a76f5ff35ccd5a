// Checks the failure reports below the Python surface, on random inputs from a
// seeded generator:
//   - find_occurrences against a byte-by-byte scan (periodic patterns, the
//     empty pattern at every character boundary, malformed UTF-8), and
//     find_text on longer texts against std::string_view::find;
//   - the closest match against the plain scan of every window in ascending
//     order with the full distance, on files of look-alike lines large enough
//     for the pruning bounds to decide, and on large windows (stale copies of
//     a hundred lines and more, similarities exactly at the threshold, equal
//     windows that tie, multi-byte lines) with every vector width this
//     processor runs and the portable path;
//   - every report on arbitrary bytes (no crash, no read out of bounds under
//     the sanitizers), and a cut comparison text that stays valid UTF-8.
// Prints "ok" or the first failure and exits non-zero.
//
//   reports_property [cases]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "content_replacer/closest_match.h"
#include "content_replacer/piece_bounds.h"
#include "content_replacer/reports.h"
#include "text/bit_parallel_lanes.h"
#include "text/levenshtein.h"
#include "text/lines.h"
#include "text/search.h"
#include "text/utf8.h"
#include "text/whitespace.h"

namespace {

using namespace tavrell;
using namespace tavrell::content_replacer;

std::mt19937 rng(20240611);

std::size_t pick(std::size_t n) {
  return rng() % n;
}

[[noreturn]] void fail(const char* what, const std::string& a, const std::string& b) {
  std::printf("FAIL %s\n[%s]\n[%s]\n", what, a.substr(0, 300).c_str(), b.substr(0, 300).c_str());
  std::exit(1);
}

std::string normalize(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') continue;
    out += s[i];
  }
  return out;
}

void check_occurrences(const std::string& text, const std::string& pattern) {
  std::vector<std::size_t> want;
  if (pattern.empty()) {
    for (std::size_t i = 0; i < text.size();) {
      want.push_back(i);
      text::decode_next(text, i);
    }
    want.push_back(text.size());
  } else {
    for (std::size_t i = 0; i + pattern.size() <= text.size(); ++i) {
      if (text.compare(i, pattern.size(), pattern) == 0) want.push_back(i);
    }
  }
  if (text::find_occurrences(text, pattern) != want) fail("find_occurrences", text, pattern);
  for (std::size_t from : {std::size_t{0}, text.size() / 2, text.size(), text.size() + 1}) {
    // The first occurrence at or after from; the empty pattern occurs at from
    // itself, wherever that is, as long as it is within the text.
    std::size_t expected = std::string_view::npos;
    if (pattern.empty()) {
      if (from <= text.size()) expected = from;
    } else {
      const auto it = std::lower_bound(want.begin(), want.end(), from);
      if (it != want.end()) expected = *it;
    }
    if (text::find_text(text, pattern, from) != expected) {
      fail("find_text", text, pattern + " from " + std::to_string(from));
    }
  }
  for (std::size_t at : {std::size_t{0}, text.size() / 2, text.size(), text.size() + 5}) {
    const auto clamped = std::min(at, text.size());
    const auto lf = std::count(text.begin(), text.begin() + clamped, '\n');
    if (text::line_number_at(text, at) != 1 + static_cast<std::uint64_t>(lf)) {
      fail("line_number_at", text, std::to_string(at));
    }
  }
  // Counted once over increasing offsets, the line numbers are the same.
  const std::vector<std::uint64_t> numbers = text::line_numbers_at(text, want);
  for (std::size_t k = 0; k < want.size(); ++k) {
    if (numbers[k] != text::line_number_at(text, want[k])) {
      fail("line_numbers_at", text, std::to_string(want[k]));
    }
  }
}

std::optional<FuzzyMatchInfo> exhaustive(const std::string& content, const std::string& old) {
  const auto lines = text::split_lines(content);
  const auto old_lines = text::split_lines(old);
  const std::size_t n = old_lines.size();
  if (n == 0 || lines.size() < n) return std::nullopt;
  auto anchor = std::find_if(old_lines.begin(), old_lines.end(),
                             [](std::string_view l) { return !text::is_blank(l); });
  if (anchor == old_lines.end()) return std::nullopt;
  const std::size_t windows = lines.size() - n + 1;
  std::set<std::size_t> starts;
  for (std::size_t j = 0; j < lines.size(); ++j) {
    if (lines[j].find(*anchor) == std::string_view::npos) continue;
    for (std::size_t s = j >= 5 ? j - 5 : 0; s <= j + 5 && s < windows; ++s) starts.insert(s);
  }
  if (starts.empty()) {
    for (std::size_t s = 0; s < std::min<std::size_t>(windows, 100); ++s) starts.insert(s);
  }
  std::optional<FuzzyMatchInfo> best;
  for (std::size_t s : starts) {
    const std::string window = text::join_line_range(lines, s, s + n);
    if (window.empty()) continue;
    // The one-column path: the vector kernels are what is being checked.
    const std::uint64_t distance =
        *text::levenshtein_distance_bounded(old, window, UINT64_MAX, {0, 1});
    const double sim = 1.0 - static_cast<double>(distance) /
                                 static_cast<double>(std::max(old.size(), window.size()));
    if (sim >= 0.8 && (!best || sim > best->similarity)) {
      best = FuzzyMatchInfo{sim, s + 1, s + n, window, comparison_text(old, window)};
    }
  }
  return best;
}

bool same_match(const std::optional<FuzzyMatchInfo>& got,
                const std::optional<FuzzyMatchInfo>& want) {
  return got.has_value() == want.has_value() &&
         (!got ||
          (got->similarity == want->similarity && got->start_line == want->start_line &&
           got->end_line == want->end_line && got->text == want->text && got->diff == want->diff));
}

std::string mutate(std::string s, std::size_t edits) {
  // ASCII edits at ASCII positions keep the text valid UTF-8.
  for (std::size_t e = 0; e < edits && !s.empty(); ++e) {
    const std::size_t at = pick(s.size());
    if (static_cast<unsigned char>(s[at]) >= 0x80) continue;
    switch (pick(3)) {
      case 0:
        s[at] = static_cast<char>('a' + pick(26));
        break;
      case 1:
        s.erase(at, 1);
        break;
      default:
        s.insert(at, 1, static_cast<char>('a' + pick(26)));
    }
  }
  return s;
}

void check_closest_match() {
  // The last two lines have three bytes per character: the distance counts
  // characters while the similarity divides by bytes.
  static const char* const kPool[] = {
      "    value = compute(a, b)",
      "    return value",
      "def handle(a, b):",
      "    if a > b:",
      "        a += 1",
      "",
      "    name = \xc3\xa9t\xc3\xa9",
      "\t# note \xe4\xb8\xad",
      "    return y  # done",
      "  z = [1, 2, 3]",
      "    \xe5\x90\x8d\xe5\x89\x8d = \xe8\xa8\x88\xe7\xae\x97(\xe5\x80\xa4)",
      "\t\xe8\xbf\x94\xe5\x9b\x9e \xe4\xb8\xad\xe6\x96\x87\xe5\xad\x97"};
  constexpr std::size_t kPoolSize = std::size(kPool);
  std::vector<std::string> lines;
  const std::size_t count = 20 + pick(220);
  for (std::size_t i = 0; i < count; ++i) {
    std::string l = kPool[pick(kPoolSize)];
    lines.push_back(pick(3) == 0 ? mutate(l, 1 + pick(3)) : l);
  }
  if (pick(5) == 0) {  // exact copies of one block: equal windows tie, the earliest wins
    const std::size_t block = 3 + pick(10);
    for (std::size_t i = block; i < lines.size(); ++i) lines[i] = lines[i - block];
  }
  std::string content;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) content += pick(25) == 0 ? "\r\r\n" : (pick(10) == 0 ? "\r\n" : "\n");
    content += lines[i];
  }
  const std::size_t n = 2 + pick(40);
  const std::size_t start = pick(lines.size());
  std::string old;
  for (std::size_t i = start; i < std::min(lines.size(), start + n); ++i) {
    if (i > start) old += '\n';
    old += pick(2) ? mutate(lines[i], pick(6)) : lines[i];
  }
  if (pick(4) == 0) {  // look-alike lines in another order: no close window
    old.clear();
    for (std::size_t i = 0; i < n; ++i) old += std::string(i ? "\n" : "") + kPool[pick(kPoolSize)];
  }
  if (pick(5) == 0) old = mutate(old, 30);
  content = normalize(content);
  old = normalize(old);

  const NotFound report = not_found_report(content, old);
  const std::optional<FuzzyMatchInfo> want = exhaustive(content, old);
  if (!same_match(report.closest_match, want)) {
    fail("closest match differs from the plain scan", content, old);
  }
}

// A line of code: the numbers make lines distinct yet alike (75% similar and
// more), which is what leaves the cheap bounds undecided.
std::string code_line() {
  static const char* const kForms[] = {"    total_%u = compute(item_%u, %u);",
                                       "    if (count_%u > limit_%u) return %u;",
                                       "    \xe5\x90\x8d\xe5\x89\x8d_%u = \xe8\xa8\x88(%u, %u);",
                                       "  log(\"%u \xc3\xa9t\xc3\xa9 %u\", %u);"};
  const bool ascii_only = pick(3) != 0;
  char buf[96];
  std::snprintf(buf, sizeof buf, kForms[pick(ascii_only ? 2 : 4)],
                static_cast<unsigned>(pick(1000)), static_cast<unsigned>(pick(1000)),
                static_cast<unsigned>(pick(100000)));
  return buf;
}

// One changed ASCII character in the middle of the line.
std::string typo(std::string line) {
  for (std::size_t tries = 0; tries < 8 && !line.empty(); ++tries) {
    const std::size_t at = line.size() / 3 + pick(line.size() / 3 + 1);
    if (at < line.size() && static_cast<unsigned char>(line[at]) < 0x80) {
      line[at] = line[at] == '#' ? '@' : '#';
      break;
    }
  }
  return line;
}

std::string join(const std::vector<std::string>& lines, std::size_t from, std::size_t to) {
  std::string out;
  for (std::size_t i = from; i < to; ++i) {
    if (i > from) out += '\n';
    out += lines[i];
  }
  return out;
}

// Windows of a hundred lines and more: long measurements (grouped columns),
// many pieces (the piece scan in lanes), many windows settled by the bounds
// that measured neighbours lend, the seeds' bound on what is left (old longer
// or shorter than the window) and the probes of windows about as close as the
// seeds allow. Each case is checked with every width, and with the piece bounds
// worked out before any measurement as well as when the search chooses.
void check_large_windows() {
  std::vector<std::string> lines;
  const std::size_t count = 150 + pick(250);
  for (std::size_t i = 0; i < count; ++i) lines.push_back(code_line());
  const std::size_t n = 60 + pick(90);
  const std::size_t start = pick(count - n + 1);
  std::vector<std::string> old_lines(lines.begin() + static_cast<std::ptrdiff_t>(start),
                                     lines.begin() + static_cast<std::ptrdiff_t>(start + n));
  switch (pick(9)) {
    case 0:  // a stale copy: every line changed, the anchor too
      for (auto& l : old_lines) l = typo(l);
      break;
    case 1:  // stale but for its first line, which anchors it
      for (std::size_t i = 1; i < n; ++i) old_lines[i] = typo(old_lines[i]);
      break;
    case 2: {  // the file repeats a block: equal windows tie, the earliest wins
      const std::size_t block = 5 + pick(20);
      for (std::size_t i = block; i < count; ++i) lines[i] = lines[i - block];
      old_lines.assign(lines.begin() + static_cast<std::ptrdiff_t>(start),
                       lines.begin() + static_cast<std::ptrdiff_t>(start + n));
      for (std::size_t i = 1; i < n; i += 1 + pick(4)) old_lines[i] = typo(old_lines[i]);
      break;
    }
    case 3: {  // exactly at the threshold: k substitutions by a character the
               // window lacks, in a window of 5k bytes, so the distance is k
               // and the similarity is 1 - k / 5k
      for (std::size_t i = start; i < start + n; ++i) {
        for (char& c : lines[i]) {
          if (static_cast<unsigned char>(c) >= 0x80 || c == '~') c = 'u';
        }
      }
      while (join(lines, start, start + n).size() % 5 != 0) lines[start + n - 1] += 'x';
      const std::string window = join(lines, start, start + n);
      std::string changed = window;
      std::size_t k = window.size() / 5 - pick(2);  // at the threshold or just above it
      // The first line stays: it anchors the window.
      for (std::size_t at = window.find('\n') + 2; at < changed.size() && k > 0; at += 2) {
        if (changed[at] != '\n' && changed[at - 1] != '\n') {
          changed[at] = '~';
          --k;
        }
      }
      old_lines.clear();
      for (std::string_view l : text::split_lines(changed)) old_lines.emplace_back(l);
      break;
    }
    case 4:  // a few lines gone and others added: a near copy shifted inside
      old_lines.erase(old_lines.begin() + static_cast<std::ptrdiff_t>(1 + pick(n / 2)));
      old_lines.insert(old_lines.begin() + static_cast<std::ptrdiff_t>(n / 2), code_line());
      break;
    case 5: {  // the anchor on every few lines, old a stale copy that starts on it
               // or beside it: every window in play, the close copy among windows
               // shifted by a line or two; sometimes a line more or less in old
      const std::size_t period = 2 + pick(7);
      for (std::size_t i = 0; i < count; i += period) lines[i] = "    }";
      old_lines.assign(lines.begin() + static_cast<std::ptrdiff_t>(start),
                       lines.begin() + static_cast<std::ptrdiff_t>(start + n));
      old_lines[0] = "    }";
      for (std::size_t i = 1; i < n; ++i) old_lines[i] = typo(old_lines[i]);
      if (pick(3) == 0)
        old_lines.erase(old_lines.begin() + static_cast<std::ptrdiff_t>(1 + pick(n - 1)));
      if (pick(3) == 0)
        old_lines.insert(old_lines.begin() + static_cast<std::ptrdiff_t>(1 + pick(n - 2)),
                         code_line());
      break;
    }
    case 6: {  // blank lines in the file, windows that end on them, and old with
               // empty last lines (the comparison drops them)
      for (std::size_t i = 0; i < count; ++i) {
        if (pick(4) == 0) lines[i].clear();
      }
      old_lines.assign(lines.begin() + static_cast<std::ptrdiff_t>(start),
                       lines.begin() + static_cast<std::ptrdiff_t>(start + n));
      for (std::size_t i = 0; i < n; i += 1 + pick(2)) old_lines[i] = typo(old_lines[i]);
      for (std::size_t i = n - 1 - pick(std::min<std::size_t>(n, 4)); i < n; ++i)
        old_lines[i].clear();
      break;
    }
    case 7:  // a copy with letters swapped on every line, a few times: each swap
             // costs two edits and hides from the character balance, and the
             // seeds see one edit where there are several, so the close copy
             // fails its probe and must win after it
      for (std::size_t i = 1; i < n; ++i) {
        std::string& l = old_lines[i];
        for (std::size_t k = 3 + pick(2); k > 0 && l.size() > 2; --k) {
          const std::size_t at = pick(l.size() - 1);
          if (static_cast<unsigned char>(l[at]) < 0x80 &&
              static_cast<unsigned char>(l[at + 1]) < 0x80) {
            std::swap(l[at], l[at + 1]);
          }
        }
      }
      break;
    default:  // look-alike lines in another order: no close window
      for (auto& l : old_lines) l = lines[pick(count)];
  }
  const std::string content = join(lines, 0, count) + (pick(2) ? "\n" : "");
  const std::string old = join(old_lines, 0, old_lines.size()) + (pick(3) == 0 ? "\n" : "");

  const std::optional<FuzzyMatchInfo> want = exhaustive(content, old);
  const auto content_lines = text::split_lines(content);
  for (std::size_t lanes : {1, 4, 8}) {
    if (lanes > text::bit_parallel::widest_column_group()) continue;
    // The piece bounds at once, or as the search chooses.
    for (std::size_t pieces_after : {0, 1}) {
      if (!same_match(
              detail::find_closest_match(content, content_lines, old, {lanes, pieces_after}),
              want)) {
        fail(lanes == 1 ? "closest match (portable) differs from the plain scan"
                        : "closest match (vector lanes) differs from the plain scan",
             content, old);
      }
    }
  }
}

// The piece bounds on their own: whatever the goals (and so the band of
// positions each piece is sought in), no window's bound exceeds its distance
// from old. Old is a window with lines moved from its front to its back (an
// alignment far off the diagonal), a stale copy, lines from elsewhere, or
// lines made longer or shorter, so that some distances lie within the band
// and some beyond it.
void check_piece_bounds() {
  // Lines of random letters leave a piece no cheap match but its own, so the
  // bounds come close to the distances; code lines leave it many.
  const bool letters = pick(2);
  std::vector<std::string> lines;
  const std::size_t count = 40 + pick(200);
  for (std::size_t i = 0; i < count; ++i) {
    if (!letters) {
      lines.push_back(code_line());
      continue;
    }
    std::string l;
    for (std::size_t k = 10 + pick(40); k > 0; --k) l += static_cast<char>('a' + pick(26));
    lines.push_back(l);
  }
  const std::size_t n = 8 + pick(std::min<std::size_t>(count - 8, 120));
  const std::size_t start = pick(count - n + 1);
  std::vector<std::string> old_lines(lines.begin() + static_cast<std::ptrdiff_t>(start),
                                     lines.begin() + static_cast<std::ptrdiff_t>(start + n));
  switch (pick(4)) {
    case 0: {  // k lines moved from the front to the back, or back to front
      const std::size_t k = 1 + pick(pick(2) ? n / 2 : n / 8 + 1);
      std::rotate(old_lines.begin(),
                  old_lines.begin() + static_cast<std::ptrdiff_t>(pick(2) ? k : n - k),
                  old_lines.end());
      break;
    }
    case 1:
      for (auto& l : old_lines) l = typo(l);
      break;
    case 2:
      for (auto& l : old_lines) l = lines[pick(count)];
      break;
    default:  // longer or shorter lines than the window's
      for (auto& l : old_lines) l = pick(2) ? l + l.substr(0, pick(l.size())) : l.substr(pick(8));
  }
  const std::string content = join(lines, 0, count);
  const std::string old = join(old_lines, 0, n);
  const auto content_lines = text::split_lines(content);
  // Small goals only (a narrow band, most distances beyond it), or mostly
  // goals that keep the window in the pass to the end.
  const bool small_goals = pick(3) == 0;
  std::vector<detail::PieceBounds::Open> windows;
  for (std::size_t s = 0; s + n <= count; ++s) {
    if (pick(3) == 0) continue;
    windows.push_back({s, small_goals || pick(4) == 0 ? pick(64) : old.size() / (1 + pick(4))});
  }
  for (std::size_t lanes : {1, 4, 8}) {
    if (lanes > text::bit_parallel::widest_column_group()) continue;
    detail::PieceBounds bounds;
    bounds.compute(old, content_lines, n, windows, lanes);
    for (const auto& w : windows) {
      const std::string window = join(lines, w.start, w.start + n);
      const std::uint64_t distance =
          *text::levenshtein_distance_bounded(old, window, UINT64_MAX, {0, 1});
      if (bounds.bound(w.start) > distance) {
        fail("piece bound above the distance", window,
             old + "\n(bound " + std::to_string(bounds.bound(w.start)) + ", distance " +
                 std::to_string(distance) + ", goal " + std::to_string(w.goal) + ")");
      }
    }
  }
}

void check_arbitrary_bytes() {
  static const char* const kAtoms[] = {"a",
                                       "b",
                                       "\n",
                                       "\r",
                                       "\r\n",
                                       " ",
                                       "\xc3\xa9",
                                       "\xc3",
                                       "\xa9",
                                       "\xe4\xb8\xad",
                                       "\xf0\x9f\x98\x80",
                                       "\xf0\x9f",
                                       "\xff",
                                       "\x80",
                                       "ab\n",
                                       "  x\n"};
  auto gen = [](std::size_t max) {
    std::string s;
    for (std::size_t i = pick(max); i > 0; --i) s += kAtoms[pick(16)];
    return s;
  };
  const std::string content = gen(pick(8) == 0 ? 300 : 30);
  const std::string old = gen(pick(8) == 0 ? 150 : 12);
  const std::string pattern = gen(5);
  not_found_report(content, old);
  multiple_matches_report(content, old, pattern);
  comparison_text(old, content);
  check_occurrences(content, pattern);
}

// find_text on texts long enough for its 32-start blocks, over alphabets
// small enough that the pattern's rarest bytes stand almost everywhere (the
// fall back to the linear search) or seldom, with patterns cut from the text
// (found at the start, inside a block, in the last starts) or made up.
void check_find_text_blocks() {
  static const char* const kAlphabets[] = {"ab", "a\n ", "xyz;(){}\t ",
                                           "\xc3\xa9"
                                           "a"};
  const std::string alphabet = kAlphabets[pick(4)];
  std::string text;
  for (std::size_t k = pick(400); k > 0; --k) text += alphabet[pick(alphabet.size())];
  std::string pattern;
  const std::size_t length = 1 + pick(pick(4) == 0 ? 80 : 6);
  if (!text.empty() && pick(3) != 0) {
    const std::size_t at = pick(text.size());
    pattern = text.substr(at, length);
  } else {
    for (std::size_t k = length; k > 0; --k) pattern += alphabet[pick(alphabet.size())];
  }
  for (std::size_t from : {std::size_t{0}, pick(text.size() + 1), text.size() / 3}) {
    const std::size_t want = std::string_view(text).find(pattern, from);
    if (text::find_text(text, pattern, from) != want) {
      fail("find_text", text, pattern + " from " + std::to_string(from));
    }
  }
}

void check_cut_keeps_characters() {
  static const char* const kChars[] = {"a", "\xc3\xa9", "\xe4\xb8\xad", "\xf0\x9f\x98\x80", "\n"};
  std::string old, window;
  for (std::size_t i = 500 + pick(800); i > 0; --i) old += kChars[pick(5)];
  for (std::size_t i = 500 + pick(800); i > 0; --i) window += kChars[pick(5)];
  const std::string diff = comparison_text(old, window);
  const std::string mark = "\n...(diff truncated)";
  if (diff.size() > 2000 && (diff.size() > 2000 + mark.size() ||
                             diff.compare(diff.size() - mark.size(), mark.size(), mark) != 0)) {
    fail("comparison text not cut at 2000 bytes", diff, "");
  }
  for (std::size_t i = 0; i < diff.size();) {
    if (text::decode_next(diff, i) == 0xFFFD) fail("comparison text cut a character", diff, "");
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int cases = argc > 1 ? std::atoi(argv[1]) : 500;
  static const char* const kPieces[] = {"a", "b", "ab", "\xc3\xa9", "\n", "\xff"};
  for (int i = 0; i < cases * 4; ++i) {
    std::string text, pattern;
    for (std::size_t k = pick(60); k > 0; --k) text += kPieces[pick(pick(2) ? 2 : 6)];
    for (std::size_t k = pick(6); k > 0; --k) pattern += kPieces[pick(pick(2) ? 2 : 6)];
    check_occurrences(text, pattern);
  }
  for (int i = 0; i < cases * 4; ++i) check_find_text_blocks();
  for (int i = 0; i < cases; ++i) check_closest_match();
  for (int i = 0; i < cases / 10; ++i) check_large_windows();
  for (int i = 0; i < cases / 2; ++i) check_piece_bounds();
  for (int i = 0; i < cases * 4; ++i) check_arbitrary_bytes();
  for (int i = 0; i < cases / 4; ++i) check_cut_keeps_characters();
  std::printf("ok\n");
  return 0;
}
