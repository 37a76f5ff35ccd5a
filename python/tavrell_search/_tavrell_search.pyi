"""Type stubs for the tavrell_search native extension.

The extension's own docstrings are kept as they are; the docstrings here add
what a reader of help() or an editor's hover text also wants to know: the
units of every number, which attributes are None when, and what each call
raises.
"""

from collections.abc import Sequence
from typing import ClassVar, final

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
]

class RetryableError(Exception):
    """Error that indicates the operation should be retried with corrected input.

    This is raised when:
    - Content was not found (agent should re-read the file)
    - Multiple matches exist (agent should add more context)

    Unlike ValueError, this signals that retry is appropriate.
    """

# Fuzzy scoring

def fuzzy_match(
    pattern: str,
    instring: str,
    adj_bonus: int = 5,
    sep_bonus: int = 10,
    camel_bonus: int = 10,
    lead_penalty: int = -3,
    max_lead_penalty: int = -9,
    unmatched_penalty: int = -1,
) -> tuple[bool, int]:
    """Score `pattern` as a case-insensitive subsequence of `instring`.

    Returns (matched, score): matched is True when every character of
    pattern occurs in instring in order; the score ranks candidates
    against each other (higher is better).

    Args:
        pattern: The characters to look for, in order.
        instring: The text searched.
        adj_bonus: Added when the previous character of instring matched too.
        sep_bonus: Added for a match after "_" or a space, or at the start.
        camel_bonus: Added for an uppercase letter after a lowercase one.
        lead_penalty: Charged per character before the first match.
        max_lead_penalty: The lowest total charge for leading characters.
        unmatched_penalty: Charged per character of instring passed over.

    Every weight must fit a signed 32-bit integer (else OverflowError).
    """

def get_best_matches(search_string: str, candidates: Sequence[str]) -> list[tuple[str, int]]:
    """Rank candidates by their fuzzy_match score against search_string.

    Candidates that do not contain search_string as a subsequence are
    dropped; the rest come back as (candidate, score), best first. A str
    is refused as `candidates` (TypeError): pass a list or a tuple.
    """

def fuzzy_match_simple(pattern: str, instring: str, case_sensitive: bool) -> bool:
    """Whether pattern occurs in instring as a subsequence.

    With case_sensitive False both texts are compared in their full Unicode
    lowercase. case_sensitive must be a bool (0 and 1 are refused).
    """

# Content replacement

@final
class ReplaceResult:
    """Result of a successful replacement operation."""

    @property
    def content(self) -> str:
        """The whole new content, its line breaks normalised to "\\n"."""

    @property
    def matched_text(self) -> str:
        """The text that was replaced, as it stood in the normalised content."""

    @property
    def start_line(self) -> int:
        """1-based line of the replaced text (the first occurrence with replace_all)."""

    @property
    def end_line(self) -> int:
        """1-based last line of the replaced text, inclusive."""

    @property
    def strategy(self) -> str:
        """Name of the strategy that found the text, for example "simple"."""

@final
class FuzzyMatchInfo:
    """Information about a fuzzy match when replacement fails."""

    @property
    def similarity(self) -> float:
        """Similarity of old_string and the closest window, 0.8 to 1.0."""

    @property
    def start_line(self) -> int:
        """1-based first line of the closest window."""

    @property
    def end_line(self) -> int:
        """1-based last line of the closest window, inclusive."""

    @property
    def text(self) -> str:
        """The closest window's lines joined with "\\n"."""

    @property
    def diff(self) -> str:
        """A line-by-line comparison of old_string with the window."""

@final
class TryReplaceResult:
    """Result from try_replace_content - either success with result, or failure with error details.

    Truthy on success, falsy on failure.
    """

    @property
    def success(self) -> bool:
        """True when the replacement was made."""

    @property
    def result(self) -> ReplaceResult | None:
        """The ReplaceResult on success (a new copy on every read), else None."""

    @property
    def error(self) -> str | None:
        """The failure message for the agent, else None."""

    @property
    def error_type(self) -> str | None:
        """"not_found", "multiple_matches" or "no_change" on failure, else None."""

    @property
    def closest_match(self) -> FuzzyMatchInfo | None:
        """For "not_found", the nearest text found, when there is one; else None."""

    @property
    def locations(self) -> list[int] | None:
        """For "multiple_matches", the 1-based lines of the matches; else None."""

    @property
    def retryable(self) -> bool:
        """True for "not_found" and "multiple_matches": a corrected retry can succeed."""

    def __bool__(self) -> bool: ...

def replace_content(
    content: str,
    old_string: str,
    new_string: str,
    replace_all: bool = False,
    line_hint: int | None = None,
) -> ReplaceResult:
    """Replace old_string by new_string in content, tolerating the agent's mistakes.

    "\\r\\n" line breaks in content are normalised to "\\n" in the result.
    line_hint is a 1-based line number (0 to 4294967295).

    Raises:
        RetryableError: old_string not found (or empty), or found at several
            places without replace_all or a deciding line_hint.
        ValueError: old_string equals new_string.
    """

