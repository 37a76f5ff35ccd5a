"""Standard unified diffs: reading them, and applying their hunks by content.

A model writes unified diffs with "@@ -12,7 +12,8 @@" headers whose numbers
are usually wrong. Here each hunk is located by its text through the engine's
replacement cascade, like a locationless hunk; its header's old start line,
moved by the lines that earlier hunks added or removed, is only the line hint
that decides between several equally good places.
"""

from __future__ import annotations

import re
from dataclasses import dataclass, field

from tavrell_search._endings import CR, CRLF, LF, Layout, Region
from tavrell_search._tavrell_search import parse_locationless_diff, try_replace_content

DEV_NULL = "/dev/null"
_EPOCH = ("1970-01-01 ", "1969-12-31 ")
_HINT_MAX = 0xFFFFFFFF
_WINDOW = 200  # lines on each side of a hunk's line hint
_WINDOW_MIN_SIZE = 1 << 16  # texts smaller than this (in characters) are searched whole
_HUNK_HEADER = re.compile(r"@@ -(\d+)(?:,(\d+))? \+(\d+)(?:,(\d+))? @@")
_NUMBERLESS_HEADER = re.compile(r"@@+\s*(?:@@+.*)?")
_DIFF_ELEMENT = re.compile(r"<diff>(.*?)</diff>", re.DOTALL)
_DIFF_FENCE = re.compile(r"```diff\n?(.*?)```", re.DOTALL)
_PURE_INSERTION = "Pure insertion hunk (no context) - skipped"
_IDENTICAL = "old_text and new_text are identical"


class PatchFormatError(ValueError):
    """A patch that cannot be read: a malformed hunk header, no hunk at all, or
    a kind of change this layer does not make (binary patches)."""


@dataclass(frozen=True)
class PatchHunkResult:
    """The outcome of one hunk of a patch.

    On success `strategy` names the engine strategy that located the hunk
    ("line_number" for a hunk without old lines, placed by its header) and
    `start_line`/`end_line` are the engine's lines of the replaced text, counted
    in the content as earlier hunks left it; on failure `error` says why.
    `header` is the hunk's "@@" line, None for a hunk without one.
    """

    applied: bool
    strategy: str | None = None
    start_line: int | None = None
    end_line: int | None = None
    error: str | None = None
    header: str | None = None

    def __bool__(self) -> bool:
        return self.applied


@dataclass(frozen=True)
class PatchResult:
    """The content after every hunk that applied, and one result per hunk.

    Truthy only when every hunk applied.
    """

    content: str
    hunks: tuple[PatchHunkResult, ...]

    @property
    def all_applied(self) -> bool:
        return bool(self.hunks) and all(h.applied for h in self.hunks)

    @property
    def applied_count(self) -> int:
        return sum(1 for h in self.hunks if h.applied)

    def __bool__(self) -> bool:
        return self.all_applied


@dataclass
class Hunk:
    """One hunk as read from the patch text."""

    old_lines: list[str] = field(default_factory=list)
    new_lines: list[str] = field(default_factory=list)
    old_start: int | None = None  # from the "@@" header; None without numbers
    header: str | None = None
    old_no_newline: bool = False  # "\ No newline at end of file" after an old line
    new_no_newline: bool = False
    changes: int = 0  # removed and added lines
    verbatim: tuple[str, str] | None = None  # a locationless parser's hunk, as it gave it

    def texts(self) -> tuple[str, str]:
        """(old_text, new_text) in the form the engine matches."""
        if self.verbatim is not None:
            return self.verbatim
        old = LF.join(self.old_lines)
        new = LF.join(self.new_lines)
        if self.old_lines and self.new_lines:
            # A change of the final line break shows only in the markers.
            if self.old_no_newline and not self.new_no_newline:
                new += LF
            elif self.new_no_newline and not self.old_no_newline:
                old += LF
        elif self.old_lines:
            # Everything goes: take the line breaks with the lines, or the
            # one before them when they end the file without one.
            if self.old_no_newline:
                old = LF + old
            else:
                old += LF
        return old, new


@dataclass
class FilePatch:
    """The part of a patch about one file."""

    old_path: str | None = None  # as written, None when absent; DEV_NULL for a new file
    new_path: str | None = None
    hunks: list[Hunk] = field(default_factory=list)
    git_new: bool = False  # "new file mode"
    git_deleted: bool = False  # "deleted file mode"
    new_mode: int | None = None
    rename_from: str | None = None
    rename_to: str | None = None
    binary: bool = False
    headers_seen: bool = False  # its "---"/"+++" lines were read
    first_line: int = 0  # 1-based line of the patch where this section starts


