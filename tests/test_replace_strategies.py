"""The strategies of the replacement cascade, seen through replace_content, and
a reference model of the whole cascade that the module must agree with."""

import random
import re
import subprocess

import pytest
from hypothesis import HealthCheck, assume, given, settings, strategies as st

from tavrell_search import _tavrell_search as ts
from reference import WHITE_SPACE, indentation, levenshtein, lines_rule, nbytes, remove_indentation, trim

# ---------------------------------------------------------------------------
# Tables: which strategy wins, and what it replaces.

NEW = "<NEW>"


@pytest.mark.parametrize(
    "content, old, strategy, matched, start_line",
    [
        # simple
        ("x = 1\ny = 2\n", "y = 2", "simple", "y = 2", 2),
        ("naïve café\n", "café", "simple", "café", 1),
        # line_trimmed
        ("  foo\n  bar\nbaz", "foo\nbar", "line_trimmed", "  foo\n  bar", 1),
        ("a\n  foo \nb", "foo\n\n", "line_trimmed", "  foo ", 2),  # "foo\n\n" is the one line "foo"
        ("x\n\u3000été\u00a0\ny", "été\u2003", "line_trimmed", "\u3000été\u00a0", 2),
        ("\tif x:\n\t\treturn 1\n", "    if x:\n        return 1", "line_trimmed", "\tif x:\n\t\treturn 1", 1),
        ("a\r\n    b\r\n    c\r\n", "b\r\nc", "line_trimmed", "    b\n    c", 2),
        # block_anchor
        ("a\nfoo1\nb", "a\nfoo2\nb", "block_anchor", "a\nfoo1\nb", 1),
        ("a\nabcde\nb", "a\nabcXY\nb", "block_anchor", "a\nabcde\nb", 1),  # exactly 0.6 passes
        # Several pairs: the most similar block wins, the first one on a tie.
        ("s\nfoo = 10\ne\ns\nfoo = 1\ne\n", "s\nfoo = 2\ne", "block_anchor", "s\nfoo = 1\ne", 4),
        ("s\nfoo = 1\ne\ns\nfoo = 3\ne\n", "s\nfoo = 2\ne", "block_anchor", "s\nfoo = 1\ne", 1),
        # 1 - 7/10 is just above 0.3 in binary, so it passes.
        ("s\nabcdefghij\ne\ns\nklmnopqrst\ne\n", "s\nabcXXXXXXX\ne", "block_anchor", "s\nabcdefghij\ne", 1),
        ("ß\nπρ\nω\n", "ß\nπσ\nω", "block_anchor", "ß\nπρ\nω", 1),  # distance in code points, length in bytes
        # One line more than old_string, the other middle lines equal: 7 / (7 + 1).
        ("s\nl1\nl2\nl3\nl4\nl5\nl6\nl7\nmore\ne\n", "s\nl1\nl2\nl3\nl4\nl5\nl6\nl7\ne", "block_anchor",
         "s\nl1\nl2\nl3\nl4\nl5\nl6\nl7\nmore\ne", 1),
        # whitespace_normalized
        ("foo (  a,  b )", "foo(a,b)", "whitespace_normalized", "foo (  a,  b )", 1),
        ("a  b\nzz\na   b\n", "a b", "whitespace_normalized", "a  b", 1),
        ("a  b", "a\nb", "whitespace_normalized", "a  b", 1),
        ("foo(\n  x)\nbar\n", "foo (\nx )", "whitespace_normalized", "foo(\n  x)", 1),
        ("q\nx\u3000=\u00a0[1,\u20032]\nr\n", "x = [1, 2]", "whitespace_normalized", "x\u3000=\u00a0[1,\u20032]", 2),
        # escape_normalized
        ("x\na\tb\ny", "a\\tb", "escape_normalized", "a\tb", 2),
        ("print('a')\nprint(\"b\")\n", "print(\\'a\\')\\nprint(\\\"b\\\")", "escape_normalized",
         "print('a')\nprint(\"b\")", 1),
        # trimmed_boundary
        ("x foo()", "  foo()", "trimmed_boundary", "foo()", 1),
        ("x foo()", "\u3000foo()\u00a0", "trimmed_boundary", "foo()", 1),
        # context_aware: one of two middle lines equal, too little for block_anchor
        (
            "def f():\n    x = 1\n    qqqqq\n    return x\n",
            "def f():\n    x = 1\n    zzzzz\n    return x",
            "context_aware",
            "def f():\n    x = 1\n    qqqqq\n    return x",
            1,
        ),
    ],
)
def test_winning_strategy(content, old, strategy, matched, start_line):
    r = ts.replace_content(content, old, NEW)
    assert (r.strategy, r.matched_text, r.start_line) == (strategy, matched, start_line)
    assert r.end_line == start_line + matched.count("\n")
    normalised = content.replace("\r\n", "\n")
    assert normalised.count(matched) == 1
    assert r.content == normalised.replace(matched, NEW)


