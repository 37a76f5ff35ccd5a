"""Line endings kept across edits made by the engine.

The engine works on text whose "\\r\\n" line breaks were turned into "\\n" and
returns its result in that form. This module records the line breaks of the
original text, one per "\\n" of the normalised text, and carries that record
through each replacement, so that the final text can be written back with
every untouched line break exactly as it was and every new one in the text's
dominant style.

A replacement changes one span of the normalised text: what lies before the
span and after it is the same in the old and the new text. Each "\\n" in that
common prefix or suffix is a line break of the original and keeps its bytes;
each "\\n" inside the new span is new. When the old and the new text repeat
themselves around the change, the longest common prefix and suffix overlap and
several splits are possible; the engine's line numbers then say where the
replaced region was, and the split is chosen so that every line break outside
that region keeps its bytes.
"""

from __future__ import annotations

import difflib
from dataclasses import dataclass
from itertools import chain, repeat
from typing import Callable

LF = "\n"
CRLF = "\r\n"
CR = "\r"

_FIRST_BLOCK = 256
_ENDING_OF = {True: CRLF, False: LF}
_MAX_BLOCK = 1 << 16


def common_prefix_len(a: str, b: str, limit: int) -> int:
    """Length of the longest common prefix of a and b, at most limit.

    Compares growing blocks (C-speed slice comparisons) and narrows the last
    one down by halving, so the cost stays linear in the prefix length.
    """
    pos = 0
    block = _FIRST_BLOCK
    while pos < limit:
        step = min(block, limit - pos)
        if a[pos : pos + step] == b[pos : pos + step]:
            pos += step
            block = min(block * 2, _MAX_BLOCK)
            continue
        lo, hi = pos, pos + step  # a[:lo] == b[:lo]; the first mismatch is below hi
        while hi - lo > 1:
            mid = (lo + hi) // 2
            if a[lo:mid] == b[lo:mid]:
                lo = mid
            else:
                hi = mid
        return lo
    return limit


def common_suffix_len(a: str, b: str, limit: int) -> int:
    """Length of the longest common suffix of a and b, at most limit."""
    la, lb = len(a), len(b)
    n = 0
    block = _FIRST_BLOCK
    while n < limit:
        step = min(block, limit - n)
        if a[la - n - step : la - n] == b[lb - n - step : lb - n]:
            n += step
            block = min(block * 2, _MAX_BLOCK)
            continue
        lo, hi = n, n + step  # suffixes of length lo agree; length hi does not
        while hi - lo > 1:
            mid = (lo + hi) // 2
            if a[la - mid : la - lo] == b[lb - mid : lb - lo]:
                lo = mid
            else:
                hi = mid
        return lo
    return limit


def line_offset(text: str, line: int) -> int:
    """Offset of the first character of 1-based line `line` (len(text) past the end)."""
    pos = 0
    for _ in range(line - 1):
        nl = text.find(LF, pos)
        if nl < 0:
            return len(text)
        pos = nl + 1
    return pos


@dataclass(frozen=True)
class Region:
    """Where the engine says it replaced text: old-text offsets [start, end)."""

    start: int
    end: int

    @staticmethod
    def from_lines(text: str, start_line: int, end_line: int, matched_text: str) -> Region:
        """The region of a match that the engine reports by its lines.

        The match begins on start_line. A matched text that ends with "\\n" ends
        at the start of end_line; any other ends on end_line, before that
        line's break, which is therefore not part of the region.
        """
        start = line_offset(text, start_line)
        if matched_text.endswith(LF):
            end = line_offset(text, end_line)
        else:
            end = text.find(LF, line_offset(text, end_line))
            if end < 0:
                end = len(text)
        return Region(start, max(start, end))


