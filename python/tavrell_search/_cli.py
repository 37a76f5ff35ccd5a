"""The command line: `tavrell-search edit ...` and `tavrell-search patch ...`.

Exit status: 0 success; 1 a failure the agent can fix by retrying with
corrected input (the engine's report on stderr, or in the JSON); 2 a usage
error or a request that cannot succeed (a missing or binary file, a malformed
patch, old and new text equal).
"""

from __future__ import annotations

import argparse
import json
import os
import sys
from collections.abc import Sequence
from typing import NoReturn

from tavrell_search._files import EditResult, edit_file, read_text_file, write_atomically
from tavrell_search._patch import apply_patch
from tavrell_search._tavrell_search import RetryableError
from tavrell_search._tree import TreePatchResult, apply_patch_to_tree

EXIT_OK = 0
EXIT_RETRY = 1
EXIT_USAGE = 2

_EPILOG = """\
examples:
  tavrell-search edit app.py --old 'return 1' --new 'return 2'
  tavrell-search edit app.py --old-file old.txt --new-file new.txt --line-hint 40
  tavrell-search edit app.py --old 'x = 1' --new 'x = 2' --replace-all --json
  tavrell-search patch --root . < change.diff
  tavrell-search patch --root src --dry-run --json < change.diff
  tavrell-search patch --file app.py < hunks.diff     (one file; no file headers needed)

exit status: 0 success, 1 the edit or patch did not apply (retry with
corrected input; the report is on stderr, or in the JSON), 2 usage error or
a request that cannot succeed (missing or non-UTF-8 file, malformed patch).
"""


class UsageError(Exception):
    def __init__(self, message: str, usage: str) -> None:
        super().__init__(message)
        self.usage = usage


class _Parser(argparse.ArgumentParser):
    def error(self, message: str) -> NoReturn:
        raise UsageError(f"{self.prog}: error: {message}", self.format_usage())


def _parser() -> argparse.ArgumentParser:
    common = _Parser(add_help=False)
    common.add_argument("--json", action="store_true", default=argparse.SUPPRESS,
                        help="print the outcome as one JSON object on stdout")
    parser = _Parser(prog="tavrell-search", description="Edit files and apply patches the way "
                     "an automated coding agent needs: text located despite the agent's "
                     "mistakes, files kept in their own encoding and line breaks.",
                     epilog=_EPILOG, formatter_class=argparse.RawDescriptionHelpFormatter,
                     parents=[common])
    commands = parser.add_subparsers(dest="command", required=True, parser_class=_Parser)

    edit = commands.add_parser("edit", parents=[common], help="replace a text in a file",
                               description="Replace OLD by NEW in FILE, finding OLD despite "
                               "wrong indentation, whitespace or escapes.", epilog=_EPILOG,
                               formatter_class=argparse.RawDescriptionHelpFormatter)
    edit.add_argument("file", metavar="FILE")
    old = edit.add_mutually_exclusive_group(required=True)
    old.add_argument("--old", metavar="TEXT", help="the text to replace")
    old.add_argument("--old-file", metavar="PATH", help="read the text to replace from PATH "
                     "('-' for stdin)")
    new = edit.add_mutually_exclusive_group(required=True)
    new.add_argument("--new", metavar="TEXT", help="the replacement")
    new.add_argument("--new-file", metavar="PATH", help="read the replacement from PATH "
                     "('-' for stdin)")
    edit.add_argument("--replace-all", action="store_true", help="replace every occurrence")
    edit.add_argument("--line-hint", metavar="N", type=_line_hint,
                      help="the line near which the text is, to choose among several matches")
    edit.add_argument("--dry-run", action="store_true", help="show the change, write nothing")

    patch = commands.add_parser("patch", parents=[common], help="apply a unified diff from stdin",
                                description="Apply a unified diff read from stdin (or --input) "
                                "to the files under --root, all or nothing; each hunk is "
                                "located by its text, so wrong line numbers do no harm.",
                                epilog=_EPILOG,
                                formatter_class=argparse.RawDescriptionHelpFormatter)
    patch.add_argument("--root", metavar="DIR", default=".",
                       help="directory the patch's paths are relative to (default: .)")
    patch.add_argument("--file", metavar="FILE", help="apply the diff to this one file instead "
                       "(its hunks need no file headers; a locationless diff works too)")
    patch.add_argument("--input", "-i", metavar="PATCH", help="read the patch from PATCH, not stdin")
    patch.add_argument("--dry-run", action="store_true", help="check the patch, write nothing")
    return parser


def _line_hint(value: str) -> int:
    try:
        n = int(value)
    except ValueError:
        raise argparse.ArgumentTypeError(f"not a line number: {value!r}") from None
    if not 0 <= n <= 0xFFFFFFFF:
        raise argparse.ArgumentTypeError(f"line number out of range: {n}")
    return n


