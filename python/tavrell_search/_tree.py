"""Patches of several files under one root directory, applied all or nothing."""

from __future__ import annotations

import os
import posixpath
import stat
from dataclasses import dataclass

from tavrell_search._files import StrPath, TextFile, encode_text, prepare_write, read_text_file
from tavrell_search._patch import (DEV_NULL, FilePatch, HunkApplier, PatchFormatError,
                                   PatchHunkResult, read_unified_diff)
from tavrell_search._tavrell_search import RetryableError


@dataclass(frozen=True)
class TreePatchResult:
    """The files a patch created, changed and deleted, as paths relative to
    the root, in the order the patch names them. With dry_run nothing was
    written, and the lists say what would have been."""

    created: tuple[str, ...]
    changed: tuple[str, ...]
    deleted: tuple[str, ...]
    dry_run: bool = False


@dataclass
class _Target:
    """One file as the patch leaves it, before anything is written."""

    rel: str
    real: str
    original: TextFile | None  # None: the file did not exist
    applier: HunkApplier | None  # None: the file is deleted
    executable: bool = False


def _split_first(path: str) -> tuple[str, str]:
    head, _, rest = path.partition("/")
    return head, rest


def _strip_level(files: list[FilePatch]) -> int:
    """1 when the paths carry a directory prefix to drop (a/ and b/, or two
    release directories), else 0."""
    sides = [(f.old_path, f.new_path) for f in files]
    git = all((o is None or o == DEV_NULL or o.startswith("a/"))
              and (n is None or n == DEV_NULL or n.startswith("b/")) for o, n in sides)
    if git and any(p not in (None, DEV_NULL) for pair in sides for p in pair):
        return 1
    for o, n in sides:
        if o in (None, DEV_NULL) or n in (None, DEV_NULL):
            continue
        (oh, orest), (nh, nrest) = _split_first(o), _split_first(n)
        if oh != nh and orest and orest == nrest:
            return 1
    return 0


def _relative(path: str | None, level: int, root: str) -> str | None:
    if path is None or path == DEV_NULL:
        return None
    # Refused before a prefix is dropped, which could hide them.
    if path.startswith("/") or os.path.isabs(path):
        raise ValueError(f"{path}: absolute paths are refused; paths in the patch must be "
                         f"relative to the root {root}")
    if ".." in path.split("/"):
        raise ValueError(f"{path}: paths with '..' are refused; they could leave the root {root}")
    if level and "/" in path:
        path = _split_first(path)[1]
    return path


def _check_inside(root_real: str, rel: str, root: str) -> str:
    """The real path of rel under root; ValueError if it leaves root."""
    if "\x00" in rel:
        raise ValueError(f"{rel!r}: a path in the patch holds a NUL character")
    if rel.startswith("/") or os.path.isabs(rel):
        raise ValueError(f"{rel}: absolute paths are refused; paths in the patch must be "
                         f"relative to the root {root}")
    if ".." in rel.split("/"):
        raise ValueError(f"{rel}: paths with '..' are refused; they could leave the root {root}")
    normal = posixpath.normpath(rel)
    if normal in ("", "."):
        raise ValueError(f"{rel!r}: the patch names the root directory itself, not a file")
    real = os.path.realpath(os.path.join(root_real, normal))
    if not real.startswith(root_real.rstrip(os.sep) + os.sep):
        raise ValueError(f"{rel}: refused, it leads outside the root {root} (to {real}) through "
                         "a symbolic link")
    return real


def _report(failures: list[str], total: int) -> str:
    lines = [f"The patch was not applied and no file was changed: {len(failures)} problem"
             f"{'s' if len(failures) != 1 else ''} in {total} hunk{'s' if total != 1 else ''} "
             "and files."]
    lines += failures
    lines.append("Read the files named above again and send the whole patch again with "
                 "corrected hunks.")
    return "\n\n".join(lines)


def _hunk_failure(rel: str, index: int, result: PatchHunkResult) -> str:
    where = f"hunk {index}" + (f" ({result.header})" if result.header else "")
    return f"{rel}: {where} failed: {result.error}"