def diff_body(text: str) -> str:
    """The diff inside a <diff> element and a fenced diff block, where present."""
    m = _DIFF_ELEMENT.search(text)
    if m:
        text = m.group(1)
    m = _DIFF_FENCE.search(text)
    if m:
        text = m.group(1)
    return text


def patch_lines(text: str) -> list[str]:
    """Lines by the lines rule: "\\r\\n" and "\\n" end a line, no empty last line."""
    lines = text.split(LF)
    if lines and lines[-1] == "":
        lines.pop()
    return [line[:-1] if line.endswith(CR) else line for line in lines]


def _unquote(name: str) -> str:
    """A path as git writes it: C-quoted when it holds special characters."""
    if len(name) >= 2 and name[0] == '"' and name[-1] == '"':
        raw = bytearray()
        body = name[1:-1]
        i = 0
        escapes = {"n": 10, "t": 9, '"': 34, "\\": 92, "a": 7, "b": 8, "f": 12, "v": 11, "r": 13}
        while i < len(body):
            c = body[i]
            if c == "\\" and i + 1 < len(body):
                nxt = body[i + 1]
                octal = body[i + 1 : i + 4]
                if len(octal) == 3 and all(d in "01234567" for d in octal):
                    raw.append(int(octal, 8) & 0xFF)
                    i += 4
                    continue
                if nxt in escapes:
                    raw.append(escapes[nxt])
                    i += 2
                    continue
            raw.extend(c.encode("utf-8", "surrogatepass"))
            i += 1
        return raw.decode("utf-8", "replace")
    return name


def _header_path(line: str) -> str:
    """The path of a "--- " or "+++ " line, without a timestamp."""
    rest = line[4:]
    tab = rest.rfind("\t")
    if tab >= 0 and rest.startswith(_EPOCH, tab + 1):
        return DEV_NULL  # how diff -N names the missing side of a created or deleted file
    if rest.startswith('"'):
        end = rest.find('"', 1)
        while end > 0 and rest[end - 1] == "\\":
            end = rest.find('"', end + 1)
        if end > 0:
            return _unquote(rest[: end + 1])
    tab = rest.find("\t")
    if tab >= 0:
        rest = rest[:tab]
    return rest.rstrip()


def _git_paths(line: str) -> tuple[str | None, str | None]:
    """The two paths of a "diff --git a/x b/y" line, when they can be told apart."""
    rest = line[len("diff --git ") :]
    if rest.startswith('"'):
        end = rest.find('" ', 1)
        if end > 0:
            return _unquote(rest[: end + 1]), _unquote(rest[end + 2 :].strip())
        return None, None
    if rest.endswith('"'):
        start = rest.rfind(' "')
        if start > 0:
            return rest[:start], _unquote(rest[start + 1 :])
        return None, None
    # Unquoted: "a/p b/p" with the same p on both sides is the usual case.
    half = (len(rest) - 1) // 2
    if len(rest) % 2 == 1 and rest[half] == " " and rest[:half][2:] == rest[half + 1 :][2:]:
        return rest[:half], rest[half + 1 :]
    parts = rest.split(" b/")
    if len(parts) == 2:
        return parts[0], "b/" + parts[1]
    return None, None


