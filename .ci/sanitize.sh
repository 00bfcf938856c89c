#!/usr/bin/env bash
# Every registered test under AddressSanitizer (with LeakSanitizer) and
# UndefinedBehaviorSanitizer: the sanitize preset (clang++, -O1 -g with
# assertions on, build-sanitize/), with warnings as errors and the jobs of
# .ci/checks.sh.
# Any report fails the test it happens in; ASAN_OPTIONS and UBSAN_OPTIONS of
# the caller are added after the preset's, so that they win.
set -euo pipefail
cd "$(dirname "$0")/.."

# shellcheck source=.ci/checks.sh
source .ci/checks.sh
cmake --preset sanitize -DCMAKE_COMPILE_WARNING_AS_ERROR=ON
cmake --build --preset sanitize -j "$jobs"
ctest --preset sanitize -j "$jobs"
