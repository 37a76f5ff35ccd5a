"""Checks what `python -m build` made: the sdist's and the wheel's contents and
the symbols the extension module exports.

    python3 tools/check_dist.py DIST_DIR

The sdist must hold what building and testing need and nothing else; the
wheel must carry the stubs, the py.typed marker and the licence; the module
must export its init function and no other symbol (checked with nm -D).
"""

import fnmatch
import subprocess
import sys
import tarfile
import tempfile
import zipfile
from pathlib import Path

# Paths relative to the sdist's top folder.
SDIST_REQUIRED = [
    "PKG-INFO", "pyproject.toml", "CMakeLists.txt", "README.md", "LICENSE",
    "python/tavrell_search/__init__.py", "python/tavrell_search/_tavrell_search.pyi",
    "python/tavrell_search/py.typed", "src/lib/module.cpp", "src/lib/exports.map",
    "src/text/unicode_tables.cpp", "tests/conftest.py", "tests/engine/unicode_probe.cpp",
    "tools/gen_unicode_tables.py",
]
SDIST_ALLOWED = [
    "PKG-INFO", "pyproject.toml", "CMakeLists.txt", "README.md", "LICENSE",
    "python/tavrell_search/*", "src/*", "tests/*", "tools/gen_unicode_tables.py",
]
WHEEL_REQUIRED = [
    "tavrell_search/__init__.py", "tavrell_search/_tavrell_search.pyi",
    "tavrell_search/py.typed", "tavrell_search-*.dist-info/licenses/LICENSE",
    "tavrell_search/_tavrell_search.*.so",
]
EXPORTS = ["PyInit__tavrell_search"]


def check_names(kind, names, required, allowed=None):
    errors = [f"{kind}: missing {pattern}" for pattern in required
              if not fnmatch.filter(names, pattern)]
    if allowed is not None:
        errors += [f"{kind}: should not contain {name}" for name in names
                   if not any(fnmatch.fnmatch(name, pattern) for pattern in allowed)]
    return errors


def main():
    dist = Path(sys.argv[1])
    sdists, wheels = sorted(dist.glob("*.tar.gz")), sorted(dist.glob("*.whl"))
    if len(sdists) != 1 or len(wheels) != 1:
        sys.exit(f"expected one sdist and one wheel in {dist}: {sdists + wheels}")
    errors = []

    with tarfile.open(sdists[0]) as tar:
        members = [m.name.split("/", 1)[1] for m in tar.getmembers() if m.isfile()]
    errors += check_names(sdists[0].name, members, SDIST_REQUIRED, SDIST_ALLOWED)

    with zipfile.ZipFile(wheels[0]) as whl:
        names = whl.namelist()
        errors += check_names(wheels[0].name, names, WHEEL_REQUIRED)
        modules = fnmatch.filter(names, "tavrell_search/_tavrell_search.*.so")
        if modules:
            with tempfile.TemporaryDirectory() as tmp:
                so = whl.extract(modules[0], tmp)
                nm = subprocess.run(["nm", "-D", "--defined-only", so],
                                    capture_output=True, text=True, check=True)
            exported = sorted(line.split()[-1] for line in nm.stdout.splitlines() if line.strip())
            if exported != EXPORTS:
                shown = ", ".join(exported[:10]) + (" ..." if len(exported) > 10 else "")
                errors.append(f"{modules[0]} exports {len(exported)} symbols, "
                              f"not only {EXPORTS[0]}: {shown}")

    if errors:
        sys.exit("\n".join(errors))
    print(f"{sdists[0].name}: {len(members)} files; {wheels[0].name}: "
          f"{len(names)} files; the module exports only {EXPORTS[0]}")


main()
