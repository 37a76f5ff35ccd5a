#!/usr/bin/env python3
"""Writes the fuzzers' seed corpus (fuzz/corpus/<fuzzer>/) from this repository's
own sources: real code cut into snippets, with the edits and diffs an agent
typically sends (exact copies, wrong indentation, collapsed whitespace, escaped
text, stale lines, repeated lines, CRLF content, fenced and wrapped diffs).

The seeds are committed; run this again only to renew them:

    python3 fuzz/make_corpus.py

Input layout per fuzzer is described at the top of each fuzz/fuzz_*.cpp: option
bytes first, then texts separated by the byte 0xFF.
"""

from __future__ import annotations

import difflib
import hashlib
import random
import re
import shutil
import struct
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
CORPUS = ROOT / "fuzz" / "corpus"
SEP = b"\xff"
# Seeds stay well below the fuzzers' -max_len (tools/ci_fuzz.sh) so that
# mutations can grow them; a longer one is left out rather than cut.
MAX_SEED = 4000

SOURCES = [
    "examples/quickstart.py",
    "examples/inventory.py",
    "bench/timing.py",
    "bench/bench_diff.py",
    "tools/check_tests_ran.py",
    "tests/reference.py",
    "src/text/lines.cpp",
    "src/text/whitespace.cpp",
    "src/fuzzy/fuzzy.cpp",
    "src/diff_parser/parser.cpp",
    "src/content_replacer/trim_diff.cpp",
    "src/streaming_matcher/match_selection.cpp",
]

rng = random.Random(12)
skipped: list[str] = []


def snippet(lines: list[str], n: int) -> list[str]:
    start = rng.randrange(0, max(1, len(lines) - n))
    return lines[start : start + n]


def join(lines: list[str]) -> str:
    return "\n".join(lines) + "\n"


def reindent(lines: list[str], delta: int) -> list[str]:
    out = []
    for line in lines:
        if delta >= 0:
            out.append(" " * delta + line if line.strip() else line)
        else:
            cut = min(-delta, len(line) - len(line.lstrip(" ")))
            out.append(line[cut:])
    return out


def collapse_whitespace(text: str) -> str:
    return "\n".join(re.sub(r"[ \t]+", " ", line).strip() for line in text.split("\n"))


def escape(text: str) -> str:
    return text.replace("\\", "\\\\").replace("\n", "\\n").replace('"', '\\"').replace("\t", "\\t")


def typo(line: str) -> str:
    if len(line.strip()) < 3:
        return line
    i = rng.randrange(len(line) - len(line.lstrip()), len(line))
    return line[:i] + rng.choice("xqz_") + line[i + 1 :]


def rename(text: str) -> str:
    words = sorted(set(re.findall(r"\b[a-z_][a-z0-9_]{3,}\b", text)))
    if not words:
        return text + "# changed\n"
    w = rng.choice(words)
    return re.sub(rf"\b{w}\b", w + "_renamed", text)


def write(fuzzer: str, name: str, data: bytes) -> None:
    folder = CORPUS / fuzzer
    folder.mkdir(parents=True, exist_ok=True)
    digest = hashlib.sha1(data).hexdigest()[:10]
    if len(data) > MAX_SEED:
        skipped.append(f"{fuzzer}/{name}")
        return
    (folder / f"{name}-{digest}").write_bytes(data)


def fields(*texts: str) -> bytes:
    return SEP.join(t.encode() for t in texts)


