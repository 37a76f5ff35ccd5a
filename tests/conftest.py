"""Shared fixtures: the C++ test drivers, built by the project's CMake build.

Some properties are checked below the Python surface: a driver in
tests/engine/<name>.cpp is a program linked with the engine library, defined
as a target of CMakeLists.txt when TAVRELL_BUILD_TESTS is on. A driver exits
non-zero with a message on failure.

    def test_something(engine_program, engine_env):
        exe = engine_program("levenshtein_property")
        subprocess.run([exe], env=engine_env, check=True)

The build folder is build/engine-tests (build/engine-tests-sanitized under the
sanitizers) in the checkout, or the folder named by TAVRELL_ENGINE_BUILD. It is
configured once and kept, so later sessions only rebuild what changed.
Warnings fail the build, as they do in CI.

When the suite runs under the sanitizers (the ASan runtime in LD_PRELOAD), the
drivers are built with TAVRELL_SANITIZE as well, so they are checked the same
way; they link the runtime themselves and run with LD_PRELOAD removed.
"""

import fcntl
import os
import shlex
import shutil
import subprocess
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parent.parent


def _sanitized_run():
    return "libasan" in os.environ.get("LD_PRELOAD", "")


def _driver_env():
    env = dict(os.environ)
    env.pop("LD_PRELOAD", None)
    if _sanitized_run():
        env.setdefault("ASAN_OPTIONS", "detect_leaks=0")
        env["UBSAN_OPTIONS"] = "halt_on_error=1:print_stacktrace=1"
    return env


def _build_dir():
    if os.environ.get("TAVRELL_ENGINE_BUILD"):
        return Path(os.environ["TAVRELL_ENGINE_BUILD"]).resolve()
    return ROOT / "build" / ("engine-tests-sanitized" if _sanitized_run() else "engine-tests")


def _run_or_fail(cmd, what):
    if shutil.which(cmd[0]) is None:
        pytest.fail(f"{what} needs {cmd[0]} on PATH", pytrace=False)
    result = subprocess.run(cmd, env=_driver_env(), capture_output=True, text=True)
    if result.returncode != 0:
        pytest.fail(f"{what} failed ({shlex.join(cmd)}):\n{result.stdout}{result.stderr}",
                    pytrace=False)


@pytest.fixture(scope="session")
def engine_env():
    """Environment to run engine drivers in (no preloaded sanitizer runtime)."""
    return _driver_env()


@pytest.fixture(scope="session")
def engine_program():
    """Returns build(name) -> Path of the driver tests/engine/<name>.cpp, built
    (or brought up to date) once per session."""
    build = _build_dir()
    built = {}

    def configure():
        if (build / "CMakeCache.txt").is_file():
            return
        cmd = ["cmake", "-S", str(ROOT), "-B", str(build), "-DTAVRELL_BUILD_MODULE=OFF",
               "-DTAVRELL_BUILD_TESTS=ON", "-DCMAKE_COMPILE_WARNING_AS_ERROR=ON"]
        if shutil.which("ninja"):
            cmd += ["-G", "Ninja"]
        if _sanitized_run():
            cmd += ["-DTAVRELL_SANITIZE=ON", "-DCMAKE_BUILD_TYPE=RelWithDebInfo"]
        else:
            cmd += ["-DCMAKE_BUILD_TYPE=Release"]
        _run_or_fail(cmd, "configuring the engine test build")

    def program(name):
        if name not in built:
            if not (ROOT / "tests" / "engine" / f"{name}.cpp").is_file():
                pytest.fail(f"no engine driver tests/engine/{name}.cpp", pytrace=False)
            build.mkdir(parents=True, exist_ok=True)
            # One build at a time in this folder, even across pytest processes.
            with open(build / ".lock", "w") as lock:
                fcntl.flock(lock, fcntl.LOCK_EX)
                configure()
                _run_or_fail(["cmake", "--build", str(build), "--target", name, "-j2"],
                             f"building {name}")
            built[name] = build / name
        return built[name]

    return program
