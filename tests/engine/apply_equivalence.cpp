// Checks hunk application against the plain loop it replaced, which hands
// every hunk to replace_content on the content the earlier hunks left, on
// random contents and diffs from a seeded generator: repeated lines, hunks
// that apply, fail, are ambiguous, overlap earlier edits, use text earlier
// hunks wrote, repeat earlier hunks, need a loose strategy, pure insertions,
// context-only hunks, "\r\n" and lone "\r", with and without replace_all and
// line hints, under the default tuning and under one that builds every index
// at once and writes the content out after every few edits. Also long diffs on
// larger contents where most hunks fail (not found, ambiguous, repeated) or
// match only loosely, so that the engine's index of the working content
// serves many hunks in a row, with its look-up tables used at once (eager),
// after a few searches (default) or never. Every field of the outcome is
// compared. Prints "ok" or the first difference and exits non-zero.
//
//   apply_equivalence [cases [seed]]
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "content_replacer/replace.h"
#include "diff_parser/apply.h"
#include "diff_parser/parser.h"
#include "text/whitespace.h"

namespace {

using namespace tavrell;
using namespace tavrell::diff_parser;
namespace cr = tavrell::content_replacer;

// ---------------------------------------------------------------------------
// The reference: one replace_content call per hunk, on a copy of the content.

ApplyDiffOutcome reference_run(std::string_view content, std::string_view diff_text,
                               bool replace_all, std::optional<std::uint32_t> line_hint) {
  const std::vector<DiffHunk> hunks = parse_locationless_diff(diff_text);
  if (hunks.empty()) return ApplyDiffOutcome(std::in_place_type<ApplyDiffError>, NoHunksFound{});
  std::string working(content);
  std::vector<HunkResult> results;
  std::uint64_t applied = 0;
  for (const DiffHunk& hunk : hunks) {
    HunkResult r;
    if (text::is_blank(hunk.old_text)) {
      r.error = "Pure insertion hunk (no context) - skipped";
      results.push_back(r);
      continue;
    }
    cr::ReplaceOutcome outcome =
        cr::replace_content(working, hunk.old_text, hunk.new_text, replace_all, line_hint);
    if (auto* ok = std::get_if<cr::ReplaceResult>(&outcome)) {
      r.success = true;
      r.strategy = ok->strategy;
      r.start_line = ok->start_line;
      r.end_line = ok->end_line;
      working = ok->content;
      ++applied;
    } else {
      const auto& error = std::get<cr::ReplaceError>(outcome);
      if (std::holds_alternative<cr::NoChange>(error)) {
        r.error = "old_text and new_text are identical";
      } else if (const auto* nf = std::get_if<cr::NotFound>(&error)) {
        r.error = nf->message;
      } else {
        r.error = std::get<cr::MultipleMatches>(error).message;
      }
    }
    results.push_back(r);
  }
  if (applied == 0) {
    return ApplyDiffOutcome(
        std::in_place_type<ApplyDiffError>,
        NoneApplied{"None of the " + std::to_string(hunks.size()) +
                        " diff hunks could be applied. The context lines don't match the current "
                        "file content. Please read the file again and provide accurate diff "
                        "context.",
                    hunks.size()});
  }
  ApplyDiffResult result;
  result.content = working;
  result.applied_count = applied;
  result.total_count = hunks.size();
  result.hunk_results = results;
  result.all_applied = applied == hunks.size();
  return result;
}

// ---------------------------------------------------------------------------
// Comparison

std::string show(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else {
      out += c;
    }
  }
  return out;
}

std::string show(const std::optional<std::string>& s) {
  if (!s) return "none";
  std::string out(1, '"');
  out += show(*s).substr(0, 200);
  out += '"';
  return out;
}

std::string show(const std::optional<std::uint64_t>& v) {
  return v ? std::to_string(*v) : "none";
}

std::string show(const HunkResult& r) {
  return std::string(r.success ? "ok " : "failed ") + show(r.strategy) + " " + show(r.start_line) +
         "-" + show(r.end_line) + " " + show(r.error);
}

