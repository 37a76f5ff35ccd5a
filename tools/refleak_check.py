#!/usr/bin/env python3
"""Reference-leak and memory-growth checks of the extension module.

Every function, method and class is driven through its successes, each
failure path, the exceptions it raises and bad arguments of every kind (the
calls of SCENARIOS below). Two modes:

  python3.14d tools/refleak_check.py            references: on a debug interpreter
                                                (sys.gettotalrefcount), each scenario is
                                                repeated over several rounds and neither the
                                                total reference count nor the interpreter's
                                                allocated blocks may grow (or fall) round
                                                after round
  python3 tools/refleak_check.py --rss          memory: each function (all its scenarios in
                                                turn) is called --calls times (100,000) on a
                                                release build; resident memory must stay flat
                                                (not under ASan, whose quarantine holds freed
                                                memory back)

With PYTHONPATH pointing at a staged build (tools/dev_build.sh). The references
mode refuses to run unless both the interpreter and the module are debug builds:
a module compiled without Py_DEBUG does not count its own reference changes,
which shows as a false drift.
"""

from __future__ import annotations

import argparse
import gc
import importlib
import os
import sys
import sysconfig
import time
from typing import Callable

from tavrell_search import _tavrell_search as ts

# ---------------------------------------------------------------------------
# Inputs: real-looking code, edits and diffs.

CONTENT = """\
import os


def load_config(path):
    with open(path) as handle:
        data = handle.read()
    return parse(data)


def parse(data):
    result = {}
    for line in data.splitlines():
        key, _, value = line.partition("=")
        result[key.strip()] = value.strip()
    return result


def save_config(path, config):
    with open(path, "w") as handle:
        for key, value in config.items():
            handle.write(f"{key} = {value}\\n")
"""

DIFF = """\
```diff
@@ @@
 def parse(data):
-    result = {}
+    result: dict[str, str] = {}
     for line in data.splitlines():

@@ @@
     with open(path, "w") as handle:
-        for key, value in config.items():
+        for key, value in sorted(config.items()):
             handle.write(f"{key} = {value}\\n")
```
"""

STALE_DIFF = """\
@@ @@
 def parse(data):
-    result = []
+    result = {}
     for row in data.split():
"""

PARTIAL_DIFF = DIFF.replace("for line in data.splitlines():", "for line in data.split():", 1)

INDENTED_DIFF = """\
--- a/config.py
+++ b/config.py
@@ -10,3 +10,3 @@
         for key, value in config.items():
-            handle.write(f"{key} = {value}\\n")
+            handle.write(f"{key}={value}\\n")
"""


class Index:
    def __init__(self, value: int) -> None:
        self.value = value

    def __index__(self) -> int:
        return self.value


class IndexRaises:
    def __index__(self) -> int:
        raise RuntimeError("no index")


class IndexTypeErrorWithCause:
    def __index__(self) -> int:
        try:
            raise KeyError("inner")
        except KeyError as exc:
            raise TypeError("outer") from exc


class Seq:
    """A sequence that makes a new item on every access."""

    def __len__(self) -> int:
        return 3

    def __getitem__(self, i: int) -> str:
        if i >= 3:
            raise IndexError
        return "item%d" % i


class SeqRaises:
    def __len__(self) -> int:
        return 2

    def __getitem__(self, i: int) -> str:
        raise ZeroDivisionError("broken")


class SeqTypeError:
    def __len__(self) -> int:
        return 2

    def __getitem__(self, i: int) -> str:
        raise TypeError("not today")


class Text(str):
    pass


FakeNumpyBool = type("bool_", (), {"__module__": "numpy", "__bool__": lambda self: True})
FakeNumpyBoolNoSlot = type("bool_", (), {"__module__": "numpy"})

# ---------------------------------------------------------------------------
# Touching results: read every attribute, the repr, the truth value and, for
# containers, every item, so that each getter and slot runs too.


