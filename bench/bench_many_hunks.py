"""Many hunks: time and peak memory of hunk application at three sizes.

The shapes of diffs with hundreds to hundreds of thousands of hunks, measured
like bench_hard_inputs.py (each size in a child process of its own, the growth
exponent of the time between sizes, larger sizes skipped past --limit): hunks
that apply, with old texts of several lines, of one line and of two; hunks
whose old text an earlier hunk wrote; the same failing hunk many times over;
hunks that fail not found; ambiguous hunks resolved by a line hint; a "\\r\\n"
file. The largest sizes stay within 10 MB of input (content and diff).

    PYTHONPATH=build/<dir>/site python3 bench/bench_many_hunks.py [--only NAME ...]
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bench_hard_inputs as hard  # noqa: E402


def ts():
    return hard.ts


def hunk(before, old, new, after=()):
    return "\n".join([" " + l for l in before] + ["-" + l for l in old] + ["+" + l for l in new] +
                     [" " + l for l in after])


def file_of(lines, sep="\n"):
    return sep.join(lines) + sep


def shape_distinct_hunks(n):
    """A hunk every 5 lines: one context line, the changed line, one more."""
    lines = hard.code_lines(n, seed=7)
    diff = "\n\n".join(hunk(lines[i - 1:i], [lines[i]], [lines[i] + "  # changed"], lines[i + 1:i + 2])
                       for i in range(2, n - 2, 5))
    content = file_of(lines)
    return content, lambda: {"hunks": ts().apply_diff_hunks(content, diff).applied_count}


def shape_one_line_hunks(n):
    """Every third line replaced by a hunk without context (no whole line in
    the old text)."""
    lines = hard.code_lines(n, seed=8)
    diff = "\n\n".join(hunk([], [lines[i]], [lines[i].replace("compute", "evaluate")])
                       for i in range(0, n, 3))
    content = file_of(lines)
    return content, lambda: {"hunks": ts().apply_diff_hunks(content, diff).applied_count}


def shape_two_line_hunks(n):
    """One context line and one changed line: old texts of two lines."""
    lines = hard.code_lines(n, seed=9)
    diff = "\n\n".join(hunk(lines[i - 1:i], [lines[i]], ["    pass  # " + str(i)])
                       for i in range(1, n, 4))
    content = file_of(lines)
    return content, lambda: {"hunks": ts().apply_diff_hunks(content, diff).applied_count}


def shape_chained_hunks(n):
    """Each hunk writes a line that the next hunk's old text holds."""
    lines = hard.code_lines(n, seed=10)
    hunks = []
    for i in range(1, n - 2, 6):
        hunks.append(hunk(lines[i - 1:i], [lines[i]], ["    made_%d();" % i]))
        hunks.append(hunk(["    made_%d();" % i], [lines[i + 1]], ["    again_%d();" % i]))
    diff = "\n\n".join(hunks)
    content = file_of(lines)
    return content, lambda: {"hunks": ts().apply_diff_hunks(content, diff).applied_count}


def shape_separate_failing_hunks(n):
    """many_small_hunks as separate hunks: "    x;" n times and n/10 equal
    hunks " x;/-x;/+y;" separated by blank lines, every one ambiguous."""
    content = "    x;\n" * n
    diff = "\n\n".join(" x;\n-x;\n+y;" for _ in range(0, n, 10))
    return content, lambda: {"hunks": ts().try_apply_diff_hunks(content, diff).total_count}


def shape_not_found_hunks(n):
    """1,000 hunks, each with a typo in its changed line: found nowhere, so
    every one goes through the whole strategy cascade and its report."""
    lines = hard.code_lines(n, seed=11)
    step = max(1, n // 1000)
    diff = "\n\n".join(hunk(lines[i - 1:i], [lines[i].replace("compute", "compote")], ["x"])
                       for i in range(1, n, step))
    content = file_of(lines)
    return content, lambda: {"hunks": ts().try_apply_diff_hunks(content, diff).total_count}


def shape_hint_ambiguous_hunks(n):
    """A block that repeats every 10 lines; 200 hunks that match every copy,
    resolved by a line hint."""
    block = ["{", "    a = 1;", "}"]
    lines = []
    for i in range(0, n, 10):
        lines += block + hard.code_lines(7, seed=i)
    diff = "\n\n".join(hunk(block[:1], block[1:2], ["    a = %d;" % i], block[2:])
                       for i in range(200))
    content = file_of(lines)
    return content, lambda: {
        "hunks": ts().apply_diff_hunks_with_hint(content, diff, n // 2).applied_count}


def shape_crlf_distinct_hunks(n):
    """distinct_hunks on a file with "\\r\\n" line breaks."""
    lines = hard.code_lines(n, seed=12)
    diff = "\n\n".join(hunk(lines[i - 1:i], [lines[i]], [lines[i] + "  # changed"], lines[i + 1:i + 2])
                       for i in range(2, n - 2, 5))
    content = file_of(lines, "\r\n")
    return content, lambda: {"hunks": ts().apply_diff_hunks(content, diff).applied_count}


hard.SHAPES = {
    "distinct_hunks": (shape_distinct_hunks, [1500, 15_000, 150_000], "lines"),
    "one_line_hunks": (shape_one_line_hunks, [1500, 15_000, 150_000], "lines"),
    "two_line_hunks": (shape_two_line_hunks, [1500, 15_000, 150_000], "lines"),
    "chained_hunks": (shape_chained_hunks, [1500, 15_000, 150_000], "lines"),
    "separate_failing_hunks": (shape_separate_failing_hunks, [16_000, 130_000, 1_300_000], "lines"),
    "not_found_hunks": (shape_not_found_hunks, [2500, 10_000, 25_000], "lines"),
    "hint_ambiguous_hunks": (shape_hint_ambiguous_hunks, [10_000, 25_000, 250_000], "lines"),
    "crlf_distinct_hunks": (shape_crlf_distinct_hunks, [1500, 15_000, 150_000], "lines"),
}
# The children run this script, so that they see these shapes.
hard.__file__ = os.path.abspath(__file__)

if __name__ == "__main__":
    hard.main()