def changed_span(old: str, new: str,
                 region: Region | Callable[[], Region] | None = None) -> tuple[int, int]:
    """(prefix, suffix): lengths of the unchanged start and end of old and new.

    prefix + suffix never exceeds the length of either text. Where the longest
    prefix and suffix overlap, `region` (when it is consistent with the texts)
    decides: everything before region.start stays in the prefix and everything
    from region.end on in the suffix. It may be given as a function that
    finds it, called only then.
    """
    shortest = min(len(old), len(new))
    p = common_prefix_len(old, new, shortest)
    s = common_suffix_len(old, new, shortest)
    if p + s <= shortest:
        return p, s
    if callable(region):
        region = region()  # only needed here, where finding it is worth its cost
    if region is not None and region.start <= p and len(old) - region.end <= s:
        keep_tail = len(old) - region.end
        p = min(p, shortest - keep_tail)
    return p, min(s, shortest - p)


def _middle_endings(old: str, new: str,
                    endings: tuple[str | None, ...]) -> tuple[str | None, ...]:
    """Endings for the line breaks of the changed part `new`, which replaced `old`.

    A line of the new part that equals a line of the old part (matched in
    order, as a diff matches lines) keeps that line's break; the others are new.
    """
    added = new.count(LF)
    if not added or not endings:
        return (None,) * added
    old_lines = old.split(LF)[:-1]  # each ended by the line break of the same index
    new_lines = new.split(LF)[:-1]
    result: list[str | None] = [None] * added
    matcher = difflib.SequenceMatcher(None, old_lines, new_lines, autojunk=False)
    for a, b, size in matcher.get_matching_blocks():
        result[b : b + size] = endings[a : a + size]
    return tuple(result)


def _dominant(lf: int, crlf: int, cr: int) -> str:
    if crlf > lf:
        return CRLF
    if lf == 0 and crlf == 0 and cr > 0:
        return CR  # a file with carriage returns only as line breaks
    return LF


@dataclass(frozen=True)
class Layout:
    """Normalised text plus what its line breaks were in the original.

    `endings` has one entry per "\\n" in `normalized`: the original bytes of
    that line break, or None for a line break the edits added. It is None when
    every line break is `dominant` (kept and new ones alike), which is the
    common case and costs nothing to carry.
    """

    normalized: str
    endings: tuple[str | None, ...] | None
    dominant: str

    @staticmethod
    def of(text: str) -> Layout:
        if CR not in text:
            return Layout(text, None, LF)  # the common case, without counting
        normalized = text.replace(CRLF, LF)
        crlf = len(text) - len(normalized)
        lf = normalized.count(LF) - crlf
        if crlf == 0:
            return Layout(text, None, _dominant(lf, 0, text.count(CR) if lf == 0 else 0))
        if lf == 0:
            return Layout(normalized, None, CRLF)
        # One entry per line break, built by C-level loops (a file can have
        # hundreds of thousands of lines).
        ends_with_cr = map(str.endswith, text.split(LF)[:-1], repeat(CR))
        endings = tuple(map(_ENDING_OF.__getitem__, ends_with_cr))
        return Layout(normalized, endings, _dominant(lf, crlf, 0))

    def with_endings(self, line_ending: str) -> Layout:
        """The same text with every line break, kept or new, set to line_ending."""
        return Layout(self.normalized, None, line_ending)

    def replaced(self, new: str, region: Region | Callable[[], Region] | None = None) -> Layout:
        """The layout of `new`, the engine's result of an edit of this text."""
        if self.endings is None:
            return Layout(new, None, self.dominant)
        old = self.normalized
        p, s = changed_span(old, new, region)
        kept_head = old.count(LF, 0, p)
        kept_tail = old.count(LF, len(old) - s) if s else 0
        tail = self.endings[len(self.endings) - kept_tail :] if kept_tail else ()
        old_middle = self.endings[kept_head : len(self.endings) - kept_tail]
        middle = _middle_endings(old[p : len(old) - s], new[p : len(new) - s], old_middle)
        return Layout(new, self.endings[:kept_head] + middle + tail, self.dominant)

    def render(self) -> str:
        """The text with its line breaks restored."""
        text = self.normalized
        if self.endings is None:
            return text if self.dominant == LF else text.replace(LF, self.dominant)
        pieces = text.split(LF)
        dominant = self.dominant
        endings = [dominant if ending is None else ending for ending in self.endings]
        return pieces[0] + "".join(chain.from_iterable(zip(endings, pieces[1:])))
