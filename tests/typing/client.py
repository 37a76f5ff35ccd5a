"""A typed client of the whole public API, checked with `mypy --strict`.

Every function is called and every attribute read, and each value is pinned to
the type the stubs promise with assert_type, so a stub that drifts from the
module shows up as a type error here. The file also runs as a plain script
(assert_type does nothing at run time), which proves the calls themselves are
valid.
"""

import os
import tempfile
from typing import assert_type

import tavrell_search
from tavrell_search import (
    ApplyDiffResult,
    DiffHunk,
    EditResult,
    FileEncodingError,
    PatchFormatError,
    PatchHunkResult,
    PatchResult,
    TreePatchResult,
    FuzzyMatchInfo,
    HunkResult,
    MatchRange,
    ReplaceResult,
    RetryableError,
    StreamingFuzzyMatcher,
    TryReplaceResult,
    apply_diff_hunks,
    apply_diff_hunks_with_hint,
    apply_patch,
    apply_patch_to_tree,
    edit_file,
    fuzzy_match,
    fuzzy_match_simple,
    get_best_matches,
    parse_locationless_diff,
    replace_content,
    trim_diff,
    try_apply_diff_hunks,
    try_replace_content,
)

assert_type(tavrell_search.__version__, str)
assert_type(tavrell_search.__all__, list[str])


def fuzzy() -> None:
    assert_type(fuzzy_match("fb", "FooBar"), tuple[bool, int])
    matched, score = fuzzy_match(
        "fb", "foo_bar", adj_bonus=5, sep_bonus=10, camel_bonus=10,
        lead_penalty=-3, max_lead_penalty=-9, unmatched_penalty=-1,
    )
    assert_type(matched, bool)
    assert_type(score, int)
    assert_type(fuzzy_match_simple("abc", "aXbXc", case_sensitive=True), bool)
    for candidate, rank in get_best_matches("fb", ("foo_bar", "FooBar")):
        assert_type(candidate, str)
        assert_type(rank, int)


def replace_result_fields(r: ReplaceResult) -> None:
    assert_type(r.content, str)
    assert_type(r.matched_text, str)
    assert_type(r.start_line, int)
    assert_type(r.end_line, int)
    assert_type(r.strategy, str)


def fuzzy_match_info_fields(info: FuzzyMatchInfo) -> None:
    assert_type(info.similarity, float)
    assert_type(info.start_line, int)
    assert_type(info.end_line, int)
    assert_type(info.text, str)
    assert_type(info.diff, str)


def try_replace_result_fields(t: TryReplaceResult) -> None:
    assert_type(t.success, bool)
    assert_type(t.result, ReplaceResult | None)
    assert_type(t.error, str | None)
    assert_type(t.error_type, str | None)
    assert_type(t.closest_match, FuzzyMatchInfo | None)
    assert_type(t.locations, list[int] | None)
    assert_type(t.retryable, bool)
    assert_type(bool(t), bool)


def replacement() -> None:
    content = "def f():\n    return 1\n\ndef g():\n    return 1\n"
    replace_result_fields(replace_content(content, "def f():\nreturn 1", "def f():\n    return 2"))
    replace_result_fields(replace_content(content, "return 1", "return 2", replace_all=True))
    replace_result_fields(replace_content(content, "return 1", "return 2", False, 5))

    found = try_replace_content(content, "def f():", "def h():")
    try_replace_result_fields(found)
    if found.result is not None:
        replace_result_fields(found.result)

    near = try_replace_content(content, "def f():\n    return 11", "x")
    try_replace_result_fields(near)
    if near.closest_match is not None:
        fuzzy_match_info_fields(near.closest_match)

    several = try_replace_content(content, "return 1", "return 2", line_hint=None)
    if several.locations is not None:
        for line in several.locations:
            assert_type(line, int)

    try:
        replace_content(content, "return 1", "return 2")
    except RetryableError as error:
        assert_type(str(error), str)
    try:
        replace_content(content, "x", "x")
    except ValueError as error:
        assert_type(str(error), str)


