// Checks the streaming matcher's whole alignment matrix, cell by cell, and its
// regions against a plain transcription of the rules, recomputed from scratch:
// lines trimmed of Unicode whitespace; pair cost 0 for equal lines, 13 for an
// empty line or lines less than 80% alike by byte length or by the textbook
// two-row edit distance over code points, else 1; the cheapest of pairing,
// skipping the source line (3) and skipping the query line (10), ties to the
// skips; regions traced back from every cheapest end of the last row.
//
// Lines are drawn to make the fast paths work: code-like lines and near
// copies of them in numbers (so that a query line meets many source lines of
// about its length), multi-byte text, stray UTF-8 continuation and lead
// bytes, empty and whitespace-only lines, repeated lines, long lines. The
// query is pushed in random chunks, with "\n" or "\r\n" line breaks, and the
// matrix is checked after several pushes; every case runs with and without
// the vector paths. Exits non-zero at the first mismatch.
//
//   streaming_matrix_property [cases]
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "random_texts.h"
#include "streaming_matcher/streaming_matcher.h"
#include "text/utf8.h"
#include "text/whitespace.h"

namespace {

namespace sm = tavrell::streaming;
using tavrell_tests::RandomTexts;
using tavrell_tests::reference_distance;

// ---------------------------------------------------------------------------
// The plain rules.

std::vector<std::string> lines_rule(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t nl = text.find('\n', pos);
    if (nl == std::string_view::npos) {
      lines.emplace_back(text.substr(pos));
      break;
    }
    std::size_t end = nl;
    if (end > pos && text[end - 1] == '\r') --end;
    lines.emplace_back(text.substr(pos, end - pos));
    pos = nl + 1;
  }
  return lines;
}

// Trimmed by decoding forwards: from the first to the last code point that
// is not whitespace.
std::string plain_trim(std::string_view s) {
  std::size_t first = s.size();
  std::size_t last = 0;
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t start = i;
    if (!tavrell::text::is_white_space(tavrell::text::decode_next(s, i))) {
      first = std::min(first, start);
      last = i;
    }
  }
  return first < last ? std::string(s.substr(first, last - first)) : std::string();
}

bool below_80_percent(std::uint64_t difference, std::uint64_t longer) {
  return 1.0 - static_cast<double>(difference) / static_cast<double>(longer) < 0.8;
}

std::uint32_t plain_pair_cost(std::string_view query_line, std::string_view source_line) {
  const std::string a = plain_trim(query_line);
  const std::string b = plain_trim(source_line);
  if (a == b) return 0;
  if (a.empty() || b.empty()) return 13;
  const std::uint64_t longer = std::max(a.size(), b.size());
  const std::uint64_t gap = a.size() > b.size() ? a.size() - b.size() : b.size() - a.size();
  if (below_80_percent(gap, longer)) return 13;
  const std::uint64_t d = reference_distance(tavrell::text::decode(a), tavrell::text::decode(b));
  return below_80_percent(d, longer) ? 13 : 1;
}

struct PlainMatrix {
  std::size_t cols = 0;
  std::vector<std::uint32_t> cost;
  std::vector<std::uint8_t> step;  // 0 skip query line, 1 skip source line, 2 pair
};

PlainMatrix plain_matrix(const std::vector<std::string>& source,
                         const std::vector<std::string>& query) {
  PlainMatrix m;
  m.cols = source.size() + 1;
  m.cost.assign((query.size() + 1) * m.cols, 0);
  m.step.assign((query.size() + 1) * m.cols, 2);
  for (std::size_t r = 1; r <= query.size(); ++r) {
    m.cost[r * m.cols] = static_cast<std::uint32_t>(10 * r);
    m.step[r * m.cols] = 0;
    for (std::size_t c = 1; c < m.cols; ++c) {
      const std::uint32_t pair =
          m.cost[(r - 1) * m.cols + c - 1] + plain_pair_cost(query[r - 1], source[c - 1]);
      const std::uint32_t skip_source = m.cost[r * m.cols + c - 1] + 3;
      const std::uint32_t skip_query = m.cost[(r - 1) * m.cols + c] + 10;
      std::uint32_t best = skip_query;
      std::uint8_t step = 0;
      if (skip_source < skip_query) {
        best = skip_source;
        step = 1;
      }
      if (pair < best) {
        best = pair;
        step = 2;
      }
      m.cost[r * m.cols + c] = best;
      m.step[r * m.cols + c] = step;
    }
  }
  return m;
}