def touch(obj: object, depth: int = 0) -> None:
    if depth > 3 or obj is None or isinstance(obj, (str, int, float, bool)):
        return
    if isinstance(obj, (list, tuple)):
        for item in obj:
            touch(item, depth + 1)
        return
    repr(obj)
    bool(obj)
    for name in dir(type(obj)):
        if not name.startswith("_"):
            value = getattr(obj, name)
            if not callable(value):
                touch(value, depth + 1)


def call(fn: Callable[..., object], *args: object, **kwargs: object) -> Callable[[], None]:
    """A scenario that must succeed."""

    def run() -> None:
        touch(fn(*args, **kwargs))

    return run


def fails(exc: type[BaseException], fn: Callable[..., object], *args: object,
          **kwargs: object) -> Callable[[], None]:
    """A scenario that must raise exactly exc (its message and chain are read)."""

    def run() -> None:
        try:
            fn(*args, **kwargs)
        except BaseException as e:
            if type(e) is not exc:
                raise AssertionError(f"expected {exc.__name__}, got {type(e).__name__}: {e}")
            str(e)
            repr(e.__cause__)
            return
        raise AssertionError(f"expected {exc.__name__}, nothing raised")

    return run


# ---------------------------------------------------------------------------
# Streaming matcher sessions.


def stream_session(hint: int | None) -> None:
    m = ts.StreamingFuzzyMatcher(CONTENT)
    query = "def parse(data):\n    result = {}\n    for line in data.splitlines():\n"
    for i in range(0, len(query), 7):
        r = m.push(query[i : i + 7], hint)
        touch(r)
        if r is not None:
            m.get_text(r)
    best = m.select_best_match()
    ranges = m.finish()
    for r in ranges:
        m.get_text(r)
        touch(r)
        r == best, r != best, r == 1, r != "x"  # noqa: B015 - the comparison slots run
    touch(m.query_lines)
    touch(m.source_lines)
    m.select_best_match()


def stream_no_match() -> None:
    m = ts.StreamingFuzzyMatcher(CONTENT)
    m.push("class Nothing:\n    pass\n")
    touch(m.finish())
    m.select_best_match()


def stream_foreign_range() -> None:
    # A range made over another source can fall inside a character here.
    other = ts.StreamingFuzzyMatcher("a\nb\n")
    other.push("b\n")
    (r,) = other.finish()
    m = ts.StreamingFuzzyMatcher("xé\n")
    try:
        m.get_text(r)
    except ValueError as e:
        str(e)
    else:
        raise AssertionError("expected ValueError")


def stream_bad_arguments() -> None:
    m = ts.StreamingFuzzyMatcher(source_text=CONTENT)
    r = m.push("import os\n")
    assert r is not None
    for bad in (
        lambda: m.push(1),
        lambda: m.push("x", "3"),
        lambda: m.push(),
        lambda: m.push("x", 1, 2),
        lambda: m.push("x", hint=1),
        lambda: m.get_text(5),
        lambda: m.get_text(),
        lambda: m.finish(1),
        lambda: m.select_best_match(x=1),
        lambda: ts.StreamingFuzzyMatcher(),
        lambda: ts.StreamingFuzzyMatcher(source="x"),
        lambda: ts.StreamingFuzzyMatcher(1),
        lambda: ts.StreamingFuzzyMatcher("a", source_text="b"),
        lambda: hash(r),
    ):
        try:
            bad()
        except TypeError as e:
            str(e)
        else:
            raise AssertionError("expected TypeError")
    for bad, exc in (
        (lambda: m.push("x", -1), OverflowError),
        (lambda: m.push("x", 2**32), OverflowError),
        (lambda: m.push("\ud800"), UnicodeEncodeError),
        (lambda: ts.StreamingFuzzyMatcher("\udfff"), UnicodeEncodeError),
    ):
        try:
            bad()
        except exc as e:
            str(e)
        else:
            raise AssertionError(f"expected {exc.__name__}")


RESULT_CLASSES = ["MatchRange", "ReplaceResult", "TryReplaceResult", "FuzzyMatchInfo", "DiffHunk",
                  "HunkResult", "ApplyDiffResult"]