// Empty when equal, else what differs.
std::string difference(const ApplyDiffOutcome& got, const ApplyDiffOutcome& want) {
  if (got.index() != want.index()) return "outcome kind";
  if (const auto* w = std::get_if<ApplyDiffError>(&want)) {
    const auto& g = std::get<ApplyDiffError>(got);
    if (g.index() != w->index()) return "error kind";
    if (const auto* wn = std::get_if<NoneApplied>(w)) {
      const auto& gn = std::get<NoneApplied>(g);
      if (gn.message != wn->message || gn.hunk_count != wn->hunk_count) return "none-applied";
    }
    return "";
  }
  const auto& g = std::get<ApplyDiffResult>(got);
  const auto& w = std::get<ApplyDiffResult>(want);
  if (g.content != w.content)
    return "content:\n got  " + show(g.content) + "\n want " + show(w.content);
  if (g.applied_count != w.applied_count || g.total_count != w.total_count ||
      g.all_applied != w.all_applied) {
    return "counts";
  }
  if (g.hunk_results.size() != w.hunk_results.size()) return "number of hunk results";
  for (std::size_t i = 0; i < g.hunk_results.size(); ++i) {
    const HunkResult& a = g.hunk_results[i];
    const HunkResult& b = w.hunk_results[i];
    if (a.success != b.success || a.strategy != b.strategy || a.error != b.error ||
        a.start_line != b.start_line || a.end_line != b.end_line) {
      return "hunk " + std::to_string(i) + ":\n got  " + show(a) + "\n want " + show(b);
    }
  }
  return "";
}

// ---------------------------------------------------------------------------
// Random contents and diffs

std::mt19937 rng(20241001);

std::size_t pick(std::size_t n) {
  return n == 0 ? 0 : rng() % n;
}

// Lines that repeat, that contain each other, that differ in whitespace only,
// with a multi-byte character; none starts with "-" or "+" (a diff would take
// "--x" for a header).
const std::vector<std::string> kPool = {
    "a",       "b",      "ab",          "    x;",   "x;",       "",           "}",
    "  }",     "x = 1;", "x = 2;",      "  x = 1;", "foo(bar)", "foo( bar )", "if x:",
    "    y()", "\tz",    "caf\xc3\xa9", "aaaa",     "a a",      "// note",
};

std::string pool_line() {
  return kPool[pick(kPool.size())];
}

struct Case {
  std::string content;
  std::string diff;
};

std::vector<std::string> random_content_lines() {
  std::vector<std::string> lines;
  const std::size_t n = pick(3) == 0 ? pick(6) : 4 + pick(40);
  // A small pool per case, so that lines repeat.
  std::vector<std::string> pool;
  const std::size_t kinds = 2 + pick(10);
  for (std::size_t i = 0; i < kinds; ++i) pool.push_back(pool_line());
  for (std::size_t i = 0; i < n; ++i) {
    lines.push_back(pick(6) == 0 ? "line " + std::to_string(pick(1000)) : pool[pick(pool.size())]);
  }
  return lines;
}

std::string join(const std::vector<std::string>& lines, bool crlf, bool final_break) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    out += lines[i];
    if (i + 1 < lines.size() || final_break) out += crlf && pick(8) != 0 ? "\r\n" : "\n";
  }
  return out;
}

// A line as the agent may have copied it: exact most of the time, else with
// other indentation or trailing spaces (for the loose strategies).
std::string copied(const std::string& line) {
  switch (pick(10)) {
    case 0:
      return "  " + line;
    case 1:
      return line + " ";
    default:
      return line;
  }
}

struct HunkLines {
  std::vector<std::string> lines;  // with their markers
};

std::string fresh_line(std::size_t& counter) {
  return pick(3) == 0 ? pool_line() : "new " + std::to_string(counter++);
}

Case random_case() {
  Case c;
  std::vector<std::string> lines = random_content_lines();
  const bool crlf = pick(5) == 0;
  c.content = join(lines, crlf, pick(3) != 0);
  if (pick(12) == 0 && !c.content.empty()) c.content.insert(pick(c.content.size()), "\r");

  std::vector<std::vector<std::string>> hunks;
  std::vector<std::string> written;  // lines earlier hunks added
  std::size_t counter = 0;
  const std::size_t count = 1 + pick(pick(4) == 0 ? 40 : 10);
  for (std::size_t h = 0; h < count; ++h) {
    std::vector<std::string> hunk;
    const std::size_t kind = pick(12);
    if (kind == 0 && !hunks.empty()) {
      hunk = hunks[pick(hunks.size())];  // a repeat
    } else if (kind == 1) {
      hunk.push_back("+" + fresh_line(counter));  // pure insertion
    } else if (kind == 2 && !lines.empty()) {
      hunk.push_back(" " + lines[pick(lines.size())]);  // context only
    } else if (kind == 3) {
      // Lines found nowhere, or a mix.
      const std::size_t n = 1 + pick(3);
      for (std::size_t i = 0; i < n; ++i)
        hunk.push_back("-" + (pick(2) ? pool_line() : "zz" + std::to_string(pick(50))));
      hunk.push_back("+" + fresh_line(counter));
    } else if (kind == 4 && !written.empty()) {
      // Uses a line an earlier hunk wrote.
      hunk.push_back(" " + written[pick(written.size())]);
      if (pick(2) && !lines.empty()) hunk.push_back("-" + lines[pick(lines.size())]);
      hunk.push_back("+" + fresh_line(counter));
    } else if (!lines.empty()) {
      // A window of the content: context, removed and added lines.
      const std::size_t start = pick(lines.size());
      const std::size_t len = 1 + pick(std::min<std::size_t>(6, lines.size() - start));
      for (std::size_t i = start; i < start + len; ++i) {
        const std::size_t role = pick(3);
        if (role == 0) {
          hunk.push_back(" " + copied(lines[i]));
        } else if (role == 1) {
          hunk.push_back("-" + copied(lines[i]));
        } else {
          hunk.push_back("-" + copied(lines[i]));
          const std::string added = fresh_line(counter);
          hunk.push_back("+" + added);
          written.push_back(added);
        }
      }
      if (pick(4) == 0) {
        const std::string added = fresh_line(counter);
        hunk.push_back("+" + added);
        written.push_back(added);
      }
      if (pick(10) == 0) hunk.push_back(" ");  // a trailing empty context line
    } else {
      hunk.push_back("-" + pool_line());
      hunk.push_back("+" + fresh_line(counter));
    }
    if (pick(25) == 0) hunk.back() += "\r";  // a lone "\r" in a hunk's text
    hunks.push_back(hunk);
  }
  const bool diff_crlf = pick(6) == 0;
  for (std::size_t h = 0; h < hunks.size(); ++h) {
    if (h > 0) c.diff += diff_crlf ? "\r\n" : "\n";
    for (const std::string& l : hunks[h]) c.diff += l + (diff_crlf ? "\r\n" : "\n");
  }
  return c;
}

