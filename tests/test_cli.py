"""The command line, run as a separate process the way a harness runs it."""

import json
import os
import subprocess
import sys

import pytest

import tavrell_search


def run(*args, stdin=None, cwd=None):
    env = dict(os.environ)
    # the package as this suite imports it, wherever that is
    env["PYTHONPATH"] = os.pathsep.join(
        [os.path.dirname(os.path.dirname(tavrell_search.__file__)), env.get("PYTHONPATH", "")])
    return subprocess.run([sys.executable, "-m", "tavrell_search", *args], input=stdin,
                          capture_output=True, text=True, cwd=cwd, env=env)


@pytest.fixture
def crlf_file(tmp_path):
    path = tmp_path / "código.py"
    path.write_bytes(b"def f():\r\n    return 1\r\n")
    return path


def test_edit_prints_the_diff_and_keeps_crlf(crlf_file):
    r = run("edit", str(crlf_file), "--old", "return 1", "--new", "return 2")
    assert r.returncode == 0, r.stderr
    assert "-    return 1\n+    return 2\n" in r.stdout and "(simple)" in r.stderr
    assert crlf_file.read_bytes() == b"def f():\r\n    return 2\r\n"


def test_edit_json_and_text_from_files(crlf_file, tmp_path):
    (tmp_path / "old.txt").write_text("def f():\nreturn 1")
    r = run("edit", str(crlf_file), "--old-file", str(tmp_path / "old.txt"), "--new-file", "-",
            "--json", stdin="def f():\n    return 3")
    assert r.returncode == 0, r.stderr
    out = json.loads(r.stdout)
    assert out["ok"] and out["changed"] and out["strategy"] != "simple"
    assert (out["start_line"], out["end_line"], out["path"]) == (1, 2, str(crlf_file))
    assert crlf_file.read_bytes() == b"def f():\r\n    return 3\r\n"


@pytest.mark.parametrize("args, status, kind, text", [
    (["--old", "nowhere", "--new", "x"], 1, "retryable", "not found"),
    (["--old", "return 1", "--new", "return 1"], 2, "invalid", "must be different"),
    (["--old", "return 1"], 2, "usage", "--new"),
    (["--old", "a", "--new", "b", "--line-hint", "-3"], 2, "usage", "line number"),
])
def test_edit_failures_and_exit_status(crlf_file, args, status, kind, text):
    before = crlf_file.read_bytes()
    r = run("edit", str(crlf_file), *args)
    assert r.returncode == status and text in r.stderr and r.stdout == ""
    r = run("edit", str(crlf_file), *args, "--json")
    assert r.returncode == status
    out = json.loads(r.stdout)
    assert out["ok"] is False and out["error"] == kind and text in out["message"]
    assert crlf_file.read_bytes() == before


@pytest.mark.parametrize("name, data, text", [
    ("missing.py", None, "No such file"),
    ("binary.dat", b"\x00\x01", "NUL byte"),
    ("latin1.txt", b"caf\xe9", "not UTF-8"),
])
def test_edit_bad_files(tmp_path, name, data, text):
    if data is not None:
        (tmp_path / name).write_bytes(data)
    r = run("edit", str(tmp_path / name), "--old", "a", "--new", "b")
    assert r.returncode == 2 and text in r.stderr and name in r.stderr


PATCH = """\
--- a/app.py
+++ b/app.py
@@ -40,2 +40,2 @@
 def f():
-    return 1
+    return 2
--- /dev/null
+++ b/new.txt
@@ -0,0 +1 @@
+hello
"""


def test_patch_from_stdin(crlf_file):
    root = crlf_file.parent
    crlf_file.rename(root / "app.py")
    r = run("patch", "--root", str(root), "--dry-run", "--json", stdin=PATCH)
    assert r.returncode == 0, r.stderr
    assert json.loads(r.stdout) == {"ok": True, "created": ["new.txt"], "changed": ["app.py"],
                                    "deleted": [], "dry_run": True}
    assert not (root / "new.txt").exists()
    r = run("patch", stdin=PATCH, cwd=root)
    assert r.returncode == 0 and "created: new.txt" in r.stderr and "changed: app.py" in r.stderr
    assert (root / "app.py").read_bytes() == b"def f():\r\n    return 2\r\n"
    assert (root / "new.txt").read_bytes() == b"hello\n"


def test_patch_failures(tmp_path):
    (tmp_path / "app.py").write_text("def f():\n    return 5\n")
    r = run("patch", "--root", str(tmp_path), stdin=PATCH)
    assert r.returncode == 1 and "app.py: hunk 1 (@@ -40,2 +40,2 @@) failed" in r.stderr
    assert not (tmp_path / "new.txt").exists()
    r = run("patch", "--root", str(tmp_path), "--json", stdin="")
    assert r.returncode == 2 and json.loads(r.stdout)["error"] == "invalid"
    r = run("patch", "--root", str(tmp_path), stdin="--- a/../x\n+++ b/../x\n@@ -1 +1 @@\n-a\n+b\n")
    assert r.returncode == 2 and "'..'" in r.stderr


def test_patch_one_file_with_a_locationless_diff(crlf_file):
    r = run("patch", "--file", str(crlf_file), stdin=" def f():\n-    return 1\n+    return 4\n")
    assert r.returncode == 0, r.stderr
    assert crlf_file.read_bytes() == b"def f():\r\n    return 4\r\n"
    r = run("patch", "--file", str(crlf_file), stdin="-nothing like it\n+x\n")
    assert r.returncode == 1 and "was not changed" in r.stderr


def test_help_shows_examples():
    for args in ([], ["edit"], ["patch"]):
        r = run(*args, "--help")
        assert r.returncode == 0 and "examples:" in r.stdout and "tavrell-search patch" in r.stdout
    r = run()
    assert r.returncode == 2 and "usage:" in r.stderr