def classes_refuse() -> None:
    for name in RESULT_CLASSES:
        cls = getattr(ts, name)
        try:
            cls()
        except TypeError:
            pass
        else:
            raise AssertionError(f"{name}() was accepted")
        try:
            type("Sub", (cls,), {})
        except TypeError:
            pass
        else:
            raise AssertionError(f"{name} was subclassed")
    r = ts.replace_content(CONTENT, "import os", "import sys")
    try:
        r.content = "x"  # type: ignore[misc]
    except AttributeError:
        pass
    else:
        raise AssertionError("a result attribute was set")


def reimport() -> None:
    name = "tavrell_search._tavrell_search"
    saved = sys.modules.pop(name)
    try:
        assert importlib.import_module(name) is saved
    finally:
        sys.modules[name] = saved


# ---------------------------------------------------------------------------
# The scenarios, grouped by the function or class they drive.

RE = ts.RetryableError
STALE_OLD = "def parse(data):\n    result = []\n    for row in data.split():\n"

SCENARIOS: dict[str, list[Callable[[], None]]] = {
    "fuzzy_match": [
        call(ts.fuzzy_match, "ldcfg", "load_config"),
        call(ts.fuzzy_match, "zzz", "load_config"),
        call(ts.fuzzy_match, "", ""),
        call(ts.fuzzy_match, pattern=Text("ab"), instring="a_b", adj_bonus=1, sep_bonus=2,
             camel_bonus=3, lead_penalty=-1, max_lead_penalty=-2, unmatched_penalty=Index(0)),
        call(ts.fuzzy_match, "ab", "ab", 2**31 - 1, 2**31 - 1, 2**31 - 1, -(2**31), -(2**31),
             -(2**31)),
        fails(TypeError, ts.fuzzy_match),
        fails(TypeError, ts.fuzzy_match, "a", "b", 1, 2, 3, 4, 5, 6, 7),
        fails(TypeError, ts.fuzzy_match, "a", "b", foo=1),
        fails(TypeError, ts.fuzzy_match, "a", "b", pattern="c"),
        fails(TypeError, ts.fuzzy_match, 1, "b"),
        fails(TypeError, ts.fuzzy_match, "a", "b", adj_bonus=None),
        fails(TypeError, ts.fuzzy_match, "a", "b", adj_bonus=1.5),
        fails(TypeError, ts.fuzzy_match, "a", "b", camel_bonus=IndexTypeErrorWithCause()),
        fails(RuntimeError, ts.fuzzy_match, "a", "b", camel_bonus=IndexRaises()),
        fails(OverflowError, ts.fuzzy_match, "a", "b", adj_bonus=2**31),
        fails(OverflowError, ts.fuzzy_match, "a", "b", adj_bonus=2**70),
        fails(UnicodeEncodeError, ts.fuzzy_match, "\ud800", "a"),
    ],
    "get_best_matches": [
        call(ts.get_best_matches, "cfg", ["load_config", "save_config", "parse", "config.py"]),
        call(ts.get_best_matches, "cfg", ("config", "cfg", "xyz")),
        call(ts.get_best_matches, "item", Seq()),
        call(ts.get_best_matches, "", ["a"]),
        call(ts.get_best_matches, "a", []),
        fails(TypeError, ts.get_best_matches, "a", {"a"}),
        fails(TypeError, ts.get_best_matches, "a", "abc"),
        fails(TypeError, ts.get_best_matches, "a", ["a", 1]),
        fails(TypeError, ts.get_best_matches, "a", (x for x in ["a"])),
        fails(TypeError, ts.get_best_matches, "a", SeqTypeError()),
        fails(ZeroDivisionError, ts.get_best_matches, "a", SeqRaises()),
        fails(UnicodeEncodeError, ts.get_best_matches, "a", ["ok", "\ud800"]),
        fails(TypeError, ts.get_best_matches, "a", ["a"], 3),
    ],
    "fuzzy_match_simple": [
        call(ts.fuzzy_match_simple, "lc", "load_config", True),
        call(ts.fuzzy_match_simple, "LC", "load_config", case_sensitive=False),
        call(ts.fuzzy_match_simple, "a", "A", FakeNumpyBool()),
        fails(TypeError, ts.fuzzy_match_simple, "a", "A", FakeNumpyBoolNoSlot()),
        fails(TypeError, ts.fuzzy_match_simple, "a", "b", 1),
        fails(TypeError, ts.fuzzy_match_simple, "a", "b", None),
        fails(TypeError, ts.fuzzy_match_simple),
        fails(UnicodeEncodeError, ts.fuzzy_match_simple, "\udc80", "a", True),
    ],
    "replace_content": [
        call(ts.replace_content, CONTENT, "import os", "import sys"),
        call(ts.replace_content, CONTENT, "def parse(data):\n  result = {}\n", "def parse(d):\n"),
        call(ts.replace_content, CONTENT, "result = {}", "result = dict()"),
        call(ts.replace_content, CONTENT, "with open(path) as handle:\\n        data", "x"),
        call(ts.replace_content, CONTENT, "handle", "fh", True),
        call(ts.replace_content, CONTENT, "with open(path", "with open(p", line_hint=20),
        call(ts.replace_content, CONTENT.replace("\n", "\r\n"), "import os\r\n", "import sys\n",
             line_hint=None),
        fails(RE, ts.replace_content, CONTENT, STALE_OLD, "x"),
        fails(RE, ts.replace_content, CONTENT, "class Missing:\n    pass\n", "x"),
        fails(RE, ts.replace_content, CONTENT, "with open(path", "x"),
        fails(RE, ts.replace_content, CONTENT, "", "x"),
        fails(ValueError, ts.replace_content, CONTENT, "import os", "import os"),
        fails(OverflowError, ts.replace_content, CONTENT, "a", "b", line_hint=-1),
        fails(TypeError, ts.replace_content, CONTENT, "a", "b", line_hint="3"),
        fails(TypeError, ts.replace_content, CONTENT, "a", "b", 1),
        fails(TypeError, ts.replace_content, CONTENT, "a"),
        fails(UnicodeEncodeError, ts.replace_content, CONTENT, "import os", "\ud800"),
    ],
    "try_replace_content": [
        call(ts.try_replace_content, CONTENT, "import os", "import sys"),
        call(ts.try_replace_content, CONTENT, STALE_OLD, "x"),
        call(ts.try_replace_content, CONTENT, "class Missing:\n    pass\n", "x"),
        call(ts.try_replace_content, CONTENT, "with open(path", "x"),
        call(ts.try_replace_content, CONTENT, "with open(path", "x", False, 5),
        call(ts.try_replace_content, CONTENT, "", "x"),
        call(ts.try_replace_content, CONTENT, "import os", "import os"),
        fails(TypeError, ts.try_replace_content, CONTENT, "a", "b", replace_all=None),
        fails(OverflowError, ts.try_replace_content, CONTENT, "a", "b", line_hint=2**32),
        fails(UnicodeEncodeError, ts.try_replace_content, "\ud800", "a", "b"),
    ],
    "trim_diff": [
        call(ts.trim_diff, INDENTED_DIFF),
        call(ts.trim_diff, DIFF),
        call(ts.trim_diff, ""),
        fails(TypeError, ts.trim_diff),
        fails(TypeError, ts.trim_diff, b"diff"),
        fails(TypeError, ts.trim_diff, "a", "b"),
    ],
    "parse_locationless_diff": [
        call(ts.parse_locationless_diff, DIFF),
        call(ts.parse_locationless_diff, "<diff>\n" + INDENTED_DIFF + "</diff>"),
        call(ts.parse_locationless_diff, "no hunks here"),
        fails(TypeError, ts.parse_locationless_diff, None),
        fails(UnicodeEncodeError, ts.parse_locationless_diff, "-\ud800"),
    ],
    "apply_diff_hunks": [
        call(ts.apply_diff_hunks, CONTENT, DIFF),
        call(ts.apply_diff_hunks, CONTENT, PARTIAL_DIFF),
        call(ts.apply_diff_hunks, CONTENT + CONTENT, DIFF, True),
        fails(RE, ts.apply_diff_hunks, CONTENT, STALE_DIFF),
        fails(RE, ts.apply_diff_hunks, CONTENT + CONTENT, DIFF),
        fails(ValueError, ts.apply_diff_hunks, CONTENT, "nothing"),
        fails(TypeError, ts.apply_diff_hunks, CONTENT, DIFF, replace_all=0),
        fails(TypeError, ts.apply_diff_hunks, CONTENT, diff=DIFF),
    ],
    "apply_diff_hunks_with_hint": [
        call(ts.apply_diff_hunks_with_hint, CONTENT, DIFF),
        call(ts.apply_diff_hunks_with_hint, CONTENT + CONTENT, DIFF, 30),
        call(ts.apply_diff_hunks_with_hint, CONTENT, PARTIAL_DIFF, line_hint=None),
        fails(RE, ts.apply_diff_hunks_with_hint, CONTENT, STALE_DIFF, 3),
        fails(ValueError, ts.apply_diff_hunks_with_hint, CONTENT, ""),
        fails(OverflowError, ts.apply_diff_hunks_with_hint, CONTENT, DIFF, -5),
        fails(TypeError, ts.apply_diff_hunks_with_hint, CONTENT, DIFF, 1.0),
    ],
    "try_apply_diff_hunks": [
        call(ts.try_apply_diff_hunks, CONTENT, DIFF),
        call(ts.try_apply_diff_hunks, CONTENT, PARTIAL_DIFF, False, 12),
        call(ts.try_apply_diff_hunks, CONTENT, STALE_DIFF),
        call(ts.try_apply_diff_hunks, CONTENT, "nothing"),
        call(ts.try_apply_diff_hunks, CONTENT + CONTENT, DIFF, replace_all=True),
        fails(TypeError, ts.try_apply_diff_hunks, CONTENT),
        fails(TypeError, ts.try_apply_diff_hunks, CONTENT, DIFF, "yes"),
    ],
    "StreamingFuzzyMatcher": [
        lambda: stream_session(None),
        lambda: stream_session(15),
        stream_no_match,
        stream_foreign_range,
        stream_bad_arguments,
    ],
    "classes and module": [
        classes_refuse,
        reimport,
        lambda: (ts.__all__, ts.RetryableError.__doc__, ts.fuzzy_match.__text_signature__),
    ],
}