def replace_seeds(name: str, lines: list[str]) -> None:
    content_lines = snippet(lines, 30)
    content = join(content_lines)
    old_lines = snippet(content_lines, rng.randrange(2, 8))
    old = join(old_lines)
    new = rename(old)
    mid = old_lines[:]
    if len(mid) > 2:
        mid[len(mid) // 2] = typo(mid[len(mid) // 2])
    cases = {
        "exact": (0, 0, content, old, new),
        "indented": (0, 0, content, join(reindent(old_lines, 4)), new),
        "dedented": (0, 0, content, join(reindent(old_lines, -2)), new),
        "whitespace": (0, 0, content, collapse_whitespace(old), new),
        "escaped": (0, 0, content, escape(old), escape(new)),
        "trimmed": (0, 0, content, old.strip(), new.strip()),
        "stale_middle": (0, 0, content, join(mid), new),
        "stale_every_line": (0, 0, content, join([typo(x) for x in old_lines]), new),
        "crlf": (0, 0, content.replace("\n", "\r\n"), old, new),
        "repeated": (0, 0, content + content, old, new),
        "repeated_hint": (2, len(content_lines) + 3, content + content, old, new),
        "replace_all": (1, 0, content + content, old, new),
        "same": (0, 0, content, old, old),
        "one_line": (0, 0, content, old_lines[0].strip(), "pass"),
        "absent": (0, 0, content, "def does_not_exist(x):\n    return x\n", "y"),
    }
    for case, (flags, hint, c, o, n) in cases.items():
        write("fuzz_replace", f"{name}-{case}", bytes([flags]) + struct.pack("<I", hint) + fields(c, o, n))


def locationless(diff_lines: list[str]) -> list[str]:
    """A unified diff with its line numbers taken out, as agents write them."""
    return ["@@ @@" if line.startswith("@@") else line for line in diff_lines]


def diff_seeds(name: str, lines: list[str]) -> None:
    content_lines = snippet(lines, 30)
    content = join(content_lines)
    changed = content_lines[:]
    for _ in range(3):
        i = rng.randrange(len(changed))
        changed[i] = rename(changed[i] + "\n").rstrip("\n")
    if len(changed) > 10:
        del changed[rng.randrange(len(changed))]
        changed.insert(rng.randrange(len(changed)), "    # added line")
    unified = [
        x.rstrip("\n")
        for x in difflib.unified_diff(content_lines, changed, "a/" + name, "b/" + name, n=2, lineterm="")
    ]
    body = "\n".join(locationless(unified[2:]))
    with_headers = "\n".join(locationless(unified))
    bare = "\n".join(x for x in unified[2:] if not x.startswith("@@"))
    stale = body.replace("\n ", "\n x", 1)
    cases = {
        "hunks": (0, 0, body, content),
        "headers": (0, 0, with_headers, content),
        "bare": (0, 0, bare, content),
        "fenced": (0, 0, "Here is the change:\n```diff\n" + body + "\n```\n", content),
        "wrapped": (0, 0, "<diff>\n" + body + "\n</diff>", content),
        "wrapped_fenced": (0, 0, "<diff>\n```diff\n" + body + "\n```\n</diff>", content),
        "stale": (0, 0, stale, content),
        "crlf": (0, 0, body.replace("\n", "\r\n"), content.replace("\n", "\r\n")),
        "twice_replace_all": (1, 0, body, content + content),
        "twice_hint": (2, len(content_lines) + 5, body, content + content),
        "reindented": (0, 0, body, join(reindent(content_lines, 4))),
        "no_hunks": (0, 0, "Nothing to change here.\n", content),
    }
    for case, (flags, hint, d, c) in cases.items():
        write("fuzz_diff", f"{name}-{case}", bytes([flags]) + struct.pack("<I", hint) + fields(d, c))


def trim_seeds(name: str, lines: list[str]) -> None:
    indented = [x for x in lines if x.startswith("    ") and x.strip()]
    block = snippet(indented or lines, 12)
    changed = [rename(x + "\n").rstrip("\n") for x in block]
    unified = [
        x.rstrip("\n")
        for x in difflib.unified_diff(block, changed, "a/" + name, "b/" + name, n=3, lineterm="")
    ]
    text = "\n".join(unified)
    cases = {
        "headers": text,
        "body": "\n".join(unified[2:]),
        "tabs": text.replace("    ", "\t"),
        "nbsp": text.replace("\n     ", "\n \u00a0   ", 1),
        "crlf": text.replace("\n", "\r\n") + "\r\n",
    }
    for case, t in cases.items():
        write("fuzz_trim_diff", f"{name}-{case}", t.encode())


def fuzzy_seeds(paths: list[str], identifiers: list[str]) -> None:
    default = bytes([0]) + bytes(24)
    custom = bytes([1]) + struct.pack("<6i", 7, 12, 8, -2, -11, -2)
    extremes = bytes([3]) + struct.pack("<6i", 2**31 - 1, 2**31 - 1, 2**31 - 1, -(2**31), -(2**31), -(2**31))
    for pattern, pool in [
        ("fzrep", paths),
        ("streamatch", paths),
        ("lines", paths),
        ("RplCnt", identifiers),
        ("get_best", identifiers),
        ("ß", ["Straße", "STRASSE", "strasse.py"]),
        ("İi", ["İstanbul", "istanbul", "ISTANBUL"]),
    ]:
        candidates = rng.sample(pool, min(12, len(pool)))
        for header, kind in [(default, "default"), (custom, "custom"), (extremes, "extremes")]:
            write("fuzz_fuzzy", f"{pattern}-{kind}", header + fields(pattern, *candidates))


def streaming_seeds(name: str, lines: list[str]) -> None:
    source_lines = snippet(lines, 50)
    source = join(source_lines)
    query_lines = snippet(source_lines, rng.randrange(3, 10))
    variants = {
        "copy": join(query_lines),
        "reindented": join(reindent(query_lines, 2)),
        "stale": join([typo(x) for x in query_lines]),
        "partial_line": join(query_lines).rstrip("\n")[:-3],
    }
    for case, query in variants.items():
        steps = []
        i = 0
        while i < len(query):
            n = rng.choice([1, 2, 5, 17, 40])
            chunk = query[i : i + n]
            i += n
            action = rng.choice([0, 0, 0, 1, 2, 4, 3])
            hint = rng.randrange(0, len(source_lines))
            probe = struct.pack("<HH", rng.randrange(len(source)), rng.randrange(len(source)))
            steps.append(bytes([action]) + struct.pack("<H", hint) + probe + chunk.encode())
        data = source.encode() + SEP + SEP.join(steps)
        write("fuzz_streaming", f"{name}-{case}", data)


def main() -> None:
    shutil.rmtree(CORPUS, ignore_errors=True)
    identifiers: set[str] = set()
    for rel in SOURCES:
        text = (ROOT / rel).read_text()
        lines = text.splitlines()
        name = Path(rel).stem
        replace_seeds(name, lines)
        diff_seeds(name, lines)
        trim_seeds(name, lines)
        streaming_seeds(name, lines)
        identifiers.update(re.findall(r"\b[A-Za-z_][A-Za-z0-9_]{4,}\b", text))
    paths = sorted(str(p.relative_to(ROOT)) for p in ROOT.glob("*/**/*") if p.is_file()
                   and ".git" not in p.parts and "build" not in p.parts and "corpus" not in p.parts)
    fuzzy_seeds(paths, sorted(identifiers))
    for folder in sorted(CORPUS.iterdir()):
        print(f"{folder.name}: {len(list(folder.iterdir()))} seeds")
    if skipped:
        print("left out as too long:", ", ".join(skipped))


if __name__ == "__main__":
    main()
