"""apply_patch and apply_patch_to_tree on standard unified diffs."""

import difflib
import inspect
import os
import random
import re
import shutil
import subprocess

import pytest

from tavrell_search import (PatchFormatError, PatchResult, RetryableError, apply_diff_hunks,
                            apply_patch, apply_patch_to_tree, try_apply_diff_hunks)

TWO_HUNKS = """\
--- a/f.py
+++ b/f.py
@@ -2,3 +2,3 @@
 def one():
-    return 1
+    return 10
 
@@ -9,3 +9,4 @@
 def three():
     return 3
+# end
"""
TWO_HUNKS_BASE = "import os\ndef one():\n    return 1\n\ndef two():\n    return 2\n\n" \
    "def three():\n    return 3\n"


def udiff(a, b, name="f.py", n=3):
    """A unified diff as GNU diff writes it (difflib leaves out the marker of a
    missing final line break)."""
    lines = difflib.unified_diff(a.splitlines(True), b.splitlines(True), f"a/{name}", f"b/{name}",
                                 n=n)
    return "".join(line if line.endswith("\n") else line + "\n\\ No newline at end of file\n"
                   for line in lines)


def shift_numbers(diff, rng, spread=40):
    """The same diff with every hunk header's numbers made wrong."""
    def bad(m):
        a, b = (max(1, int(m.group(k)) + rng.randint(-spread, spread)) for k in (1, 3))
        return f"@@ -{a},{m.group(2)} +{b},{m.group(4)} @@"
    return re.sub(r"@@ -(\d+),(\d+) \+(\d+),(\d+) @@", bad, diff)


def test_hunks_split_at_headers_where_the_locationless_parser_joins_them():
    # Read as one joined hunk, the lines between the two hunks are not in the
    # diff: the locationless parser finds nothing to replace.
    joined = try_apply_diff_hunks(TWO_HUNKS_BASE, TWO_HUNKS)
    assert not joined and joined.applied_count == 0
    result = apply_patch(TWO_HUNKS_BASE, TWO_HUNKS)
    assert isinstance(result, PatchResult) and result
    assert result.content == TWO_HUNKS_BASE.replace("return 1", "return 10") + "# end\n"
    assert [(h.applied, h.strategy, h.start_line, h.end_line, h.header) for h in result.hunks] == [
        (True, "simple", 2, 4, "@@ -2,3 +2,3 @@"), (True, "simple", 8, 9, "@@ -9,3 +9,4 @@")]


def test_the_header_line_is_the_hint_shifted_by_earlier_hunks():
    block = "    x = 1\n    y = 2\n"
    base = "a\n" + block + "b\n" + block + "c\n" + block
    # hunk 1 adds two lines near the top; hunk 2 names the third block by
    # its original line 8, which is line 10 after hunk 1 (unshifted, line 8
    # would be nearer the second block, now on line 7)
    diff = ("@@ -1,1 +1,3 @@\n a\n+new1\n+new2\n"
            "@@ -8,2 +10,2 @@\n     x = 1\n-    y = 2\n+    y = 3\n")
    result = apply_patch(base, diff)
    assert result and result.hunks[1].start_line == 10
    assert result.content.endswith("c\n    x = 1\n    y = 3\n")
    assert result.content.count("y = 2") == 2


@pytest.mark.parametrize("content, expected", [
    ("a\r\nb\r\nc\r\n", "a\r\nB\r\nB2\r\nc\r\n"),
    ("a\nb\r\nc\n", "a\nB\nB2\r\nc\n"),
    ("a\r\nb\r\nc", "a\r\nB\r\nB2\r\nc"),
])
def test_line_endings_are_kept(content, expected):
    result = apply_patch(content, "@@ -1,3 +1,4 @@\n a\n-b\n+B\n+B2\n c\n")
    assert result.content == expected
    assert apply_patch(content, "@@ -1,3 +1,4 @@\n a\n-b\n+B\n+B2\n c\n",
                       line_ending="\n").content == expected.replace("\r\n", "\n")


def test_patch_text_with_crlf_lines_applies_to_crlf_content():
    content = "a\r\nb\r\nc\r\n"
    diff = udiff(content, "a\r\nX\r\nc\r\n")
    assert "\r\n" in diff
    assert apply_patch(content, diff).content == "a\r\nX\r\nc\r\n"