# ---------------------------------------------------------------------------
# References.

# Importing a single-phase extension module again after taking it out of
# sys.modules costs the interpreter itself one or two references each time (a
# minimal C module that returns its cached module object shows the same on
# 3.14d), without any memory growth: the memory check covers it instead.
NOT_REFERENCE_CHECKED = {reimport}


def ensure_debug_build() -> None:
    if not hasattr(sys, "gettotalrefcount"):
        sys.exit("this is not a debug interpreter (no sys.gettotalrefcount); run it with python3.14d")
    soabi = sysconfig.get_config_var("SOABI") or ""
    path = ts.__file__ or ""
    if not soabi or soabi not in os.path.basename(path):
        sys.exit(f"{path} was not built for this interpreter (ABI {soabi})")
    # The module itself must count its reference changes: a debug build's
    # Py_INCREF calls into the interpreter, a release build's does not.
    with open(path, "rb") as f:
        if b"_Py_INCREF_IncRefTotal" not in f.read():
            sys.exit(f"{path} was compiled without Py_DEBUG: its reference counts would drift")
    print(f"debug interpreter {sys.version.split()[0]} ({sys.abiflags}), module {os.path.basename(path)}")


def measure(scenario: Callable[[], None], rounds: int, reps: int,
            warmup: int = 3) -> tuple[list[int], list[int]]:
    """The growth of the total reference count and of the allocated blocks
    over each of rounds rounds of reps calls, after warmup rounds."""
    # Warm-up: the interpreter's own caches (specialised code, interned
    # names, free lists) grow for the first hundred or so calls of a path.
    for _ in range(warmup * reps):
        scenario()
    refs, blocks = [], []
    for _ in range(rounds):
        gc.collect()
        r0, b0 = sys.gettotalrefcount(), sys.getallocatedblocks()
        for _ in range(reps):
            scenario()
        gc.collect()
        refs.append(sys.gettotalrefcount() - r0)
        blocks.append(sys.getallocatedblocks() - b0)
    return refs, blocks


