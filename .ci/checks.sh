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

# The GRAPH.TXT and POINTS.TXT that a complete run must write, into a folder.
# They come from one place: the program named by $expected_files_program
# (each script sets it to its native build), run there with no input.
expected_files() {  # folder
    (cd "$1" && "$expected_files_program" </dev/null >/dev/null)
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
