// The strategies that compare texts in a normal form: whitespace_normalized,
// indentation_flexible and escape_normalized. Each proposes content windows
// unchanged, so that what the driver replaces is text the file holds.
//
// Normalising every window of a large file anew is what makes these
// strategies costly. On an ordinary file a window differs from find within a
// few characters, and comparing it as its form is produced stops there. A
// repetitive file has a window at nearly every line that matches nearly to its
// end, each nearly as long as the file: once comparing has read about as much
// as the content holds, the forms are taken of the lines once and put
// together, a window's form is a piece of the whole, and one linear search
// finds every window whose form is that of find. Checks that read a whole
// window are then made once per distinct window text.
#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <optional>
#include <span>

#include "content_replacer/equal_windows.h"
#include "content_replacer/strategies.h"
#include "text/indentation.h"
#include "text/lines.h"
#include "text/search.h"
#include "text/utf8.h"
#include "text/whitespace.h"

namespace tavrell::content_replacer {
namespace {

// One left-to-right pass that replaces every non-overlapping occurrence of
// from (not empty) by to.
void replace_pass(std::string& s, std::string_view from, std::string_view to) {
  std::size_t hit = text::find_text(s, from);
  if (hit == std::string_view::npos) return;
  std::string out;
  out.reserve(s.size());
  std::size_t pos = 0;
  while (hit != std::string_view::npos) {
    out.append(s, pos, hit - pos);
    out.append(to);
    pos = hit + from.size();
    hit = text::find_text(s, from, pos);
  }
  out.append(s, pos, std::string::npos);
  s = std::move(out);
}

bool is_separator(char c) {
  switch (c) {
    case ':':
    case ';':
    case ',':
    case '(':
    case ')':
    case '[':
    case ']':
    case '{':
    case '}':
      return true;
    default:
      return false;
  }
}

// The kinds of bytes the normal form tells apart: ASCII whitespace, other
// ASCII, and the bytes of longer characters, which need decoding.
enum ByteKind : unsigned char { kVisible, kSpace, kWide };

constexpr std::array<ByteKind, 256> kByteKinds = [] {
  std::array<ByteKind, 256> kinds{};
  for (std::size_t b = 0; b < 256; ++b) {
    kinds[b] = b >= 0x80                                        ? kWide
               : text::is_white_space(static_cast<char32_t>(b)) ? kSpace
                                                                : kVisible;
  }
  return kinds;
}();

// The state of a whitespace normal form being produced: whether it has a
// character yet, its last byte, and whether whitespace came since.
struct FormState {
  bool any = false;
  char last = 0;
  bool gap = false;
};

// Produces the whitespace normal form of text, going on from state, as calls
// to sink.space() and sink.bytes(piece), either of which returns false to stop
// (then so does walk_normal_form). Text and the state of the form are read
// only through locals, which bytes the sink writes cannot alias.
//
// The normal form collapses whitespace runs to one space and then removes the
// spaces around brackets and separators, one character after another. Spaces
// are alone between visible characters after the collapse, and removing one
// never changes the neighbours of another, so that amounts to one rule: a run
// becomes a space unless the character before it or after it is a bracket or
// separator. (These are ASCII, so the last byte of the character before and
// the first byte of the one after tell.)
template <class Sink>
bool walk_normal_form(std::string_view text, FormState& state, Sink& sink) {
  const char* const in = text.data();
  const std::size_t size = text.size();
  FormState s = state;
  bool going = true;
  std::size_t i = 0;
  while (i < size) {
    const char c = in[i];
    std::size_t next = i + 1;
    switch (kByteKinds[static_cast<unsigned char>(c)]) {
      case kSpace:
        i = next;
        s.gap = s.any;
        continue;
      case kWide:
        next = i;
        if (text::is_white_space(text::decode_next(text, next))) {
          i = next;
          s.gap = s.any;
          continue;
        }
        break;
      case kVisible:
        break;
    }
    if (s.gap) {
      s.gap = false;
      if (!is_separator(s.last) && !is_separator(c) && !sink.space()) {
        going = false;
        break;
      }
    }
    if (!sink.bytes(std::string_view(in + i, next - i))) {
      going = false;
      break;
    }
    s.any = true;
    s.last = in[next - 1];
    i = next;
  }
  state = s;
  return going;
}

// A sink that appends the form to a string and remembers where the first
// visible character of the text went.
class FormWriter {
 public:
  // out must have room for the form: the text and one space in front of it.
  explicit FormWriter(char* out) : p_(out) {}
  bool space() {
    *p_++ = ' ';
    return true;
  }
  bool bytes(std::string_view piece) {
    if (!first_) first_ = p_;
    std::memcpy(p_, piece.data(), piece.size());
    p_ += piece.size();
    return true;
  }
  char* end() const { return p_; }
  char* first() const { return first_ ? first_ : p_; }

