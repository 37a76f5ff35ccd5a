// Checks the replacement cascade against the reference kept in old_cascade.h,
// the strategies that built and compared every window in full, on random
// repetitive inputs from a seeded generator: the same line thousands of times
// over, short periods, lines that differ only in their outer whitespace (equal
// once trimmed, not byte for byte), blank lines, escapes, brackets next to
// whitespace, "\r" left inside lines, malformed UTF-8, and old_strings that
// occur in many overlapping places. For every case:
//   - each strategy's whole candidate list, repeats included, equals the
//     reference's, and a candidate is marked as a repeat exactly when an
//     earlier candidate of the list has the same text;
//   - replace_content gives the same outcome in every field and message, with
//     and without replace_all and line_hint.
// The same checks run through one ContentIndex that serves a series of
// searches on the same content, as the hunks of a diff share one, with its
// look-up tables (lines grouped by text, the gram index) used from the first
// search on or only from the third: nothing one search leaves in the index
// may change the answer of the next.
// Also checks the two helpers that tell equal runs of lines apart against
// plain comparison: EqualWindows on every window size and ShiftedRuns on
// increasing questions.
// Prints "ok" or the first failure and exits non-zero.
//
//   cascade_equivalence [cases]
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "content_replacer/content_index.h"
#include "content_replacer/equal_windows.h"
#include "content_replacer/text_places.h"
#include "old_cascade.h"
#include "random_texts.h"
#include "text/search.h"

