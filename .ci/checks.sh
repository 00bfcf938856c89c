# Sourced by the CI scripts: `check label command...` runs the command and
# counts it in $passed or $failed, printing the label either way.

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

# The GRAPH.TXT and POINTS.TXT that a complete run must write, and its
# console output as STDOUT.TXT, into a folder: the tests' oracle
# (tests/support), built from the rules and not from the program.  Its
# target, write_expected_files, is built on the first call in the folder
# $expected_files_build.
expected_files() {  # folder
    local writer=$expected_files_build/tests/support/write_expected_files
    if [ ! -x "$writer" ]; then
        local source log=$expected_files_build.log
        source=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
        if ! { cmake -S "$source" -B "$expected_files_build" -DBUILD_TESTING=ON &&
            cmake --build "$expected_files_build" -j"$jobs" --target write_expected_files; } >"$log" 2>&1; then
            cat "$log"
            return 1
        fi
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
