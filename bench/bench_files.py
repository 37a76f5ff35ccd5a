"""Timing of the file layer against the engine it wraps and against GNU patch.

Run against a built module, for example:

    PYTHONPATH=build/dev/site python3 bench/bench_files.py

1. edit_file on a file of about 400 KB (reading, decoding, the replacement,
   the line-ending bookkeeping, the diff and the atomic write included), next
   to replace_content on the same text; target: edit_file at most twice as
   long. Each call edits and the next one edits back, so every call writes.
   Shown next to it: edit_file with dry_run (everything but the write), and
   a bare read plus atomic write of the same bytes, which no safe edit can
   go below on the machine's file system.
   Files with LF, CRLF and mixed line breaks, an exact and a fuzzy old text.
2. apply_patch of a 20-hunk unified diff with wrong line numbers on a
   10,000-line file, next to GNU patch applying the same diff as a process
   (`patch -s -F3 -o OUT FILE < DIFF`); target: no slower. apply_patch_to_tree
   on the same diff (reading and writing the file) is shown too.
3. apply_patch of diffs whose hunks all fail (their lines occur nowhere) on
   a file of about 1 MB: each failing hunk runs the engine on the whole
   text, so the time per hunk is shown next to one try_replace_content of
   such a hunk on that text, the engine's own share (no target; it shows
   what the file layer adds).
"""

import argparse
import difflib
import os
import random
import re
import shutil
import subprocess
import tempfile

from bench_replace import generate_file
from tavrell_search import (apply_patch, apply_patch_to_tree, edit_file, replace_content,
                            try_replace_content)
from timing import timed


def mixed(text):
    """Every third line break CRLF, the rest LF."""
    lines = text.split("\n")
    return "".join(line + ("\r\n" if k % 3 == 0 else "\n") for k, line in enumerate(lines[:-1]))


def edit_cases(content):
    lines = content.split("\n")
    exact = "        value = self.compute(argument, scale={})  # step 1012 of the pipeline".format(
        1012 % 97)
    assert content.count(exact) == 1
    start = lines.index("    def method_900(self, argument, flag=False):")
    block = lines[start : start + 30]
    shifted = "\n".join(l[2:] if l.startswith("  ") else l for l in block)
    # (label, old_string, new_string, text that the edit replaced, to edit back to)
    return [("exact line", exact, exact.replace("value =", "result ="), exact),
            ("30 lines, other indentation", shifted, "\n".join(block).replace("value", "v"),
             "\n".join(block))]


def bench_edit(directory, repeat):
    base = generate_file()
    print(f"1. edit_file vs replace_content, file of {len(base.encode()) / 1000:.0f} KB "
          f"({base.count(chr(10))} lines); target: ratio <= 2")
    worst = 0.0
    for style, text in (("LF", base), ("CRLF", base.replace("\n", "\r\n")), ("mixed", mixed(base))):
        path = os.path.join(directory, f"edit_{style}.py")
        for label, old, new, original in edit_cases(base):
            with open(path, "wb") as f:
                f.write(text.encode())
            edited = replace_content(text, old, new)
            back_text = edited.content
            assert edit_file(path, old, new).changed and edit_file(path, new, original).changed

            def engine():
                replace_content(text, old, new)
                replace_content(back_text, new, original)

            def file_layer():
                edit_file(path, old, new)
                edit_file(path, new, original)

            def dry():
                edit_file(path, old, new, dry_run=True)
                edit_file(path, old, new, dry_run=True)

            def floor():
                # what any safe edit costs here: read, decode, encode, atomic write
                for _ in range(2):
                    with open(path, "rb") as f:
                        data = f.read().decode().encode()
                    tmp = path + ".floor"
                    with open(tmp, "wb") as f:
                        f.write(data)
                    os.replace(tmp, path)

            e_best, e_med = timed(engine, repeat)
            f_best, f_med = timed(file_layer, repeat)
            io_best, io_med = timed(floor, repeat)
            dry_best, dry_med = timed(dry, repeat)
            with open(path, "rb") as f:
                restored = f.read().decode()
            # Lines the edits rewrote take the dominant line break, so a mixed
            # file need not come back byte for byte; its text must.
            assert restored.replace("\r\n", "\n") == text.replace("\r\n", "\n")
            # Ratios of the best times: the medians on a shared machine carry
            # the noise of other processes and of the file system.
            ratio = f_best / e_best
            worst = max(worst, ratio)
            print(f"   {style:5s} {label:28s} ({edited.strategy}), best/median ms per call:\n"
                  f"      replace_content {e_best / 2 * 1e3:6.3f}/{e_med / 2 * 1e3:6.3f}   "
                  f"edit_file {f_best / 2 * 1e3:6.3f}/{f_med / 2 * 1e3:6.3f} (ratio {ratio:6.2f})   "
                  f"dry_run {dry_best / 2 * 1e3:6.3f}/{dry_med / 2 * 1e3:6.3f} "
                  f"(ratio {dry_best / e_best:5.2f})   "
                  f"read + atomic write alone {io_best / 2 * 1e3:6.3f}/{io_med / 2 * 1e3:6.3f}")
    return worst