@pytest.mark.parametrize("old, new", [
    ("a\nb\nc", "a\nb\nc\n"),  # adds the final line break
    ("a\nb\nc\n", "a\nb\nc"),  # removes it
    ("a\nb\nc", "a\nb\nd"),  # changes a last line that has none
    ("a\nb\nc\n", "a\nc\n"),
    ("a\nb\nc\n", "b\nc\n"),
    ("a\nb\nc\n", "a\nb\n"),
    ("a\nb\nc", "a\nb"),
    ("", "x\ny\n"),
    ("x\ny\n", ""),
])
@pytest.mark.parametrize("context", [3, 0])
def test_edges_of_the_file(old, new, context):
    result = apply_patch(old, udiff(old, new, n=context))
    assert result, result.hunks
    assert result.content == new


def test_diff_without_headers_goes_to_the_locationless_parser():
    content = "a\r\nb\r\nc\r\n"
    diff = " a\n-b\n+B\n\n c\n+d"
    engine = apply_diff_hunks(content, diff)
    result = apply_patch(content, diff)
    assert result.content.replace("\r\n", "\n") == engine.content
    assert result.content == "a\r\nB\r\nc\r\nd\r\n"  # the engine's text, CRLF kept
    assert [h.strategy for h in result.hunks] == [h.strategy for h in engine.hunk_results]


def test_a_failing_hunk_does_not_stop_the_others():
    content = "a\nb\nc\nd\ne\nf\n"
    diff = "@@ -1,2 +1,2 @@\n a\n-b\n+B\n@@ -3,2 +3,2 @@\n q\n-r\n+s\n@@ -5,2 +5,2 @@\n e\n-f\n+F\n"
    result = apply_patch(content, diff)
    assert not result and result.applied_count == 2
    assert result.content == "a\nB\nc\nd\ne\nF\n"
    failed = result.hunks[1]
    assert not failed and failed.strategy is None and "not found" in failed.error


def test_counts_decide_what_is_a_hunk_line():
    # "--- x" inside a hunk is a removed "-- x" line when the counts ask for it,
    # and an empty line where the counts ask for more is an empty context line
    content = "-- x\n++ y\n\nkeep\n"
    diff = "@@ -1,4 +1,3 @@\n--- x\n+++ y\n-++ y\n\n keep\n"
    assert apply_patch(content, diff).content == "++ y\n\nkeep\n"


@pytest.mark.parametrize("diff, message", [
    ("@@ -1,x +1 @@\n a\n-b\n+c\n", "malformed hunk header"),
    ("@@ one @@\n-b\n+c\n", "malformed hunk header"),
    ("", "No diff hunks"),
    ("just prose\n", "No diff hunks"),
    ("--- a/x\n+++ b/x\n@@ -1 +1 @@\n-a\n+b\n--- a/y\n+++ b/y\n@@ -1 +1 @@\n-a\n+b\n", "2 files"),
])
def test_malformed_patches(diff, message):
    with pytest.raises(PatchFormatError, match=message):
        apply_patch("a\nb\n", diff)


def test_numberless_headers_and_wrapped_diffs():
    diff = "Here:\n```diff\n@@ @@\n a\n-b\n+B\n@@ @@\n c\n-d\n+D\n```\n"
    assert apply_patch("a\nb\nc\nd\n", diff).content == "a\nB\nc\nD\n"


def test_line_ending_argument_is_checked():
    with pytest.raises(ValueError, match="line_ending"):
        apply_patch("a", "-a\n+b", line_ending="\n\n")
    assert "line_ending" in inspect.signature(apply_patch).parameters


def _real_source_versions():
    """A real module and a new version of it with edits all over."""
    source = inspect.getsource(difflib)
    lines = source.splitlines(True)
    rng = random.Random(7)
    new = list(lines)
    for k in sorted(rng.sample(range(len(lines)), 25), reverse=True):
        choice = rng.randrange(3)
        if choice == 0:
            new[k] = new[k].rstrip("\n") + "  # changed\n"
        elif choice == 1:
            del new[k]
        else:
            new.insert(k, "    pass  # added\n")
    return source, "".join(new)


@pytest.mark.parametrize("seed", range(5))
def test_real_source_with_wrong_line_numbers(seed):
    old, new = _real_source_versions()
    diff = shift_numbers(udiff(old, new, "difflib.py"), random.Random(seed))
    result = apply_patch(old, diff)
    assert result and result.content == new
    crlf = apply_patch(old.replace("\n", "\r\n"), diff)
    assert crlf.content == new.replace("\n", "\r\n")


# ---- apply_patch_to_tree -------------------------------------------------------------------