std::vector<sm::MatchRange> plain_regions(const std::vector<std::string>& source,
                                          const std::vector<std::string>& query,
                                          const PlainMatrix& m) {
  std::vector<sm::MatchRange> regions;
  if (source.empty() || query.empty()) return regions;
  std::vector<std::uint64_t> offsets{0};
  for (const std::string& line : source) offsets.push_back(offsets.back() + line.size() + 1);
  const std::size_t q = query.size();
  const std::uint32_t* last = &m.cost[q * m.cols];
  const std::uint32_t low = *std::min_element(last + 1, last + m.cols);
  for (std::size_t e = 1; e < m.cols; ++e) {
    if (last[e] != low) continue;
    std::size_t r = q;
    std::size_t c = e;
    std::uint64_t paired = 0;
    while (r > 0 && c > 0) {
      const std::uint8_t s = m.step[r * m.cols + c];
      if (s != 1) --r;
      if (s != 0) --c;
      if (s == 2) ++paired;
    }
    const float coverage =
        static_cast<float>(paired) / static_cast<float>(std::max<std::uint64_t>(e - c, q));
    if (coverage >= 0.8f) regions.push_back(sm::MatchRange{offsets[c], offsets[e] - 1});
  }
  return regions;
}

// ---------------------------------------------------------------------------
// Lines.

const char* const kWords[] = {"total",  "item",   "value", "compute", "x",  "y",   "self",
                              "result", "return", "if",    "for",     "in", "def", "None",
                              "data",   "é",      "中文",  "😀",       "ß"};
const char* const kPunct[] = {" = ", "(", ")", ", ", ".", ":", "[", "]", " + ", "_", " ", "#"};
const char* const kSpaces[] = {"", " ", "    ", "\t", "\u3000", "\u00a0", "\u2028", "\r", " \t "};
const char* const kRepeated[] = {"", "}", "{", "return", "pass", "  ", "\u3000", "end", "else:"};

class Lines {
 public:
  explicit Lines(RandomTexts& gen) : gen_(gen) {}

  std::string code_line() {
    std::string s = kSpaces[gen_.below(3)];
    const std::size_t pieces = 1 + gen_.below(10);
    for (std::size_t p = 0; p < pieces; ++p) {
      if (gen_.below(3) == 0) {
        s += std::to_string(gen_.below(100000));
      } else {
        s += kWords[gen_.below(std::size(kWords))];
      }
      s += kPunct[gen_.below(std::size(kPunct))];
    }
    return s;
  }

  // A copy of line with a few byte-level or character-level edits.
  std::string near_copy(std::string line) {
    const std::size_t edits = gen_.below(line.size() / 4 + 3);
    for (std::size_t e = 0; e < edits; ++e) {
      const std::size_t at = gen_.below(line.size() + 1);
      switch (gen_.below(4)) {
        case 0:
          line.insert(at, 1, static_cast<char>('a' + gen_.below(26)));
          break;
        case 1:
          if (at < line.size()) line.erase(at, 1);
          break;
        case 2:
          if (at < line.size()) line[at] = static_cast<char>('0' + gen_.below(10));
          break;
        default:
          line.insert(at, kWords[gen_.below(std::size(kWords))]);
          break;
      }
    }
    return line;
  }

  // Bytes that are not well-formed UTF-8: stray continuation bytes, lone
  // lead bytes, a truncated sequence.
  std::string with_stray_bytes(std::string line) {
    static const char kStray[] = {'\x80', '\xbf', '\xa0', '\x85', '\xc3', '\xe2', '\xf0'};
    const std::size_t count = 1 + gen_.below(4);
    for (std::size_t k = 0; k < count; ++k) {
      line.insert(gen_.below(line.size() + 1), 1, kStray[gen_.below(std::size(kStray))]);
    }
    return line;
  }

  std::string any_line(const std::vector<std::string>& pool) {
    switch (gen_.below(12)) {
      case 0:
        return kRepeated[gen_.below(std::size(kRepeated))];
      case 1:
        return std::string(kSpaces[gen_.below(std::size(kSpaces))]) +
               kSpaces[gen_.below(std::size(kSpaces))];
      case 2:
        return with_stray_bytes(pool.empty() ? code_line() : pool[gen_.below(pool.size())]);
      case 3: {
        std::string s = code_line();
        const std::size_t target = 64 + gen_.below(gen_.below(4) == 0 ? 700 : 80);
        while (s.size() < target) s += code_line();
        return s;
      }
      case 4:
      case 5:
      case 6:
      case 7:
        if (!pool.empty()) return near_copy(pool[gen_.below(pool.size())]);
        [[fallthrough]];
      default: {
        std::string s = code_line();
        if (gen_.below(6) == 0) s += kSpaces[gen_.below(std::size(kSpaces))];
        return s;
      }
    }
  }

 private:
  RandomTexts& gen_;
};

// ---------------------------------------------------------------------------
// One case.

int failures = 0;

void report(const char* what, std::size_t r, std::size_t c, const std::vector<std::string>& source,
            const std::vector<std::string>& query, long got, long want) {
  if (++failures > 5) return;
  std::fprintf(stderr, "%s at row %zu, column %zu: expected %ld, got %ld\n", what, r, c, want, got);
  if (r > 0 && c > 0) {
    std::fprintf(stderr, "  query line  = \"%s\"\n  source line = \"%s\"\n", query[r - 1].c_str(),
                 source[c - 1].c_str());
  }
}

