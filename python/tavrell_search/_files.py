"""Editing files on disk: decoding, keeping the file's conventions, safe writes."""

from __future__ import annotations

import difflib
import errno
import os
import stat
from dataclasses import dataclass
from typing import Callable

from tavrell_search._endings import CRLF, LF, Layout, Region, changed_span
from tavrell_search._tavrell_search import replace_content

BOM = b"\xef\xbb\xbf"
_UTF16_BOMS = (b"\xff\xfe", b"\xfe\xff")
_CONTEXT = 3

StrPath = str | os.PathLike[str]


class FileEncodingError(ValueError):
    """A file that cannot be edited as text: not UTF-8, or holding NUL bytes.

    `path` names the file and `reason` says what is wrong with it; str() of
    the exception gives both.
    """

    def __init__(self, path: str, reason: str) -> None:
        super().__init__(f"{path}: {reason}")
        self.path = path
        self.reason = reason


@dataclass(frozen=True)
class TextFile:
    """A decoded text file and the conventions to write it back with."""

    path: str  # as the caller named it
    real_path: str  # symlinks resolved: where the bytes live
    text: str
    bom: bool
    mode: int | None  # permission bits; None for a file that does not exist yet
    owner: tuple[int, int] | None


def decode_text(path: str, data: bytes) -> tuple[str, bool]:
    """Decodes file bytes as UTF-8 (a BOM is allowed); returns (text, had_bom)."""
    if data.startswith(_UTF16_BOMS) and not data.startswith(BOM):
        raise FileEncodingError(path, "UTF-16 text (it starts with a UTF-16 byte order mark); "
                                "only UTF-8 files, with or without a byte order mark, can be edited")
    bom = data.startswith(BOM)
    nul = data.find(b"\x00")
    if nul >= 0:
        raise FileEncodingError(path, f"contains a NUL byte at offset {nul}: not a text file")
    try:
        text = data[3:].decode("utf-8") if bom else data.decode("utf-8")
    except UnicodeDecodeError as e:
        offset = e.start + (3 if bom else 0)
        raise FileEncodingError(
            path, f"not UTF-8 text (byte 0x{data[offset]:02x} at offset {offset} is invalid); "
            "only UTF-8 files, with or without a byte order mark, can be edited") from None
    return text, bom


def encode_text(text: str, bom: bool) -> bytes:
    data = text.encode("utf-8", "surrogatepass")
    return BOM + data if bom else data


def read_text_file(path: StrPath) -> TextFile:
    """Reads and decodes a file; OSError for a missing file, a directory, no access."""
    name = os.fspath(path)
    real = os.path.realpath(name)
    try:
        st = os.stat(real)
        if stat.S_ISDIR(st.st_mode):
            raise IsADirectoryError(errno.EISDIR, "Is a directory", name)
        if not stat.S_ISREG(st.st_mode):
            raise OSError(errno.EINVAL, "Not a regular file", name)
        with open(real, "rb") as f:
            data = f.read()
    except OSError as e:
        if e.filename == name:
            raise
        raise type(e)(e.errno, e.strerror, name) from None
    text, bom = decode_text(name, data)
    return TextFile(name, real, text, bom, stat.S_IMODE(st.st_mode), (st.st_uid, st.st_gid))


def _reraise_for(path: str, error: OSError, what: str) -> OSError:
    """The same kind of OSError, naming the file the caller knows, not a temp file."""
    strerror = error.strerror or str(error)
    return type(error)(error.errno, f"{strerror} ({what})", path)


