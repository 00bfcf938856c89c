# shellcheck shell=bash
# Sourced by the CI scripts: `check label command...` runs the command and
# counts it in $passed or $failed, printing the label either way;
# `quietly log command...` keeps a step's output in a log, shown when it
# fails; and the other helpers more than one script needs.

# The parallel jobs of every build, test run and tool in CI: one a core.
jobs=$(nproc)

passed=0
failed=0
check() {  # label command...
    if "${@:2}"; then
        passed=$((passed + 1))
        echo "  ok: $1"
    else
        failed=$((failed + 1))
        echo "  FAILED: $1"
    fi
}

# Runs a command with its output into a log, and prints the whole log when
# the command fails.
quietly() {  # log command...
    if ! "${@:2}" >"$1" 2>&1; then
        cat "$1"
        return 1
    fi
}

checkout=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# The tracked files as they are in the work tree, copied into a folder that
# the user then owns.
source_copy() {  # folder user
    mkdir -p "$1"
    (cd "$checkout" && git ls-files -z | tar --null -T - -c) | tar -x -C "$1"
    chown -R "$2": "$1"
}

# The version that a configured build read from debian/changelog, which names
# its outputs.
built_version() {  # build folder
    cat "$1/version.txt"
}
# A field of debian/changelog's newest entry as dpkg reads it (Version,
# Maintainer, Timestamp...): the checks of what a build wrote compare it with
# this reading, not with the build's own.
changelog_field() {  # field
    dpkg-parsechangelog -l "$checkout/debian/changelog" -S "$1"
}

# Builds targets of the tests in the folder $expected_files_build, configured
# with the tests.
build_tests_targets() {  # target...
    quietly "$expected_files_build.log" cmake -S "$checkout" -B "$expected_files_build" -DBUILD_TESTING=ON &&
        quietly "$expected_files_build-build.log" cmake --build "$expected_files_build" -j"$jobs" --target "$@"
}
# Configures a folder by a preset with warnings as errors and builds it; with
# --package first, packs its download as well.
build_by_preset() {  # [--package] preset folder [cache options...]
    local package=
    if [ "$1" = --package ]; then
        package=yes
        shift
    fi
    quietly "$2.log" cmake --preset "$1" -B "$2" -DCMAKE_COMPILE_WARNING_AS_ERROR=ON "${@:3}" &&
        quietly "$2-build.log" cmake --build "$2" -j"$jobs" &&
        { [ -z "$package" ] || quietly "$2-package.log" cmake --build "$2" --target package; }
}

# The end-to-end tests' table of runs (ctest -L compare; its test built by
# build_tests_targets end_to_end_test) with a command as the program under
# test on a machine, each case judged against the tests' oracle, a case that
# does not apply to the machine skipped with its reason; the read-only case
# runs the command that runs it as uid 65534, if one is given.
table_of_runs() {  # log machine nobody-command command...
    quietly "$1" env SECPLOT_MACHINE="$2" SECPLOT_COMMAND="${*:4}" SECPLOT_COMMAND_AS_NOBODY="$3" \
        ctest --test-dir "$expected_files_build" -L compare -j"$jobs" --output-on-failure &&
        grep -E '^[0-9]+% tests passed' "$1" | sed "s/^/  $2: /"
}

# The GRAPH.TXT and POINTS.TXT that a complete run must write, and its
# console output as STDOUT.TXT, into a folder: the tests' oracle
# (tests/support), built from the rules and not from the program.  Its
# target, write_expected_files, is built on the first call in the folder
# $expected_files_build.
expected_files() {  # folder
    local writer=$expected_files_build/tests/support/write_expected_files
    if [ ! -x "$writer" ]; then
        build_tests_targets write_expected_files || return 1
    fi
    "$writer" "$1"
}

# Runs a program (a command and its arguments) in an empty folder with no
# input and compares both files it writes with the expected ones.
writes_expected_files() {  # folder command...
    local dir=$1 file
    rm -rf "$dir" "$dir.expected"
    mkdir -p "$dir" "$dir.expected"
    expected_files "$dir.expected" || return 1
    (cd "$dir" && "${@:2}" </dev/null >/dev/null) || return 1
    for file in GRAPH.TXT POINTS.TXT; do
        cmp "$dir.expected/$file" "$dir/$file" || return 1
    done
}

# `use_builder`: sets $builder and `as_builder command...` for the builds that
# must not depend on root: as root the ordinary user secplot-build (made if
# missing), otherwise whoever runs the script.
use_builder() {
    if [ "$(id -u)" = 0 ]; then
        builder=secplot-build
        if ! id "$builder" >/dev/null 2>&1; then
            useradd --create-home --shell /bin/bash "$builder"
        fi
        as_builder() { runuser -u "$builder" -- "$@"; }
    else
        builder=$(id -un)
        as_builder() { "$@"; }
    fi
}

# The Debian source packages (name and version, one a line) of the files that
# a program's link took code from, read from the linker's map (-Map): every
# archive member or object the map names outside a LOAD line (LOAD lists the
# inputs, used or not), each file's package found by dpkg-query.
linked_sources() {  # map
    grep -v '^LOAD ' "$1" |
        grep -oE '(^|[[:space:]])/[^[:space:]():]+\.(a|o|obj)([(:[:space:]]|$)' |
        sed -E 's/^[[:space:]]+//; s/[(:[:space:]]$//' | sort -u |
        xargs -r -d '\n' realpath | xargs -r -d '\n' dpkg-query -S |
        sed -E 's/^([^,: ]+(:[^,: ]+)?)[,:].*/\1/' | sort -u |
        xargs -r -d '\n' dpkg-query -W -f '${source:Package} ${source:Version}\n' | sort -u
}
# Passes when the notices name every source package of the program's link
# with its version; prints the ones they leave out.
notices_name_the_link() {  # map notices
    local source version sources missing=
    sources=$(linked_sources "$1") || return 1
    [ -n "$sources" ] || { echo "    the map names no library: $1"; return 1; }
    while read -r source version; do
        grep -qF "==== Debian source package $source, version $version" "$2" || missing+=" $source $version;"
    done <<<"$sources"
    [ -z "$missing" ] || { echo "    linked, and not in $(basename "$2"):$missing"; return 1; }
}