@pytest.mark.parametrize(
    "content, old",
    [
        ("a\nX\nb", "a\nY\nb"),  # the only block's middle is unlike
        ("a\nabcde\nb", "a\naXcXY\nb"),  # one block, 0.4 < 0.6
        ("s\nabcdefghij\ne\ns\nklmnopqrst\ne\n", "s\nabXXXXXXXX\ne"),  # best of several 0.2 < 0.3
        ("a\nb\nz", "a\nY\nb"),  # the last anchor must stand two lines on
        # A block longer than old_string: the lines only it has count as
        # unlike, so the line the agent never saw is not deleted.
        ("a\nx\nb", "a\nb\n\n"),  # 0 / (0 + 1)
        ("def f():\n    a = 1\n    b = 2\n    return a\n", "def f():\n    a = 1\n    return a"),  # 1 / (1 + 1)
        ("a\n" + 598 * "z\n" + "b\n", "a\ny\n" + 11 * "z\n" + "b\n"),  # 11 / (12 + 586)
        ("x=1\n", "x = 1"),  # "=" keeps its spaces in the normal form
        ("foo", "  fox"),
        # context_aware wants a block of exactly as many lines as old_string
        ("def f():\n    x = 1\n    extra\n    qqqqq\n    return x\n", "def f():\n    x = 1\n    zzzzz\n    return x"),
    ],
)
def test_not_found(content, old):
    t = ts.try_replace_content(content, old, NEW)
    assert t.error_type == "not_found"


# ---------------------------------------------------------------------------
# A reference model of the cascade, written from the definitions with Python's
# own strings (no shortcuts), to check the module's optimised search against.

WS_RUN = re.compile("[" + re.escape(WHITE_SPACE) + "]+")


def joined(lines):
    return "\n".join(lines)


def occurrences(text, pattern):
    out, i = [], text.find(pattern)
    while i != -1:
        out.append(i)
        i = text.find(pattern, i + 1)
    return out


def line_at(text, offset):
    return 1 + text.count("\n", 0, offset)


def block_similarity(cl, sl, start, end, m):
    b = end - start + 1
    total, count = 0.0, 0
    for k in range(1, min(b, m) - 1):
        a, s = trim(cl[start + k]), trim(sl[k])
        longest = max(nbytes(a), nbytes(s))
        if longest == 0:
            continue
        total += 1 - levenshtein(a, s) / longest
        count += 1
    count += abs(b - m)  # lines only one side has count as unlike
    return total / count if count else 1.0


def simple(content, find):
    return [find] if find in content else []


def line_trimmed(content, find):
    cl, sl = lines_rule(content), lines_rule(find)
    if sl and sl[-1] == "":
        sl.pop()
    if not sl or len(cl) < len(sl):
        return []
    return [
        joined(cl[i : i + len(sl)])
        for i in range(len(cl) - len(sl) + 1)
        if all(trim(cl[i + k]) == trim(sl[k]) for k in range(len(sl)))
    ]


def anchor_pairs(cl, first, last):
    pairs = []
    for i in range(len(cl)):
        if trim(cl[i]) == first:
            for j in range(i + 2, len(cl)):
                if trim(cl[j]) == last:
                    pairs.append((i, j))
                    break
    return pairs


