"""edit_file on real files: encodings, line breaks, safe writes, bad input."""

import os
import stat

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

from tavrell_search import EditResult, FileEncodingError, RetryableError, edit_file, replace_content

BOM = b"\xef\xbb\xbf"


def write(path, data):
    path.write_bytes(data)
    return path


def snapshot(directory):
    """Names, bytes and modes of everything in a directory (to see nothing changed)."""
    return {p.name: (p.read_bytes(), stat.S_IMODE(p.stat().st_mode))
            for p in sorted(directory.iterdir()) if p.is_file()}


@pytest.mark.parametrize("data, old, new, expected", [
    # all CRLF stays all CRLF, new lines included
    (b"a\r\nb\r\nc\r\n", "b", "B1\nB2", b"a\r\nB1\r\nB2\r\nc\r\n"),
    (b"a\r\nb\r\nc\r\n", "a\r\nb", "x\r\ny\r\nz", b"x\r\ny\r\nz\r\nc\r\n"),
    # no final line break, kept
    (b"a\r\nb\r\nc", "c", "C1\nC2", b"a\r\nb\r\nC1\r\nC2"),
    (b"a\nb", "b", "B", b"a\nB"),
    # mixed: each untouched line keeps its own ending; new ones take the dominant (CRLF here)
    (b"a\r\nb\nc\r\nd\r\n", "c", "C1\nC2", b"a\r\nb\nC1\r\nC2\r\nd\r\n"),
    (b"a\nb\r\nc\nd\n", "b", "B1\nB2", b"a\nB1\nB2\r\nc\nd\n"),
    # an unchanged line inside the replaced text keeps its ending too
    (b"a\r\nb\nc\r\nd\r\ne\r\n", "a\nb\nc", "A\nb\nC", b"A\r\nb\nC\r\nd\r\ne\r\n"),
    # lines removed: the endings around them stay
    (b"a\r\nb\nc\r\nd\n", "b\nc\n", "", b"a\r\nd\n"),
    # a lone CR is text to the engine and stays where it is
    (b"a\rb\nc\r\n", "c", "C1\nC2", b"a\rb\nC1\nC2\r\n"),
    (b"x\r\r\ny\r\n", "y", "Y", b"x\r\r\nY\r\n"),
    # a file whose only line breaks are CRs: new breaks are CRs too
    (b"a\rb\r", "b", "B", b"a\rB\r"),
    (b"one line", "one", "1\n2", b"1\n2 line"),
    # BOM kept
    (BOM + b"a\r\nb\r\n", "a", "A", BOM + b"A\r\nb\r\n"),
    (BOM + b"x", "x", "y", BOM + b"y"),
    # non-ASCII text
    ("é\r\nñ\r\n".encode(), "ñ", "ü\nö", "é\r\nü\r\nö\r\n".encode()),
])
def test_line_endings_and_bom_are_kept(tmp_path, data, old, new, expected):
    path = write(tmp_path / "f.txt", data)
    result = edit_file(path, old, new)
    assert path.read_bytes() == expected
    assert result.changed
    assert isinstance(result, EditResult)


def test_repeated_lines_keep_the_endings_outside_the_match(tmp_path):
    # The old and new text repeat the neighbouring lines, so the common start
    # and end of the two versions overlap; the engine's lines say which line
    # breaks were outside the replaced text (here the LF that ends line 3).
    path = write(tmp_path / "f.txt", b"x\r\nx\r\nx\n")
    result = edit_file(path, "x\nx\nx", "x\nx\nx\nx")
    assert (result.start_line, result.end_line) == (1, 3)
    assert path.read_bytes() == b"x\r\nx\r\nx\r\nx\n"


def test_replace_all_keeps_endings_between_occurrences(tmp_path):
    path = write(tmp_path / "f.txt", b"k = 1\r\nm\nk = 1\r\nn\nk = 1\n")
    edit_file(path, "k = 1", "k = 2\n# two", replace_all=True)
    # dominant ending: LF (3 of 5); the lines between the occurrences keep theirs
    assert path.read_bytes() == b"k = 2\n# two\r\nm\nk = 2\n# two\r\nn\nk = 2\n# two\n"


ENDINGS = st.sampled_from(["\n", "\r\n"])


