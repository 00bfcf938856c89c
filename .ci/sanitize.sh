#!/usr/bin/env bash
# Every registered test under AddressSanitizer (with LeakSanitizer) and
# UndefinedBehaviorSanitizer, built with clang++ in build-sanitize/.  Any report
# fails the test it happens in; assertions stay on (-O1 -g, no NDEBUG).
set -euo pipefail
cd "$(dirname "$0")/.."

jobs="$(nproc)"
build=build-sanitize

# Caller's options come last so that they win.
export ASAN_OPTIONS="detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="print_stacktrace=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"

cmake -S . -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" -DSECPLOT_SANITIZE=ON -DCMAKE_COMPILE_WARNING_AS_ERROR=ON
cmake --build "$build" -j"$jobs"
ctest --test-dir "$build" --output-on-failure -j"$jobs"
