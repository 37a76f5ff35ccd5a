"""How often real edits land exactly, land wrong or fail, when old_string
carries the copying mistakes agents make.

The edits are the changes between two releases of a real package: every
change group of every Python file both releases hold becomes one edit of the
older file (old_string = the changed lines with two lines of context, new_string
= the same context around the newer lines). Each edit is made once per
copying mistake, on the older file as it stands, and its result is compared
with the file the edit means (the older file with just that group changed):

    exact         old_string as in the file
    trailing      a space after every line of old_string
    collapsed     whitespace runs inside old_string's lines collapsed to one space
    reindented    old_string at another indentation depth (4 spaces more or less)
    blank_around  a blank line before and after the text, in both texts
    final_break   a final line break on both texts
    mixed         trailing, blank_around and final_break together

and, applied as locationless diff hunks:

    diff          the group as a hunk, exactly
    diff_damaged  trailing spaces on the removed lines, a blank context line
                  before and after
    diff_merged   two neighbouring hunks (their contexts do not overlap) joined
                  across an "@@" line: one hunk that skips the lines between
                  them, which a diff parser reads as one, so the right outcome
                  is nearly always a failure

Fetch two releases (wheels or unpacked directories), then run against a build:

    pip download --no-deps -d /tmp/rel click==8.1.3 click==8.1.7
    PYTHONPATH=build/dev/site python3 bench/bench_real_edits.py \\
        /tmp/rel/click-8.1.3-py3-none-any.whl /tmp/rel/click-8.1.7-py3-none-any.whl

More pairs may follow (OLD NEW OLD NEW ...). Prints, per mistake, the number
of edits and the share that landed exactly, wrong or failed, and the time.
"""

import argparse
import collections
import difflib
import pathlib
import re
import time
import zipfile

from tavrell_search import _tavrell_search as ts

CONTEXT = 2
MAX_LINES = 60  # larger groups are left out: they are rarely copied by hand


def python_files(source):
    """{relative path: text} of the Python files of a wheel or a directory."""
    path = pathlib.Path(source)
    files = {}
    if path.is_dir():
        for f in path.rglob("*.py"):
            files[str(f.relative_to(path))] = f.read_text(encoding="utf-8", errors="replace")
    else:
        with zipfile.ZipFile(path) as z:
            for name in z.namelist():
                if name.endswith(".py"):
                    files[name] = z.read(name).decode("utf-8", errors="replace")
    return files


def groups(old_lines, new_lines):
    """Change groups as (i1, i2, j1, j2): old_lines[i1:i2] became new_lines[j1:j2]."""
    matcher = difflib.SequenceMatcher(None, old_lines, new_lines, autojunk=False)
    return [(i1, i2, j1, j2) for tag, i1, i2, j1, j2 in matcher.get_opcodes() if tag != "equal"]


def indent_of(line):
    return line[: len(line) - len(line.lstrip())]


def reindent(lines):
    indents = [len(indent_of(l)) for l in lines if l.strip()]
    common = min(indents) if indents else 0
    if common >= 4:
        return [l[4:] if l.strip() else l for l in lines]
    return ["    " + l if l.strip() else l for l in lines]


WS_RUN = re.compile(r"(?<=\S)\s+(?=\S)")


def replace_edits(old_lines, new_lines, i1, i2, j1, j2):
    """(mistake, old_string, new_string) for one group."""
    a, b = max(0, i1 - CONTEXT), min(len(old_lines), i2 + CONTEXT)
    old = old_lines[a:b]
    new = old_lines[a:i1] + new_lines[j1:j2] + old_lines[i2:b]
    o, n = "\n".join(old), "\n".join(new)
    yield "exact", o, n
    yield "trailing", "\n".join(l + " " for l in old), n
    yield "collapsed", "\n".join(indent_of(l) + WS_RUN.sub(" ", l.strip()) for l in old), n
    yield "reindented", "\n".join(reindent(old)), n
    yield "blank_around", "\n" + o + "\n\n", "\n" + n + "\n\n"
    yield "final_break", o + "\n", n + "\n"
    yield "mixed", "\n" + "\n".join(l + " " for l in old) + "\n\n\n", "\n" + n + "\n\n\n"


def hunk(old_lines, new_lines, i1, i2, j1, j2, damaged=False):
    a, b = max(0, i1 - CONTEXT), min(len(old_lines), i2 + CONTEXT)
    lines = [" " + l for l in old_lines[a:i1]]
    lines += ["-" + l + (" " if damaged else "") for l in old_lines[i1:i2]]
    lines += ["+" + l for l in new_lines[j1:j2]]
    lines += [" " + l for l in old_lines[i2:b]]
    if damaged:
        lines = [" "] + lines + [" "]
    return lines