def hunk_result_fields(h: HunkResult) -> None:
    assert_type(h.success, bool)
    assert_type(h.strategy, str | None)
    assert_type(h.error, str | None)
    assert_type(h.start_line, int | None)
    assert_type(h.end_line, int | None)
    assert_type(bool(h), bool)


def apply_result_fields(result: ApplyDiffResult) -> None:
    assert_type(result.content, str)
    assert_type(result.applied_count, int)
    assert_type(result.total_count, int)
    assert_type(result.all_applied, bool)
    assert_type(bool(result), bool)
    for hunk in result.hunk_results:
        hunk_result_fields(hunk)


def diffs() -> None:
    content = "a\nb\nc\n"
    diff = " a\n-b\n+B\n"
    assert_type(trim_diff("-    a\n+    b"), str)
    for hunk in parse_locationless_diff(diff):
        assert_type(hunk, DiffHunk)
        assert_type(hunk.old_text, str)
        assert_type(hunk.new_text, str)
        assert_type(hunk.raw, str)
    apply_result_fields(apply_diff_hunks(content, diff))
    apply_result_fields(apply_diff_hunks(content, diff, replace_all=False))
    apply_result_fields(apply_diff_hunks_with_hint(content, diff, line_hint=1))
    maybe = try_apply_diff_hunks(content, diff, replace_all=False, line_hint=None)
    assert_type(maybe, ApplyDiffResult | None)
    if maybe is not None:
        apply_result_fields(maybe)


def streaming() -> None:
    matcher = StreamingFuzzyMatcher(source_text="def f():\n    return 1\n")
    first = matcher.push("def f():\n", line_hint=0)
    assert_type(first, MatchRange | None)
    assert_type(matcher.push(chunk="    return"), MatchRange | None)
    assert_type(matcher.select_best_match(), MatchRange | None)
    assert_type(matcher.query_lines, list[str])
    assert_type(matcher.source_lines, list[str])
    for match_range in matcher.finish():
        assert_type(match_range.start, int)
        assert_type(match_range.end, int)
        assert_type(matcher.get_text(match_range=match_range), str)
        assert_type(match_range == first, bool)
        assert_type(match_range != first, bool)


def files() -> None:
    with tempfile.TemporaryDirectory() as root:
        path = os.path.join(root, "a.py")
        with open(path, "wb") as f:
            f.write(b"x = 1\r\ny = 2\r\n")
        edited = edit_file(path, "x = 1", "x = 10", replace_all=False, line_hint=None,
                           dry_run=False)
        assert_type(edited, EditResult)
        assert_type(edited.path, str)
        assert_type(edited.strategy, str)
        assert_type(edited.start_line, int)
        assert_type(edited.end_line, int)
        assert_type(edited.changed, bool)
        assert_type(edited.diff, str)
        patched = apply_patch("a\nb\n", "@@ -1,2 +1,2 @@\n a\n-b\n+B\n", line_ending=None)
        assert_type(patched, PatchResult)
        assert_type(patched.content, str)
        assert_type(patched.all_applied, bool)
        assert_type(patched.applied_count, int)
        for hunk in patched.hunks:
            assert_type(hunk, PatchHunkResult)
            assert_type(hunk.applied, bool)
            assert_type(hunk.strategy, str | None)
            assert_type(hunk.start_line, int | None)
            assert_type(hunk.end_line, int | None)
            assert_type(hunk.error, str | None)
        tree = apply_patch_to_tree(root, "--- a/a.py\n+++ b/a.py\n@@ -1,1 +1,1 @@\n-x = 10\n+x = 11\n",
                                   dry_run=True)
        assert_type(tree, TreePatchResult)
        assert_type(tree.created, tuple[str, ...])
        assert_type(tree.changed, tuple[str, ...])
        assert_type(tree.deleted, tuple[str, ...])
        try:
            apply_patch("a\n", "@@ -x +y @@\n-a\n+b\n")
        except PatchFormatError as e:
            assert_type(e, PatchFormatError)
        with open(path, "wb") as f:
            f.write(b"\xff\xfe")
        try:
            edit_file(path, "x", "y")
        except FileEncodingError as e:
            assert_type(e.path, str)
            assert_type(e.reason, str)


fuzzy()
replacement()
diffs()
streaming()
files()
