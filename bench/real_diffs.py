"""How often real diffs with wrong line numbers apply exactly: this package
against GNU patch (and the locationless engine call, for reference).

Takes two unpacked releases of a package (for example two wheels fetched with
`pip download --no-deps` and unpacked with `python3 -m zipfile -e`):

    PYTHONPATH=build/dev/site python3 bench/real_diffs.py OLD_DIR NEW_DIR

For every .py file that differs it makes a whole-file `diff -u`, moves every
hunk header's line numbers by a random amount (-50..50, never 0), and counts
the exact results of apply_patch, of apply_diff_hunks and of `patch -F3` on
the file. The same is done for the whole tree at once (`diff -ruN`, with
apply_patch_to_tree and `patch -p1`), and for each file converted to CRLF
line breaks (apply_patch only: the diff stays LF, the result must be CRLF).
"""

import argparse
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile

from tavrell_search import apply_diff_hunks, apply_patch, apply_patch_to_tree

HEADER = re.compile(r"^@@ -(\d+)(,\d+)? \+(\d+)(,\d+)? @@", re.M)


def corrupt(diff, rng):
    def wrong(m):
        shift = rng.choice([k for k in range(-50, 51) if k])
        a = max(1, int(m.group(1)) + shift)
        b = max(1, int(m.group(3)) + shift + rng.randint(-3, 3))
        return f"@@ -{a}{m.group(2) or ''} +{b}{m.group(4) or ''} @@"
    return HEADER.sub(wrong, diff)


def gnu_patch(old_path, diff, out_path):
    r = subprocess.run(["patch", "-s", "-F3", "--no-backup-if-mismatch", "-o", out_path,
                        old_path], input=diff, capture_output=True, text=True)
    return r.returncode == 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("old")
    parser.add_argument("new")
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()
    rng = random.Random(args.seed)
    work = tempfile.mkdtemp(prefix="real_diffs")
    counts = {"files": 0, "multi": 0, "hunks": 0, "ours": 0, "ours_multi": 0, "engine": 0,
              "engine_multi": 0, "gnu": 0, "gnu_multi": 0, "crlf": 0}
    try:
        for dirpath, _, names in os.walk(args.old):
            for name in sorted(names):
                if not name.endswith(".py"):
                    continue
                old_path = os.path.join(dirpath, name)
                rel = os.path.relpath(old_path, args.old)
                new_path = os.path.join(args.new, rel)
                if not os.path.exists(new_path):
                    continue
                old = open(old_path, encoding="utf-8").read()
                new = open(new_path, encoding="utf-8").read()
                if old == new:
                    continue
                diff = subprocess.run(["diff", "-u", old_path, new_path], capture_output=True,
                                      text=True).stdout
                diff = corrupt(diff, rng)
                n = len(HEADER.findall(diff))
                multi = n > 1
                counts["files"] += 1
                counts["multi"] += multi
                counts["hunks"] += n
                ours = apply_patch(old, diff)
                ok = bool(ours) and ours.content == new
                counts["ours"] += ok
                counts["ours_multi"] += ok and multi
                try:
                    engine_ok = apply_diff_hunks(old, diff).content == new
                except Exception:
                    engine_ok = False
                counts["engine"] += engine_ok
                counts["engine_multi"] += engine_ok and multi
                out = os.path.join(work, "out.py")
                gnu_ok = gnu_patch(old_path, diff, out) and open(out, encoding="utf-8").read() == new
                counts["gnu"] += gnu_ok
                counts["gnu_multi"] += gnu_ok and multi
                crlf = apply_patch(old.replace("\n", "\r\n"), diff)
                counts["crlf"] += bool(crlf) and crlf.content == new.replace("\n", "\r\n")
                if not ok:
                    print(f"  apply_patch not exact: {rel} ({n} hunks; "
                          f"{[h.error.splitlines()[0] for h in ours.hunks if not h.applied]})")
        f, m = counts["files"], counts["multi"]
        print(f"{f} changed files ({m} with several hunks, {counts['hunks']} hunks), line numbers "
              "all wrong:")
        for key, label in (("ours", "apply_patch"), ("engine", "apply_diff_hunks"),
                           ("gnu", "GNU patch -F3")):
            print(f"  {label:18s} exact {counts[key]}/{f} ({100 * counts[key] / f:.1f}%), "
                  f"multi-hunk {counts[key + '_multi']}/{m} ({100 * counts[key + '_multi'] / max(m, 1):.1f}%)")
        print(f"  apply_patch on CRLF copies: exact {counts['crlf']}/{f}")

        # The whole tree in one patch.
        a, b = os.path.join(work, "a"), os.path.join(work, "b")
        shutil.copytree(args.old, a)
        shutil.copytree(args.new, b)
        for top in (a, b):  # text files only: binary patches are not this layer's business
            for dirpath, _, names in os.walk(top):
                for name in names:
                    if not name.endswith((".py", ".txt", ".md", ".rst", ".cfg", ".toml")):
                        os.unlink(os.path.join(dirpath, name))
        diff = subprocess.run(["diff", "-ruN", "a", "b"], cwd=work, capture_output=True,
                              text=True).stdout
        diff = corrupt(diff, rng)
        expected = _files(b)
        results = {}
        for label in ("apply_patch_to_tree", "GNU patch -p1"):
            target = os.path.join(work, label.split()[0])
            shutil.copytree(a, target)
            if label.startswith("apply"):
                try:
                    apply_patch_to_tree(target, diff)
                except Exception as e:  # noqa: BLE001 - reported below
                    print(f"  {label}: {type(e).__name__}: {str(e)[:300]}")
            else:
                subprocess.run(["patch", "-p1", "-s", "-F3", "--no-backup-if-mismatch"],
                               cwd=target, input=diff, text=True, capture_output=True)
            got = _files(target)
            results[label] = sum(1 for k in expected if got.get(k) == expected[k]), len(expected)
            results[label] += (got == expected,)
        print(f"whole tree ({diff.count(chr(10) + '@@ ')} hunks over "
              f"{diff.count(chr(10) + '+++ ') + diff.startswith('+++ ')} files):")
        for label, (good, total, whole) in results.items():
            print(f"  {label:20s} files exact {good}/{total}, tree exact: {whole}")
    finally:
        shutil.rmtree(work)
    return 0


def _files(root):
    out = {}
    for dirpath, _, names in os.walk(root):
        for name in names:
            path = os.path.join(dirpath, name)
            with open(path, "rb") as f:
                out[os.path.relpath(path, root)] = f.read()
    return out


if __name__ == "__main__":
    sys.exit(main())
