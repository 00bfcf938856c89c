#!/usr/bin/env bash
# Builds the libFuzzer targets by the fuzz preset (clang++, ASan and UBSan,
# assertions on, build-fuzz/), with warnings as errors, and runs each for
# FUZZ_SECONDS (default 60) on a copy of its seed corpus, the targets side by
# side.  Inputs that fail are kept in build-fuzz/artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."

# shellcheck source=.ci/checks.sh
source .ci/checks.sh
seconds="${FUZZ_SECONDS:-60}"
build=build-fuzz
targets=(console_fuzz:console fixed_field_fuzz:fixed_field)

export ASAN_OPTIONS="detect_leaks=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="print_stacktrace=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"

cmake --preset fuzz -DCMAKE_COMPILE_WARNING_AS_ERROR=ON
cmake --build --preset fuzz -j "$jobs" --target "${targets[@]%%:*}"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$build/artifacts"
pids=()
for entry in "${targets[@]}"; do
  target="${entry%%:*}"
  corpus="${entry#*:}"
  cp -r "fuzz/corpus/$corpus" "$work/$target-corpus"
  # An input that takes five seconds is a hang: the pause must always end.
  "$build/fuzz/$target" -max_total_time="$seconds" -timeout=5 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$build/artifacts/$target-" "$work/$target-corpus" >"$work/$target.log" 2>&1 &
  pids+=("$!")
done

status=0
passed=0
failed=0
for i in "${!targets[@]}"; do
  target="${targets[$i]%%:*}"
  if wait "${pids[$i]}"; then
    echo "== $target: no failure"
    tail -n 12 "$work/$target.log"
    passed=$((passed + 1))
  else
    echo "== $target: FAILED"
    cat "$work/$target.log"
    status=1
    failed=$((failed + 1))
  fi
done
echo "fuzz: $passed passed, $failed failed"
exit "$status"