def apply_patch_to_tree(root: StrPath, patch_text: str, *, dry_run: bool = False) -> TreePatchResult:
    """Applies a unified diff of one or more files under root, all or nothing.

    Files are named by "--- a/PATH" / "+++ b/PATH" lines (or "diff --git"
    lines); "/dev/null" on the old side creates a file, on the new side deletes
    one. Each hunk is located by its text as in apply_patch, and every written
    file keeps its byte order mark, line breaks and permission bits as under
    edit_file. If any hunk of any file fails, or a file to change is missing (or
    one to create exists), nothing is written and RetryableError lists every
    problem with its file and the engine's message. Paths that leave root
    (absolute, with "..", or through a symbolic link) raise ValueError before
    anything is read or written; a malformed patch raises PatchFormatError.
    """
    root_name = os.fspath(root)
    root_real = os.path.realpath(root_name)
    if not os.path.isdir(root_real):
        raise NotADirectoryError(20, "the patch root is not a directory", root_name)
    files = read_unified_diff(patch_text)
    if not files:
        raise PatchFormatError("the patch is empty: it names no file and holds no hunk")
    level = _strip_level(files)
    plan: list[tuple[FilePatch, str | None, str | None]] = []
    for f in files:
        if f.binary:
            name = f.new_path or f.old_path or "?"
            raise PatchFormatError(f"{name}: binary patches are not supported")
        old = _relative(f.rename_from and ("a/" + f.rename_from if level else f.rename_from)
                        or f.old_path, level, root_name)
        new = _relative(f.rename_to and ("b/" + f.rename_to if level else f.rename_to)
                        or f.new_path, level, root_name)
        if f.git_new:
            old = None
        if f.git_deleted:
            new = None
        if old is None and new is None:
            raise PatchFormatError(f"patch, line {f.first_line}: the hunks there name no file; "
                                   "each file needs '--- a/PATH' and '+++ b/PATH' lines")
        plan.append((f, old, new))
    if not any(f.hunks or f.git_new or f.git_deleted or (old and new and old != new)
               for f, old, new in plan):
        raise PatchFormatError("No diff hunks found in input")
    real_of: dict[str, str] = {}
    for _, old, new in plan:
        for rel in (old, new):
            if rel is not None and rel not in real_of:
                real_of[rel] = _check_inside(root_real, rel, root_name)

    targets: dict[str, _Target] = {}  # by real path, in the order first met
    failures: list[str] = []
    total = 0

    def current(rel: str) -> _Target | None:
        """The file as the patch so far leaves it; None when it does not exist."""
        real = real_of[rel]
        if real in targets:
            t = targets[real]
            return t if t.applier is not None else None
        if not os.path.lexists(real):
            return None
        original = read_text_file(os.path.join(root_name, rel))
        t = _Target(rel, real, original, HunkApplier(original.text))
        targets[real] = t
        return t

    for f, old, new in plan:
        total += len(f.hunks)
        if old is None:  # create
            assert new is not None
            if current(new) is not None:
                failures.append(f"{new}: cannot be created, it exists already")
                continue
            real = real_of[new]
            previous = targets.get(real)
            t = _Target(new, real, previous.original if previous else None, HunkApplier(""),
                        executable=bool(f.new_mode and f.new_mode & 0o111))
        else:
            existing = current(old)
            if existing is None:
                failures.append(f"{old}: does not exist, so the patch cannot change it (a new "
                                "file is written with '--- /dev/null')")
                continue
            t = existing
            if new is not None and real_of[new] != t.real:
                if current(new) is not None:
                    failures.append(f"{new}: cannot be renamed onto, it exists already")
                    continue
        assert t.applier is not None
        ok = True
        for index, hunk in enumerate(f.hunks, 1):
            result = t.applier.apply(hunk)
            if not result.applied:
                ok = False
                failures.append(_hunk_failure(new or old or "", index, result))
        if not ok:
            continue
        if new is None:  # delete
            if t.applier.text.strip():
                failures.append(f"{old}: the patch deletes the file but does not remove all of "
                                "its lines (read it again for its current content)")
                continue
            t.applier = None
            targets[t.real] = t
        elif old is None or real_of[new] != t.real:  # create, or rename
            if old is not None:
                moved_from = targets[t.real]
                targets[t.real] = _Target(moved_from.rel, moved_from.real, moved_from.original,
                                          None)
            previous = targets.get(real_of[new])
            targets[real_of[new]] = _Target(new, real_of[new],
                                            previous.original if previous else None, t.applier,
                                            t.executable)
        else:
            targets[t.real] = t
    if failures:
        raise RetryableError(_report(failures, total))

    created: list[str] = []
    changed: list[str] = []
    deleted: list[str] = []
    writes: list[tuple[_Target, str]] = []
    for t in targets.values():
        if t.applier is None:
            if t.original is not None:
                deleted.append(t.rel)
                writes.append((t, ""))
            continue
        text = t.applier.render()
        if t.original is None:
            created.append(t.rel)
        elif text != t.original.text:
            changed.append(t.rel)
        else:
            continue
        writes.append((t, text))
    if not dry_run:
        _write_all(writes)
    return TreePatchResult(tuple(created), tuple(changed), tuple(deleted), dry_run)


