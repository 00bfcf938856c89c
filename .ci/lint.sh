#!/usr/bin/env bash
# clang-tidy-14 (the committed .clang-tidy) on every source file of src/ that
# this platform compiles, and clang-format-14 (the committed .clang-format) on
# src/, tests/ and fuzz/.  Both must be silent.  Then the direction of the
# includes between the folders of src/: each includes only folders below it.
set -euo pipefail
cd "$(dirname "$0")/.."

build=build-lint
status=0

# Only the compile commands are needed, not a build.
cmake -S . -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_EXPORT_COMPILE_COMMANDS=ON -DBUILD_TESTING=OFF >/dev/null
# The files of src/ that this platform compiles (the other system layer is not).
sources=()
while IFS= read -r file; do
  if grep -qF "\"file\": \"$PWD/$file\"" "$build/compile_commands.json"; then
    sources+=("$file")
  fi
done < <(git ls-files -- 'src/*.cpp')
echo "clang-tidy: ${#sources[@]} files of src/"
# clang-tidy tells how many warnings it suppressed in headers outside src/; only findings are shown.
if ! printf '%s\n' "${sources[@]}" | xargs -P "$(nproc)" -n 1 clang-tidy-14 -p "$build" --quiet >"$build/tidy.log" 2>&1; then
  status=1
fi
grep -v ' warnings\? generated\.$' "$build/tidy.log" || true
if [ "$status" -ne 0 ]; then
  echo "clang-tidy: findings above"
fi

mapfile -t formatted < <(git ls-files -- 'src/*.cpp' 'src/*.hpp' 'tests/*.cpp' 'tests/*.hpp' 'fuzz/*.cpp' 'fuzz/*.hpp')
echo "clang-format: ${#formatted[@]} files of src/, tests/ and fuzz/"
if ! clang-format-14 --dry-run -Werror "${formatted[@]}"; then
  echo "clang-format: the files above differ from .clang-format"
  status=1
fi
# The folders of src/ from the bottom up, as the README's Layout gives them;
# output and console stand side by side, so neither may include the other.
levels=(system numeric failure "output console" plot)
level() {  # folder -> its level, or nothing for a folder no level names
  local i name
  for i in "${!levels[@]}"; do
    for name in ${levels[$i]}; do
      [ "$name" = "$1" ] && echo "$i"
    done
  done
  return 0
}
upward=0
while IFS= read -r file; do
  folder=${file#src/}
  folder=${folder%%/*}
  own=$(level "$folder")
  if [ -z "$own" ]; then
    echo "include direction: $file is in a folder that the levels do not name"
    upward=1
    continue
  fi
  while IFS= read -r included; do
    [ "$included" = "$folder" ] && continue
    theirs=$(level "$included")
    if [ -z "$theirs" ] || [ "$theirs" -ge "$own" ]; then
      echo "include direction: $file includes $included/, which is not below $folder/"
      upward=1
    fi
  done < <(sed -n 's|^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"/]*\)/.*|\1|p' "$file")
done < <(git ls-files -- 'src/*/*.cpp' 'src/*/*.hpp')
shown=$(printf '%s < ' "${levels[@]}")
echo "include direction: ${shown% < } (each folder includes only the levels before its own)"
[ "$upward" = 0 ] || status=1
exit "$status"
