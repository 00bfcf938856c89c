#!/usr/bin/env bash
# clang-tidy-14 (the committed .clang-tidy) on every source file of src/ that
# this platform compiles, and clang-format-14 (the committed .clang-format) on
# src/, tests/ and fuzz/.  Both must be silent.  (The direction of the
# includes between the folders of src/ is the build's: src/CMakeLists.txt.)
set -euo pipefail
cd "$(dirname "$0")/.."

# shellcheck source=.ci/checks.sh
source .ci/checks.sh
build=build-lint
status=0

# Only the compile commands are needed, not a build.
mkdir -p "$build"
quietly "$build/configure.log" cmake -S . -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_EXPORT_COMPILE_COMMANDS=ON \
  -DBUILD_TESTING=OFF
# The files of src/ that this platform compiles (the other system layer is not).
sources=()
while IFS= read -r file; do
  if grep -qF "\"file\": \"$PWD/$file\"" "$build/compile_commands.json"; then
    sources+=("$file")
  fi
done < <(git ls-files -- 'src/*.cpp')
echo "clang-tidy: ${#sources[@]} files of src/"
# clang-tidy tells how many warnings it suppressed in headers outside src/; only findings are shown.
tidy_status=0
if ! printf '%s\n' "${sources[@]}" | xargs -P "$jobs" -n 1 clang-tidy-14 -p "$build" --quiet >"$build/tidy.log" 2>&1; then
  status=1
  tidy_status=1
fi
grep -v ' warnings\? generated\.$' "$build/tidy.log" || true
if [ "$status" -ne 0 ]; then
  echo "clang-tidy: findings above"
fi

mapfile -t formatted < <(git ls-files -- 'src/*.cpp' 'src/*.hpp' 'tests/*.cpp' 'tests/*.hpp' 'fuzz/*.cpp' 'fuzz/*.hpp')
echo "clang-format: ${#formatted[@]} files of src/, tests/ and fuzz/"
format_status=0
if ! clang-format-14 --dry-run -Werror "${formatted[@]}"; then
  echo "clang-format: the files above differ from .clang-format"
  status=1
  format_status=1
fi
echo "lint: $((2 - tidy_status - format_status)) passed, $((tidy_status + format_status)) failed"
exit "$status"