@settings(max_examples=300, deadline=None)
@given(endings=st.lists(ENDINGS, min_size=1, max_size=12), data=st.data())
def test_bytes_outside_the_replaced_text_never_change(tmp_path_factory, endings, data):
    """Any mix of endings, any replaced range of lines, any new text: the
    bytes before and after the replaced lines stay, the text equals the
    engine's, and every new line break is the dominant one or an original."""
    n = len(endings)
    final = data.draw(st.booleans(), "final line break")
    lines = [f"<{i}>" for i in range(n)]
    original = "".join(line + (endings[i] if i < n - 1 or final else "")
                       for i, line in enumerate(lines))
    i = data.draw(st.integers(0, n - 1), "first")
    j = data.draw(st.integers(i, n - 1), "last")
    with_break = data.draw(st.booleans(), "old ends with a line break") and (j < n - 1 or final)
    old = "\n".join(lines[i : j + 1]) + ("\n" if with_break else "")
    new_lines = data.draw(st.lists(st.sampled_from(["N", "<1>", ""]), max_size=4), "new")
    new = "\n".join(new_lines) + data.draw(st.sampled_from(["", "\n", "\r\n"]), "new end")
    if old == new:
        return
    path = tmp_path_factory.mktemp("p") / "f.txt"
    path.write_bytes(original.encode())
    expected = replace_content(original, old, new).content
    edit_file(path, old, new)
    out = path.read_bytes().decode()
    assert out.replace("\r\n", "\n") == expected
    start = sum(len(lines[k]) + len(endings[k]) for k in range(i))
    end = sum(len(lines[k]) + len(endings[k]) for k in range(j)) + len(lines[j])
    if with_break:
        end += len(endings[j])
    head, tail = original[:start], original[end:]
    assert out.startswith(head) and out.endswith(tail)
    middle = out[len(head) : len(out) - len(tail)]
    actual = endings[: n - 1] + (endings[n - 1 :] if final else [])
    crlf, lf = actual.count("\r\n"), actual.count("\n")
    dominant = "\r\n" if crlf > lf else "\n"
    used = {"\r\n" if k > 0 and middle[k - 1] == "\r" else "\n"
            for k, c in enumerate(middle) if c == "\n"}
    assert used <= {dominant} | set(actual[i : j + 1])
    if actual and lf == 0:
        assert "\n" not in out.replace("\r\n", "")  # all CRLF stays all CRLF


def test_result_and_diff(tmp_path):
    path = write(tmp_path / "módulo.py", b"def f():\r\n    return 1\r\n\r\nx = f()\r\n")
    result = edit_file(path, "return 1", "return 2")
    assert (result.path, result.strategy, result.start_line, result.end_line, result.changed) == (
        str(path), "simple", 2, 2, True)
    assert result.diff == (f"--- {path}\n+++ {path}\n@@ -1,4 +1,4 @@\n def f():\n"
                           "-    return 1\n+    return 2\n \n x = f()\n")
    with pytest.raises(AttributeError):
        result.changed = False  # frozen


def test_diff_marks_a_missing_final_line_break(tmp_path):
    path = write(tmp_path / "f", b"a\nb")
    diff = edit_file(path, "b", "c").diff
    assert diff.endswith("-b\n\\ No newline at end of file\n+c\n\\ No newline at end of file\n")


def test_diff_of_a_large_file_shows_only_the_change(tmp_path):
    lines = [f"line {i}\n" for i in range(20000)]
    path = write(tmp_path / "big.txt", "".join(lines).encode())
    diff = edit_file(path, "line 12345\n", "changed\n").diff
    assert "@@ -12343,7 +12343,7 @@\n" in diff
    assert diff.count("\n") == 2 + 1 + 8


def test_fuzzy_match_keeps_crlf(tmp_path):
    path = write(tmp_path / "f.py", b"class A:\r\n    def f(self):\r\n        return 1\r\n")
    result = edit_file(path, "def f(self):\nreturn 1", "    def f(self):\n        return 2")
    assert result.strategy != "simple"
    assert path.read_bytes() == b"class A:\r\n    def f(self):\r\n        return 2\r\n"


def test_dry_run_and_no_change_write_nothing(tmp_path):
    path = write(tmp_path / "f.txt", b"a\r\nb\r\n")
    before = os.stat(path)
    result = edit_file(path, "b", "c", dry_run=True)
    assert result.changed and "+c" in result.diff
    assert path.read_bytes() == b"a\r\nb\r\n"
    # CRLF in old_string and LF in new_string: a different request, the same text
    result = edit_file(path, "a\r\nb", "a\nb")
    assert not result.changed and result.diff == ""
    assert os.stat(path).st_mtime_ns == before.st_mtime_ns and os.stat(path).st_ino == before.st_ino


