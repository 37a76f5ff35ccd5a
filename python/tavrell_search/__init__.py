"""Fault-tolerant text search and editing for automated coding agents."""

from typing import TYPE_CHECKING

from tavrell_search._tavrell_search import (
    ApplyDiffResult,
    DiffHunk,
    FuzzyMatchInfo,
    HunkResult,
    MatchRange,
    ReplaceResult,
    RetryableError,
    StreamingFuzzyMatcher,
    TryReplaceResult,
    apply_diff_hunks,
    apply_diff_hunks_with_hint,
    fuzzy_match,
    fuzzy_match_simple,
    get_best_matches,
    parse_locationless_diff,
    replace_content,
    trim_diff,
    try_apply_diff_hunks,
    try_replace_content,
)
from tavrell_search._files import EditResult, FileEncodingError, edit_file
from tavrell_search._patch import PatchFormatError, PatchHunkResult, PatchResult, apply_patch
from tavrell_search._tree import TreePatchResult, apply_patch_to_tree

if TYPE_CHECKING:
    __version__: str
else:

    def __getattr__(name):
        # The version is read from the package metadata on first use only:
        # importlib.metadata pulls in email, socket and datetime, which every
        # import of the package would otherwise pay for.
        if name != "__version__":
            raise AttributeError(f"module {__name__!r} has no attribute {name!r}")
        from importlib.metadata import PackageNotFoundError, version

        try:
            value = version("tavrell_search")
        except PackageNotFoundError:  # imported from a source tree that was never installed
            value = "0+unknown"
        globals()["__version__"] = value
        return value


# The extension's names, in its registration order, then the file layer's.
__all__ = [
    "RetryableError",
    "fuzzy_match",
    "get_best_matches",
    "fuzzy_match_simple",
    "replace_content",
    "try_replace_content",
    "trim_diff",
    "parse_locationless_diff",
    "apply_diff_hunks",
    "apply_diff_hunks_with_hint",
    "try_apply_diff_hunks",
    "StreamingFuzzyMatcher",
    "MatchRange",
    "ReplaceResult",
    "TryReplaceResult",
    "FuzzyMatchInfo",
    "DiffHunk",
    "HunkResult",
    "ApplyDiffResult",
    "edit_file",
    "EditResult",
    "FileEncodingError",
    "apply_patch",
    "PatchResult",
    "PatchHunkResult",
    "PatchFormatError",
    "apply_patch_to_tree",
    "TreePatchResult",
]