def expected_after(old_keep, new_keep, changes):
    """The older file with the given groups changed (ascending, disjoint)."""
    out, pos = [], 0
    for i1, i2, j1, j2 in changes:
        out += old_keep[pos:i1] + new_keep[j1:j2]
        pos = i2
    return "".join(out + old_keep[pos:])


def run(pairs):
    tally = collections.defaultdict(collections.Counter)
    wrong_by_strategy = collections.Counter()
    elapsed = 0.0

    def record(mistake, outcome, expected, strategy=None):
        if outcome is None:
            tally[mistake]["failed"] += 1
        elif outcome == expected:
            tally[mistake]["exact"] += 1
        else:
            tally[mistake]["wrong"] += 1
            wrong_by_strategy[(mistake, strategy)] += 1

    for old_source, new_source in pairs:
        old_files, new_files = python_files(old_source), python_files(new_source)
        for name in sorted(old_files.keys() & new_files.keys()):
            content = old_files[name]
            if "\r" in content or old_files[name] == new_files[name]:
                continue
            old_keep = content.splitlines(keepends=True)
            new_keep = new_files[name].splitlines(keepends=True)
            old_lines = [l.rstrip("\n") for l in old_keep]
            new_lines = [l.rstrip("\n") for l in new_keep]
            changes = [g for g in groups(old_lines, new_lines) if g[1] - g[0] <= MAX_LINES and g[3] - g[2] <= MAX_LINES]
            for g in changes:
                expected = expected_after(old_keep, new_keep, [g])
                for mistake, old, new in replace_edits(old_lines, new_lines, *g):
                    if not old.strip() or old == new:
                        continue
                    t0 = time.perf_counter()
                    t = ts.try_replace_content(content, old, new)
                    elapsed += time.perf_counter() - t0
                    record(mistake, t.result.content if t else None, expected, t.result.strategy if t else None)
                for mistake, damaged in (("diff", False), ("diff_damaged", True)):
                    t0 = time.perf_counter()
                    r = ts.try_apply_diff_hunks(content, "\n".join(hunk(old_lines, new_lines, *g, damaged)))
                    elapsed += time.perf_counter() - t0
                    strategy = r.hunk_results[0].strategy if r else None
                    record(mistake, r.content if r else None, expected, strategy)
            for first, second in zip(changes, changes[1:]):
                # Neighbours a few lines apart whose contexts do not overlap
                # (a diff tool would have made one hunk of those).
                if not 2 * CONTEXT < second[0] - first[1] <= 2 * CONTEXT + 10:
                    continue
                lines = hunk(old_lines, new_lines, *first) + ["@@ @@"] + hunk(old_lines, new_lines, *second)
                t0 = time.perf_counter()
                r = ts.try_apply_diff_hunks(content, "\n".join(lines))
                elapsed += time.perf_counter() - t0
                strategy = r.hunk_results[0].strategy if r else None
                record("diff_merged", r.content if r else None, expected_after(old_keep, new_keep, [first, second]), strategy)

    print(f"{'mistake':<14}{'edits':>7}{'exact':>9}{'wrong':>9}{'failed':>9}")
    total = collections.Counter()
    for mistake, counts in tally.items():
        n = sum(counts.values())
        total.update(counts)
        print(f"{mistake:<14}{n:>7}" + "".join(f"{100 * counts[k] / n:>8.1f}%" for k in ("exact", "wrong", "failed")))
    n = sum(total.values())
    print(f"{'all':<14}{n:>7}" + "".join(f"{100 * total[k] / n:>8.1f}%" for k in ("exact", "wrong", "failed")))
    print(f"time in the module: {elapsed:.2f} s ({1000 * elapsed / max(n, 1):.2f} ms per edit)")
    if wrong_by_strategy:
        print("wrong results by mistake and strategy:")
        for (mistake, strategy), count in wrong_by_strategy.most_common():
            print(f"  {mistake:<14}{strategy or '-':<24}{count:>6}")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("releases", nargs="+", help="OLD NEW [OLD NEW ...]: wheels or directories")
    args = parser.parse_args()
    if len(args.releases) % 2:
        parser.error("releases come in pairs: OLD NEW")
    run(list(zip(args.releases[::2], args.releases[1::2])))


if __name__ == "__main__":
    main()