 private:
  char* p_;
  char* first_ = nullptr;
};

// Appends the form of text to out, going on from state; returns the offset
// in out of text's first visible character (out's size if it has none).
std::size_t append_normal_form(std::string_view text, std::string& out, FormState& state) {
  const std::size_t base = out.size();
  out.resize(base + text.size() + 1);
  FormWriter writer(out.data() + base);
  walk_normal_form(text, state, writer);
  const std::size_t first = static_cast<std::size_t>(writer.first() - out.data());
  out.resize(static_cast<std::size_t>(writer.end() - out.data()));
  return first;
}

// A sink that compares the form with a given text as it comes, stopping at
// the first difference.
class FormComparer {
 public:
  explicit FormComparer(std::string_view want) : want_(want) {}
  bool space() { return bytes(" "); }
  bool bytes(std::string_view piece) {
    // Mostly one character of one byte: compared in place.
    if (piece.size() == 1) {
      if (at_ == want_.size() || want_[at_] != piece[0]) {
        differs_ = true;
        return false;
      }
      ++at_;
      return true;
    }
    if (want_.size() - at_ < piece.size() || want_.compare(at_, piece.size(), piece) != 0) {
      differs_ = true;
      return false;
    }
    at_ += piece.size();
    return true;
  }
  // The form so far is the text (for a form that is complete).
  bool equal() const { return !differs_ && at_ == want_.size(); }

