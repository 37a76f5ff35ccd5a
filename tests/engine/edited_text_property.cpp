// Checks the edited text of hunk application and its anchor index against a
// plain string that takes the same edits, on random texts from a seeded
// generator:
//   - after every edit: the length, the text written out, comparisons at
//     random offsets, line numbers, and the place of every unedited base line;
//   - edits given as a whole new text (the engine's result) as well as spans;
//   - every occurrence of random patterns (pieces of the text across lines,
//     and look-alikes) through both anchor kinds, all of them and the first
//     two, against a scan of the plain string;
//   - tight and default limits, so that writing out a new base happens often.
// Prints "ok" or the first failure and exits non-zero.
//
//   edited_text_property [cases [seed]]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "diff_parser/anchor_index.h"
#include "diff_parser/edited_text.h"
#include "text/search.h"

namespace {

using namespace tavrell;
using namespace tavrell::diff_parser;

std::mt19937 rng(20240923);

std::size_t pick(std::size_t n) {
  return n == 0 ? 0 : rng() % n;
}

[[noreturn]] void fail(const char* what, const std::string& detail) {
  std::printf("FAIL %s\n%s\n", what, detail.substr(0, 600).c_str());
  std::exit(1);
}

const std::vector<std::string> kLines = {
    "a", "b", "ab", "abab", "    x;", "", "x = 1;", "}", "aaaa", "\xc3\xa9t\xc3\xa9", "  foo(bar)"};

std::string random_lines(std::size_t max_lines) {
  std::string s;
  const std::size_t n = pick(max_lines + 1);
  for (std::size_t i = 0; i < n; ++i) {
    s += kLines[pick(kLines.size())];
    if (i + 1 < n || pick(3) != 0) s += '\n';
  }
  return s;
}

// A replacement: whole lines, a piece of a line, or nothing.
std::string random_replacement() {
  switch (pick(4)) {
    case 0:
      return "";
    case 1:
      return kLines[pick(kLines.size())];
    default:
      return random_lines(4);
  }
}

std::string describe(const std::string& model) {
  std::string out;
  for (char c : model) out += c == '\n' ? std::string("\\n") : std::string(1, c);
  return out;
}

void check_text(EditedText& text, const std::string& model, const std::string& base_at_start) {
  if (text.size() != model.size()) fail("size", describe(model));
  if (text.view() != model)
    fail("view", describe(model) + "\n" + describe(std::string(text.view())));
  for (int k = 0; k < 20; ++k) {
    const std::size_t at = pick(model.size() + 2);
    const std::size_t len = pick(12);
    std::string pattern =
        at <= model.size() ? model.substr(at, len) : std::string(kLines[pick(kLines.size())]);
    if (pick(4) == 0 && !pattern.empty()) pattern[pick(pattern.size())] ^= 1;
    const bool want = at <= model.size() && model.compare(at, pattern.size(), pattern) == 0 &&
                      at + pattern.size() <= model.size();
    if (text.equals_at(at, pattern) != want) fail("equals_at", describe(model));
  }
  for (int k = 0; k < 10; ++k) {
    const std::size_t at = pick(model.size() + 1);
    const auto want = 1 + static_cast<std::uint64_t>(std::count(
                              model.begin(), model.begin() + static_cast<long>(at), '\n'));
    if (text.line_number(at) != want) fail("line_number", describe(model));
  }
  // Each base line the text still holds unedited is at the offset given for
  // it, whole, and starts a line of the text.
  const std::string_view base = text.base();
  const std::vector<std::size_t>& starts = text.base_line_starts();
  for (std::size_t i = 0; i < starts.size(); ++i) {
    const std::size_t p = starts[i];
    if (p == base.size()) break;  // past the last line feed: no line
    const std::size_t end = i + 1 < starts.size() ? starts[i + 1] : base.size();
    const std::optional<std::size_t> at = text.offset_of_base(p);
    if (!at) continue;
    if (model.compare(*at, end - p, base.substr(p, end - p)) != 0 ||
        (*at > 0 && model[*at - 1] != '\n')) {
      fail("offset_of_base", describe(model) + "\nbase: " + describe(std::string(base)) +
                                 "\nbase line at " + std::to_string(p) + " placed at " +
                                 std::to_string(*at));
    }
  }
  (void)base_at_start;
}

std::vector<std::size_t> scan(const std::string& model, const std::string& pattern) {
  return text::find_occurrences(model, pattern);
}

void check_index(AnchorIndex& index, AnchorKind kind, EditedText& text, const std::string& model) {
  for (int k = 0; k < 12; ++k) {
    std::string pattern;
    if (pick(3) != 0 && !model.empty()) {
      const std::size_t at = pick(model.size());
      pattern = model.substr(at, 1 + pick(24));
      if (pick(5) == 0) pattern[pick(pattern.size())] = 'z';
    } else {
      pattern = random_lines(4);
    }
    if (!AnchorIndex::usable(kind, pattern, text.base().size())) continue;
    if (!index.ready_for(text)) index.build(text);
    const std::optional<AnchorIndex::Anchor> anchor = index.best_anchor(text, pattern);
    if (!anchor) fail("no anchor", describe(pattern));
    const std::vector<std::size_t> want = scan(model, pattern);
    std::vector<std::size_t> all;
    index.find(text, pattern, *anchor, 0, all);
    if (all != want) {
      auto list = [](const std::vector<std::size_t>& v) {
        std::string out;
        for (std::size_t x : v) out += std::to_string(x) + " ";
        return out;
      };
      fail(kind == AnchorKind::Lines ? "find by lines" : "find by grams",
           describe(model) + "\npattern: " + describe(pattern) + "\nfound: " + list(all) +
               "\nwanted: " + list(want) + "\nbase: " + describe(std::string(text.base())));
    }
    std::vector<std::size_t> two;
    index.find(text, pattern, *anchor, 2, two);
    if (two.size() != std::min<std::size_t>(2, want.size()))
      fail("limited find count", describe(pattern));
    for (std::size_t at : two) {
      if (!std::binary_search(want.begin(), want.end(), at))
        fail("limited find", describe(pattern));
    }
  }
}

void run_case(bool tight) {
  const std::string start = random_lines(30);
  std::string model = start;
  EditedText::Limits limits;
  if (tight) limits = EditedText::Limits{1 + pick(6), 1 + pick(200)};
  EditedText text(start, limits);
  AnchorIndex lines(AnchorKind::Lines), grams(AnchorKind::Grams);
  const std::size_t steps = 1 + pick(40);
  for (std::size_t step = 0; step < steps; ++step) {
    if (pick(6) == 0) {
      // The whole new text at once, as the engine returns it.
      const std::size_t a = pick(model.size() + 1);
      const std::size_t c = a + pick(model.size() - a + 1);
      std::string result = model.substr(0, a) + random_replacement() + model.substr(c);
      model = result;
      text.assign(std::move(result));
    } else {
      const std::size_t a = pick(model.size() + 1);
      const std::size_t c = a + pick(std::min<std::size_t>(model.size() - a, 16) + 1);
      const std::string s = random_replacement();
      model = model.substr(0, a) + s + model.substr(c);
      text.replace(a, c, s);
    }
    check_text(text, model, start);
    check_index(lines, AnchorKind::Lines, text, model);
    check_index(grams, AnchorKind::Grams, text, model);
  }
  if (text.take() != model) fail("take", describe(model));
}

}  // namespace

int main(int argc, char** argv) {
  const long cases = argc > 1 ? std::atol(argv[1]) : 3000;
  if (argc > 2) rng.seed(static_cast<std::uint32_t>(std::atol(argv[2])));
  for (long i = 0; i < cases; ++i) run_case(i % 2 == 0);
  std::printf("ok\n");
  return 0;
}