def twenty_hunk_diff(seed=1):
    old = generate_file()
    lines = old.split("\n")[:-1]
    rng = random.Random(seed)
    new = list(lines)
    for k in sorted(rng.sample(range(50, len(lines) - 50, 480), 20), reverse=True):
        new[k] = new[k] + "  # edited"
        new.insert(k + 2, "        extra = 1")
    new_text = "\n".join(new) + "\n"
    diff = "".join(difflib.unified_diff(old.splitlines(True), new_text.splitlines(True),
                                        "a/mod.py", "b/mod.py"))
    assert diff.count("\n@@ ") + diff.startswith("@@") == 20 or diff.count("@@ -") == 20

    def wrong(m):
        shift = rng.choice([-30, -12, -5, 7, 16, 40])
        return f"@@ -{max(1, int(m.group(1)) + shift)},{m.group(2)} +{m.group(3)},{m.group(4)} @@"

    diff = re.sub(r"@@ -(\d+),(\d+) \+(\d+),(\d+) @@", wrong, diff)
    return old, new_text, diff


def bench_patch(directory, repeat):
    old, new, diff = twenty_hunk_diff()
    print(f"2. 20-hunk diff with wrong line numbers on a {old.count(chr(10))}-line file; "
          "target: apply_patch no slower than GNU patch")
    assert apply_patch(old, diff).content == new
    src = os.path.join(directory, "mod.py")
    out = os.path.join(directory, "out.py")
    patch_file = os.path.join(directory, "change.diff")
    with open(src, "w") as f:
        f.write(old)
    with open(patch_file, "w") as f:
        f.write(diff)

    def gnu():
        with open(patch_file) as f:
            subprocess.run(["patch", "-s", "-F3", "--no-backup-if-mismatch", "-o", out, src],
                           stdin=f, check=True)

    gnu()
    with open(out) as f:
        assert f.read() == new
    tree = os.path.join(directory, "tree")
    os.mkdir(tree)

    def tree_patch():
        with open(os.path.join(tree, "mod.py"), "w") as f:
            f.write(old)
        apply_patch_to_tree(tree, diff)

    ours_best, ours = timed(lambda: apply_patch(old, diff), repeat)
    tree_best, tree_med = timed(tree_patch, repeat)
    gnu_best, gnu_med = timed(gnu, repeat)
    print(f"   best/median ms: apply_patch {ours_best * 1e3:6.2f}/{ours * 1e3:6.2f}   "
          f"apply_patch_to_tree {tree_best * 1e3:6.2f}/{tree_med * 1e3:6.2f}   "
          f"GNU patch (process) {gnu_best * 1e3:6.2f}/{gnu_med * 1e3:6.2f}   "
          f"ratio of medians {ours / gnu_med:5.2f}")
    return ours / gnu_med


def bench_failing_hunks(repeat):
    content = generate_file(25_000)
    lines = content.split("\n")
    rng = random.Random(5)

    def failing(k):
        i = rng.randrange(10, len(lines) - 10)
        return (f"@@ -{i},3 +{i},3 @@\n {lines[i - 1]}  # stale\n-{lines[i]}  # gone\n"
                f"+replacement {k}\n {lines[i + 1]}  # stale\n")

    hunks = [failing(k) for k in range(1000)]
    old, new = hunks[0].split("\n")[1:3], hunks[0].split("\n")[3]
    old_text = "\n".join(line[1:] for line in old) + "\n"
    assert not try_replace_content(content, old_text, new[1:])
    engine_best, engine = timed(lambda: try_replace_content(content, old_text, new[1:]), repeat)
    print(f"3. failing hunks on a {len(content) / 1e6:.2f} MB file; one failing "
          f"try_replace_content: {engine * 1e3:.2f} ms (best {engine_best * 1e3:.2f})")
    for count in (10, 100, 1000):
        diff = "--- a/mod.py\n+++ b/mod.py\n" + "".join(hunks[:count])
        result = apply_patch(content, diff)
        assert result.applied_count == 0 and len(result.hunks) == count
        best, med = timed(lambda: apply_patch(content, diff), max(1, repeat * 10 // count))
        print(f"   {count:5d} hunks: {med:7.3f} s, {med / count * 1e3:5.2f} ms a hunk")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--repeat", type=int, default=30)
    args = parser.parse_args()
    directory = tempfile.mkdtemp(prefix="bench_files")
    try:
        edit_ratio = bench_edit(directory, args.repeat)
        patch_ratio = None
        if shutil.which("patch"):
            patch_ratio = bench_patch(directory, args.repeat)
        else:
            print("2. skipped: GNU patch is not installed (apt-get install patch)")
        bench_failing_hunks(max(1, args.repeat // 10))
    finally:
        shutil.rmtree(directory)
    print(f"worst edit_file/replace_content ratio {edit_ratio:.2f} "
          f"({'ok' if edit_ratio <= 2 else 'SLOW'})")
    if patch_ratio is not None:
        print(f"apply_patch/GNU patch ratio {patch_ratio:.2f} "
              f"({'ok' if patch_ratio <= 1 else 'SLOW'})")
    return 0 if edit_ratio <= 2 and (patch_ratio is None or patch_ratio <= 1) else 1


if __name__ == "__main__":
    raise SystemExit(main())