 private:
  std::string_view want_;
  std::size_t at_ = 0;
  bool differs_ = false;
};

// The whitespace normal forms of the lines: the form of the lines joined
// with "\n", which is that of the whole content. Kept by the content's index
// while it uses tables, else made in local for this search.
LineForms& whitespace_forms(SearchContext& ctx, std::optional<LineForms>& local) {
  std::optional<LineForms>& slot =
      ctx.index().use_tables() ? ctx.index().whitespace_forms() : local;
  if (slot) return *slot;
  const auto& lines = ctx.content_lines();
  LineForms& forms = slot.emplace();
  forms.text.reserve(ctx.content().size());
  forms.begin.reserve(lines.size());
  forms.end.reserve(lines.size());
  FormState state;
  for (std::string_view line : lines) {
    state.gap = state.any;  // the line break before the line
    forms.begin.push_back(append_normal_form(line, forms.text, state));
    forms.end.push_back(forms.text.size());
  }
  return forms;
}

// Whether join(lines[begin, begin + count)) equals u, compared piece by piece
// without building the joined text.
bool joined_equals(const std::vector<std::string_view>& lines, std::size_t begin, std::size_t count,
                   std::string_view u) {
  std::size_t off = 0;
  for (std::size_t k = 0; k < count; ++k) {
    if (k > 0) {
      if (off >= u.size() || u[off] != '\n') return false;
      ++off;
    }
    const std::string_view piece = lines[begin + k];
    if (u.size() - off < piece.size() || u.compare(off, piece.size(), piece) != 0) return false;
    off += piece.size();
  }
  return off == u.size();
}

// Whether the whitespace normal form of the content lines [i, i + count) is
// want, found by producing the form until it differs. The bytes of the lines
// read are charged to budget, when there is one; nothing is known (nullopt)
// once it runs out.
std::optional<bool> form_of_lines_is(SearchContext& ctx, std::size_t i, std::size_t count,
                                     std::string_view want, std::size_t* budget) {
  const auto& trimmed = ctx.trimmed_content_lines();
  FormComparer comparer(want);
  FormState state;
  for (std::size_t k = i; k < i + count; ++k) {
    const std::string_view line = trimmed[k];
    if (budget) {
      if (*budget < line.size() + 1) return std::nullopt;
      *budget -= line.size() + 1;
    }
    state.gap = state.any;  // the line break before the line, or its indentation
    if (!walk_normal_form(line, state, comparer)) return false;
  }
  return comparer.equal();
}

// The first lines of the windows of count lines whose whitespace normal form
// is nf, in increasing order, in time linear in the content: the form of a
// window is a piece of the lines' forms put together, from its first line
// that has a form to its last (blank lines have none), and nf's occurrences
// in the whole are found in one search.
std::vector<std::size_t> windows_of_form(SearchContext& ctx, std::size_t count,
                                         std::string_view nf) {
  std::optional<LineForms> local;
  const LineForms& forms = whitespace_forms(ctx, local);
  const std::vector<bool> nf_at =
      nf.empty() ? std::vector<bool>() : text::occurrence_starts(forms.text, nf);
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i + count <= forms.begin.size(); ++i) {
    const std::size_t f = ctx.next_non_blank(i);
    bool same;
    if (f >= i + count) {
      same = nf.empty();
    } else {
      const std::size_t l = ctx.previous_non_blank(i + count - 1);
      same = !nf.empty() && forms.end[l] - forms.begin[f] == nf.size() && nf_at[forms.begin[f]];
    }
    if (same) out.push_back(i);
  }
  return out;
}

// windows_of_form for a non-empty nf, through the lines grouped by how their
// forms begin. A window's form begins with the form of its first non-blank
// line, so that line's form is a prefix of nf: its whole form when shorter
// than LineForms::kHeadBytes, else its first kHeadBytes bytes, is one of the
// first kHeadBytes prefixes of nf. Only the windows around such lines are
// looked at.
std::vector<std::size_t> windows_of_form_by_heads(SearchContext& ctx, std::size_t count,
                                                  std::string_view nf) {
  std::optional<LineForms> local;  // not used: the index keeps the forms
  LineForms& forms = whitespace_forms(ctx, local);
  const std::size_t lines = forms.begin.size();
  if (!forms.by_head) {
    forms.by_head.emplace(lines, [&forms](std::size_t k) {
      return std::string_view(forms.text)
          .substr(forms.begin[k], std::min(LineForms::kHeadBytes, forms.end[k] - forms.begin[k]));
    });
  }
  std::vector<std::size_t> firsts;
  for (std::size_t length = 1; length <= std::min(nf.size(), LineForms::kHeadBytes); ++length) {
    for (const std::uint32_t f : forms.by_head->lines_with(nf.substr(0, length))) {
      firsts.push_back(f);
    }
  }
  std::sort(firsts.begin(), firsts.end());
  // Forms of nf's length are compared with nf directly while that stays
  // within about the length of the forms; beyond it (a repetitive file, where
  // they are many and each is compared to its end) nf's occurrences in the
  // forms are found in one search instead.
  std::size_t budget = 2 * forms.text.size() + nf.size();
  std::optional<std::vector<bool>> nf_at;
  auto form_is_nf = [&](std::size_t from) {
    if (!nf_at && budget >= nf.size()) {
      budget -= nf.size();
      return std::string_view(forms.text).substr(from, nf.size()) == nf;
    }
    if (!nf_at) nf_at = text::occurrence_starts(forms.text, nf);
    return bool((*nf_at)[from]);
  };
  std::vector<std::size_t> out;
  for (const std::size_t f : firsts) {
    // The windows whose first non-blank line is f start after the non-blank
    // line before it, and at most count - 1 lines before f.
    const std::size_t before = f > 0 ? ctx.previous_non_blank(f - 1) : std::string_view::npos;
    std::size_t i = before == std::string_view::npos ? 0 : before + 1;
    if (f + 1 > count) i = std::max(i, f + 1 - count);
    for (; i <= f && i + count <= lines; ++i) {
      const std::size_t l = ctx.previous_non_blank(i + count - 1);
      if (forms.end[l] - forms.begin[f] == nf.size() && form_is_nf(forms.begin[f])) {
        out.push_back(i);
      }
    }
  }
  return out;
}

// The key of a line for indentation_flexible: a blank line as it is, any other
// without its indentation. Windows whose lines' keys differ from those of
// find cannot match once their common indentation is removed.
std::string_view indentation_key(std::string_view line) {
  return text::is_blank(line) ? line : text::trim_start(line);
}

// The key of content line k for indentation_flexible, without a final "\r"
// when it is not the last line of its window: the lines of a window are read
// from its text, where such a line loses that "\r" before the line break. The
// trimmed line tells where the indentation ends.
std::string_view content_key(const std::vector<std::string_view>& lines,
                             const std::vector<std::string_view>& trimmed, std::size_t k,
                             bool last) {
  std::string_view line = lines[k];
  if (!last && !line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (trimmed[k].empty()) return line;
  return line.substr(static_cast<std::size_t>(trimmed[k].data() - lines[k].data()));
}

// The windows whose keys are wanted but for the last (or, for one line, whose
// key is wanted), in increasing order, looked up in the lines grouped by key
// (kept by the content's index) by the key of find that the fewest content
// lines have.
std::vector<std::size_t> starts_by_keys(SearchContext& ctx,
                                        const std::vector<std::string_view>& wanted) {
  const auto& lines = ctx.content_lines();
  const auto& trimmed = ctx.trimmed_content_lines();
  std::optional<IndentationKeys>& keys = ctx.index().indentation_keys();
  if (!keys) keys.emplace();
  auto grouped = [&](std::optional<LineGroups>& groups, bool last) -> const LineGroups& {
    if (!groups) {
      groups.emplace(lines.size(), [&lines, &trimmed, last](std::size_t k) {
        return content_key(lines, trimmed, k, last);
      });
    }
    return *groups;
  };
  const std::size_t n = wanted.size();
  std::vector<std::size_t> starts;
  if (n == 1) {
    for (const std::uint32_t i : grouped(keys->by_last, true).lines_with(wanted[0])) {
      starts.push_back(i);
    }
    return starts;
  }
  const LineGroups& by_inner = grouped(keys->by_inner, false);
  std::size_t anchor = 0;
  std::span<const std::uint32_t> anchor_lines = by_inner.lines_with(wanted[0]);
  for (std::size_t k = 1; k + 1 < n && !anchor_lines.empty(); ++k) {
    const std::span<const std::uint32_t> found = by_inner.lines_with(wanted[k]);
    if (found.size() < anchor_lines.size()) {
      anchor = k;
      anchor_lines = found;
    }
  }
  // Where even the rarest key is common (a repetitive file), checking each of
  // its lines could cost the lines times the keys: one linear search over
  // the keys instead.
  if (anchor_lines.size() * (n - 1) > 2 * lines.size() + 64) {
    std::vector<std::string_view> inner;
    inner.reserve(lines.size() - 1);
    for (std::size_t k = 0; k + 1 < lines.size(); ++k) {
      inner.push_back(content_key(lines, trimmed, k, false));
    }
    return text::find_sequence<std::string_view>(inner, std::span(wanted).first(n - 1));
  }
  for (const std::uint32_t j : anchor_lines) {
    if (j < anchor) continue;
    const std::size_t i = j - anchor;
    if (i + n > lines.size()) break;
    bool same = true;
    for (std::size_t k = 0; k + 1 < n && same; ++k) {
      same = content_key(lines, trimmed, i + k, false) == wanted[k];
    }
    if (same) starts.push_back(i);
  }
  return starts;
}

// The content lines unescaped: no escape sequence involves a line feed, so
// unescaping a window is unescaping each of its lines, and the lines are
// unescaped once, not once per window. Kept by the content's index while it
// uses tables, else made in local for this search.
UnescapedLines& unescaped_lines(SearchContext& ctx, std::optional<UnescapedLines>& local) {
  std::optional<UnescapedLines>& slot =
      ctx.index().use_tables() ? ctx.index().unescaped_lines() : local;
  if (slot) return *slot;
  const auto& lines = ctx.content_lines();
  UnescapedLines& unescaped = slot.emplace();
  unescaped.lines.reserve(lines.size());
  unescaped.offsets.reserve(lines.size());
  for (std::string_view line : lines) {
    if (line.find('\\') != std::string_view::npos) {
      line = unescaped.storage.emplace_back(unescape_string(line));
      if (line.find('\n') != std::string_view::npos) {
        unescaped.with_breaks.push_back(unescaped.lines.size());
      }
    }
    unescaped.offsets.push_back(unescaped.joined_size);
    unescaped.lines.push_back(line);
    unescaped.joined_size += line.size() + 1;
  }
  return unescaped;
}

// The windows that can unescape to u, in increasing order: a window's first
// line unescapes to the text before u's first line feed (all of u when it has
// none) unless its unescaped text holds a line feed itself.
std::vector<std::size_t> windows_unescaping_as(UnescapedLines& unescaped, std::string_view u) {
  if (!unescaped.by_text) {
    unescaped.by_text.emplace(unescaped.lines.size(),
                              [&unescaped](std::size_t k) { return unescaped.lines[k]; });
  }
  const std::span<const std::uint32_t> plain =
      unescaped.by_text->lines_with(u.substr(0, u.find('\n')));
  std::vector<std::size_t> out;
  out.reserve(plain.size() + unescaped.with_breaks.size());
  std::merge(plain.begin(), plain.end(), unescaped.with_breaks.begin(), unescaped.with_breaks.end(),
             std::back_inserter(out));
  return out;
}

}  // namespace

std::string normalize_whitespace(std::string_view text) {
  std::string out;
  FormState state;
  append_normal_form(text, out, state);
  return out;
}

std::string remove_common_indentation(std::string_view text) {
  const std::vector<std::string_view> lines = text::split_lines(text);
  const std::optional<std::size_t> common = text::common_indentation(lines);
  if (!common) return std::string(text);
  std::string out;
  out.reserve(text.size());
  for (std::size_t k = 0; k < lines.size(); ++k) {
    if (k > 0) out.push_back('\n');
    const std::string_view line = lines[k];
    // Blank lines keep their own whitespace.
    out.append(text::is_blank(line) ? line
                                    : text::remove_indentation(line, *common).value_or(line));
  }
  return out;
}

std::string unescape_string(std::string_view text) {
  std::string out(text);
  if (out.find('\\') == std::string::npos) return out;
  static constexpr std::string_view kSteps[][2] = {
      {"\\n", "\n"},  {"\\t", "\t"}, {"\\r", "\r"}, {"\\'", "'"},
      {"\\\"", "\""}, {"\\`", "`"},  {"\\$", "$"},  {"\\\\", "\\"},
  };
  for (const auto& step : kSteps) replace_pass(out, step[0], step[1]);
  return out;
}

Candidates whitespace_normalized_replacer(SearchContext& ctx) {
  const std::string nf = normalize_whitespace(ctx.find());
  Candidates out;
  if (form_of_lines_is(ctx, 0, ctx.content_lines().size(), nf, nullptr) == true) {
    out.add(ctx.content());  // the form of the whole content
    return out;
  }
  // Windows of find's lines, or single lines when find has one line or more
  // lines than the content; each text once.
  const std::size_t lines = ctx.content_lines().size();
  const std::size_t n = ctx.find_lines().size();
  const std::size_t count = n < 2 || lines < n ? 1 : n;
  std::vector<std::size_t> matched;
  if (lines >= count && ctx.index().use_tables() && !nf.empty()) {
    matched = windows_of_form_by_heads(ctx, count, nf);
  } else if (lines >= count) {
    // Producing each window's form until it differs from nf is quickest on an
    // ordinary file, where that happens within a few characters. In a
    // repetitive one it takes a window's length, window after window: once
    // the work outgrows the content, every form is taken from the lines' forms
    // put together instead, in time linear in the content.
    std::size_t budget = 2 * (ctx.content().size() + lines) + nf.size();
    const auto& trimmed = ctx.trimmed_content_lines();
    for (std::size_t i = 0; i + count <= lines; ++i) {
      // A window's form begins with the first byte of its first non-blank
      // line: most windows start with one and differ from nf right there.
      if (!nf.empty() && !trimmed[i].empty() && trimmed[i][0] != nf[0]) continue;
      const std::optional<bool> same = form_of_lines_is(ctx, i, count, nf, &budget);
      if (!same) {
        matched = windows_of_form(ctx, count, nf);
        break;
      }
      if (*same) matched.push_back(i);
    }
  }
  EqualWindows windows(ctx, count);
  for (std::size_t i : matched) {
    if (windows.classify(i).first) out.add(ctx.window(i, count));
  }
  return out;
}

Candidates indentation_flexible_replacer(SearchContext& ctx) {
  const auto& find_lines = ctx.find_lines();
  const std::size_t n = find_lines.size();
  const auto& lines = ctx.content_lines();
  if (n == 0 || n > lines.size()) return {};
  const std::string nf = remove_common_indentation(ctx.find());

  // Removing the common indentation keeps blank lines and only shortens the
  // indentation of the others, so a matching window has the keys of find
  // line by line.
  const auto& trimmed = ctx.trimmed_content_lines();
  std::vector<std::string_view> wanted;
  wanted.reserve(n);
  for (std::string_view line : find_lines) wanted.push_back(indentation_key(line));
  std::vector<std::size_t> starts;
  if (ctx.index().use_tables()) {
    starts = starts_by_keys(ctx, wanted);
  } else if (n == 1) {
    starts.resize(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) starts[i] = i;
  } else {
    std::vector<std::string_view> inner;
    inner.reserve(lines.size() - 1);
    for (std::size_t k = 0; k + 1 < lines.size(); ++k) {
      inner.push_back(content_key(lines, trimmed, k, false));
    }
    starts = text::find_sequence<std::string_view>(inner, std::span(wanted).first(n - 1));
  }

  Candidates out;
  EqualWindows windows(ctx, n);
  std::vector<bool> accepted;  // by window class
  for (std::size_t i : starts) {
    if (content_key(lines, trimmed, i + n - 1, true) != wanted[n - 1]) continue;
    const EqualWindows::Class c = windows.classify(i);
    if (c.first) accepted.push_back(remove_common_indentation(ctx.window(i, n)) == nf);
    if (accepted[c.id]) out.add(ctx.window(i, n), !c.first);
  }
  return out;
}

Candidates escape_normalized_replacer(SearchContext& ctx) {
  const std::string u = unescape_string(ctx.find());
  Candidates out;
  const bool listed_u = ctx.index().find(u) != std::string_view::npos;
  if (listed_u) out.add_owned(u);
  const std::size_t n = text::split_lines(u).size();
  const auto& lines = ctx.content_lines();
  if (n == 0 || lines.size() < n) return out;

  // The window unescapes to u when its piece of the unescaped lines joined is
  // u.
  std::optional<UnescapedLines> local;
  UnescapedLines& unescaped = unescaped_lines(ctx, local);
  const std::vector<std::size_t>& offsets = unescaped.offsets;
  // Windows of u's length are compared with u directly while that stays
  // within about the content's length; beyond it (a repetitive file, where
  // they are many and each is compared to its end) u's occurrences in the
  // unescaped lines joined are found in one search instead.
  std::size_t budget = 2 * unescaped.joined_size + u.size();
  std::optional<std::vector<bool>> u_at;
  auto unescapes_to_u = [&](std::size_t i) {
    const std::size_t from = offsets[i];
    if (offsets[i + n - 1] + unescaped.lines[i + n - 1].size() - from != u.size()) return false;
    if (!u_at && budget >= u.size()) {
      budget -= u.size();
      return joined_equals(unescaped.lines, i, n, u);
    }
    if (!u_at) u_at = text::occurrence_starts(text::join_lines(unescaped.lines), u);
    return bool((*u_at)[from]);
  };
  EqualWindows windows(ctx, n);
  auto consider = [&](std::size_t i) {
    if (!unescapes_to_u(i)) return;
    if (!windows.classify(i).first) return;
    const std::string_view window = ctx.window(i, n);
    if (unescape_string(window) != u) return;
    // Unescaping shortens any text it changes, so a window as long as u is u
    // itself: listed already when the content contains it.
    if (listed_u && window.size() == u.size()) return;
    out.add(window);
  };
  if (ctx.index().use_tables()) {
    for (const std::size_t i : windows_unescaping_as(unescaped, u)) {
      if (i + n > lines.size()) break;
      consider(i);
    }
  } else {
    for (std::size_t i = 0; i + n <= lines.size(); ++i) consider(i);
  }
  return out;
}

}  // namespace tavrell::content_replacer