def test_permission_bits_symlinks_and_no_temporary_files(tmp_path):
    target = write(tmp_path / "real.sh", b"echo 1\n")
    os.chmod(target, 0o751)
    link = tmp_path / "link.sh"
    link.symlink_to("real.sh")
    edit_file(link, "echo 1", "echo 2")
    assert link.is_symlink() and target.read_bytes() == b"echo 2\n"
    assert stat.S_IMODE(target.stat().st_mode) == 0o751
    assert sorted(p.name for p in tmp_path.iterdir()) == ["link.sh", "real.sh"]


@pytest.mark.parametrize("data, reason", [
    (b"a\x00b\n", "NUL byte at offset 1"),
    (b"caf\xe9\n", "not UTF-8 text (byte 0xe9 at offset 3"),
    (b"\xff\xfea\x00b\x00", "UTF-16"),
    (BOM + b"ok\n\xc3", "not UTF-8 text (byte 0xc3 at offset 6"),
])
def test_files_that_are_not_utf8_text_are_refused(tmp_path, data, reason):
    path = write(tmp_path / "bad.bin", data)
    with pytest.raises(FileEncodingError) as info:
        edit_file(path, "a", "b")
    assert str(path) in str(info.value) and reason in str(info.value)
    assert info.value.path == str(path) and isinstance(info.value, ValueError)
    assert path.read_bytes() == data


def test_missing_file_and_directory(tmp_path):
    with pytest.raises(FileNotFoundError, match="nope.txt"):
        edit_file(tmp_path / "nope.txt", "a", "b")
    with pytest.raises(IsADirectoryError, match=str(tmp_path)):
        edit_file(tmp_path, "a", "b")
    assert list(tmp_path.iterdir()) == []


@pytest.mark.parametrize("old, new, error", [
    ("missing", "x", RetryableError),
    ("a", "x", RetryableError),  # two matches, no hint
    ("a", "a", ValueError),
    ("", "x", RetryableError),
])
def test_engine_failures_leave_the_file_alone(tmp_path, old, new, error):
    path = write(tmp_path / "f.txt", b"a\r\na\r\n")
    with pytest.raises(error):
        edit_file(path, old, new)
    assert snapshot(tmp_path) == {"f.txt": (b"a\r\na\r\n", 0o644 & ~_umask())}


def test_line_hint_chooses_among_matches(tmp_path):
    path = write(tmp_path / "f.txt", b"a\r\nb\r\na\r\n")
    result = edit_file(path, "a", "c", line_hint=3)
    assert result.start_line == 3 and path.read_bytes() == b"a\r\nb\r\nc\r\n"


def _umask():
    mask = os.umask(0)
    os.umask(mask)
    return mask


def test_failed_write_leaves_the_file_and_no_temporary_file(tmp_path, monkeypatch):
    # Runs as root too (where permission bits do not stop writes): the rename
    # that would put the new file in place fails.
    path = write(tmp_path / "f.txt", b"a\nb\n")

    def refuse(src, dst):
        raise PermissionError(13, "Permission denied", dst)

    monkeypatch.setattr(os, "replace", refuse)
    with pytest.raises(PermissionError, match="f.txt"):
        edit_file(path, "a", "c")
    assert [p.name for p in tmp_path.iterdir()] == ["f.txt"]
    assert path.read_bytes() == b"a\nb\n"


@pytest.mark.skipif(os.geteuid() == 0, reason="root ignores permission bits; "
                    "test_failed_write_leaves_the_file_and_no_temporary_file covers the write path")
def test_permission_denied_and_read_only_directory(tmp_path):
    unreadable = write(tmp_path / "secret.txt", b"a\n")
    os.chmod(unreadable, 0)
    with pytest.raises(PermissionError, match="secret.txt"):
        edit_file(unreadable, "a", "b")
    folder = tmp_path / "ro"
    folder.mkdir()
    path = write(folder / "f.txt", b"a\n")
    os.chmod(folder, 0o555)
    try:
        with pytest.raises(PermissionError, match="f.txt"):
            edit_file(path, "a", "b")
        assert path.read_bytes() == b"a\n" and [p.name for p in folder.iterdir()] == ["f.txt"]
    finally:
        os.chmod(folder, 0o755)
