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