def block_anchor(content, find):
    cl, sl = lines_rule(content), lines_rule(find)
    if len(sl) < 3:
        return []
    if sl[-1] == "":
        sl.pop()
    first, last = trim(sl[0]), trim(sl[-1])
    if not first or not last:
        return []
    pairs = anchor_pairs(cl, first, last)
    if len(pairs) == 1:
        i, j = pairs[0]
        return [joined(cl[i : j + 1])] if block_similarity(cl, sl, i, j, len(sl)) >= 0.6 else []
    best, best_pair = -1.0, None
    for i, j in pairs:
        s = block_similarity(cl, sl, i, j, len(sl))
        if s > best:
            best, best_pair = s, (i, j)
    if best_pair and best >= 0.3:
        return [joined(cl[best_pair[0] : best_pair[1] + 1])]
    return []


def normalize_whitespace(text):
    s = " ".join(p for p in WS_RUN.split(text) if p)
    for c in ":;,()[]{}":
        s = s.replace(" " + c, c).replace(c + " ", c)
    return s


def whitespace_normalized(content, find):
    nf = normalize_whitespace(find)
    if normalize_whitespace(content) == nf:
        return [content]
    cl, fl = lines_rule(content), lines_rule(find)
    out = []
    if len(fl) < 2 or len(cl) < len(fl):
        windows = cl
    else:
        windows = [joined(cl[i : i + len(fl)]) for i in range(len(cl) - len(fl) + 1)]
    for w in windows:
        if normalize_whitespace(w) == nf and w not in out:
            out.append(w)
    return out


def remove_common_indentation(text):
    lines = lines_rule(text)
    indents = [indentation(l) for l in lines if trim(l)]
    if not indents:
        return text
    w = min(indents)
    return joined([remove_indentation(l, w) if trim(l) else l for l in lines])


def indentation_flexible(content, find):
    nf = remove_common_indentation(find)
    cl, fl = lines_rule(content), lines_rule(find)
    if not fl or len(fl) > len(cl):
        return []
    windows = (joined(cl[i : i + len(fl)]) for i in range(len(cl) - len(fl) + 1))
    return [w for w in windows if remove_common_indentation(w) == nf]


ESCAPES = [("\\n", "\n"), ("\\t", "\t"), ("\\r", "\r"), ("\\'", "'"), ('\\"', '"'), ("\\`", "`"), ("\\$", "$"), ("\\\\", "\\")]


def unescape(text):
    for a, b in ESCAPES:
        text = text.replace(a, b)
    return text


def escape_normalized(content, find):
    u = unescape(find)
    out = [u] if u in content else []
    cl, n = lines_rule(content), len(lines_rule(u))
    if n == 0 or len(cl) < n:
        return out
    for i in range(len(cl) - n + 1):
        w = joined(cl[i : i + n])
        if unescape(w) == u and w not in out:
            out.append(w)
    return out


def trimmed_boundary(content, find):
    t = trim(find)
    if t == find:
        return []
    out = [t] if t in content else []
    cl, n = lines_rule(content), len(lines_rule(find))
    if n == 0 or len(cl) < n:
        return out
    for i in range(len(cl) - n + 1):
        block = joined(cl[i : i + n])
        if trim(block) == t and block not in out:
            out.append(block)
    return out


def context_aware(content, find):
    sl = lines_rule(find)
    if len(sl) < 3:
        return []
    cl = lines_rule(content)
    n = len(sl) - (sl[-1] == "")
    first, last = trim(sl[0]), trim(sl[n - 1])
    if not first or not last:
        return []
    out = []
    for i, j in anchor_pairs(cl, first, last):
        if j - i + 1 != n:
            continue
        pairs = [(trim(cl[i + k]), trim(sl[k])) for k in range(1, n - 1)]
        counted = [a == b for a, b in pairs if a or b]
        if not counted or sum(counted) / len(counted) >= 0.5:
            out.append(joined(cl[i : j + 1]))
    return out