class _Reader:
    """Reads file sections and hunks from the lines of a unified diff."""

    def __init__(self, lines: list[str], origin: str) -> None:
        self.lines = lines
        self.origin = origin  # names the patch in error messages
        self.files: list[FilePatch] = []
        self.current: FilePatch | None = None

    def error(self, index: int, message: str) -> PatchFormatError:
        return PatchFormatError(f"{self.origin}, line {index + 1}: {message}")

    def file_header_at(self, i: int, in_counted_hunk: bool) -> bool:
        lines = self.lines
        line = lines[i]
        if line.startswith("diff --git "):
            return True
        if line.startswith("--- ") and i + 1 < len(lines) and lines[i + 1].startswith("+++ "):
            # Inside a hunk whose counts ask for more lines these could be a
            # removed "-- x" and an added "++ y"; a hunk header right after
            # them shows they start a file.
            return not in_counted_hunk or (i + 2 < len(lines) and lines[i + 2].startswith("@@"))
        return False

    def section(self, i: int) -> FilePatch:
        if self.current is None:
            self.current = FilePatch(first_line=i + 1)
            self.files.append(self.current)
        return self.current

    def read(self) -> list[FilePatch]:
        lines = self.lines
        i = 0
        while i < len(lines):
            line = lines[i]
            if line.startswith("diff --git "):
                self.current = FilePatch(first_line=i + 1)
                self.files.append(self.current)
                self.current.old_path, self.current.new_path = _git_paths(line)
                i += 1
                continue
            if self.file_header_at(i, False):
                cur = self.current
                if cur is None or cur.hunks or cur.headers_seen:
                    cur = FilePatch(first_line=i + 1)
                    self.files.append(cur)
                    self.current = cur
                cur.headers_seen = True
                cur.old_path = _header_path(line)
                cur.new_path = _header_path(lines[i + 1])
                i += 2
                continue
            if line.startswith("@@"):
                i = self.read_hunk(i)
                continue
            cur = self.current
            if cur is not None and cur.headers_seen and line[:1] in (" ", "-", "+"):
                # A file's hunks written without "@@" headers.
                i = self.read_headerless(i, Hunk())
                continue
            if cur is not None and not cur.hunks:
                self.git_extended(cur, line)
            i += 1
        return self.files

    def git_extended(self, cur: FilePatch, line: str) -> None:
        if line.startswith("new file mode "):
            cur.git_new = True
            cur.new_mode = _mode(line)
        elif line.startswith("deleted file mode "):
            cur.git_deleted = True
        elif line.startswith("new mode "):
            cur.new_mode = _mode(line)
        elif line.startswith("rename from "):
            cur.rename_from = _unquote(line[len("rename from ") :])
        elif line.startswith("rename to "):
            cur.rename_to = _unquote(line[len("rename to ") :])
        elif line.startswith(("Binary files ", "GIT binary patch")):
            cur.binary = True

    def read_hunk(self, i: int) -> int:
        """Reads the hunk whose header is lines[i]; returns the index after it."""
        lines = self.lines
        header = lines[i]
        hunk = Hunk(header=header)
        m = _HUNK_HEADER.match(header)
        old_left = new_left = -1  # lines the header's counts still ask for; -1: no counts
        if m:
            hunk.old_start = int(m.group(1))
            old_left = int(m.group(2)) if m.group(2) is not None else 1
            new_left = int(m.group(4)) if m.group(4) is not None else 1
        elif not _NUMBERLESS_HEADER.fullmatch(header):
            raise self.error(i, f"malformed hunk header {header!r}: expected "
                             "'@@ -START,COUNT +START,COUNT @@' (or '@@ @@' without numbers)")
        self.section(i).hunks.append(hunk)
        i += 1
        last = ""
        while i < len(lines):
            line = lines[i]
            counted = old_left > 0 or new_left > 0
            if line.startswith("@@") or self.file_header_at(i, counted):
                break
            tag = line[:1]
            if line == "" and counted and old_left > 0 and new_left > 0:
                # An empty line where the counts ask for more: a context line
                # whose single space was lost, if more hunk lines follow.
                j = i + 1
                while j < len(lines) and lines[j] == "":
                    j += 1
                if j < len(lines) and lines[j][:1] in (" ", "-", "+"):
                    tag, line = " ", " "
            if tag == " ":
                hunk.old_lines.append(line[1:])
                hunk.new_lines.append(line[1:])
                old_left -= 1
                new_left -= 1
            elif tag == "-":
                hunk.old_lines.append(line[1:])
                hunk.changes += 1
                old_left -= 1
            elif tag == "+":
                hunk.new_lines.append(line[1:])
                hunk.changes += 1
                new_left -= 1
            elif tag == "\\":
                if last in (" ", "-"):
                    hunk.old_no_newline = True
                if last in (" ", "+"):
                    hunk.new_no_newline = True
            else:
                # An empty line or any other line ends the hunk, as in a
                # locationless diff; hunk lines after it form a hunk of
                # their own, without a header.
                i += 1
                return self.read_headerless(i, hunk)
            last = tag
            i += 1
        return i

    def read_headerless(self, i: int, previous: Hunk) -> int:
        """Hunk lines that follow a hunk after a break, up to the next header."""
        lines = self.lines
        start = i
        while i < len(lines) and not lines[i].startswith("@@") and not self.file_header_at(i, False):
            i += 1
        cur = self.section(start)
        for piece in parse_locationless_diff(LF.join(lines[start:i])):
            raw = piece.raw.split(LF)
            hunk = Hunk(old_start=_next_start(previous))
            for line in raw:
                if line[:1] in (" ", "-"):
                    hunk.old_lines.append(line[1:])
                if line[:1] in (" ", "+"):
                    hunk.new_lines.append(line[1:])
                if line[:1] in ("-", "+"):
                    hunk.changes += 1
            cur.hunks.append(hunk)
            previous = hunk
        return i