def prepare_write(real_path: str, data: bytes, mode: int | None, owner: tuple[int, int] | None,
                  name: str) -> str:
    """Writes data to a new temporary file next to real_path; returns its name.

    The temporary file gets `mode` (or the umask's default for a new file) and,
    where allowed, the owner of the file it replaces. On failure nothing is left
    behind and the OSError names `name`.
    """
    directory, base = os.path.split(real_path)
    flags = os.O_WRONLY | os.O_CREAT | os.O_EXCL | getattr(os, "O_CLOEXEC", 0)
    for attempt in range(100):
        tmp = os.path.join(directory or ".", f".{base}.{os.getpid()}.{attempt}.tmp")
        try:
            fd = os.open(tmp, flags, 0o666)
            break
        except FileExistsError:
            continue
        except OSError as e:
            raise _reraise_for(name, e, "cannot create a temporary file in its directory") from None
    else:  # pragma: no cover - a hundred stale temporary files
        raise FileExistsError(17, "cannot find a free temporary file name", name)
    try:
        view = memoryview(data)
        while view:
            view = view[os.write(fd, view):]
        if mode is not None:
            os.fchmod(fd, mode)
        if owner is not None:
            st = os.fstat(fd)
            if (st.st_uid, st.st_gid) != owner:
                try:
                    os.fchown(fd, *owner)
                except OSError:
                    pass  # only the owner's permission bits can be kept then
    except OSError as e:
        os.close(fd)
        os.unlink(tmp)
        raise _reraise_for(name, e, "writing the temporary file") from None
    except BaseException:
        os.close(fd)
        os.unlink(tmp)
        raise
    os.close(fd)
    return tmp


def write_atomically(file: TextFile, text: str) -> None:
    """Replaces the file's bytes with text, encoded with the file's BOM."""
    tmp = prepare_write(file.real_path, encode_text(text, file.bom), file.mode, file.owner,
                        file.path)
    try:
        os.replace(tmp, file.real_path)
    except OSError as e:
        os.unlink(tmp)
        raise _reraise_for(file.path, e, "replacing the file") from None


def _line_start(text: str, pos: int, back: int) -> int:
    """Start of the line `back` lines above the one holding offset pos."""
    start = text.rfind(LF, 0, pos) + 1
    for _ in range(back):
        if start == 0:
            break
        start = text.rfind(LF, 0, start - 1) + 1
    return start


def _line_end(text: str, pos: int, forward: int) -> int:
    """End (after the line break) of the line `forward` lines below the one at pos."""
    end = pos
    for _ in range(forward + 1):
        nl = text.find(LF, end)
        if nl < 0:
            return len(text)
        end = nl + 1
    return end


def _range(start: int, count: int) -> str:
    # start is the 0-based index of the first line; an empty range names the line before it.
    first = start + 1 if count else start
    return str(first) if count == 1 else f"{first},{count}"


def _emit(out: list[str], tag: str, line: str) -> None:
    if line.endswith(LF):
        out.append(tag + line)
    else:
        out.append(tag + line + "\n\\ No newline at end of file\n")


def unified_diff(name: str, old: str, new: str, span: tuple[int, int] | None = None) -> str:
    """A unified diff of two "\\n"-separated texts, with `name` in both headers.

    Only the lines around the changed span (as from changed_span) are compared,
    so that a small edit of a large file costs little. A missing final line
    break is marked as diff and patch mark it.
    """
    if old == new:
        return ""
    p, s = span if span is not None else changed_span(old, new)
    start = _line_start(old, p, _CONTEXT)
    old_end = _line_end(old, len(old) - s, _CONTEXT) if s else len(old)
    new_end = len(new) - (len(old) - old_end)
    a = old[start:old_end].splitlines(keepends=True)
    b = new[start:new_end].splitlines(keepends=True)
    offset = old.count(LF, 0, start)
    out = [f"--- {name}\n", f"+++ {name}\n"]
    matcher = difflib.SequenceMatcher(None, a, b, autojunk=False)
    for group in matcher.get_grouped_opcodes(_CONTEXT):
        i1, i2 = group[0][1], group[-1][2]
        j1, j2 = group[0][3], group[-1][4]
        out.append(f"@@ -{_range(offset + i1, i2 - i1)} +{_range(offset + j1, j2 - j1)} @@\n")
        for op, ai, aj, bi, bj in group:
            if op == "equal":
                for line in a[ai:aj]:
                    _emit(out, " ", line)
                continue
            for line in a[ai:aj]:
                _emit(out, "-", line)
            for line in b[bi:bj]:
                _emit(out, "+", line)
    return "".join(out)


@dataclass(frozen=True)
class EditResult:
    """What edit_file did: where it matched, how, and the change as a diff.

    `start_line` and `end_line` are the engine's (1-based, inclusive, of the
    replaced text before the edit); `changed` is False when the new bytes equal
    the old ones (then nothing was written); `diff` is a unified diff of the
    change, empty when nothing changed.
    """

    path: str
    strategy: str
    start_line: int
    end_line: int
    changed: bool
    diff: str