// Also: many hunks editing a larger content in order (the common case), so
// that the indexes and the edit list see real work.
Case sequential_case() {
  Case c;
  std::vector<std::string> lines;
  const std::size_t n = 50 + pick(300);
  for (std::size_t i = 0; i < n; ++i) {
    lines.push_back(pick(4) == 0 ? pool_line()
                                 : "    v" + std::to_string(pick(n)) + " = f(" +
                                       std::to_string(i % 17) + ");");
  }
  c.content = join(lines, pick(6) == 0, true);
  std::size_t at = 0;
  std::size_t counter = 0;
  while (at < lines.size()) {
    const std::size_t len = 1 + pick(4);
    if (at + len > lines.size()) break;
    std::string hunk;
    for (std::size_t i = at; i < at + len; ++i) {
      if (pick(3) == 0) {
        hunk += "-" + lines[i] + "\n+" + fresh_line(counter) + "\n";
      } else {
        hunk += " " + lines[i] + "\n";
      }
    }
    if (pick(5) == 0) hunk += "+" + fresh_line(counter) + "\n";
    c.diff += hunk + "\n";
    at += len + pick(4);
    if (pick(15) == 0 && at > 10) at -= 10;  // back over lines already edited
  }
  return c;
}

// Many hunks on a content of a few hundred lines, most of which leave the
// content as it is: typos (not found, with a closest match), lines that occur
// several times (ambiguous), earlier hunks again, and hunks that match only
// once whitespace, indentation or escapes are set aside, among hunks that
// apply. Lines repeat, differ in whitespace only, hold escapes and
// multi-byte characters.
Case many_hunks_case() {
  Case c;
  std::vector<std::string> lines;
  const std::size_t n = 40 + pick(300);
  const std::size_t names = 5 + pick(n);
  for (std::size_t i = 0; i < n; ++i) {
    switch (pick(10)) {
      case 0:
        lines.push_back(pool_line());
        break;
      case 1:
        lines.push_back("  say(\"v" + std::to_string(pick(names)) + "\\n\");");
        break;
      case 2:
        lines.push_back("\tif (v" + std::to_string(pick(names)) + " >  0) {");
        break;
      default:
        lines.push_back("    v" + std::to_string(pick(names)) + " = f(" + std::to_string(i % 23) +
                        ", \xc3\xa9);");
    }
  }
  c.content = join(lines, pick(5) == 0, pick(4) != 0);
  if (pick(15) == 0) c.content.insert(pick(c.content.size()), "\r");

  auto window = [&](std::size_t len) {
    const std::size_t start = pick(lines.size() - len + 1);
    return std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(start),
                                    lines.begin() + static_cast<std::ptrdiff_t>(start + len));
  };
  auto typo = [](std::string line) {
    line.insert(line.size() / 2, "#");
    return line;
  };
  // A line as copied by an agent that loses track of whitespace or escapes.
  auto loosened = [](const std::string& line, std::size_t how) {
    std::string out;
    switch (how) {
      case 0:
        return "  " + line;
      case 1:
        return line + "  ";
      case 2:  // runs of spaces collapsed
        for (char ch : line) {
          if (ch != ' ' || out.empty() || out.back() != ' ') out.push_back(ch);
        }
        return out;
      default:  // tabs and line feeds written as escapes
        for (char ch : line) out += ch == '\t' ? std::string("\\t") : std::string(1, ch);
        return out;
    }
  };
  std::vector<std::string> hunks;
  std::size_t counter = 0;
  const std::size_t count = 20 + pick(100);
  for (std::size_t h = 0; h < count; ++h) {
    std::string hunk;
    const std::size_t kind = pick(20);
    const std::size_t len = 1 + pick(std::min<std::size_t>(4, lines.size()));
    if (kind < 8) {  // not found: one line of a window mistyped
      std::vector<std::string> w = window(len);
      const std::size_t mistyped = pick(len);
      w[mistyped] = typo(w[mistyped]);
      for (std::size_t i = 0; i < w.size(); ++i)
        hunk += (i + 1 < w.size() ? " " : "-") + w[i] + "\n";
      hunk += "+" + fresh_line(counter) + "\n";
    } else if (kind < 11) {  // one line alone, often found several times
      hunk = "-" + lines[pick(lines.size())] + "\n+" + fresh_line(counter) + "\n";
    } else if (kind < 13 && !hunks.empty()) {
      hunk = hunks[pick(hunks.size())];
    } else if (kind < 16) {  // matched loosely
      const std::size_t how = pick(4);
      for (const std::string& l : window(len)) hunk += "-" + loosened(l, how) + "\n";
      hunk += "+" + fresh_line(counter) + "\n";
    } else if (kind == 16) {
      hunk = pick(2) ? "+" + fresh_line(counter) + "\n" : " " + lines[pick(lines.size())] + "\n";
    } else {  // applies as it stands
      for (const std::string& l : window(len)) {
        hunk += (pick(2) ? " " : "-") + l + "\n";
      }
      hunk += "+" + fresh_line(counter) + "\n";
    }
    hunks.push_back(hunk);
  }
  for (const std::string& hunk : hunks) c.diff += hunk + "\n";
  return c;
}

