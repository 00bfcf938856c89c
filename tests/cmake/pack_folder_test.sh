#!/bin/bash
# cmake/pack_folder.cmake run by hand on a folder with a private file, a
# program, an old date and (in one case) a symbolic link: each archive has the
# promised modes and dates, the folder is the same afterwards, a link is
# refused by both kinds of archive, and a packer that fails half-way, or a
# tool that is missing, leaves no archive behind.
# Usage: pack_folder_test.sh path/to/pack_folder.cmake
# Exit 77 (skipped) where tar, gzip, zip or unzip is not installed.
set -u
script=$1
for tool in tar gzip zip unzip; do
    command -v "$tool" >/dev/null 2>&1 || { echo "$tool not installed"; exit 77; }
done
cmake=$(command -v cmake)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

epoch=1700000000 # 2023-11-14 22:13:20 UTC
folder=$work/in/folder
mkdir -p "$folder/sub"
printf 'secret\n' >"$folder/private"
printf '#!/bin/sh\n' >"$folder/sub/program"
chmod 0600 "$folder/private"
chmod 0700 "$folder/sub/program"
chmod 0750 "$folder/sub"
touch -d '1999-12-31 23:59:58' "$folder/private" "$folder/sub/program" "$folder/sub" "$folder"
# Every entry's name, mode and date to the nanosecond (links not followed).
state() { (cd "$work/in" && find folder -printf '%p %y %m %T@\n' | LC_ALL=C sort); }
before=$(state)

pack() {  # archive [PATH] -> status; output in $work/pack.log
    env PATH="${2:-$PATH}" "$cmake" -DFOLDER="$folder" -DARCHIVE="$1" -DEPOCH="$epoch" -P "$script" \
        >"$work/pack.log" 2>&1
}
leftovers() {  # folder of the archive: what packing left beside it
    find "$1" -mindepth 1 -maxdepth 1 -name '.*' | tr '\n' ' '
}

# The listings of both archives as "mode name" lines, and their dates.
mkdir "$work/out"
pack "$work/out/folder.tar.gz" || { cat "$work/pack.log"; fail "packing a tarball"; }
pack "$work/out/folder.zip" || { cat "$work/pack.log"; fail "packing a zip"; }
[ "$(state)" = "$before" ] || fail "the folder changed: $(diff <(echo "$before") <(state))"
expected="drwxr-xr-x folder/
-rw-r--r-- folder/private
drwxr-xr-x folder/sub/
-rwxr-xr-x folder/sub/program"
tar_listing=$(TZ=UTC tar -tvzf "$work/out/folder.tar.gz" --numeric-owner --full-time)
[ "$(awk '{print $1, $6}' <<<"$tar_listing")" = "$expected" ] || fail "tarball modes: $tar_listing"
[ -z "$(awk '$2 != "0/0" || $4 " " $5 != "2023-11-14 22:13:20"' <<<"$tar_listing")" ] ||
    fail "tarball owners or dates: $tar_listing"
zip_listing=$(zipinfo -T -l "$work/out/folder.zip" | awk '$1 ~ /^[-d]/')
[ "$(awk '{print $1, $NF}' <<<"$zip_listing")" = "$expected" ] || fail "zip modes: $zip_listing"
# A zip's dates have two-second steps, in the packer's local time (UTC).
[ -z "$(awk '$8 != "20231114.221320"' <<<"$zip_listing")" ] || fail "zip dates: $zip_listing"
[ -z "$(leftovers "$work/out")" ] || fail "left beside the archives: $(leftovers "$work/out")"

# A link: refused by both, the folder unchanged, no archive.
ln -s private "$folder/link-to-private"
before_link=$(state)
for archive in folder.tar.gz folder.zip; do
    if pack "$work/out/$archive"; then
        fail "$archive: a folder with a link was packed"
    elif ! tr -s ' \n' ' ' <"$work/pack.log" | grep -q 'link-to-private is a symbolic link'; then
        cat "$work/pack.log"
        fail "$archive: the refusal does not name the link"
    fi
    [ ! -e "$work/out/$archive" ] || fail "$archive: an archive is left after the refusal"
done
[ "$(state)" = "$before_link" ] || fail "the folder with the link changed"
rm "$folder/link-to-private"
before=$(state)

# The archiver fails after writing part of its output; then the archiver is
# missing from PATH.  Each time: no archive, nothing left beside it, and the
# missing tool named.
mkdir "$work/broken" "$work/bare"
# gzip writes to its standard output, zip (-q -X -9 ARCHIVE -@) to its fourth argument.
printf '#!/bin/sh\nhead -c 45 /dev/zero\nexit 1\n' >"$work/broken/gzip"
# shellcheck disable=SC2016
printf '#!/bin/sh\nhead -c 45 /dev/zero >"$4"\nexit 1\n' >"$work/broken/zip"
chmod 0755 "$work/broken/gzip" "$work/broken/zip"
for tool in cp chmod touch tar; do
    ln -s "$(command -v "$tool")" "$work/bare/$tool"
done
for archive in folder.tar.gz folder.zip; do
    tool=gzip
    [ "$archive" = folder.zip ] && tool=zip
    pack "$work/out/$archive" "$work/broken:$PATH" && fail "$archive: packed by a failing $tool"
    [ ! -e "$work/out/$archive" ] || fail "$archive: left behind by a failing $tool"
    pack "$work/out/$archive" "$work/bare" && fail "$archive: packed without $tool"
    [ ! -e "$work/out/$archive" ] || fail "$archive: left behind without $tool"
    tr -s ' \n' ' ' <"$work/pack.log" | grep -q "$tool is needed" || { cat "$work/pack.log"; fail "$archive: $tool not named"; }
done
[ -z "$(leftovers "$work/out")" ] || fail "left beside the archives: $(leftovers "$work/out")"
[ "$(state)" = "$before" ] || fail "the folder changed after the failures"

[ "$failures" = 0 ] && echo "pack_folder: every case passed"
[ "$failures" = 0 ]
