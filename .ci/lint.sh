#!/usr/bin/env bash
# clang-tidy-14 (the committed .clang-tidy) on every source file of src/ that
# this platform compiles, and clang-format-14 (the committed .clang-format) on
# src/, tests/ and fuzz/.  Both must be silent.  Then the direction of the
# includes between the folders of src/: each includes only the folders it
# links, as src/layers.txt lists them.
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
# The folders of src/ and what each links, from src/layers.txt, which the
# build reads too: a folder may include its own headers, those of the folders
# it links and, as the links are public, whatever those may include.
declare -A reach=()
order=()
while read -r folder links; do
  [ -z "$folder" ] && continue
  [[ $folder == \#* ]] && continue
  allowed=" $folder "
  for link in $links; do
    allowed+="${reach[$link]:-} "
  done
  reach[$folder]=$(tr ' ' '\n' <<<"$allowed" | sed '/^$/d' | sort -u | tr '\n' ' ')
  order+=("$folder")
done <src/layers.txt
upward=0
while IFS= read -r file; do
  folder=${file#src/}
  folder=${folder%%/*}
  if [ -z "${reach[$folder]:-}" ]; then
    echo "include direction: $file is in a folder that src/layers.txt does not name"
    upward=1
    continue
  fi
  while IFS= read -r included; do
    if [[ " ${reach[$folder]} " != *" $included "* ]]; then
      echo "include direction: $file includes $included/, which $folder/ does not link (src/layers.txt)"
      upward=1
    fi
  done < <(sed -n 's|^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"/]*\)/.*|\1|p' "$file")
done < <(git ls-files -- 'src/*/*.cpp' 'src/*/*.hpp')
echo "include direction: each folder of src/ includes only these (src/layers.txt):"
for folder in "${order[@]}"; do
  echo "  $folder/: ${reach[$folder]% }"
done
[ "$upward" = 0 ] || status=1
exit "$status"
