# shellcheck shell=bash
# Sourced by the CI scripts: `phase name` ends the phase of that name and
# prints its time; `phase_took name seconds` records a phase timed on its
# own; `phase_summary name` prints every phase's time again, and the whole
# script's under that name.
phases_started=$(date +%s)
phase_start=$phases_started
phase_timings=()
phase() {  # name: the phase that has just ended
    local now
    now=$(date +%s)
    phase_timings+=("$(printf '%-34s %4d s' "$1" $((now - phase_start)))")
    echo "=== $1: $((now - phase_start)) s"
    phase_start=$now
}
phase_took() {  # name seconds: a phase timed on its own (run beside others)
    phase_timings+=("$(printf '%-34s %4d s' "$1" "$2")")
}
phase_summary() {  # name of the whole
    phase_start=$phases_started
    phase "$1"
    printf 'Time taken by %s\n' "${phase_timings[@]}"
}