def _next_start(previous: Hunk) -> int | None:
    if previous.old_start is None:
        return None
    return previous.old_start + len(previous.old_lines)


def _mode(line: str) -> int | None:
    digits = line.rsplit(" ", 1)[-1]
    try:
        return int(digits, 8) & 0o7777
    except ValueError:
        return None


def read_unified_diff(text: str, origin: str = "patch") -> list[FilePatch]:
    """File sections with their hunks; hunks without changes are left out."""
    files = _Reader(patch_lines(diff_body(text)), origin).read()
    for f in files:
        f.hunks = [h for h in f.hunks if h.changes]
    return files


def has_hunk_header(text: str) -> bool:
    return any(line.startswith("@@") for line in patch_lines(diff_body(text)))


class HunkApplier:
    """Applies hunks one after another to a text, keeping its line breaks.

    In a large text a hunk with a line hint is first tried on a window of
    lines around the hint. The engine's answer there is taken only when it is
    the one the whole text would give: an exact ("simple") match no further
    from the hint than any text outside the window can be. Otherwise the
    hunk runs on the whole text.
    """

    def __init__(self, content: str, line_ending: str | None = None) -> None:
        layout = Layout.of(content)
        if line_ending is not None:
            layout = layout.with_endings(line_ending)
        self.layout = layout
        self.shift = 0  # lines added minus lines removed by the hunks applied so far
        # The text as a list of lines ("\n"-split) once windows are in use,
        # kept until a change made on the whole text; self.layout.normalized
        # lags behind it while _lines_ahead. A hunk that fails leaves both
        # as they are, so a run of failing hunks splits the text only once.
        self._lines: list[str] | None = None
        self._lines_ahead = False

    @property
    def text(self) -> str:
        if self._lines_ahead:
            assert self._lines is not None
            self.layout = Layout(LF.join(self._lines), None, self.layout.dominant)
            self._lines_ahead = False
        return self.layout.normalized

    def _set_layout(self, layout: Layout) -> None:
        """A change made on the whole text: the lines are split again when needed."""
        self.layout = layout
        self._lines = None
        self._lines_ahead = False

    def render(self) -> str:
        self.text  # noqa: B018 - joins the lines back
        return self.layout.render()

    def apply(self, hunk: Hunk) -> PatchHunkResult:
        old_text, new_text = hunk.texts()
        if hunk.verbatim is not None:
            # As apply_diff_hunks does with the same hunk.
            if old_text.strip() == "":
                return PatchHunkResult(False, error=_PURE_INSERTION)
            return self.replace(hunk, old_text, new_text, None)
        hint = None
        if hunk.old_start is not None:
            hint = min(max(hunk.old_start + self.shift, 0), _HINT_MAX)
        if not hunk.old_lines:
            result = self.insert(hunk, new_text, hint)
        else:
            result = self.replace(hunk, old_text, new_text, hint)
        if result.applied:
            self.shift += len(hunk.new_lines) - len(hunk.old_lines)
        return result

    def replace(self, hunk: Hunk, old_text: str, new_text: str,
                hint: int | None) -> PatchHunkResult:
        if hint is not None and self.layout.endings is None:
            windowed = self._replace_in_window(hunk, old_text, new_text, hint)
            if windowed is not None:
                return windowed
        outcome = try_replace_content(self.text, old_text, new_text, False, hint)
        if not outcome:
            error = _IDENTICAL if outcome.error_type == "no_change" else outcome.error
            return PatchHunkResult(False, error=error, header=hunk.header)
        r = outcome.result
        assert r is not None
        text, start, end, matched = self.text, r.start_line, r.end_line, r.matched_text
        self._set_layout(self.layout.replaced(
            r.content, lambda: Region.from_lines(text, start, end, matched)))
        return PatchHunkResult(True, r.strategy, r.start_line, r.end_line, header=hunk.header)

    def _replace_in_window(self, hunk: Hunk, old_text: str, new_text: str,
                           hint: int) -> PatchHunkResult | None:
        lines = self._lines
        if lines is None:
            if len(self.layout.normalized) < _WINDOW_MIN_SIZE:
                return None
            lines = self._lines = self.layout.normalized.split(LF)
        # Any occurrence starting within _WINDOW lines of the hint lies wholly
        # inside lines [first, end) (0-based), and the window ends at a line break.
        first = max(0, hint - 1 - _WINDOW)
        end = min(len(lines), hint + _WINDOW + old_text.count(LF) + 1)
        if first >= end:
            return None
        window = LF.join(lines[first:end])
        if end < len(lines):
            window += LF
        outcome = try_replace_content(window, old_text, new_text, False, hint - first)
        r = outcome.result
        if r is None or r.strategy != "simple" or abs(r.start_line + first - hint) > _WINDOW:
            return None
        middle = r.content.split(LF)
        if end < len(lines):
            middle[-1] += lines[end]
            end += 1
        lines[first:end] = middle
        self._lines_ahead = True
        return PatchHunkResult(True, r.strategy, r.start_line + first, r.end_line + first,
                               header=hunk.header)

    def insert(self, hunk: Hunk, new_text: str, hint: int | None) -> PatchHunkResult:
        """A hunk without old lines goes where its header says, if it has one."""
        text = self.text
        if text.strip() == "" and (hint is None or hint <= 1):
            line = 0  # an empty file: the added lines are the file
        elif hint is None:
            return PatchHunkResult(False, error=_PURE_INSERTION, header=hunk.header)
        else:
            line = hint  # "@@ -L,0 ..." adds after line L
        total = text.count(LF) + (0 if text == "" or text.endswith(LF) else 1)
        line = min(line, total)
        offset = 0
        for _ in range(line):
            offset = text.find(LF, offset) + 1
            if offset == 0:
                offset = len(text)
                break
        added = new_text if hunk.new_no_newline else new_text + LF
        if offset == len(text) and text and not text.endswith(LF):
            added = LF + added.removesuffix(LF)  # after a last line without a break
        new = text[:offset] + added + text[offset:]
        self._set_layout(self.layout.replaced(new, Region(offset, offset)))
        start = line + 1
        return PatchHunkResult(True, "line_number", start, start, header=hunk.header)


