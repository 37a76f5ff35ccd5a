#!/usr/bin/env bash
# Builds the libFuzzer harnesses of fuzz/ with clang (engine instrumented with
# ASan + UBSan) and runs each for a bounded time from the committed seed
# corpus. Any crash, sanitizer report, leak, time-out or broken invariant fails
# the script; the reproducer's path, its bytes (base64 and a hexdump) and the
# report are printed, and the file stays in the artifacts folder.
#
#   tools/ci_fuzz.sh                    # every fuzzer, FUZZ_SECONDS each (default 35)
#   tools/ci_fuzz.sh fuzz_diff ...      # only these
#   build/fuzz/fuzz/fuzz_diff FILE      # replay one reproducer
#
# FUZZ_BUILD (default build/fuzz) is the build folder, FUZZ_ARTIFACTS (default
# build/fuzz-artifacts) where reproducers go. Installs clang and its fuzzer
# runtime when missing (CI runs as root on a fresh machine).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
seconds=${FUZZ_SECONDS:-35}
build=${FUZZ_BUILD:-build/fuzz}
artifacts=${FUZZ_ARTIFACTS:-build/fuzz-artifacts}
all=(fuzz_replace fuzz_diff fuzz_trim_diff fuzz_fuzzy fuzz_streaming)
fuzzers=("$@")
[ ${#fuzzers[@]} -gt 0 ] || fuzzers=("${all[@]}")

if ! command -v clang++ >/dev/null 2>&1; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get install -y -qq --no-install-recommends clang >/dev/null
fi
clang++ --version | head -n 1
# libFuzzer and the sanitizer runtimes come in a package of their own, named
# after clang's major version (libclang-rt-14-dev for clang 14).
runtime="$(clang++ -print-resource-dir)/lib/linux/libclang_rt.fuzzer-$(uname -m).a"
if [ ! -f "$runtime" ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get install -y -qq --no-install-recommends "libclang-rt-$(clang++ -dumpversion | cut -d. -f1)-dev" >/dev/null
fi

started=$SECONDS
generator=()
if command -v ninja >/dev/null 2>&1; then generator=(-G Ninja); fi
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" "${generator[@]}" -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVRELL_BUILD_FUZZERS=ON -DTAVRELL_BUILD_MODULE=OFF \
    -DCMAKE_COMPILE_WARNING_AS_ERROR=ON >/dev/null
fi
cmake --build "$build" -j2 --target fuzzers
echo "built in $((SECONDS - started))s"

rm -rf "$artifacts"
mkdir -p "$artifacts"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
failed=()
for name in "${fuzzers[@]}"; do
  exe="$build/fuzz/$name"
  seeds="fuzz/corpus/$name"
  [ -x "$exe" ] && [ -d "$seeds" ] || {
    echo "no fuzzer or seed corpus for $name"
    exit 2
  }
  # New inputs go to a scratch folder (the first one), never into the repo.
  mkdir -p "$work/$name"
  log="$artifacts/$name.log"
  printf '\n---- %s: %ss from %s seeds\n' "$name" "$seconds" "$(ls "$seeds" | wc -l)"
  rc=0
  "$exe" -max_total_time="$seconds" -max_len=8192 -timeout=25 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$artifacts/$name-" "$work/$name" "$seeds" \
    >"$log" 2>&1 || rc=$?
  grep -E '^(Done|stat::number_of_executed_units|stat::peak_rss_mb)|INITED' "$log" || true
  reproducers=$(ls "$artifacts/$name"-* 2>/dev/null | grep -v '\.log$' || true)
  if [ $rc -eq 0 ] && [ -z "$reproducers" ]; then
    echo "$name: ok"
    continue
  fi
  failed+=("$name")
  echo "$name: FAILED (exit $rc)"
  # The report: from the first error line on, without libFuzzer's progress lines.
  grep -vE '^#[0-9]+|^INFO:|^ *(NEW|REDUCE|pulse)' "$log" | sed -n '/invariant broken\|ERROR\|runtime error\|WARNING/,$p' | head -n 80
  for f in $reproducers; do
    echo "reproducer: $root/$f ($(wc -c <"$f") bytes); replay with: $build/fuzz/$name $f"
    echo "base64:"
    base64 -w 76 "$f" | head -n 120
    echo "hexdump:"
    od -A x -t x1z -v "$f" | head -n 64
  done
done

printf '\nfuzzing took %ss in all\n' $((SECONDS - started))
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzzers that failed: ${failed[*]} (reproducers in $root/$artifacts)"
  exit 1
fi
echo "every fuzzer ran clean"