const ApplyTuning kDefaults;

bool check(const Case& c, bool replace_all, std::optional<std::uint32_t> hint,
           const ApplyTuning& tuning, const char* tuning_name) {
  const ApplyDiffOutcome want = reference_run(c.content, c.diff, hint ? false : replace_all, hint);
  // The public entry points where the tuning is the default one.
  const bool tuned = &tuning != &kDefaults || pick(2) == 0;
  const ApplyDiffOutcome got =
      tuned  ? apply_diff_hunks_tuned(c.content, c.diff, replace_all, hint, tuning)
      : hint ? apply_diff_hunks_with_hint(c.content, c.diff, hint)
             : apply_diff_hunks(c.content, c.diff, replace_all);
  const std::string diff = difference(got, want);
  if (diff.empty()) return true;
  std::printf("FAIL (%s, replace_all %d, hint %s): %s\ncontent: %s\ndiff: %s\n", tuning_name,
              replace_all ? 1 : 0, hint ? std::to_string(*hint).c_str() : "none", diff.c_str(),
              show(c.content).c_str(), show(c.diff).c_str());
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  const long cases = argc > 1 ? std::atol(argv[1]) : 2000;
  if (argc > 2) rng.seed(static_cast<std::uint32_t>(std::atol(argv[2])));
  const ApplyTuning& defaults = kDefaults;
  ApplyTuning eager;
  eager.line_index_after = 1;
  eager.gram_index_after = 1;
  eager.index = content_replacer::IndexTuning{0, 0, 0};
  ApplyTuning scanning;  // the engine's index never turns to look-ups
  scanning.index = content_replacer::IndexTuning{1u << 30, 1u << 30};
  for (long i = 0; i < cases; ++i) {
    if (i % 8 == 5) {
      const Case c = many_hunks_case();
      const std::uint32_t hint = static_cast<std::uint32_t>(pick(400));
      for (const ApplyTuning* tuning : {&defaults, static_cast<const ApplyTuning*>(&eager),
                                        static_cast<const ApplyTuning*>(&scanning)}) {
        const char* name = tuning == &defaults ? "default"
                           : tuning == &eager  ? "eager"
                                               : "scanning";
        if (!check(c, false, std::nullopt, *tuning, name) ||
            !check(c, true, std::nullopt, *tuning, name) || !check(c, false, hint, *tuning, name)) {
          return 1;
        }
      }
      continue;
    }
    const Case c = i % 4 == 3 ? sequential_case() : random_case();
    eager.max_edits = 1 + pick(4);
    eager.max_written = 1 + pick(300);
    for (const bool replace_all : {false, true}) {
      if (!check(c, replace_all, std::nullopt, defaults, "default") ||
          !check(c, replace_all, std::nullopt, eager, "eager")) {
        return 1;
      }
    }
    const std::uint32_t hint = static_cast<std::uint32_t>(pick(50));
    if (!check(c, false, hint, defaults, "default") || !check(c, false, hint, eager, "eager")) {
      return 1;
    }
  }
  std::printf("ok\n");
  return 0;
}