def _check_line_ending(line_ending: str | None) -> None:
    if line_ending not in (None, LF, CRLF, CR):
        raise ValueError(f"line_ending must be None, '\\n', '\\r\\n' or '\\r', not {line_ending!r}")


def apply_patch(content: str, patch_text: str, *, line_ending: str | None = None) -> PatchResult:
    """Applies a unified diff of one file to content, each hunk located by its text.

    Hunks are split at "@@" headers and where a locationless diff splits
    (empty lines, lines that are not diff lines). Each hunk goes through the
    replacement cascade of replace_content; its header's old start line, moved
    by the lines that earlier applied hunks added or removed, is the line hint
    that decides between several matches. A hunk that fails does not stop the
    others. A diff without any "@@" header is read as a locationless diff
    (parse_locationless_diff) and its hunks are applied without hints.

    line_ending None keeps the content's own line breaks (those outside the
    changed lines byte for byte, new ones in the dominant style); "\\n",
    "\\r\\n" or "\\r" writes every line break that way.

    Returns a PatchResult, truthy only when every hunk applied. Raises
    PatchFormatError (a ValueError) for a malformed hunk header, a diff of
    several files or one without any hunk.
    """
    _check_line_ending(line_ending)
    if not has_hunk_header(patch_text):
        hunks = locationless_hunks(patch_text)
    else:
        files = read_unified_diff(patch_text)
        if len(files) > 1:
            raise PatchFormatError(f"the patch changes {len(files)} files; apply_patch takes a "
                                   "diff of one file (apply_patch_to_tree applies several)")
        hunks = files[0].hunks if files else []
    if not hunks:
        raise PatchFormatError("No diff hunks found in input")
    applier = HunkApplier(content, line_ending)
    results = tuple(applier.apply(h) for h in hunks)
    return PatchResult(applier.render(), results)


def locationless_hunks(patch_text: str) -> list[Hunk]:
    """The locationless parser's hunks, as hunks without line numbers."""
    return [Hunk(changes=1, verbatim=(piece.old_text, piece.new_text))
            for piece in parse_locationless_diff(patch_text)]