def _region(layout: Layout, start_line: int, end_line: int,
            matched: str) -> Callable[[], Region]:
    return lambda: Region.from_lines(layout.normalized, start_line, end_line, matched)


def edited_layout(layout: Layout, new_normalized: str, *, start_line: int, end_line: int,
                  matched_text: str, replace_all: bool) -> Layout:
    """The layout after the engine turned layout.normalized into new_normalized."""
    if layout.endings is None:
        return layout.replaced(new_normalized)
    if replace_all:
        return _replaced_everywhere(layout, new_normalized, matched_text)
    return layout.replaced(new_normalized, _region(layout, start_line, end_line, matched_text))


def _replaced_everywhere(layout: Layout, new: str, matched: str) -> Layout:
    """Layout after every occurrence of matched was replaced by the same text.

    The occurrences are found as the engine takes them (left to right, not
    overlapping) and the inserted text is read off the result; every line break
    between occurrences keeps its bytes. If the result is not of that shape the
    change is treated as one span.
    """
    old = layout.normalized
    count = old.count(matched) if matched else 0
    if count:
        first = old.find(matched)
        grow = len(new) - len(old)
        if grow % count == 0 and len(matched) + grow // count >= 0:
            inserted = new[first : first + len(matched) + grow // count]
            if old.replace(matched, inserted) == new:
                return _stitch(layout, old.split(matched), matched, inserted)
    return layout.replaced(new)


def _stitch(layout: Layout, gaps: list[str], matched: str, inserted: str) -> Layout:
    src = layout.endings
    assert src is not None
    per_occurrence = matched.count(LF)
    endings: list[str | None] = []
    pos = 0
    for i, gap in enumerate(gaps):
        n = gap.count(LF)
        endings.extend(src[pos : pos + n])
        pos += n
        if i == len(gaps) - 1:
            break
        # Line breaks inside an occurrence that the new text keeps (its
        # unchanged first and last lines) keep their bytes too.
        occurrence = Layout(matched, src[pos : pos + per_occurrence], layout.dominant)
        replaced = occurrence.replaced(inserted).endings
        assert replaced is not None
        endings.extend(replaced)
        pos += per_occurrence
    return Layout(inserted.join(gaps), tuple(endings), layout.dominant)


def edit_file(path: StrPath, old_string: str, new_string: str, *, replace_all: bool = False,
              line_hint: int | None = None, dry_run: bool = False) -> EditResult:
    """Replaces old_string by new_string in a UTF-8 file, keeping its conventions.

    The file is read as bytes and decoded as UTF-8, with or without a byte
    order mark; anything else (or a NUL byte) raises FileEncodingError. The
    replacement is `replace_content` of the decoded text, so the same strategy
    cascade, line hint and failures apply: RetryableError with the engine's
    report when the text is not found or is ambiguous, ValueError when
    old_string equals new_string. On success the file is written back with its
    byte order mark and its line breaks: every line break outside the replaced
    text keeps its bytes, new ones take the file's dominant style. The write
    goes to a temporary file in the same directory, which then replaces the
    file (os.replace), keeping its permission bits; with dry_run nothing is
    written. A failure leaves the file untouched.
    """
    file = read_text_file(path)
    layout = Layout.of(file.text)
    # The engine turns "\r\n" into "\n" first (one pass); giving it the text
    # in that form saves it the work, unless the pass left a "\r\n" (from
    # "\r\r\n"), which a second pass would change.
    normalized = layout.normalized
    engine_text = file.text if normalized is not file.text and CRLF in normalized else normalized
    result = replace_content(engine_text, old_string, new_string, replace_all, line_hint)
    new_normalized = result.content
    after = edited_layout(layout, new_normalized, start_line=result.start_line,
                          end_line=result.end_line, matched_text=result.matched_text,
                          replace_all=replace_all)
    new_text = after.render()
    changed = new_text != file.text
    diff = unified_diff(file.path, layout.normalized, new_normalized) if changed else ""
    if changed and not dry_run:
        write_atomically(file, new_text)
    return EditResult(file.path, result.strategy, result.start_line, result.end_line, changed,
                      diff)