def _read_input(path: str | None) -> str:
    if path is None or path == "-":
        name, data = "stdin", sys.stdin.buffer.read()
    else:
        name = path
        with open(path, "rb") as f:
            data = f.read()
    try:
        return data.decode("utf-8")
    except UnicodeDecodeError as e:
        raise ValueError(f"{name}: not UTF-8 text (byte 0x{data[e.start]:02x} at offset "
                         f"{e.start} is invalid)") from None


class _Output:
    def __init__(self, as_json: bool) -> None:
        self.as_json = as_json

    def success(self, fields: dict[str, object], text: str, note: str) -> int:
        if self.as_json:
            print(json.dumps({"ok": True, **fields}, ensure_ascii=False))
        else:
            if text:
                sys.stdout.write(text)
            if note:
                print(note, file=sys.stderr)
        return EXIT_OK

    def failure(self, status: int, kind: str, message: str) -> int:
        if self.as_json:
            print(json.dumps({"ok": False, "error": kind, "message": message},
                             ensure_ascii=False))
        else:
            print(message, file=sys.stderr)
        return status


def _run_edit(args: argparse.Namespace, out: _Output) -> int:
    old = args.old if args.old is not None else _read_input(args.old_file)
    new = args.new if args.new is not None else _read_input(args.new_file)
    r: EditResult = edit_file(args.file, old, new, replace_all=args.replace_all,
                              line_hint=args.line_hint, dry_run=args.dry_run)
    fields = {"path": r.path, "strategy": r.strategy, "start_line": r.start_line,
              "end_line": r.end_line, "changed": r.changed, "dry_run": args.dry_run,
              "diff": r.diff}
    verb = "would edit" if args.dry_run else "edited"
    note = f"{verb} {r.path}: lines {r.start_line}-{r.end_line} ({r.strategy})"
    if not r.changed:
        note = f"{r.path}: unchanged (the replacement gives the same text)"
    return out.success(fields, r.diff, note)


def _run_patch(args: argparse.Namespace, out: _Output) -> int:
    patch_text = _read_input(args.input)
    if args.file is not None:
        return _patch_one_file(args.file, patch_text, args.dry_run, out)
    r: TreePatchResult = apply_patch_to_tree(args.root, patch_text, dry_run=args.dry_run)
    fields = {"created": list(r.created), "changed": list(r.changed), "deleted": list(r.deleted),
              "dry_run": r.dry_run}
    prefix = "would be " if r.dry_run else ""
    lines = [f"{prefix}{what}: {path}" for what, paths in
             (("created", r.created), ("changed", r.changed), ("deleted", r.deleted))
             for path in paths]
    return out.success(fields, "", "\n".join(lines) or "nothing to change")


def _patch_one_file(path: str, patch_text: str, dry_run: bool, out: _Output) -> int:
    file = read_text_file(path)
    result = apply_patch(file.text, patch_text)
    if not result:
        failed = [f"hunk {i}" + (f" ({h.header})" if h.header else "") + f" failed: {h.error}"
                  for i, h in enumerate(result.hunks, 1) if not h.applied]
        raise RetryableError(f"The patch was not applied and {path} was not changed:\n\n"
                             + "\n\n".join(failed))
    changed = result.content != file.text
    if changed and not dry_run:
        write_atomically(file, result.content)
    hunks = [{"strategy": h.strategy, "start_line": h.start_line, "end_line": h.end_line}
             for h in result.hunks]
    verb = "would change" if dry_run else "changed"
    note = f"{verb} {path}: {len(hunks)} hunk{'s' if len(hunks) != 1 else ''} applied"
    return out.success({"path": path, "changed": changed, "dry_run": dry_run, "hunks": hunks}, "",
                       note if changed else f"{path}: unchanged")


def main(argv: Sequence[str] | None = None) -> int:
    """Runs the command line with argv (default: sys.argv[1:]); returns the exit status."""
    argv = list(sys.argv[1:] if argv is None else argv)
    out = _Output("--json" in argv)
    try:
        args = _parser().parse_args(argv)
    except UsageError as e:
        if not out.as_json:
            sys.stderr.write(e.usage)
        return out.failure(EXIT_USAGE, "usage", str(e))
    out.as_json = bool(getattr(args, "json", False))
    try:
        if args.command == "edit":
            return _run_edit(args, out)
        return _run_patch(args, out)
    except RetryableError as e:
        return out.failure(EXIT_RETRY, "retryable", str(e))
    except ValueError as e:
        return out.failure(EXIT_USAGE, "invalid", str(e))
    except OSError as e:
        return out.failure(EXIT_USAGE, "os_error", str(e))
    except KeyboardInterrupt:
        return 130


def entry_point() -> NoReturn:
    """The console script."""
    try:
        status = main()
        sys.stdout.flush()
    except BrokenPipeError:
        devnull = os.open(os.devnull, os.O_WRONLY)
        os.dup2(devnull, sys.stdout.fileno())
        status = 1
    raise SystemExit(status)