def _write_all(writes: list[tuple[_Target, str]]) -> None:
    """Writes every file or none: all temporary files first, then the renames.

    If a rename fails the files already replaced get their old bytes back.
    """
    made_dirs: list[str] = []
    staged: list[tuple[_Target, str | None]] = []  # (target, temporary file or None: delete)
    try:
        for t, text in writes:
            if t.applier is None:
                staged.append((t, None))
                continue
            if t.original is None:
                made_dirs += _make_parents(os.path.dirname(t.real), t.rel)
                tmp = prepare_write(t.real, encode_text(text, False), None, None, t.rel)
                if t.executable:
                    mode = stat.S_IMODE(os.stat(tmp).st_mode)
                    os.chmod(tmp, mode | ((mode & 0o444) >> 2))
            else:
                o = t.original
                tmp = prepare_write(t.real, encode_text(text, o.bom), o.mode, o.owner, t.rel)
            staged.append((t, tmp))
    except BaseException:
        _discard(staged, made_dirs)
        raise
    done: list[_Target] = []
    try:
        for t, staged_tmp in staged:
            if staged_tmp is None:
                os.unlink(t.real)
            else:
                os.replace(staged_tmp, t.real)
            done.append(t)
    except OSError as e:
        _discard([(t, left) for t, left in staged if t not in done], [])
        _roll_back(done)
        for d in reversed(made_dirs):
            try:
                os.rmdir(d)
            except OSError:
                pass
        raise type(e)(e.errno, f"{e.strerror} (writing the patched files; those already "
                      "written were restored)", e.filename) from None


def _make_parents(directory: str, rel: str) -> list[str]:
    missing: list[str] = []
    d = directory
    while not os.path.isdir(d):
        if os.path.lexists(d):
            raise NotADirectoryError(20, "a parent of the new file is not a directory", rel)
        missing.append(d)
        d = os.path.dirname(d)
    for d in reversed(missing):
        try:
            os.mkdir(d)
        except OSError as e:
            raise type(e)(e.errno, f"{e.strerror} (creating its directory {d})", rel) from None
    return list(reversed(missing))


def _discard(staged: list[tuple[_Target, str | None]], made_dirs: list[str]) -> None:
    for _, tmp in staged:
        if tmp is not None:
            try:
                os.unlink(tmp)
            except OSError:
                pass
    for d in reversed(made_dirs):
        try:
            os.rmdir(d)
        except OSError:
            pass


def _roll_back(done: list[_Target]) -> None:
    for t in reversed(done):
        try:
            if t.original is None:
                os.unlink(t.real)
            else:
                o = t.original
                tmp = prepare_write(t.real, encode_text(o.text, o.bom), o.mode, o.owner, t.rel)
                os.replace(tmp, t.real)
        except OSError:
            pass  # best effort: the error raised names the failure