def run_references(rounds: int, reps: int) -> bool:
    ensure_debug_build()
    # The measurement itself holds a reference or so (the first count is
    # still alive at the second): what a call that does nothing shows.
    base_refs, base_blocks = measure(lambda: None, rounds, reps)
    base_r, base_b = min(base_refs), min(base_blocks)
    print(f"measuring overhead: {base_r} reference(s), {base_b} block(s) per round")
    ok = True
    for group, scenarios in SCENARIOS.items():
        group_ok = True
        for index, scenario in enumerate(scenarios):
            if scenario in NOT_REFERENCE_CHECKED:
                continue
            refs, blocks = measure(scenario, rounds, reps)
            refs = [d - base_r for d in refs]
            blocks = [d - base_b for d in blocks]
            # As in CPython's own leak hunting: a leak shows in every round;
            # an occasional cache entry does not.
            leak = all(d > 0 for d in refs) or all(d > 0 for d in blocks)
            overfree = all(d < 0 for d in refs)
            if leak or overfree:
                ok = group_ok = False
                print(f"FAIL {group} #{index}: references {refs}, blocks {blocks} per {reps} calls")
        if group_ok:
            print(f"ok   {group}: {len(scenarios)} scenarios, {rounds} rounds of {reps} calls")
    return ok