CASCADE = [
    ("simple", simple),
    ("line_trimmed", line_trimmed),
    ("block_anchor", block_anchor),
    ("whitespace_normalized", whitespace_normalized),
    ("indentation_flexible", indentation_flexible),
    ("escape_normalized", escape_normalized),
    ("trimmed_boundary", trimmed_boundary),
    ("context_aware", context_aware),
]


def leading_ws(text):
    return text[: len(text) - len(text.lstrip(WHITE_SPACE))]


def trailing_ws(text):
    return text[len(text.rstrip(WHITE_SPACE)) :]


def past_line_feed(text, n):
    """Offset just past the n-th line feed of text."""
    pos = 0
    for _ in range(n):
        pos = text.index("\n", pos) + 1
    return pos


def line_feed_from_end(text, n):
    """Offset of the n-th line feed of text counted from its end."""
    pos = len(text)
    for _ in range(n):
        pos = text.rindex("\n", 0, pos)
    return pos


def fitted(content, pos, candidate, limit, old, old_form, written):
    """(length, text): how much of the content the occurrence of candidate at
    pos replaces, and what is written there."""
    length = len(candidate)
    if (
        not candidate.endswith("\n")
        and old.endswith("\n")
        and (written == "" or written.endswith("\n"))
        and pos + length < limit
        and content[pos + length] == "\n"
    ):
        length += 1
    span = content[pos : pos + length]
    if span == old_form:
        return length, written
    before = after = ""
    old_lead, span_lead = leading_ws(old_form), leading_ws(span)
    k = old_lead.count("\n") - span_lead.count("\n")
    if k > 0:
        lead = leading_ws(written)
        written = written[past_line_feed(lead, min(k, lead.count("\n"))) :]
    elif k < 0:
        before = span_lead[: past_line_feed(span_lead, -k)]
    indent = old_lead.rpartition("\n")[2]
    in_front = content[content.rfind("\n", 0, pos) + 1 : pos]
    if indent and span and not leading_ws(span) and in_front and not trim(in_front) and written.startswith(indent):
        written = written[len(indent) :]
    old_trail, span_trail = trailing_ws(old_form), trailing_ws(span)
    k = old_trail.count("\n") - span_trail.count("\n")
    if k > 0:
        trail = trailing_ws(written)
        n = min(k, trail.count("\n"))
        if n:
            written = written[: len(written) - len(trail) + line_feed_from_end(trail, n)]
    elif k < 0:
        after = span_trail[line_feed_from_end(span_trail, -k) :]
    return length, before + written + after


def reference(content, old, new, replace_all=False, line_hint=None):
    """(content, matched, start_line, end_line, strategy) or (error_type, locations)."""
    if not old:
        return ("not_found", None)
    if old == new:
        return ("no_change", None)
    content, old, new = (s.replace("\r\n", "\n") for s in (content, old, new))
    ambiguous = None
    for name, routine in CASCADE:
        escaped = name == "escape_normalized"
        replacement = unescape(new) if escaped else new
        old_form = unescape(old) if escaped else old
        for c in routine(content, old):
            if c == "" and content != "":
                continue
            hits = occurrences(content, c)
            if not hits:
                continue
            if replace_all:
                taken = [hits[0]]  # non-overlapping, left to right
                for h in hits:
                    if h >= taken[-1] + max(len(c), 1):
                        taken.append(h)
                result, done, matched = "", 0, None
                for i, h in enumerate(taken):
                    limit = taken[i + 1] if i + 1 < len(taken) else len(content)
                    length, text = fitted(content, h, c, limit, old, old_form, replacement)
                    matched = content[h : h + length] if matched is None else matched
                    result += content[done:h] + text
                    done = h + length
                result += content[done:]
                pos = taken[0]
            else:
                if len(hits) == 1:
                    pos = hits[0]
                else:
                    ambiguous = ambiguous if ambiguous is not None else c
                    if line_hint is None:
                        continue
                    pos = min(hits, key=lambda h: abs(line_at(content, h) - line_hint))
                length, text = fitted(content, pos, c, len(content), old, old_form, replacement)
                matched = content[pos : pos + length]
                result = content[:pos] + text + content[pos + length :]
            start = line_at(content, pos)
            return (result, matched, start, start + c.count("\n"), name)
    if ambiguous is not None:
        return ("multiple_matches", [line_at(content, h) for h in occurrences(content, ambiguous)])
    return ("not_found", None)


