"""Eight threads calling every function at once, sharing matchers.

Each thread runs the whole table of calls (successes and failures of every
function) in an order of its own while the interpreter switches threads as
often as it can; every result must equal what a single thread gets. Matchers
are shared too: threads push complete lines into them with no lock (the
module serialises each call), and whole multi-chunk lines under a lock, as
Python code must when one line arrives in several pieces.
"""

import random
import sys
import threading
import time

import pytest

from tavrell_search import _tavrell_search as ts

THREADS = 8
ROUNDS = 3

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
"""

DIFF = """\
 def parse(data):
-    result = {}
+    result: dict[str, str] = {}
     for line in data.splitlines():

 def load_config(path):
-    with open(path) as handle:
+    with open(path, encoding="utf-8") as handle:
"""

STALE = "def parse(data):\n    result = []\n    for row in data.split():\n"
RE = ts.RetryableError


def summary(value):
    """A plain, comparable picture of a result: every attribute, recursively."""
    if value is None or isinstance(value, (str, int, float, bool)):
        return value
    if isinstance(value, (list, tuple)):
        return [summary(v) for v in value]
    if isinstance(value, dict):
        return {k: summary(v) for k, v in value.items()}
    attributes = {}
    for name in dir(type(value)):
        if not name.startswith("_") and not callable(attr := getattr(value, name)):
            attributes[name] = summary(attr)
    return (type(value).__name__, repr(value), bool(value), attributes)


def outcome(call):
    try:
        return ("ok", summary(call()))
    except Exception as exc:
        return ("raised", type(exc).__name__, str(exc))


def stream(source, query, step, hint):
    m = ts.StreamingFuzzyMatcher(source)
    pushed = [summary(m.push(query[i : i + step], hint)) for i in range(0, len(query), step)]
    regions = m.finish()
    return pushed, summary(regions), summary(m.select_best_match()), [m.get_text(r) for r in regions]


CALLS = {
    "fuzzy_match": lambda: ts.fuzzy_match("ldcfg", "load_config"),
    "fuzzy_match weights": lambda: ts.fuzzy_match("lc", "load_config", 1, 2, 3, -4, -5, -6),
    "fuzzy_match bad": lambda: ts.fuzzy_match("a", "b", adj_bonus=2**31),
    "get_best_matches": lambda: ts.get_best_matches("cfg", ["load_config", "config.py", "parse"]),
    "get_best_matches bad": lambda: ts.get_best_matches("a", {"a"}),
    "fuzzy_match_simple": lambda: ts.fuzzy_match_simple("LC", "load_config", False),
    "fuzzy_match_simple bad": lambda: ts.fuzzy_match_simple("a", "b", 1),
    "replace_content": lambda: ts.replace_content(CONTENT, "result = {}", "result = dict()"),
    "replace_content indented": lambda: ts.replace_content(
        CONTENT, "def parse(data):\n  result = {}\n", "def parse(d):\n"),
    "replace_content all": lambda: ts.replace_content(CONTENT, "data", "text", True),
    "replace_content stale": lambda: ts.replace_content(CONTENT, STALE, "x"),
    "replace_content ambiguous": lambda: ts.replace_content(CONTENT, "return", "yield"),
    "replace_content same": lambda: ts.replace_content(CONTENT, "import os", "import os"),
    "try_replace_content": lambda: ts.try_replace_content(CONTENT, "import os", "import sys"),
    "try_replace_content stale": lambda: ts.try_replace_content(CONTENT, STALE, "x"),
    "try_replace_content hint": lambda: ts.try_replace_content(CONTENT, "return", "yield", False, 16),
    "trim_diff": lambda: ts.trim_diff(DIFF.replace("\n ", "\n     ").replace("\n-", "\n-    ")),
    "parse_locationless_diff": lambda: ts.parse_locationless_diff(DIFF),
    "apply_diff_hunks": lambda: ts.apply_diff_hunks(CONTENT, DIFF),
    "apply_diff_hunks none": lambda: ts.apply_diff_hunks(CONTENT, " " + STALE.replace("\n", "\n ")),
    "apply_diff_hunks empty": lambda: ts.apply_diff_hunks(CONTENT, "no diff"),
    "apply_diff_hunks_with_hint": lambda: ts.apply_diff_hunks_with_hint(CONTENT + CONTENT, DIFF, 20),
    "try_apply_diff_hunks": lambda: ts.try_apply_diff_hunks(CONTENT, DIFF, False, 3),
    "try_apply_diff_hunks none": lambda: ts.try_apply_diff_hunks(CONTENT, "-missing line"),
    "stream": lambda: stream(CONTENT, "def parse(data):\n    result = {}\n", 5, None),
    "stream hint": lambda: stream(CONTENT + CONTENT, "    return result\n", 3, 30),
    "stream partial": lambda: stream(CONTENT, "    with open(path) as h", 4, 2),
}


def single_thread_results():
    return {name: outcome(call) for name, call in CALLS.items()}


# Lines pushed into the shared matchers: every thread pushes the same lines,
# so the final state does not depend on the order in which threads got there,
# and the k-th push returns the same whoever makes it.
LINE = "    result = {}\n"
PIECES = ["    resu", "lt = {", "}\n"]
PUSHES = 12


def shared_matchers():
    return ts.StreamingFuzzyMatcher(CONTENT), ts.StreamingFuzzyMatcher(CONTENT), threading.Lock()


def push_shared(free, locked, lock, hint):
    """Pushes into both shared matchers; returns what the pushes returned."""
    out = []
    for _ in range(PUSHES):
        out.append(summary(free.push(LINE, hint)))
        with lock:  # a line in pieces must not interleave with another thread's
            out.extend(summary(locked.push(p, hint)) for p in PIECES)
        # Reads need no lock: each call sees a consistent matcher.
        summary(free.select_best_match())
        summary(free.query_lines)
    return out


def final_state(m):
    regions = m.finish()
    return summary(regions), m.query_lines, [m.get_text(r) for r in regions]


@pytest.fixture
def fast_switching():
    old = sys.getswitchinterval()
    sys.setswitchinterval(1e-6)
    yield
    sys.setswitchinterval(old)


def test_eight_threads_match_one_thread(fast_switching):
    expected = single_thread_results()
    # The outcomes must be the ones the table means to exercise.
    assert expected["replace_content stale"][1] == "RetryableError"
    assert expected["apply_diff_hunks empty"][1] == "ValueError"
    assert expected["get_best_matches bad"][1] == "TypeError"

    # The same pushes from one thread, on matchers of their own.
    free1, locked1, lock1 = shared_matchers()
    expected_pushes = []
    for _ in range(THREADS):
        expected_pushes += push_shared(free1, locked1, lock1, 7)
    expected_free, expected_locked = final_state(free1), final_state(locked1)

    free, locked, lock = shared_matchers()
    barrier = threading.Barrier(THREADS)
    results = [None] * THREADS
    pushes = [None] * THREADS
    errors = []
    trace = []  # which thread made each call, in the order they were made

    def work(t):
        try:
            order = list(CALLS)
            random.Random(t).shuffle(order)
            barrier.wait(timeout=60)
            got = {}
            for r in range(ROUNDS):
                for name in order:
                    trace.append(t)
                    got.setdefault(name, []).append(outcome(CALLS[name]))
                    # Give the others a turn, as a thread waiting on I/O would:
                    # the fast switch interval alone rarely interrupts a thread
                    # on a loaded machine before it is done.
                    time.sleep(0)
                if r == 0:
                    pushes[t] = push_shared(free, locked, lock, 7)
            results[t] = got
        except BaseException as exc:  # reported below with the thread's number
            errors.append((t, exc))

    threads = [threading.Thread(target=work, args=(t,), daemon=True) for t in range(THREADS)]
    for t in threads:
        t.start()
    for t in threads:
        t.join(timeout=300)
    assert not any(t.is_alive() for t in threads), "a thread did not finish (deadlock?)"
    assert errors == []
    # The threads really ran at once: their calls interleave.
    switches = sum(a != b for a, b in zip(trace, trace[1:]))
    assert switches >= 4 * THREADS, switches

    for t, got in enumerate(results):
        for name, outcomes in got.items():
            for o in outcomes:
                assert o == expected[name], f"thread {t}: {name}"
    # Which push saw which state depends on the interleaving, but together
    # the threads made the same pushes as the single thread did.
    key = repr
    assert sorted(sum(pushes, []), key=key) == sorted(expected_pushes, key=key)
    assert final_state(free) == expected_free
    assert final_state(locked) == expected_locked
    assert expected_free[1] == [LINE.rstrip("\n")] * (THREADS * PUSHES)
    assert expected_locked[1] == expected_free[1]