def try_replace_content(
    content: str,
    old_string: str,
    new_string: str,
    replace_all: bool = False,
    line_hint: int | None = None,
) -> TryReplaceResult:
    """Like replace_content, but a failed replacement is returned, not raised."""

# Locationless diffs

@final
class DiffHunk:
    """A single diff hunk representing one edit operation."""

    @property
    def old_text(self) -> str:
        """The context and removed lines, joined with "\\n"."""

    @property
    def new_text(self) -> str:
        """The context and added lines, joined with "\\n"."""

    @property
    def raw(self) -> str:
        """The hunk's lines as they stood in the diff."""

@final
class HunkResult:
    """Result of applying a single hunk.

    Truthy when the hunk was applied.
    """

    @property
    def success(self) -> bool:
        """True when the hunk was applied."""

    @property
    def strategy(self) -> str | None:
        """The strategy that placed the hunk, or None if it failed."""

    @property
    def error(self) -> str | None:
        """Why the hunk failed, or None if it was applied."""

    @property
    def start_line(self) -> int | None:
        """1-based first line replaced, or None if the hunk failed."""

    @property
    def end_line(self) -> int | None:
        """1-based last line replaced, inclusive, or None if the hunk failed."""

    def __bool__(self) -> bool: ...

@final
class ApplyDiffResult:
    """Result of applying all diff hunks.

    Truthy when every hunk was applied.
    """

    @property
    def content(self) -> str:
        """The content after the hunks that could be applied."""

    @property
    def applied_count(self) -> int:
        """How many hunks were applied."""

    @property
    def total_count(self) -> int:
        """How many hunks the diff held."""

    @property
    def hunk_results(self) -> list[HunkResult]:
        """One HunkResult per hunk, in diff order (new objects on every read)."""

    @property
    def all_applied(self) -> bool:
        """True when every hunk was applied."""

    def __bool__(self) -> bool: ...

def trim_diff(diff_text: str) -> str:
    """Remove the indentation that all content lines of a diff share."""

def parse_locationless_diff(diff_text: str) -> list[DiffHunk]:
    """Split a diff without line numbers into its hunks (possibly none)."""

def apply_diff_hunks(content: str, diff_text: str, replace_all: bool = False) -> ApplyDiffResult:
    """Apply each hunk of diff_text to content, located by its context lines.

    Raises:
        ValueError: the diff holds no hunk.
        RetryableError: no hunk could be applied.
    """

def apply_diff_hunks_with_hint(
    content: str, diff_text: str, line_hint: int | None = None
) -> ApplyDiffResult:
    """apply_diff_hunks with a 1-based line hint to choose among several matches.

    Raises:
        ValueError: the diff holds no hunk.
        RetryableError: no hunk could be applied.
    """

def try_apply_diff_hunks(
    content: str,
    diff_text: str,
    replace_all: bool = False,
    line_hint: int | None = None,
) -> ApplyDiffResult | None:
    """Like apply_diff_hunks, but returns None for a diff without hunks and
    a falsy ApplyDiffResult when no hunk could be applied."""

# Streaming matcher

@final
class MatchRange:
    """Python wrapper for a match range.

    A half-open range of UTF-8 byte offsets (not str indexes) into the
    matcher's source lines joined with "\\n"; StreamingFuzzyMatcher.get_text
    returns its text. Compares equal by value; unhashable.
    """

    @property
    def start(self) -> int:
        """Offset of the first byte, in UTF-8 bytes."""

    @property
    def end(self) -> int:
        """Offset just past the last byte, in UTF-8 bytes."""

    def __eq__(self, value: object, /) -> bool: ...
    def __ne__(self, value: object, /) -> bool: ...
    __hash__: ClassVar[None]  # type: ignore[assignment]

@final
class StreamingFuzzyMatcher:
    """A streaming fuzzy matcher that processes text chunks incrementally.

    Finds where in source_text the lines of a query occur while the query is
    still arriving in chunks. Line hints count source lines from 0.
    """

    def __new__(cls, source_text: str) -> StreamingFuzzyMatcher: ...
    def push(self, chunk: str, line_hint: int | None = None) -> MatchRange | None:
        """Add a chunk of the query; return the best region so far, or None."""

    def finish(self) -> list[MatchRange]:
        """Take the last partial line as a query line; return all regions."""

    def select_best_match(self) -> MatchRange | None:
        """The only region, or the one nearest the line hint; else None."""

    def get_text(self, match_range: MatchRange) -> str:
        """The source text of a region: its lines joined with "\\n"."""

    @property
    def query_lines(self) -> list[str]:
        """Returns the accumulated query lines."""

    @property
    def source_lines(self) -> list[str]:
        """Returns the source lines."""
