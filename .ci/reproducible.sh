#!/usr/bin/env bash
# Every download built twice by its workflow preset, the README's command
# (each package preset of CMakePresets.json is a download, built in
# build-PRESET/), and the two compared byte for byte:
#
#   1. by whoever runs this, in a copy of the tracked files;
#   2. a year later by its clock (faketime), by another user (as root: the
#      ordinary user secplot-build), in a copy at another path whose files
#      are dated otherwise, with another umask, time zone and locale.  A clock
#      reading that leaks into the bytes shows at any resolution.  The dates
#      of the files a build writes are the kernel's, which faketime does not
#      shift: the second build starts in a later minute than the first ended
#      (a wait of under a minute), so a file date that leaks at a minute's
#      resolution shows too.
#
# The downloads are the archives and the page, secplot-X.Y.Z.html, that the
# package step leaves at the top of each build folder.  Each archive of the
# first build must also be what cmake/pack_folder.cmake promises: one top
# folder, its entries in sorted order, owned by 0:0 and dated by
# debian/changelog, with no header or field beyond the plain ones.
#
#   bash .ci/reproducible.sh     (as root it installs what it needs first)
#
# The first build's downloads and both builds' logs are kept in
# build-reproducible/ in the work tree.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
out=$root/build-reproducible

if [ "$(id -u)" = 0 ]; then
    bash "$root/.ci/install.sh"
fi
# shellcheck source=.ci/checks.sh
source "$root/.ci/checks.sh"
use_builder

rm -rf "$out"
mkdir -p "$out"
work=$(mktemp -d /tmp/secplot-reproducible.XXXXXX)
trap 'rm -rf "$work"' EXIT
chmod 0755 "$work"

mapfile -t presets < <(cmake --list-presets=package | sed -n 's/^ *"\([^"]*\)".*/\1/p')
if [ ${#presets[@]} = 0 ]; then
    echo "reproducible: CMakePresets.json has no package preset" >&2
    exit 1
fi

# Builds every download in a copy, each preset's log in build-reproducible/.
build_all() {  # copy name runner...
    local preset status=0
    for preset in "${presets[@]}"; do
        if ! (cd "$1" && quietly "$out/$2-$preset.log" "${@:3}" cmake --workflow --preset "$preset"); then
            echo "  FAILED: cmake --workflow --preset $preset (its log above)"
            status=1
        fi
    done
    return $status
}
downloads_of() {  # copy preset
    find "$1/build-$2" -maxdepth 1 -type f \( -name '*.tar.gz' -o -name '*.zip' -o -name '*.html' \) -printf '%f\n' |
        sort
}

first=$work/first/secplot
echo "Every download (${presets[*]}), built as $(id -un) in $first:"
source_copy "$first" "$(id -un)"
build_all "$first" first env
first_ended=$(date -u +%Y%m%d%H%M)

second=$work/second/a/longer/path/to/another-secplot
source_copy "$second" "$builder"
find "$second" -exec touch -h -d '2001-02-03 04:05:06' {} +
chmod 0755 "$work/second" "$work/second/a" "$work/second/a/longer" "$work/second/a/longer/path" \
    "$work/second/a/longer/path/to"
while [ "$(date -u +%Y%m%d%H%M)" = "$first_ended" ]; do
    sleep 1
done
later="faketime -f +365d"
echo "and again as $builder in $second (umask 077, TZ=Pacific/Kiritimati, LC_ALL=C.UTF-8)," \
    "under $later, at $($later date -u '+%Y-%m-%d %H:%M:%S') by its clock:"
# shellcheck disable=SC2086
build_all "$second" second as_builder env TZ=Pacific/Kiritimati LC_ALL=C.UTF-8 $later \
    sh -c 'umask 077 && exec "$@"' -

# The checks of one archive's form: the dates are the changelog's as dpkg reads it.
epoch=$(changelog_field Timestamp)
date_text=$(TZ=UTC date -d "@$epoch" '+%Y-%m-%d %H:%M:%S')
zip_date=$(TZ=UTC date -d "@$epoch" '+%Y%m%d.%H%M%S')
sorted() { LC_ALL=C sort -c <<<"$1" 2>/dev/null; }
one_top_folder() {  # top names...
    local name
    for name in "${@:2}"; do
        [[ $name == "$1/" || $name == "$1/"* ]] || return 1
    done
}
# Every ustar header in its place: a pax or GNU extension header would move
# the next member's header away from where its size puts it.
plain_ustar() {  # tar
    local offset=0 name size header
    while IFS=' ' read -r size name; do
        header=$(tail -c +$((offset + 1)) "$1" | head -c 265 | tr '\0' ' ')
        [ "${header:0:${#name}}" = "$name" ] && [ "${header:257:8}" = "ustar 00" ] || return 1
        [[ ${header:156:1} == [05] ]] || return 1
        offset=$((offset + 512 + (size + 511) / 512 * 512))
    done < <(tar -tvf "$1" --numeric-owner | awk '{print $3, $6}')
}
check_tarball() {  # archive top
    local tar=$work/check.tar listing names
    gzip -dc "$1" >"$tar"
    listing=$(TZ=UTC tar -tvf "$tar" --numeric-owner --full-time)
    names=$(tar -tf "$tar")
    check "  one folder, $2/" one_top_folder "$2" $names
    check "  entries in sorted order" sorted "$names"
    check "  every entry owned by 0/0" test -z "$(awk '$2 != "0/0"' <<<"$listing")"
    check "  every entry dated $date_text UTC (debian/changelog)" \
        test -z "$(awk -v date="$date_text" '($4 " " $5) != date' <<<"$listing")"
    check "  plain ustar headers, no extended ones" plain_ustar "$tar"
    check "  gzip header without name or time" \
        test "$(od -An -tx1 -j3 -N5 "$1" | tr -d ' \n')" = 0000000000
}
check_zip() {  # archive top
    local names details
    names=$(zipinfo -1 "$1")
    details=$(zipinfo -v "$1")
    check "  one folder, $2/" one_top_folder "$2" $names
    check "  entries in sorted order" sorted "$names"
    check "  every entry dated $date_text (debian/changelog)" \
        test -z "$(zipinfo -T -l "$1" | awk -v date="$zip_date" 'NF >= 9 && $1 ~ /^[-d]/ && $8 != date')"
    check "  no extra field (owners, exact times)" \
        test "$(grep -c 'length of extra field: *0 bytes' <<<"$details")" = "$(grep -c 'length of extra field' <<<"$details")"
    check "  no comment: the end record closes the file" \
        test "$(tail -c 22 "$1" | head -c 4 | od -An -tx1 | tr -d ' \n')" = 504b0506
}

echo "The downloads:"
for preset in "${presets[@]}"; do
    mapfile -t names < <(downloads_of "$first" "$preset")
    check "$preset: its downloads in build-$preset/: ${names[*]:-none}" test ${#names[@]} -gt 0
    for name in "${names[@]}"; do
        echo "  $name:"
        cp "$first/build-$preset/$name" "$out/"
        check "  the second build's is the same bytes" cmp "$first/build-$preset/$name" "$second/build-$preset/$name"
        case $name in
            *.tar.gz) check_tarball "$first/build-$preset/$name" "${name%.tar.gz}" ;;
            *.zip) check_zip "$first/build-$preset/$name" "${name%.zip}" ;;
        esac
    done
    check "  the second build made no other download" \
        test "$(downloads_of "$second" "$preset" | tr '\n' ' ')" = "$(printf '%s ' "${names[@]}")"
done

echo "reproducible: $passed passed, $failed failed"
[ "$failed" = 0 ]