def observed(content, old, new, **kw):
    t = ts.try_replace_content(content, old, new, **kw)
    if t:
        r = t.result
        return (r.content, r.matched_text, r.start_line, r.end_line, r.strategy)
    return (t.error_type, t.locations)


# Lines shaped like code, with the variations agents introduce: indentation,
# inner and outer whitespace, escapes, repeats, blank lines and other scripts.
LINES = [
    "def f(a, b):", "    return a", "  return  a", "x = foo( a )", "x = foo(a)", "}", "  }", "",
    "   ", "\t", "a\\tb", "a\tb", 'say("hi")', 'say(\\"hi\\")', "é\u3000ü", "  é ü", "a", "b",
    "if x:", "        y()", "    y()", "\u00a0z",
]
SEPARATORS = ["\n", "\n", "\n", "\r\n", "\r\r\n"]


@st.composite
def replacement_case(draw):
    lines = draw(st.lists(st.sampled_from(LINES) | st.text("ab ()\t\\n\né", max_size=6), min_size=3, max_size=14))
    seps = draw(st.lists(st.sampled_from(SEPARATORS), min_size=len(lines), max_size=len(lines)))
    content = "".join(l + s for l, s in zip(lines, seps))
    if draw(st.sampled_from([False, False, True])) and content:
        content = content[: draw(st.integers(0, len(content)))]
    start = draw(st.integers(0, max(len(lines) - 1, 0)))
    picked = list(lines[start : start + draw(st.sampled_from([1, 2, 3, 4, 5]))])
    how = draw(
        st.sampled_from(["same", "reindent", "collapse", "pad", "escape", "alter", "drift", "unlike", "free"])
    )
    if how == "free" or not picked:
        old = draw(st.text("ab ()\t\\n\né", max_size=8))
    elif how == "same":
        old = "\n".join(picked)
    elif how == "reindent":
        old = "\n".join("  " + l.lstrip(" ") for l in picked)
    elif how == "collapse":
        old = "\n".join(" ".join(l.split()) for l in picked)
    elif how == "pad":
        old = draw(st.sampled_from([" ", "\n", "\t", "\u3000", "\n\n  "])) + "\n".join(picked) + draw(st.sampled_from(["", "\n", " \n", "\n\n"]))
    elif how == "escape":
        old = "\n".join(picked).replace("\\", "\\\\").replace("\t", "\\t").replace("\n", "\\n").replace('"', '\\"')
    elif how == "alter":
        # A middle line edited or replaced: block_anchor and context_aware.
        k = draw(st.integers(1, len(picked) - 2)) if len(picked) > 2 else 0
        picked[k] = draw(st.sampled_from(LINES)) if draw(st.booleans()) else picked[k] + "x"
        old = "\n".join(picked)
    elif how == "unlike":
        # Half the middle lines replaced by unlike text: too little for
        # block_anchor, enough for context_aware.
        for k in range(1, 1 + (len(picked) - 2) // 2):
            picked[k] = "qqqqqqqqqqqq"
        old = "\n".join(picked)
    else:
        # A middle line dropped or added: block_anchor's drift.
        k = draw(st.integers(1, max(len(picked) - 1, 1)))
        if draw(st.booleans()) and len(picked) > 2:
            del picked[k]
        else:
            picked.insert(k, draw(st.sampled_from(LINES)))
        old = "\n".join(picked)
    if draw(st.booleans()):
        old += "\n"
    new = draw(st.sampled_from(["NEW", "", "a\\tb\\n", "N\r\nM", "NEW\n", "\n\n  NEW\n\n", None, "edges"]))
    if new is None:
        new = old
    elif new == "edges":  # the edge whitespace of old_string around a new text
        new = leading_ws(old) + "NEW" + trailing_ws(old)
    options = draw(st.sampled_from([{}, {"replace_all": True}, {"line_hint": 0}, {"line_hint": 3}]))
    return content, old, new, options


@settings(max_examples=600, deadline=None, suppress_health_check=[HealthCheck.too_slow])
@given(replacement_case())
def test_the_module_agrees_with_the_reference_model(case):
    content, old, new, options = case
    assert observed(content, old, new, **options) == reference(content, old, new, **options)


@settings(max_examples=300, deadline=None)
@given(replacement_case())
def test_a_replacement_changes_only_the_matched_span(case):
    # Outside the matched span nothing changes; inside it new_string is written,
    # at most with its edge whitespace fitted to the span. (Under replace_all
    # every occurrence is fitted on its own: the model test covers that.)
    content, old, new, options = case
    assume(not options.get("replace_all"))
    t = ts.try_replace_content(content, old, new, **options)
    assume(t.success)
    r = t.result
    normalised = content.replace("\r\n", "\n")
    written = new.replace("\r\n", "\n")
    if r.strategy == "escape_normalized":
        written = unescape(written)
    matched = r.matched_text

    def replaced_at(h):
        head, tail = normalised[:h], normalised[h + len(matched) :]
        if len(r.content) < len(head) + len(tail) or not (r.content.startswith(head) and r.content.endswith(tail)):
            return False
        return trim(r.content[len(head) : len(r.content) - len(tail)]) == trim(written)

    spans = [h for h in occurrences(normalised, matched) if line_at(normalised, h) == r.start_line]
    assert any(replaced_at(h) for h in spans)


@settings(max_examples=300, deadline=None)
@given(st.text(max_size=40), st.text(max_size=12), st.text(max_size=6), st.booleans())
def test_any_text_gives_a_result_or_a_specified_failure(content, old, new, replace_all):
    t = ts.try_replace_content(content, old, new, replace_all)
    assert t.success or t.error_type in ("not_found", "multiple_matches", "no_change")
    assert observed(content, old, new, replace_all=replace_all) == reference(content, old, new, replace_all)


# ---------------------------------------------------------------------------
# Each strategy's whole candidate list against the model. Through
# replace_content only the first usable candidate shows; the engine probe
# prints every list, so the cheap tests that let the strategies skip most
# windows (visible text, unescaped lines, repeated candidates) are checked
# against the plain definitions. The texts are made of what those tests must
# see through: whitespace of one to three bytes, brackets and separators next
# to whitespace, "\r" inside lines, lines that differ only in their outer
# whitespace, indentation of mixed widths and escapes.

TRICKY = list("ab(){}[]:;,= \t\r\\ntr'\"`$") + ["\u3000", "\u00a0", "\u2003", "\x85", "\u2028", "\x1c", "\x00", "é", "😀"]


def tricky_case(rng):
    def text(n):
        return "".join(rng.choice(TRICKY) for _ in range(rng.randint(0, n)))

    if rng.random() < 0.2:
        return text(30), text(12)
    # A few distinct lines, repeated with other outer whitespace, so that
    # anchors, windows and repeats occur.
    pool = [text(5) for _ in range(4)]
    lines = [
        rng.choice(["", " ", "\u3000", "\t"]) + rng.choice(pool) + rng.choice(["", " ", "\u00a0"])
        for _ in range(rng.randint(0, 12))
    ]
    content = "".join(l + rng.choice(["\n", "\n", "\r\n", "\r\r\n"]) for l in lines)
    content = content.replace("\r\n", "\n")  # as the driver hands it over ("\r\r\n" leaves "\r\n")
    start = rng.randrange(len(lines)) if lines else 0
    picked = lines[start : start + rng.randint(1, 5)]
    how = rng.choice(["pad", "collapse", "escape", "indent", "alter", "blank"])
    if how == "pad":
        picked = [rng.choice(["", " ", "\u3000", "\t"]) + l + rng.choice(["", "\u2003"]) for l in picked]
    elif how == "collapse":
        picked = [" ".join(l.split()) for l in picked]
    elif how == "escape":
        picked = [l.replace("\\", "\\\\").replace("\t", "\\t").replace("\r", "\\r") for l in picked]
    elif how == "indent":
        picked = [rng.choice(["", " ", "\u3000", "\u00a0", "\t", "  "]) + l for l in picked]
    elif how == "alter" and picked:
        picked[rng.randrange(len(picked))] = text(5)
    elif how == "blank":
        picked = [""] + picked + [""]
    find = "\n".join(picked) + rng.choice(["", "", "\n"])
    return content, find


def probe(exe, env, cases):
    """Runs strategy_probe on (content, find) pairs: per case, every strategy's
    candidates in cascade order, then the three normal forms of the content."""
    hexed = "".join(f"{c.encode().hex() or '-'} {f.encode().hex() or '-'}\n" for c, f in cases)
    out = subprocess.run([exe], input=hexed.encode(), env=env, capture_output=True, timeout=600, check=True)
    rows = iter(out.stdout.decode().split("\n"))

    def decoded(token):
        return "" if token == "-" else bytes.fromhex(token).decode()

    for _ in cases:
        candidates = [[decoded(t) for t in next(rows).split()[1:]] for _ in CASCADE]
        forms = [decoded(t) for t in next(rows).split(" ")]
        yield candidates, forms


def test_every_strategy_proposes_what_the_model_proposes(engine_program, engine_env):
    exe = engine_program("strategy_probe")
    rng = random.Random(20240612)
    cases = [tricky_case(rng) for _ in range(3000)]
    for (content, find), (candidates, forms) in zip(cases, probe(exe, engine_env, cases)):
        for (name, routine), got in zip(CASCADE, candidates):
            assert got == routine(content, find), (name, content, find)
        assert forms == [normalize_whitespace(content), remove_common_indentation(content), unescape(content)], content


# Indentation counts bytes, so a line indented with wider whitespace than the
# others can have the common width end inside a character: that line keeps
# all of its indentation (trim_diff follows the same rule).
@pytest.mark.parametrize(
    "text, expected",
    [
        ("    if x:\n        y()\n", "if x:\n    y()"),
        ("\u00a0a\n  b", "a\nb"),  # a no-break space is two bytes, as wide as two spaces
        ("\u3000a\n b", "\u3000a\nb"),  # byte 1 is inside the ideographic space
        ("\u3000\u3000a\n    b", "\u3000\u3000a\nb"),  # byte 4 is inside the second one
        ("\u3000a\n   b", "a\nb"),  # three bytes each: a clean cut
        (" \u00a0\n  a", " \u00a0\na"),  # blank lines keep their own whitespace
    ],
)
def test_common_indentation_never_cuts_a_character(engine_program, engine_env, text, expected):
    assert remove_common_indentation(text) == expected
    ((_, forms),) = probe(engine_program("strategy_probe"), engine_env, [(text, "x")])
    assert forms[1] == expected


def test_the_engine_survives_malformed_utf8(engine_program, engine_env):
    exe = engine_program("strategy_probe")
    out = subprocess.run([exe, "bytes", "20000"], env=engine_env, capture_output=True, timeout=600)
    assert out.returncode == 0, out.stdout.decode(errors="replace") + out.stderr.decode(errors="replace")
    assert out.stdout == b"ok\n"


# ---------------------------------------------------------------------------
# Repetitive content: the same lines over and over, where nearly every window
# matches, windows that are equal once trimmed or normalised but not byte for
# byte, blank lines, and old_strings that occur in many overlapping places.
# The strategies find such windows through line searches, views and repeat
# marks rather than by comparing each window in full; these check that the
# outcome is still the one the definitions give.

REPETITIVE = {
    "identical lines": ("x = 1\n" * 60, "x = 1\n" * 12),
    "trim-equal windows": ("".join("x = 1" + " " * (i % 3) + "\n" for i in range(60)), "x = 1\n" * 12),
    "blank lines between": ("x = 1\n\n  \n" * 20, "  x = 1\n\n\n" * 4),
    "periodic old_string": ("ab\n" * 50, "ab\nab\nab"),
    "whitespace forms": ("f( a, b );\n" * 40, "f(a,b);\n" * 8),
    "escaped": ('say("x");\n' * 40, 'say(\\"x\\");\\n' * 8),
    "trimmed boundary": ("x;\n" * 60, "\n" + "x;\n" * 12 + "\n"),
    "indented deeper": ("    x;\n" * 60, "  x;\n" * 12),
    "first anchors sharing a last one": ("x;\n" * 60 + "end\n", "x;\n" * 12 + "y;\nend"),
    "framed blocks": (("begin\n" + "x;\n" * 4 + "end\n") * 10, "begin\nx;\nx;\ny;\ny;\nend"),
    "lines that lost a \\r": ("x = 1\r\r\n" * 40, "x = 1\n" * 8),
}


def _twice_with_trailing_spaces(lines, seed):
    rng = random.Random(seed)
    half = "".join("x = 1" + " " * rng.randint(0, 3) + "\n" for _ in range(lines))
    return half + half


def _anchors_over_middles(lines, texts, seed):
    rng = random.Random(seed)
    body = ["begin" if rng.random() < 1 / 3 else rng.choice(texts) for _ in range(lines)]
    old = "\n".join(["begin"] + [rng.choice(texts) for _ in range(lines // 6)] + ["end"])
    return "\n".join(body) + "\nend\n", old


_FEW_TEXTS = [f"  call_{k}(v, {k * 7});" for k in range(4)]
_MANY_TEXTS = [f"  total_{k} = f(item_{k * 37 % 101}, {k * k});" for k in range(80)]

# Windows that are each a text of their own, occurring twice (the file was
# written twice), until those across the seam: once the driver has scanned the
# content a few times over, it looks such candidates up by their lines.
REPETITIVE.update({
    "written twice, trailing spaces": (_twice_with_trailing_spaces(40, 1), "x = 1\n" * 8),
    "written twice, no final line break": (_twice_with_trailing_spaces(40, 2)[:-1], "x = 1\n" * 8),
    "written twice, old_string of three lines": (_twice_with_trailing_spaces(40, 3), "x = 1\n" * 3),
    # Many first anchors, one last anchor, middle lines drawn from a few texts
    # or from many: block_anchor keeps the terms of a few texts and stops
    # blocks that cannot reach the best one.
    "first anchors over few middle texts": _anchors_over_middles(120, _FEW_TEXTS, 4),
    "first anchors over many middle texts": _anchors_over_middles(120, _MANY_TEXTS, 5),
})


@pytest.mark.parametrize("content, old", REPETITIVE.values(), ids=REPETITIVE.keys())
@pytest.mark.parametrize("options", [{}, {"replace_all": True}, {"line_hint": 0}, {"line_hint": 25}],
                         ids=["plain", "replace_all", "hint 0", "hint 25"])
def test_repetitive_content_agrees_with_the_reference_model(content, old, options):
    assert observed(content, old, "NEW\n", **options) == reference(content, old, "NEW\n", **options)


def test_the_cascade_agrees_with_its_former_self_on_repetitive_inputs(engine_program, engine_env):
    # cascade_equivalence runs every strategy and replace_content (messages
    # and closest match included) against the former cascade, kept in
    # tests/engine/old_cascade.h, on random repetitive inputs.
    exe = engine_program("cascade_equivalence")
    out = subprocess.run([exe, "3000"], env=engine_env, capture_output=True, timeout=600)
    assert out.returncode == 0, out.stdout.decode(errors="replace") + out.stderr.decode(errors="replace")
    assert out.stdout == b"ok\n"


def test_the_content_index_looks_up_what_scans_find(engine_program, engine_env):
    # content_index_property checks the index that a series of searches on one
    # content shares (as a diff's hunks do): its text search and gram index
    # against plain scans, its grouped lines against comparison, and the
    # strategies that look lines up in its tables against the former cascade.
    exe = engine_program("content_index_property")
    out = subprocess.run([exe, "2000"], env=engine_env, capture_output=True, timeout=600)
    assert out.returncode == 0, out.stdout.decode(errors="replace") + out.stderr.decode(errors="replace")
    assert out.stdout == b"ok\n"