namespace {

namespace cr = tavrell::content_replacer;

std::mt19937_64 rng(20240613);

std::size_t pick(std::size_t n) {
  return static_cast<std::size_t>(rng() % n);
}

bool chance(unsigned percent) {
  return pick(100) < percent;
}

using tavrell_tests::printable;

[[noreturn]] void fail(const std::string& what, const std::string& content, const std::string& old,
                       const std::string& detail = "") {
  std::printf("FAIL %s\ncontent [%s]\nold     [%s]\n%s\n", what.c_str(), printable(content).c_str(),
              printable(old).c_str(), detail.c_str());
  std::exit(1);
}

// ---------------------------------------------------------------------------
// Inputs

// Lines of code, and the variants that make windows equal once trimmed or
// normalised but not byte for byte.
const std::vector<std::string> kLines = {
    "x = 1",
    "x;",
    "y = foo( a, b )",
    "y = foo(a,b)",
    "if x:",
    "    return a",
    "}",
    "a\\tb",
    "a\tb",
    "say(\\\"hi\\\")",
    "say(\"hi\")",
    "\xc3\xa9t\xc3\xa9",
    "begin",
    "end",
    "z",
    "[1, 2]",
};
const std::vector<std::string> kPads = {"",         "",  "", " ", "  ", "\t", "\xe3\x80\x80",
                                        "\xc2\xa0", "\r"};
const std::vector<std::string> kBlanks = {"", "", " ", "\t", "\xe3\x80\x80 "};
const std::vector<std::string> kBreaks = {"\n", "\n", "\n", "\n", "\r\n", "\r\r\n"};
const std::vector<std::string> kOdd = {"\xff", "\xc3", "\xa9", "\xe3\x80", "\\", "\\n", "( ", " )"};

std::string some_line() {
  if (chance(8)) return kBlanks[pick(kBlanks.size())];
  std::string line = kLines[pick(kLines.size())];
  if (chance(10)) line += kOdd[pick(kOdd.size())];
  return line;
}

// A line with other outer whitespace.
std::string repad(const std::string& line) {
  return kPads[pick(kPads.size())] + std::string(cr::remove_common_indentation(line)) +
         (chance(40) ? kPads[pick(kPads.size())] : "");
}

struct Case {
  std::vector<std::string> lines;  // the content's lines
  // anchored_lines: first anchor, filler, last anchor, then any other fillers
  std::vector<std::string> frame;
  std::string content;
  std::string old;
};

// A content made of a short period of lines repeated, with some lines
// re-padded, some blank lines added and some lines swapped for others.
std::vector<std::string> repetitive_lines() {
  std::vector<std::string> period(1 + pick(chance(50) ? 2 : 6));
  for (auto& l : period) l = some_line();
  const std::size_t count = chance(85) ? 2 + pick(60) : 100 + pick(300);
  std::vector<std::string> lines;
  const unsigned noise = chance(40) ? 0 : static_cast<unsigned>(pick(25));
  for (std::size_t i = 0; i < count; ++i) {
    std::string l = period[i % period.size()];
    if (chance(noise)) l = chance(50) ? repad(l) : some_line();
    lines.push_back(l);
    if (chance(noise / 3)) lines.push_back(kBlanks[pick(kBlanks.size())]);
  }
  if (chance(15)) {  // the same half twice: windows that occur exactly twice
    const std::vector<std::string> half = lines;
    lines.insert(lines.end(), half.begin(), half.end());
  }
  return lines;
}

// Lines framed by anchors: many first anchors that share one last anchor, or
// blocks between the two repeated, so that block_anchor compares many blocks
// whose middle lines are the same lines again.
std::vector<std::string> anchored_lines(std::vector<std::string>& frame) {
  const std::string first = chance(70) ? "begin" : "x;";
  const std::string last = chance(70) ? "end" : first;
  const std::string fill = chance(50) ? "x;" : some_line();
  // Sometimes a few fillers in any order (a blank one too): blocks as alike
  // as their middles' mix, which block_anchor must rank to the last bit.
  std::vector<std::string> fills = {fill};
  if (chance(40)) {
    fills.push_back(some_line());
    if (chance(50)) fills.push_back("");
  }
  std::vector<std::string> lines;
  const std::size_t blocks = 1 + pick(6);
  const std::size_t body = pick(chance(50) ? 6 : 40);
  for (std::size_t b = 0; b < blocks; ++b) {
    const std::size_t firsts = 1 + pick(chance(50) ? 2 : 30);
    for (std::size_t f = 0; f < firsts; ++f) lines.push_back(chance(80) ? first : repad(first));
    for (std::size_t k = 0; k < body; ++k) {
      lines.push_back(chance(85) ? fills[pick(fills.size())] : some_line());
    }
    lines.push_back(last);
  }
  frame = {first, fill, last};
  frame.insert(frame.end(), fills.begin() + 1, fills.end());
  return lines;
}

std::string join(const std::vector<std::string>& lines, std::size_t begin, std::size_t end,
                 bool random_breaks) {
  std::string out;
  for (std::size_t i = begin; i < end; ++i) {
    if (i > begin) out += random_breaks ? kBreaks[pick(kBreaks.size())] : "\n";
    out += lines[i];
  }
  return out;
}

std::string escaped(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '"') {
      out += "\\\"";
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// old_string: a window of the content, as it is or as an agent might have
// copied it.
std::string old_string_for(const std::vector<std::string>& lines,
                           const std::vector<std::string>& frame) {
  if (lines.empty() || chance(3)) return some_line();
  std::vector<std::string> picked;
  if (!frame.empty() && chance(60)) {
    // Anchors around a middle of some length, one middle line changed.
    picked.push_back(frame[0]);
    const std::size_t middle = 1 + pick(chance(50) ? 4 : 45);
    for (std::size_t k = 0; k < middle; ++k) {
      // frame[3] on: the other fillers, if any.
      const bool other = frame.size() > 3 && chance(50);
      picked.push_back(other ? frame[3 + pick(frame.size() - 3)] : frame[1]);
    }
    if (chance(60)) picked[1 + pick(middle)] = chance(50) ? frame[1] + "#" : some_line();
    picked.push_back(frame[2]);
  } else {
    const std::size_t start = pick(lines.size());
    const std::size_t length =
        1 + pick(std::min<std::size_t>(lines.size() - start, chance(70) ? 5 : lines.size()));
    picked.assign(lines.begin() + static_cast<std::ptrdiff_t>(start),
                  lines.begin() + static_cast<std::ptrdiff_t>(start + length));
  }
  switch (pick(8)) {
    case 0:  // other outer whitespace on every line
      for (auto& l : picked) l = repad(l);
      break;
    case 1:  // blank lines or whitespace around the text
      if (chance(50)) picked.insert(picked.begin(), kBlanks[pick(kBlanks.size())]);
      picked.back() += kPads[pick(kPads.size())];
      picked.front() = kPads[pick(kPads.size())] + picked.front();
      break;
    case 2:  // indented deeper
      for (auto& l : picked) l = "    " + l;
      break;
    case 3:  // inner whitespace changed
      for (auto& l : picked) {
        for (std::size_t p = l.find(", "); p != std::string::npos; p = l.find(", ", p + 1)) {
          l.erase(p + 1, 1);
        }
      }
      break;
    case 4: {  // escaped
      std::string s = escaped(join(picked, 0, picked.size(), false));
      return s + (chance(30) ? "\\n" : "");
    }
    case 5:  // a middle line changed
      if (picked.size() > 2) picked[1 + pick(picked.size() - 2)] = some_line();
      break;
    default:
      break;
  }
  std::string old = join(picked, 0, picked.size(), chance(10));
  if (chance(40)) old += "\n";
  if (chance(5)) old = " " + old + "\n\n";
  return old;
}

Case make_case() {
  Case c;
  c.lines = chance(25) ? anchored_lines(c.frame) : repetitive_lines();
  c.content = join(c.lines, 0, c.lines.size(), chance(15));
  if (chance(60)) c.content += "\n";
  c.old = old_string_for(c.lines, c.frame);
  return c;
}

// ---------------------------------------------------------------------------
// Checks

using NewRoutine = cr::Candidates (*)(cr::SearchContext&);
using OldRoutine = old_cascade::Candidates (*)(old_cascade::SearchContext&);
struct Pair {
  const char* name;
  NewRoutine now;
  OldRoutine before;
};
const Pair kPairs[] = {
    {"simple", cr::simple_replacer, old_cascade::simple_replacer},
    {"line_trimmed", cr::line_trimmed_replacer, old_cascade::line_trimmed_replacer},
    {"block_anchor", cr::block_anchor_replacer, old_cascade::block_anchor_replacer},
    {"whitespace_normalized", cr::whitespace_normalized_replacer,
     old_cascade::whitespace_normalized_replacer},
    {"indentation_flexible", cr::indentation_flexible_replacer,
     old_cascade::indentation_flexible_replacer},
    {"escape_normalized", cr::escape_normalized_replacer, old_cascade::escape_normalized_replacer},
    {"trimmed_boundary", cr::trimmed_boundary_replacer, old_cascade::trimmed_boundary_replacer},
    {"context_aware", cr::context_aware_replacer, old_cascade::context_aware_replacer},
};

// Every strategy's candidates for old in content, through ctx, against the
// reference.
void compare_strategies(cr::SearchContext& now_ctx, const std::string& c, const std::string& f) {
  old_cascade::SearchContext before_ctx(c, f);
  for (const Pair& p : kPairs) {
    const cr::Candidates now = p.now(now_ctx);
    const old_cascade::Candidates before = p.before(before_ctx);
    if (now.size() != before.size()) {
      fail(std::string(p.name) + ": " + std::to_string(now.size()) + " candidates, reference " +
               std::to_string(before.size()),
           c, f);
    }
    for (std::size_t k = 0; k < now.size(); ++k) {
      if (now[k].text != before[k]) {
        fail(std::string(p.name) + ": candidate " + std::to_string(k), c, f,
             "got  [" + printable(std::string(now[k].text)) + "]\nwant [" + printable(before[k]) +
                 "]");
      }
      bool repeat = false;
      for (std::size_t e = 0; e < k && !repeat; ++e) repeat = before[e] == before[k];
      if (now[k].repeat != repeat) {
        fail(std::string(p.name) + ": repeat mark of candidate " + std::to_string(k), c, f);
      }
    }
  }
}

void check_strategies(const std::string& content, const std::string& old) {
  // The driver hands the strategies texts with "\r\n" already turned into "\n".
  const std::string c = cr::normalize_line_breaks(content);
  const std::string f = cr::normalize_line_breaks(old);
  cr::SearchContext now_ctx(c, f);
  compare_strategies(now_ctx, c, f);
}

std::string describe(const cr::ReplaceOutcome& outcome) {
  std::string out;
  if (const auto* r = std::get_if<cr::ReplaceResult>(&outcome)) {
    out = "result " + r->strategy + " lines " + std::to_string(r->start_line) + "-" +
          std::to_string(r->end_line) + "\nmatched [" + printable(r->matched_text) +
          "]\ncontent [" + printable(r->content) + "]";
    return out;
  }
  const auto& e = std::get<cr::ReplaceError>(outcome);
  if (const auto* nf = std::get_if<cr::NotFound>(&e)) {
    out = "not found [" + printable(nf->message) + "]";
    if (nf->closest_match) {
      const auto& m = *nf->closest_match;
      out += " closest " + std::to_string(m.similarity) + " " + std::to_string(m.start_line) + "-" +
             std::to_string(m.end_line) + " [" + printable(m.text) + "] [" + printable(m.diff) +
             "]";
    }
  } else if (const auto* mm = std::get_if<cr::MultipleMatches>(&e)) {
    out = "multiple [" + printable(mm->message) + "] at";
    for (auto l : mm->locations) out += " " + std::to_string(l);
  } else {
    out = "no change";
  }
  return out;
}

// Checks replace_content against the reference, through index when given.
void check_outcome(const std::string& content, const std::string& old,
                   const std::string& replacement, bool replace_all,
                   std::optional<std::uint32_t> hint, cr::ContentIndex* index = nullptr) {
  const cr::ReplaceOutcome now =
      index ? cr::replace_content(*index, old, replacement, replace_all, hint)
            : cr::replace_content(content, old, replacement, replace_all, hint);
  const cr::ReplaceOutcome before =
      old_cascade::replace_content(content, old, replacement, replace_all, hint);
  // describe() shows every field; similarity is compared exactly below.
  const std::string a = describe(now);
  const std::string b = describe(before);
  bool same = a == b;
  if (same && now.index() == 1) {
    const auto* x = std::get_if<cr::NotFound>(&std::get<cr::ReplaceError>(now));
    const auto* y = std::get_if<cr::NotFound>(&std::get<cr::ReplaceError>(before));
    if (x && y && x->closest_match && y->closest_match) {
      same = x->closest_match->similarity == y->closest_match->similarity;
    }
  }
  if (!same) {
    fail(std::string("replace_content") + (index ? " (shared index)" : "") +
             (replace_all ? " replace_all" : "") + (hint ? " hint " + std::to_string(*hint) : ""),
         content, old, "got  " + a + "\nwant " + b);
  }
}

// A series of searches on the case's content through one index each: the
// case's old_string first, then others cut from the same lines. After each
// replace_content (which counts the search), the strategies run on the same
// index too.
void check_shared_index(const Case& c, const std::vector<std::string>& replacements) {
  const std::string normalized = cr::normalize_line_breaks(c.content);
  cr::ContentIndex eager(c.content, cr::ContentIndex::Breaks::Normalize, cr::IndexTuning{0, 0, 0});
  cr::ContentIndex gradual(c.content, cr::ContentIndex::Breaks::Normalize, cr::IndexTuning{2, 3});
  std::string old = c.old;
  for (int search = 0; search < 6; ++search) {
    if (search > 0) old = old_string_for(c.lines, c.frame);
    const std::string& replacement = replacements[pick(replacements.size())];
    const bool replace_all = chance(30);
    const std::optional<std::uint32_t> hint =
        !replace_all && chance(30) ? std::optional<std::uint32_t>(pick(c.lines.size() + 3))
                                   : std::nullopt;
    for (cr::ContentIndex* index : {&eager, &gradual}) {
      check_outcome(c.content, old, replacement, replace_all, hint, index);
      const std::string f = cr::normalize_line_breaks(old);
      cr::SearchContext ctx(*index, f);
      compare_strategies(ctx, normalized, f);
    }
  }
}

void check_equal_windows(const Case& c) {
  const std::string content = cr::normalize_line_breaks(c.content);
  cr::SearchContext ctx(content, "");
  const auto& lines = ctx.content_lines();
  for (std::size_t count = 1; count <= lines.size(); count += 1 + pick(3)) {
    cr::EqualWindows windows(ctx, count);
    std::vector<std::size_t> seen;  // first window of each class, by class id
    for (std::size_t i = 0; i + count <= lines.size(); ++i) {
      if (chance(20)) continue;  // classes hold over any increasing selection
      const cr::EqualWindows::Class got = windows.classify(i);
      std::size_t want = seen.size();
      for (std::size_t k = 0; k < seen.size() && want == seen.size(); ++k) {
        if (ctx.window(seen[k], count) == ctx.window(i, count)) want = k;
      }
      const bool is_new = want == seen.size();
      if (is_new) seen.push_back(i);
      if (got.id != want || got.first != is_new) {
        fail("EqualWindows of " + std::to_string(count) + " lines at " + std::to_string(i), content,
             "");
      }
    }
  }
}

// TextPlaces against two scans, on pieces of the content: whole windows of
// lines and pieces that begin and end inside lines. A window of three or more
// lines must be answered (not left to a scan) whenever the content's lines are
// the pieces between its line breaks.
void check_text_places(const Case& c) {
  const std::string content = cr::normalize_line_breaks(c.content);
  cr::SearchContext ctx(content, "");
  cr::TextPlaces places(ctx);
  const auto& lines = ctx.content_lines();
  const bool lines_are_pieces =
      ctx.joined_is_content() && !(content.size() >= 2 && content.ends_with("\r\n"));
  for (int q = 0; q < 40 && lines.size() >= 3; ++q) {
    const std::size_t first_line = pick(lines.size() - 2);
    const std::size_t count = 3 + pick(lines.size() - first_line - 2);
    std::size_t begin = ctx.line_offset(first_line);
    std::size_t end =
        ctx.line_offset(first_line + count - 1) + lines[first_line + count - 1].size();
    const bool whole = chance(60);
    if (!whole) {
      begin += pick(lines[first_line].size() + 1);
      end -= pick(lines[first_line + count - 1].size() + 1);
      if (chance(20) && end < content.size()) ++end;  // the line break after it too
    }
    const std::string_view piece = std::string_view(content).substr(begin, end - begin);
    const auto got = places.first_two(piece);
    if (!got) {
      if (whole && lines_are_pieces)
        fail("TextPlaces left a window of lines to a scan", content, "");
      continue;
    }
    const std::size_t first = tavrell::text::find_text(content, piece);
    const bool another = tavrell::text::find_text(content, piece, first + 1) != std::string::npos;
    if (got->first != first || got->another != another) {
      fail("TextPlaces on [" + printable(std::string(piece)) + "]", content, "",
           "got " + std::to_string(got->first) + (got->another ? " and another" : "") + ", want " +
               std::to_string(first) + (another ? " and another" : ""));
    }
  }
}

void check_shifted_runs() {
  static const std::string_view kTexts[] = {"a", "b", "c", "d", "e"};
  std::vector<std::string_view> ids(1 + pick(200));
  const std::size_t period = 1 + pick(4);
  for (std::size_t i = 0; i < ids.size(); ++i) ids[i] = kTexts[chance(10) ? pick(5) : i % period];
  cr::ShiftedRuns runs(ids);
  std::size_t x = 0;
  for (int q = 0; q < 60 && x < ids.size(); ++q) {
    const std::size_t shift = 1 + pick(std::min<std::size_t>(6, ids.size()));
    if (x + shift > ids.size()) break;
    const std::size_t length = pick(ids.size() - x - shift + 1);
    bool want = true;
    for (std::size_t k = 0; k < length; ++k) want = want && ids[x + k] == ids[x + shift + k];
    if (runs.equal(x, shift, length) != want) {
      fail("ShiftedRuns at " + std::to_string(x) + " shift " + std::to_string(shift) + " length " +
               std::to_string(length),
           "", "");
    }
    x += pick(4);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const long cases = argc > 1 ? std::atol(argv[1]) : 3000;
  const std::vector<std::string> replacements = {"NEW", "", "NEW\n", "a\\tb\\n", "\n  NEW\n\n"};
  // Tiny contents first: the empty one leaves the driver no scan to spend
  // before it looks candidates up by their lines.
  for (const char* content : {"", "\n", "\n\n\n", "a\r\n", "a\nb\r\n", "a\nb\nc", "a\nb\nc\n"}) {
    for (const char* old : {" ", "\n", " \n\n ", "a\nb\nc", "a\nb\nc\n", "\n\n"}) {
      check_strategies(content, old);
      check_outcome(content, old, "NEW", false, std::nullopt);
      check_outcome(content, old, "NEW", true, std::nullopt);
      check_outcome(content, old, "NEW", false, 2);
    }
  }
  for (long i = 0; i < cases; ++i) {
    const Case c = make_case();
    check_strategies(c.content, c.old);
    const std::string& replacement = replacements[pick(replacements.size())];
    check_outcome(c.content, c.old, replacement, false, std::nullopt);
    check_outcome(c.content, c.old, replacement, true, std::nullopt);
    const std::uint32_t hint = static_cast<std::uint32_t>(pick(c.lines.size() + 3));
    check_outcome(c.content, c.old, replacement, false, hint);
    check_shared_index(c, replacements);
    if (i % 10 == 0) check_equal_windows(c);
    check_text_places(c);
    check_shifted_runs();
  }
  std::printf("ok\n");
  return 0;
}
