"""The not-found report's closest-match search on large stale copies.

An agent's old_string that is a stale copy of many lines (each changed a
little) defeats the cheap bounds of the search: on code, windows that share no
line with it are still about 75% similar. These shapes go past the sizes of
bench_hard_inputs.py, to show how the search scales where one banded edit
distance between old and a window remains (a cost of about |old| x |old| / 5
cells, several columns at a time in vector lanes):

  stale_fallback     content of 2m lines, old = m of them from the middle, each
                     with one typo, the first too: no line holds the anchor,
                     so only the first 100 windows count (bench_hard_inputs'
                     stale_old_string, larger);
  stale_anchor_everywhere
                     content of 25,000 lines whose every seventh line is the
                     anchor "    }"; old = that anchor and m - 1 stale lines
                     from the middle: ten thousand and more windows in play;
  stale_anchor_heavy the same with three typos on every line of old (about
                     93% similar): the cheap bounds leave the windows beside
                     the copy just under the limit;
  stale_anchor_balanced
                     the same with content and old each about half of the
                     input: content of 2m lines, the anchor every seventh line,
                     old = m lines from the middle starting on an anchor, each
                     other line with one typo (0.5, 1, 2, 4 and 10 MB);
  real_code_elsewhere
                     real code: this Python's standard library modules
                     joined, m lines of them; old = m / 2 lines of other
                     modules, starting at a line that stands on hundreds of
                     lines of the content (a docstring quote): every window
                     in play, none of them close;
  few_texts          m lines of six short call lines and blank ones, one in a
                     hundred the anchor "begin"; old = "begin", 0.9 m lines of
                     the same texts and an "end" the content lacks: every
                     window is over 80% similar and within about 1% of the
                     best, so each is told apart by an edit distance.

Each size runs once, in this process, and prints the time and its growth
exponent in m against the previous size (1 is linear, 2 quadratic).

    PYTHONPATH=build/<dir>/site python3 bench/bench_closest_match.py [--limit S] [--only SHAPE ...]
"""

import argparse
import collections
import math
import os
import random
import sys
import sysconfig
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bench_hard_inputs import code_lines, typo  # noqa: E402

from tavrell_search import _tavrell_search as ts  # noqa: E402


def stale_fallback(m):
    lines = code_lines(2 * m)
    rng = random.Random(3)
    old = "\n".join(typo(l, rng) for l in lines[m // 2: m // 2 + m]) + "\n"
    return "\n".join(lines) + "\n", old


def stale_anchor_everywhere(m, typos=1):
    lines = code_lines(25_000)
    lines[::7] = ["    }"] * len(lines[::7])
    rng = random.Random(6)
    start = 12_500

    def stale(line):
        for _ in range(typos):
            line = typo(line, rng)
        return line
    old = "\n".join(["    }"] + [stale(l) for l in lines[start + 1: start + m]]) + "\n"
    return "\n".join(lines) + "\n", old


def stale_anchor_heavy(m):
    return stale_anchor_everywhere(m, typos=3)


def stale_anchor_balanced(m):
    lines = code_lines(2 * m)
    lines[::7] = ["    }"] * len(lines[::7])
    rng = random.Random(7)
    start = m // 2 // 7 * 7
    old = "\n".join(["    }"] + [typo(l, rng) for l in lines[start + 1: start + m]]) + "\n"
    return "\n".join(lines) + "\n", old


def real_code_elsewhere(m):
    root = sysconfig.get_paths()["stdlib"]
    files = sorted(f for f in os.listdir(root) if f.endswith(".py"))
    lines = []
    for name in files:
        with open(os.path.join(root, name), encoding="utf-8", errors="replace") as f:
            lines += f.read().splitlines()
    content, other = lines[:m], lines[m:]
    counts = collections.Counter(l for l in content if l.strip())
    for anchor, _ in counts.most_common():
        at = [k for k, l in enumerate(other[: len(other) - m // 2]) if l == anchor]
        if at:
            break
    old = other[at[0]: at[0] + m // 2]
    return "\n".join(content) + "\n", "\n".join(old) + "\n"


def few_texts(m):
    rng = random.Random(38)
    texts = [f"    call_{k}(value, {k * 7});" for k in range(6)] + [""]
    lines = ["begin" if rng.random() < 0.01 else rng.choice(texts) for _ in range(m)]
    middle = [rng.choice(texts) for _ in range(int(m * 0.9))]
    return "\n".join(lines) + "\n", "\n".join(["begin"] + middle + ["end"])


SHAPES = [
    ("stale_fallback", stale_fallback, [4000, 8000, 16_000, 32_000, 80_000]),
    ("stale_anchor_everywhere", stale_anchor_everywhere, [1000, 2000, 4000, 8000, 16_000]),
    ("stale_anchor_heavy", stale_anchor_heavy, [1000, 2000, 4000, 8000]),
    ("stale_anchor_balanced", stale_anchor_balanced, [4400, 8800, 17_600, 35_200, 88_000]),
    ("real_code_elsewhere", real_code_elsewhere, [5000, 10_000, 20_000, 40_000]),
    ("few_texts", few_texts, [4000, 8000, 20_000]),
]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--limit", type=float, default=10.0,
                        help="skip larger sizes of a shape once a size takes this long (s)")
    parser.add_argument("--only", nargs="+", metavar="SHAPE", choices=[s[0] for s in SHAPES],
                        help="run only these shapes")
    args = parser.parse_args()
    print(f"{'shape':26} {'m':>7} {'input':>9} {'time':>9} {'exp':>5}  closest match")
    for name, build, sizes in SHAPES:
        if args.only and name not in args.only:
            continue
        previous = None
        for m in sizes:
            content, old = build(m)
            size = len(content.encode()) + len(old.encode())
            t0 = time.perf_counter()
            result = ts.try_replace_content(content, old, "replaced\n")
            elapsed = time.perf_counter() - t0
            exponent = ""
            if previous and previous[1] > 0.002:
                exponent = f"{math.log(elapsed / previous[1]) / math.log(m / previous[0]):.2f}"
            match = result.closest_match
            found = f"lines {match.start_line}-{match.end_line}, {match.similarity:.3f}" if match else "none"
            print(f"{name:26} {m:>7,} {size / 1e6:8.2f}M {elapsed:8.3f}s {exponent:>5}  {found}", flush=True)
            previous = (m, elapsed)
            if elapsed > args.limit:
                break


if __name__ == "__main__":
    main()
