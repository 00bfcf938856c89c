# Sourced by the CI scripts: `check label command...` runs the command and
# counts it in $passed or $failed, printing the label either way.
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
# (tests/support), built from the rules and not from the program.  The
# writer is compiled on the first call, into the folder $expected_files_build.
expected_files() {  # folder
    local writer=$expected_files_build/write_expected_files support
    support=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/tests
    if [ ! -x "$writer" ]; then
        mkdir -p "$expected_files_build"
        g++ -std=c++20 -O1 -I"$support" "$support/support/write_expected_files.cpp" \
            "$support/support/expected_run.cpp" "$support/support/hundredths_field.cpp" -o "$writer" || return 1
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