@pytest.fixture
def tree(tmp_path):
    root = tmp_path / "root"
    (root / "pkg").mkdir(parents=True)
    (root / "pkg" / "mod.py").write_bytes(b"import os\r\n\r\ndef f():\r\n    return 1\r\n")
    (root / "pkg" / "old.py").write_bytes(b"gone = True\n")
    (root / "README").write_bytes(b"\xef\xbb\xbfTitle\nText\n")
    return root


def files_of(root):
    return {str(p.relative_to(root)): p.read_bytes() for p in sorted(root.rglob("*"))
            if p.is_file()}


TREE_PATCH = """\
diff --git a/pkg/mod.py b/pkg/mod.py
index 1111111..2222222 100644
--- a/pkg/mod.py
+++ b/pkg/mod.py
@@ -30,4 +30,4 @@
 import os
 
 def f():
-    return 1
+    return 2
diff --git a/pkg/old.py b/pkg/old.py
deleted file mode 100644
--- a/pkg/old.py
+++ /dev/null
@@ -1 +0,0 @@
-gone = True
diff --git "a/pkg/n\\303\\251w.py" "b/pkg/n\\303\\251w.py"
new file mode 100755
--- /dev/null
+++ "b/pkg/n\\303\\251w.py"
@@ -0,0 +1,2 @@
+#!/bin/sh
+echo new
--- a/README
+++ b/README
@@ -1,2 +1,2 @@
 Title
-Text
+More text
"""


def test_tree_patch_creates_changes_and_deletes(tree):
    result = apply_patch_to_tree(tree, TREE_PATCH)
    assert (result.created, result.changed, result.deleted) == (
        ("pkg/néw.py",), ("pkg/mod.py", "README"), ("pkg/old.py",))
    assert files_of(tree) == {
        "README": b"\xef\xbb\xbfTitle\nMore text\n",
        "pkg/mod.py": b"import os\r\n\r\ndef f():\r\n    return 2\r\n",
        "pkg/néw.py": b"#!/bin/sh\necho new\n",
    }
    assert os.access(tree / "pkg" / "néw.py", os.X_OK)


def test_tree_dry_run_writes_nothing(tree):
    before = files_of(tree)
    result = apply_patch_to_tree(tree, TREE_PATCH, dry_run=True)
    assert result.dry_run and result.created == ("pkg/néw.py",)
    assert files_of(tree) == before


def test_tree_patch_is_all_or_nothing(tree):
    before = files_of(tree)
    bad = TREE_PATCH.replace("-Text\n", "-Txet\n").replace("-    return 1", "-    return 9")
    bad += "--- a/pkg/missing.py\n+++ b/pkg/missing.py\n@@ -1 +1 @@\n-a\n+b\n"
    with pytest.raises(RetryableError) as info:
        apply_patch_to_tree(tree, bad)
    message = str(info.value)
    assert "no file was changed" in message
    assert "pkg/mod.py: hunk 1 (@@ -30,4 +30,4 @@) failed: " in message
    assert "README: hunk 1 (@@ -1,2 +1,2 @@) failed: " in message
    assert "pkg/missing.py: does not exist" in message
    assert files_of(tree) == before


@pytest.mark.parametrize("path", ["/etc/passwd", "b/../outside.txt", "b/pkg/../../outside.txt",
                                  "b/link/evil.txt", "../outside.txt"])
def test_paths_that_leave_the_root_are_refused_before_anything_is_written(tree, tmp_path, path):
    (tmp_path / "elsewhere").mkdir()
    (tree / "link").symlink_to(tmp_path / "elsewhere")
    before = files_of(tree)
    patch = TREE_PATCH + f"--- /dev/null\n+++ {path}\n@@ -0,0 +1 @@\n+x\n"
    with pytest.raises(ValueError, match=re.escape(path.removeprefix("b/"))):
        apply_patch_to_tree(tree, patch)
    assert files_of(tree) == before
    assert list((tmp_path / "elsewhere").iterdir()) == []


@pytest.mark.parametrize("patch, error, message", [
    ("", PatchFormatError, "empty"),
    ("prose only\n", PatchFormatError, "empty"),
    ("@@ -1 +1 @@\n-a\n+b\n", PatchFormatError, "name no file"),
    ("--- a/pkg/mod.py\n+++ b/pkg/mod.py\n@@ -1,2 x @@\n-a\n+b\n", PatchFormatError,
     "line 3: malformed hunk header"),
    ("diff --git a/img.png b/img.png\nBinary files a/img.png and b/img.png differ\n",
     PatchFormatError, "binary"),
    ("--- /dev/null\n+++ b/pkg/mod.py\n@@ -0,0 +1 @@\n+x\n", RetryableError, "exists already"),
    ("--- a/pkg\n+++ b/pkg\n@@ -1 +1 @@\n-a\n+b\n", IsADirectoryError, "pkg"),
])
def test_bad_tree_patches(tree, patch, error, message):
    before = files_of(tree)
    with pytest.raises(error, match=message):
        apply_patch_to_tree(tree, patch)
    assert files_of(tree) == before


