"""Hard inputs: time and peak memory of adversarial shapes at three sizes.

Every shape is run at three sizes, each in a child process of its own so that
the peak memory (growth of the resident set's high-water mark during the
call) belongs to that call alone. Next to each call stand Python's own linear
operations on the same input, str.count and str.split, as the reference, and
the growth exponent of the time between one size and the next (1 is linear,
2 quadratic). A size that takes longer than --limit seconds skips the larger
sizes of its shape, and every child is killed after --timeout seconds, so the
script finishes in a few minutes even where a path is slow.

    PYTHONPATH=build/<dir>/site python3 bench/bench_hard_inputs.py [--only NAME ...]

The GNU patch comparison needs the `patch` program (apt-get install patch);
without it those rows are skipped.
"""

import argparse
import json
import math
import os
import random
import resource
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from timing import timed  # noqa: E402

# --------------------------------------------------------------------------
# Inputs


def code_lines(n, seed=1):
    """Distinct, code-like lines of similar length."""
    rng = random.Random(seed)
    return [f"    total_{i} = compute(item_{rng.randint(0, 999)}, {rng.randint(0, 99999)});"
            for i in range(n)]


def typo(line, rng):
    """One changed character in the middle of a line."""
    if len(line) < 8:
        return line + "#"
    k = rng.randint(len(line) // 3, 2 * len(line) // 3)
    return line[:k] + ("#" if line[k] != "#" else "@") + line[k + 1:]


def locationless(hunks):
    """Hunks of (context, old, new) lines, separated by blank lines."""
    out = []
    for before, old, new, after in hunks:
        out += [" " + l for l in before] + ["-" + l for l in old]
        out += ["+" + l for l in new] + [" " + l for l in after] + [""]
    return "\n".join(out)


def unified(hunks_at):
    """The same hunks as a unified diff with line numbers, for GNU patch.
    hunks_at: (first line number, before, old, new, after)."""
    out = ["--- a/file.txt", "+++ b/file.txt"]
    shift = 0
    for line_no, before, old, new, after in hunks_at:
        old_len = len(before) + len(old) + len(after)
        new_len = len(before) + len(new) + len(after)
        out.append(f"@@ -{line_no},{old_len} +{line_no + shift},{new_len} @@")
        out += [" " + l for l in before] + ["-" + l for l in old]
        out += ["+" + l for l in new] + [" " + l for l in after]
        shift += new_len - old_len
    return "\n".join(out) + "\n"


# --------------------------------------------------------------------------
# Shapes. Each takes a size and returns (content, call): content is the main
# input the reference operations run on, call() the measured work, which
# returns a dict of extra figures (or None); a "time_s" among them replaces
# the time of the whole call, for calls that also run a comparison.


def shape_replace_identical_lines(n):
    content = "x = 1\n" * n
    old = "x = 1\n" * 1000

    def call():
        ts.try_replace_content(content, old, "y = 2\n")
    return content, call


def shape_identical_blocks_near_copy(n):
    block = code_lines(10)
    content = "\n".join(block * (n // 10)) + "\n"
    rng = random.Random(2)
    # A 1,000-line near copy of 100 blocks: each block keeps its first line
    # (found at every block of the file) and carries one typo further down;
    # the copy's last line too, so that no strategy anchors it.
    near = []
    for _ in range(100):
        k = rng.randint(1, 8)
        near += [typo(l, rng) if i == k else l for i, l in enumerate(block)]
    near[-1] = typo(near[-1], rng)
    old = "\n".join(near) + "\n"

    def call():
        ts.try_replace_content(content, old, "replaced\n")
    return content, call


def shape_absent_old_string(n):
    lines = code_lines(n)
    lines[::7] = ["    }"] * len(lines[::7])
    content = "\n".join(lines) + "\n"
    # Absent: its first line occurs everywhere, and every other line is a
    # near copy of some line of the file, though not in the file's order.
    rng = random.Random(6)
    others = [typo(lines[rng.randrange(n)], rng) for _ in range(199)]
    old = "\n".join(["    }"] + others) + "\n"

    def call():
        ts.try_replace_content(content, old, "replaced\n")
    return content, call


def shape_ambiguous_many_matches(n):
    content = "x;\n" * n
    old = "x;\n" * (n // 5)

    def call():
        ts.try_replace_content(content, old, "y")
    return content, call


def outcome(t):
    """What a try_replace_content call came to: the winning strategy or the error."""
    return {"outcome": t.result.strategy if t.success else t.error_type}


def replacing(content, old, new, **options):
    """A shape whose call is one try_replace_content, reporting its outcome."""
    def call():
        return outcome(ts.try_replace_content(content, old, new, **options))
    return content, call


# Repetitive files at up to 10 MB: the same lines over and over, with an
# old_string a fifth as long that occurs in nearly every place. Each shape
# below sends the call down a different strategy; without a line_hint the
# ambiguous ones run the whole cascade before the multiple-matches report.

def shape_identical_lines_long_old(n):
    content = "x = 1\n" * n
    old = "x = 1\n" * (n // 5)

    return replacing(content, old, "y = 2\n")


def shape_identical_lines_hint(n):
    content = "x = 1\n" * n
    old = "x = 1\n" * (n // 5)

    return replacing(content, old, "y = 2\n", line_hint=n // 2)


def shape_trim_equal_lines(n):
    # Equal once trimmed, not byte for byte: simple finds nothing, and the
    # windows of line_trimmed and later strategies come in three texts.
    content = "".join("x = 1" + " " * (i % 3) + "\n" for i in range(n))
    old = "x = 1\n" * (n // 5)

    return replacing(content, old, "y = 2\n")


def shape_blank_line_periods(n):
    content = "x = 1\n\n  \n" * (n // 3)
    old = "  x = 1\n\n\n" * (n // 15)

    return replacing(content, old, "y = 2\n")


def shape_ambiguous_whitespace(n):
    content = "f( a, b );\n" * n
    old = "f(a,b);\n" * (n // 5)

    return replacing(content, old, "g()\n")


def shape_ambiguous_escaped(n):
    content = 'say("x");\n' * n
    old = 'say(\\"x\\");\\n' * (n // 5)

    return replacing(content, old, "g()\n")


def shape_ambiguous_trimmed_boundary(n):
    content = "x;\n" * n
    old = "\n" + "x;\n" * (n // 5) + "\n"

    return replacing(content, old, "y;\n")


def shape_anchors_shared_last(n):
    # Every line a first anchor, one last anchor: block_anchor weighs n blocks
    # that all end at that line.
    content = "x;\n" * n + "end\n"
    old = "x;\n" * (n // 5) + "y;\n" + "end"

    return replacing(content, old, "z;\n")


def shape_context_blocks(n):
    # Equal framed blocks whose middle lines half match: block_anchor and
    # context_aware propose one equal block after another.
    content = ("begin\n" + "x;\n" * 8 + "end\n") * (n // 10)
    old = "begin\n" + "x;\n" * 4 + "y;\n" * 4 + "end"

    return replacing(content, old, "z;\n")


# A file whose lines are equal once trimmed, each with its own trailing
# spaces, written twice: line_trimmed proposes a window at every line, each a
# text of its own that occurs exactly twice (here and in the other copy),
# until the windows that straddle the seam, which occur once.

def shape_twice_trailing_whitespace(n):
    rng = random.Random(7)
    half = "".join("x = 1" + " " * rng.randint(0, 3) + "\n" for _ in range(n // 2))
    content = half + half
    old = "x = 1\n" * (n // 5)

    return replacing(content, old, "y = 2\n")


# Many first anchors (a third of the lines), one last anchor at the end, and
# middle lines drawn at random from a few texts: no two blocks share their
# middle lines, and block_anchor weighs every block near find's length.

def shape_anchors_unlike_middles(n):
    rng = random.Random(8)
    texts = [f"    call_{k}(value, {k * 7});" for k in range(6)]
    lines = ["begin" if rng.random() < 1 / 3 else rng.choice(texts) for _ in range(n)]
    content = "\n".join(lines) + "\nend\n"
    middle = [rng.choice(texts) for _ in range(n // 10)]
    old = "\n".join(["begin"] + middle + ["end"])

    return replacing(content, old, "z;\n")


def shape_stale_old_string(m):
    lines = code_lines(2 * m)
    content = "\n".join(lines) + "\n"
    rng = random.Random(3)
    old = "\n".join(typo(l, rng) for l in lines[m // 2: m // 2 + m]) + "\n"

    def call():
        ts.try_replace_content(content, old, "replaced\n")
    return content, call


def shape_diff_stale_hunk(m):
    lines = code_lines(2 * m)
    content = "\n".join(lines) + "\n"
    rng = random.Random(4)
    stale = [typo(l, rng) for l in lines[m // 2: m // 2 + m]]
    diff = locationless([([], stale, ["replaced"], [])])

    def call():
        ts.try_apply_diff_hunks(content, diff)
    return content, call


def shape_many_small_hunks(n):
    content = "    x;\n" * n
    diff = "\n".join(" x;\n-x;\n+y;" for _ in range(0, n, 10))

    def call():
        ts.try_apply_diff_hunks(content, diff)
    return content, call


def patch_case(hunk_count, file_lines=10_000):
    lines = code_lines(file_lines, seed=5)
    content = "\n".join(lines) + "\n"
    step = file_lines // hunk_count
    located = []
    for h in range(hunk_count):
        at = h * step + step // 2  # 0-based line of the changed line
        located.append((at - 1, lines[at - 3:at], [lines[at]], [lines[at] + "  # changed"],
                        lines[at + 1:at + 4]))
    diff = locationless([(b, o, n, a) for _, b, o, n, a in located])
    return content, diff, unified([(at, b, o, n, a) for at, b, o, n, a in located])


def shape_apply_hunks_vs_patch(hunk_count):
    content, diff, unified_diff = patch_case(hunk_count)
    expected = None
    patch = shutil.which("patch")

    def call():
        nonlocal expected
        t0 = time.perf_counter()
        expected = ts.apply_diff_hunks(content, diff).content
        extra = {"time_s": time.perf_counter() - t0}
        if patch:
            with tempfile.TemporaryDirectory() as tmp:
                src = os.path.join(tmp, "file.txt")
                with open(src, "w") as f:
                    f.write(content)
                with open(os.path.join(tmp, "d.diff"), "w") as f:
                    f.write(unified_diff)
                t0 = time.perf_counter()
                with open(os.path.join(tmp, "d.diff")) as d:
                    subprocess.run([patch, "-s", "-o", os.path.join(tmp, "out.txt"), src],
                                   stdin=d, check=True)
                extra["gnu_patch_s"] = time.perf_counter() - t0
                with open(os.path.join(tmp, "out.txt")) as f:
                    extra["same_result"] = f.read() == expected
        return extra
    return content, call


def shape_exact_replacement(megabytes):
    unit = "".join(f"line {i}: some ordinary text\n" for i in range(1000))
    content = unit * max(1, int(megabytes * 1e6 / len(unit)))
    content = content[: len(content) // 2] + "UNIQUE MARKER\n" + content[len(content) // 2:]

    def call():
        t0 = time.perf_counter()
        ts.replace_content(content, "UNIQUE MARKER\n", "replaced marker\n")
        ours = time.perf_counter() - t0
        t0 = time.perf_counter()
        if content.count("UNIQUE MARKER\n") == 1:
            content.replace("UNIQUE MARKER\n", "replaced marker\n")
        return {"time_s": ours, "count+replace_s": time.perf_counter() - t0}
    return content, call


def shape_stream_query_over_source(source_lines, query_lines=1000):
    """One push of a 1,000-line query (absent, similar lines) over distinct lines."""
    source = "\n".join(code_lines(source_lines))
    query = "\n".join(code_lines(query_lines, seed=9)) + "\n"

    def call():
        m = ts.StreamingFuzzyMatcher(source)
        t0, cpu0 = time.perf_counter(), time.process_time()
        m.push(query)
        dt, cpu = time.perf_counter() - t0, time.process_time() - cpu0
        # Processor time per cell as well: on a shared machine it varies less.
        return {"time_s": dt, "ns_per_cell": dt / (source_lines * query_lines) * 1e9,
                "cpu_ns_per_cell": cpu / (source_lines * query_lines) * 1e9}
    return source, call


def shape_stream_many_query_lines(query_lines, source_lines=10_000):
    """Query lines pushed one at a time over a 10,000-line source."""
    lines = code_lines(source_lines)
    source = "\n".join(lines)
    query = [l + "\n" for l in code_lines(query_lines, seed=9)]

    def call():
        m = ts.StreamingFuzzyMatcher(source)
        worst = 0.0
        for line in query:
            t0 = time.perf_counter()
            m.push(line)
            worst = max(worst, time.perf_counter() - t0)
        return {"max_call_s": worst}
    return source, call


def shape_stream_one_char_pushes(query_lines, source_lines=10_000):
    """A query copied from the source, pushed one character at a time."""
    lines = code_lines(source_lines)
    source = "\n".join(lines)
    query = "\n".join(lines[:query_lines]) + "\n"

    def call():
        m = ts.StreamingFuzzyMatcher(source)
        worst = 0.0
        for ch in query:
            t0 = time.perf_counter()
            m.push(ch, 0)
            worst = max(worst, time.perf_counter() - t0)
        return {"max_call_s": worst, "pushes": len(query)}
    return source, call


def shape_stream_construction(lines):
    """Building a matcher: its memory before the first push."""
    source = "\n".join(code_lines(lines))
    keep = []

    def call():
        keep.append(ts.StreamingFuzzyMatcher(source))
    return source, call


# One huge line. A near copy of it is settled by an edit distance that costs
# about its length times the few edits; an unlike line of about the same
# length (random letters here) needs an edit distance whose cost grows with
# the square of the length, since no cheap bound tells the two apart: this is
# the one cost of the replacement engine and the streaming matcher that stays
# quadratic in the input.

def random_line(n_bytes, seed):
    rng = random.Random(seed)
    return "".join(rng.choice("abcdefgh ") for _ in range(n_bytes))


def shape_huge_line_near_copy(megabytes):
    line = random_line(int(megabytes * 1e6 / 2), 10)
    rng = random.Random(11)
    near = list(line)
    for _ in range(100):
        near[rng.randrange(len(near))] = "#"
    return replacing(line, "".join(near), "x")


def shape_huge_line_unlike(megabytes):
    line = random_line(int(megabytes * 1e6 / 2), 12)
    return replacing(line, random_line(len(line), 13), "x")


def shape_stream_huge_line_unlike(megabytes):
    source = random_line(int(megabytes * 1e6 / 2), 14)
    query = random_line(len(source), 15) + "\n"

    def call():
        ts.StreamingFuzzyMatcher(source).push(query)
    return source, call


def shape_stream_equal_lines(source_lines, query_lines=2000):
    """Empty lines only: every cell pairs equal lines."""
    source = "\n" * source_lines

    def call():
        m = ts.StreamingFuzzyMatcher(source)
        t0 = time.perf_counter()
        m.push("\n" * query_lines)
        dt = time.perf_counter() - t0
        return {"time_s": dt, "ns_per_cell": dt / (source_lines * query_lines) * 1e9}
    return source, call


SHAPES = {
    # name: (builder, sizes, size unit)
    "replace_identical_lines": (shape_replace_identical_lines, [25_000, 50_000, 100_000], "lines"),
    "identical_blocks_near_copy": (shape_identical_blocks_near_copy, [25_000, 50_000, 100_000],
                                   "lines"),
    "absent_old_string": (shape_absent_old_string, [25_000, 50_000, 100_000], "lines"),
    "ambiguous_many_matches": (shape_ambiguous_many_matches, [4000, 8000, 16_000], "lines"),
    "identical_lines_long_old": (shape_identical_lines_long_old, [50_000, 160_000, 1_600_000],
                                 "lines"),
    "identical_lines_hint": (shape_identical_lines_hint, [50_000, 160_000, 1_600_000], "lines"),
    "trim_equal_lines": (shape_trim_equal_lines, [50_000, 160_000, 1_600_000], "lines"),
    "blank_line_periods": (shape_blank_line_periods, [60_000, 180_000, 1_800_000], "lines"),
    "ambiguous_whitespace": (shape_ambiguous_whitespace, [30_000, 90_000, 900_000], "lines"),
    "ambiguous_escaped": (shape_ambiguous_escaped, [30_000, 90_000, 900_000], "lines"),
    "ambiguous_trimmed_boundary": (shape_ambiguous_trimmed_boundary, [100_000, 330_000, 3_300_000],
                                   "lines"),
    "anchors_shared_last": (shape_anchors_shared_last, [100_000, 330_000, 3_300_000], "lines"),
    "context_blocks": (shape_context_blocks, [30_000, 90_000, 900_000], "lines"),
    "twice_trailing_whitespace": (shape_twice_trailing_whitespace,
                                  [16_000, 150_000, 1_500_000], "lines"),
    "anchors_unlike_middles": (shape_anchors_unlike_middles, [20_000, 100_000, 400_000], "lines"),
    "stale_old_string": (shape_stale_old_string, [1000, 2000, 4000], "m"),
    "diff_stale_hunk": (shape_diff_stale_hunk, [500, 1000, 2000], "m"),
    "many_small_hunks": (shape_many_small_hunks, [4000, 8000, 16_000], "lines"),
    "apply_hunks_vs_patch": (shape_apply_hunks_vs_patch, [1, 20, 200], "hunks"),
    "exact_replacement": (shape_exact_replacement, [9.5, 19, 38], "MB"),
    "stream_query_over_source": (shape_stream_query_over_source, [2500, 5000, 10_000], "lines"),
    "stream_many_query_lines": (shape_stream_many_query_lines, [2500, 5000, 10_000], "q lines"),
    "stream_one_char_pushes": (shape_stream_one_char_pushes, [250, 500, 1000], "q lines"),
    "stream_construction": (shape_stream_construction, [250_000, 500_000, 1_000_000], "lines"),
    "huge_line_near_copy": (shape_huge_line_near_copy, [1, 4, 10], "MB"),
    "huge_line_unlike": (shape_huge_line_unlike, [0.5, 1, 4], "MB"),
    "stream_huge_line_unlike": (shape_stream_huge_line_unlike, [0.5, 1, 4], "MB"),
    "stream_equal_lines": (shape_stream_equal_lines, [25_000, 50_000, 100_000], "lines"),
}

# --------------------------------------------------------------------------
# Measurement


def high_water_bytes():
    try:
        with open("/proc/self/status") as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1]) * 1024
    except OSError:
        pass
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024


def reset_high_water():
    try:
        with open("/proc/self/clear_refs", "w") as f:
            f.write("5")
        return True
    except OSError:
        return False


def child(name, size):
    builder = SHAPES[name][0]
    content, call = builder(size)
    count_s = timed(lambda: content.count("\n"), 3)[0]
    split_s = timed(lambda: content.split("\n"), 3)[0]
    # The measured call runs once: the slow shapes take seconds, and a second
    # run would not see the first one's peak memory.
    reset = reset_high_water()
    before = high_water_bytes()
    t0 = time.perf_counter()
    extra = call() or {}
    elapsed = extra.pop("time_s", time.perf_counter() - t0)
    peak = high_water_bytes() - before
    print(json.dumps({"time_s": elapsed, "peak_bytes": peak, "peak_exact": reset,
                      "input_bytes": len(content.encode()), "count_s": count_s,
                      "split_s": split_s, **extra}))


def run_child(name, size, timeout):
    cmd = [sys.executable, os.path.abspath(__file__), "--child", name, repr(size)]
    t0 = time.perf_counter()
    try:
        out = subprocess.run(cmd, capture_output=True, text=True, timeout=timeout)
    except subprocess.TimeoutExpired:
        return {"timeout": True, "time_s": time.perf_counter() - t0}
    if out.returncode != 0:
        return {"error": out.stderr.strip().splitlines()[-1] if out.stderr.strip() else "failed"}
    return json.loads(out.stdout.strip().splitlines()[-1])


def fmt_extra(result):
    parts = []
    for key, value in result.items():
        if key in ("time_s", "peak_bytes", "peak_exact", "input_bytes", "count_s", "split_s"):
            continue
        if isinstance(value, float):
            parts.append(f"{key}={value:.3g}")
        else:
            parts.append(f"{key}={value}")
    return " ".join(parts)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--only", nargs="*", help="shape names to run (default: all)")
    parser.add_argument("--limit", type=float, default=8.0,
                        help="skip larger sizes of a shape once a size takes this long (s)")
    parser.add_argument("--timeout", type=float, default=40.0, help="kill a child after (s)")
    parser.add_argument("--child", nargs=2, help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.child:
        global ts
        from tavrell_search import _tavrell_search as ts_module
        ts = ts_module
        name, size = args.child
        child(name, float(size) if "." in size else int(size))
        return

    names = args.only or list(SHAPES)
    print(f"{'shape':28} {'size':>14} {'input':>9} {'time':>9} {'exp':>5} {'peak MB':>8} "
          f"{'count':>8} {'split':>8} {'x split':>8}  extra")
    for name in names:
        _, sizes, unit = SHAPES[name]
        previous = None
        for size in sizes:
            label = f"{size:,} {unit}"
            r = run_child(name, size, args.timeout)
            if "error" in r:
                print(f"{name:28} {label:>14}  error: {r['error']}")
                break
            if r.get("timeout"):
                print(f"{name:28} {label:>14}  killed after {args.timeout:.0f} s")
                break
            exponent = ""
            if previous and previous["time_s"] > 0.002 and r["input_bytes"] != previous["input_bytes"]:
                exponent = f"{math.log(r['time_s'] / previous['time_s']) / math.log(r['input_bytes'] / previous['input_bytes']):.2f}"
            peak = r["peak_bytes"] / 1e6
            print(f"{name:28} {label:>14} {r['input_bytes'] / 1e6:8.2f}M {r['time_s']:8.3f}s "
                  f"{exponent:>5} {peak:8.1f}{'' if r['peak_exact'] else '?'} "
                  f"{r['count_s'] * 1e3:6.1f}ms {r['split_s'] * 1e3:6.1f}ms "
                  f"{r['time_s'] / max(r['split_s'], 1e-9):8.0f}  {fmt_extra(r)}", flush=True)
            previous = r
            if r["time_s"] > args.limit:
                print(f"{'':28} (larger sizes skipped: over {args.limit:.0f} s)")
                break


ts = None

if __name__ == "__main__":
    main()