void check_matrix(const sm::StreamingFuzzyMatcher& matcher, const std::vector<std::string>& source,
                  const std::vector<std::string>& query, const char* path) {
  const PlainMatrix want = plain_matrix(source, query);
  if (matcher.rows_filled() != query.size() + 1) {
    report(path, query.size(), 0, source, query, static_cast<long>(matcher.rows_filled()),
           static_cast<long>(query.size() + 1));
    return;
  }
  for (std::size_t r = 0; r <= query.size(); ++r) {
    for (std::size_t c = 0; c < want.cols; ++c) {
      const std::uint32_t cost = matcher.cost_at(r, c);
      const auto step = static_cast<std::uint8_t>(matcher.step_at(r, c));
      if (cost != want.cost[r * want.cols + c]) {
        report(path, r, c, source, query, cost, want.cost[r * want.cols + c]);
        return;
      }
      if (step != want.step[r * want.cols + c]) {
        report(path, r, c, source, query, step, want.step[r * want.cols + c]);
        return;
      }
    }
  }
}

void run_case(RandomTexts& gen) {
  Lines lines(gen);
  // A pool of code lines and many near copies of some of them, so that a
  // query line meets dozens of source lines of about its length.
  std::vector<std::string> pool;
  const std::size_t pool_size = 1 + gen.below(8);
  for (std::size_t k = 0; k < pool_size; ++k) pool.push_back(lines.code_line());
  const std::size_t source_count = gen.below(4) == 0 ? 60 + gen.below(200) : gen.below(30);
  std::vector<std::string> source_list;
  for (std::size_t k = 0; k < source_count; ++k) source_list.push_back(lines.any_line(pool));
  std::string source_text;
  for (std::size_t k = 0; k < source_list.size(); ++k) {
    if (k > 0) source_text += gen.below(3) == 0 ? "\r\n" : "\n";
    source_text += source_list[k];
  }
  if (gen.below(3) == 0) source_text += "\n";
  const std::vector<std::string> source = lines_rule(source_text);

  // The query: a stretch of the source with some lines changed, and others.
  std::vector<std::string> query_list;
  const std::size_t start = source.empty() ? 0 : gen.below(source.size());
  const std::size_t stretch = std::min(source.size() - start, gen.below(12));
  for (std::size_t k = 0; k < stretch; ++k) {
    const std::string& line = source[start + k];
    switch (gen.below(6)) {
      case 0:
        query_list.push_back(lines.near_copy(line));
        break;
      case 1:
        query_list.push_back(lines.any_line(pool));
        break;
      case 2:
        query_list.push_back("  " + line + " ");
        break;
      default:
        query_list.push_back(line);
        break;
    }
  }
  for (std::size_t k = gen.below(4); k > 0; --k) query_list.push_back(lines.any_line(pool));
  std::string query_text;
  for (const std::string& line : query_list) {
    query_text += line;
    query_text += gen.below(4) == 0 ? "\r\n" : "\n";
  }
  if (gen.below(3) == 0) query_text += lines.any_line(pool);

  // Chunks cut anywhere, inside characters and between "\r" and "\n" too.
  std::vector<std::size_t> cuts{0, query_text.size()};
  for (std::size_t k = gen.below(6); k > 0; --k) cuts.push_back(gen.below(query_text.size() + 1));
  std::sort(cuts.begin(), cuts.end());

  for (const bool lanes : {true, false}) {
    sm::StreamingFuzzyMatcher matcher(source_text, sm::MatcherOptions{lanes});
    const char* path = lanes ? "vector lanes" : "portable path";
    for (std::size_t k = 0; k + 1 < cuts.size() && failures == 0; ++k) {
      const std::string_view chunk =
          std::string_view(query_text).substr(cuts[k], cuts[k + 1] - cuts[k]);
      matcher.push(chunk, std::nullopt);
      if (matcher.rows_filled() > 0) check_matrix(matcher, source, matcher.query_lines(), path);
    }
    const std::vector<sm::MatchRange> regions = matcher.finish();
    const std::vector<std::string>& query = matcher.query_lines();
    if (failures != 0) return;
    if (matcher.rows_filled() > 0) check_matrix(matcher, source, query, path);
    if (failures != 0) return;
    const std::vector<sm::MatchRange> want =
        plain_regions(source, query, plain_matrix(source, query));
    if (regions != want) {
      report("regions", query.size(), 0, source, query, static_cast<long>(regions.size()),
             static_cast<long>(want.size()));
      return;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  const long cases = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 300;
  RandomTexts gen(20260513);
  for (long c = 0; c < cases && failures == 0; ++c) run_case(gen);
  if (failures != 0) return 1;
  std::puts("ok");
  return 0;
}