def test_binary_file_in_tree_is_refused(tree):
    (tree / "data.bin").write_bytes(b"\x00\x01a\n")
    with pytest.raises(ValueError, match="data.bin: contains a NUL byte"):
        apply_patch_to_tree(tree, "--- a/data.bin\n+++ b/data.bin\n@@ -1 +1 @@\n-a\n+b\n")


def test_failed_rename_in_the_write_phase_restores_everything(tree, monkeypatch):
    before = files_of(tree)
    calls = []
    real_replace = os.replace

    def replace(src, dst):
        calls.append(dst)
        if len(calls) == 3:
            raise PermissionError(13, "Permission denied", dst)
        real_replace(src, dst)

    monkeypatch.setattr(os, "replace", replace)
    with pytest.raises(PermissionError, match="restored"):
        apply_patch_to_tree(tree, TREE_PATCH)
    monkeypatch.undo()
    assert files_of(tree) == before
    assert not any(p.name.endswith(".tmp") for p in tree.rglob("*"))


@pytest.mark.skipif(shutil.which("patch") is None, reason="GNU patch not installed")
def test_same_result_as_gnu_patch_on_a_real_multi_file_diff(tmp_path):
    old, new = _real_source_versions()
    for side, text in (("a", old), ("b", new)):
        (tmp_path / side / "lib").mkdir(parents=True)
        (tmp_path / side / "lib" / "difflib.py").write_text(text)
        (tmp_path / side / "lib" / "other.py").write_text(old[:3000])
    (tmp_path / "b" / "lib" / "other.py").write_text(old[:3000].replace("import", "import  "))
    diff = subprocess.run(["diff", "-ruN", "a", "b"], cwd=tmp_path, capture_output=True,
                          text=True).stdout
    diff = shift_numbers(diff, random.Random(3), spread=25)
    ours = tmp_path / "ours"
    shutil.copytree(tmp_path / "a", ours)
    gnu = tmp_path / "gnu"
    shutil.copytree(tmp_path / "a", gnu)
    apply_patch_to_tree(ours, diff)
    subprocess.run(["patch", "-p1", "-s", "-F3", "--no-backup-if-mismatch"], cwd=gnu, input=diff, text=True, check=True,
                   capture_output=True)
    assert files_of(ours) == files_of(gnu) == files_of(tmp_path / "b")


@pytest.mark.parametrize("seed", range(4))
def test_windowed_search_gives_the_whole_text_answer(monkeypatch, seed):
    # In a large text a hunk is first tried on the lines around its hint;
    # the result must be the one a search of the whole text gives, also when
    # copies of the hunk's text lie just inside and just outside the window,
    # and when hunks that fail or apply to the whole text come in between.
    import tavrell_search._patch as patch_module

    rng = random.Random(seed)
    lines = [f"filler line {k} with some text to make the file large enough" for k in range(3000)]
    block = ["    x = compute()", "    y = x + 1"]
    for at in sorted(rng.sample(range(0, 2990), 12)):
        lines[at : at + 2] = block
    content = "\n".join(lines) + "\n"
    assert len(content) > patch_module._WINDOW_MIN_SIZE
    hunks = []
    for k in range(12):
        start = rng.randrange(1, 3000)
        kind = rng.randrange(4)
        if kind < 2:  # found in or near the window, or elsewhere
            hunks.append(f"@@ -{start},2 +{start},2 @@\n     x = compute()\n-    y = x + 1\n+    y = x + 2\n")
        elif kind == 2:  # found nowhere: the text stays as it was
            hunks.append(f"@@ -{start},1 +{start},1 @@\n-absent line {k}\n+replacement {k}\n")
        else:  # indented wrongly: only a fuzzy strategy on the whole text finds it
            line = f"filler line {rng.randrange(3000)} with some text to make the file large enough"
            hunks.append(f"@@ -{start},1 +{start},2 @@\n-  {line}\n+  {line}\n+added {k}\n")
    diff = "".join(hunks)
    windowed = apply_patch(content, diff)
    monkeypatch.setattr(patch_module, "_WINDOW_MIN_SIZE", 1 << 40)
    whole = apply_patch(content, diff)
    assert windowed.content == whole.content
    assert windowed.hunks == whole.hunks