# ---------------------------------------------------------------------------
# Resident memory.


def rss_bytes() -> int:
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


def run_rss(calls: int, tolerance: int) -> bool:
    ok = True
    for group, scenarios in SCENARIOS.items():
        started = time.perf_counter()
        warm = max(len(scenarios), calls // 10)
        for i in range(warm):
            scenarios[i % len(scenarios)]()
        gc.collect()
        before = rss_bytes()
        peak_growth = 0
        for i in range(calls - warm):
            scenarios[i % len(scenarios)]()
            if i % 10000 == 9999:
                peak_growth = max(peak_growth, rss_bytes() - before)
        gc.collect()
        growth = rss_bytes() - before
        peak_growth = max(peak_growth, growth)
        verdict = "ok  " if growth <= tolerance else "FAIL"
        ok &= growth <= tolerance
        print(f"{verdict} {group}: {calls} calls in {time.perf_counter() - started:.1f}s, "
              f"RSS {before / 2**20:.1f} MiB, growth {growth / 1024:+.0f} KiB "
              f"(at most {peak_growth / 1024:+.0f} KiB)")
    return ok


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--rss", action="store_true", help="check resident memory instead of references")
    parser.add_argument("--rounds", type=int, default=6, help="rounds per scenario (references)")
    parser.add_argument("--reps", type=int, default=20, help="calls per round (references)")
    parser.add_argument("--calls", type=int, default=100_000, help="calls per function (memory)")
    parser.add_argument("--tolerance-kib", type=int, default=1024, help="allowed RSS growth (memory)")
    args = parser.parse_args()
    started = time.perf_counter()
    # Every scenario must take the path it names before any counting starts.
    for scenarios in SCENARIOS.values():
        for scenario in scenarios:
            scenario()
    if args.rss:
        ok = run_rss(args.calls, args.tolerance_kib * 1024)
    else:
        ok = run_references(args.rounds, args.reps)
    print(f"{'passed' if ok else 'FAILED'} in {time.perf_counter() - started:.1f}s")
    sys.exit(0 if ok else 1)


if __name__ == "__main__":
    main()
