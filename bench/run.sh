#!/usr/bin/env bash
# Compares the release secplot with the minimal writer of the same bytes:
# instructions (callgrind), system calls (strace), peak memory (time -v) and
# wall time (hyperfine); then the program linked dynamically, as the Debian
# package links it, with the writer linked dynamically, by instructions.
# Not a test; needs valgrind, strace, time, hyperfine (all in .ci/install.sh's list).
# Usage: bench/run.sh [build-folder [cmake-option...]]   (default: build-bench)
# The options go to the program's configuration after the release ones, so
# that, for example, -DSECPLOT_STATIC_PIE=ON measures the static PIE.  The
# dynamic program is built beside it, in build-folder-dynamic.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(realpath -m "${1:-$root/build-bench}")"
options=("${@:2}")
work="$build/bench"
cc="${CC:-cc}"
# The release flags of the CMake build, linked the same static way; and
# linked dynamically, as the system's compiler links by default.
cflags=(-O3 -DNDEBUG -static)
dynamic_cflags=(-O3 -DNDEBUG)

for tool in valgrind callgrind_annotate strace /usr/bin/time hyperfine readelf "$cc"; do
    command -v "$tool" >/dev/null ||
        { echo "missing: $tool (bash .ci/install.sh installs every tool of the bench, as root)" >&2; exit 2; }
done

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DSECPLOT_STATIC=ON "${options[@]}" >/dev/null
cmake --build "$build" -j2 >/dev/null
ours="$build/secplot"
cmake -S "$root" -B "$build-dynamic" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF "${options[@]}" \
    -DSECPLOT_STATIC=OFF -DSECPLOT_STATIC_PIE=OFF >/dev/null
cmake --build "$build-dynamic" -j2 >/dev/null
ours_dynamic="$build-dynamic/secplot"

rm -rf "$work"
mkdir -p "$work/ref" "$work/ours" "$work/writer" "$work/ours-dynamic" "$work/writer-dynamic" "$work/timing"
printf '\n' >"$work/return.txt"   # Return pressed at once

# Both programs' result for one input, in a folder of their own.
run_in() {  # folder program input
    (cd "$1" && { "$2" <"$3" >stdout.bin 2>stderr.bin && echo 0 || echo $?; } >status.txt)
}

run_in "$work/ref" "$ours" "$work/return.txt"
"$root/bench/writer_source.sh" "$work/ref/GRAPH.TXT" "$work/ref/POINTS.TXT" "$work/ref/stdout.bin" >"$work/writer.c"
"$cc" "${cflags[@]}" -o "$work/writer-bin" "$work/writer.c"
writer="$work/writer-bin"
"$cc" "${dynamic_cflags[@]}" -o "$work/writer-dynamic-bin" "$work/writer.c"
writer_dynamic="$work/writer-dynamic-bin"

declare -A programs=([ours]=$ours [writer]=$writer [ours-dynamic]=$ours_dynamic [writer-dynamic]=$writer_dynamic)
for input in "$work/return.txt" /dev/null; do
    for who in ours writer ours-dynamic writer-dynamic; do
        rm -f "$work/$who"/*
        run_in "$work/$who" "${programs[$who]}" "$input"
    done
    for other in writer ours-dynamic writer-dynamic; do
        for file in GRAPH.TXT POINTS.TXT stdout.bin stderr.bin status.txt; do
            cmp "$work/ours/$file" "$work/$other/$file" || { echo "differ: $file of $other for input $input" >&2; exit 1; }
        done
    done
    [[ ! -s "$work/ours/stderr.bin" && "$(cat "$work/ours/status.txt")" == 0 ]] || { echo "run failed" >&2; exit 1; }
done
echo "same bytes: GRAPH.TXT, POINTS.TXT, standard output, status (Return and empty input; static and dynamic)"

# Every measurement below runs with the files already there (the usual
# rerun) and an empty environment, so that counts repeat exactly.
measure() {  # name program
    local name=$1 program=$2 dir="$work/$1"
    (cd "$dir" && env -i valgrind --tool=callgrind --callgrind-out-file="$work/$name.callgrind" \
        "$program" <"$work/return.txt" >/dev/null 2>"$work/$name.valgrind")
    (cd "$dir" && env -i strace -f -o "$work/$name.strace" "$program" <"$work/return.txt" >/dev/null)
    (cd "$dir" && env -i strace -f -c -o "$work/$name.strace-c" "$program" <"$work/return.txt" >/dev/null)
    (cd "$dir" && env -i /usr/bin/time -v -o "$work/$name.time" "$program" <"$work/return.txt" >/dev/null)
}
measure ours "$ours"
measure writer "$writer"
measure ours-dynamic "$ours_dynamic"
measure writer-dynamic "$writer_dynamic"

instructions() { sed -n 's/.*Collected : \([0-9]*\).*/\1/p' "$work/$1.valgrind"; }
# The calls column of the summary's total line (% time, seconds, usecs/call, calls).
syscalls() { awk '$NF == "total" { print $4 }' "$work/$1.strace-c"; }
peak() { sed -n 's/.*Maximum resident set size (kbytes): //p' "$work/$1.time"; }

ours_ir=$(instructions ours)
writer_ir=$(instructions writer)
echo
printf '%-28s %12s %12s\n' "" secplot writer
printf '%-28s %12s %12s\n' "instructions (callgrind)" "$ours_ir" "$writer_ir"
printf '%-28s %12s\n' "ratio" "$(awk -v a="$ours_ir" -v b="$writer_ir" 'BEGIN { printf "%.2f", a / b }')"
printf '%-28s %12s %12s\n' "system calls (strace -f -c)" "$(syscalls ours)" "$(syscalls writer)"
printf '%-28s %12s %12s\n' "peak resident set (KiB)" "$(peak ours)" "$(peak writer)"

# Linked dynamically: the loader binds what each program needs, the C library alone.
ours_dynamic_ir=$(instructions ours-dynamic)
writer_dynamic_ir=$(instructions writer-dynamic)
needed() { readelf -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p' | tr '\n' ' '; }
echo
printf '%-28s %12s %12s\n' "linked dynamically" secplot writer
printf '%-28s %12s %12s\n' "instructions (callgrind)" "$ours_dynamic_ir" "$writer_dynamic_ir"
printf '%-28s %12s\n' "ratio" "$(awk -v a="$ours_dynamic_ir" -v b="$writer_dynamic_ir" 'BEGIN { printf "%.2f", a / b }')"
printf '%-28s %12s %12s\n' "system calls (strace -f -c)" "$(syscalls ours-dynamic)" "$(syscalls writer-dynamic)"
printf '%-28s %12s %12s\n' "peak resident set (KiB)" "$(peak ours-dynamic)" "$(peak writer-dynamic)"
printf '%-28s %s\n' "secplot's NEEDED" "$(needed "$ours_dynamic")"

# Where secplot's instructions go (inclusive of callees; the program is
# built without debug information, so names come from the symbol table).
inclusive() {  # function-name-pattern
    callgrind_annotate --inclusive=yes "$work/ours.callgrind" 2>/dev/null |
        awk -v pattern="$1" '$0 ~ pattern { gsub(",", "", $1); sum += $1 } END { print sum + 0 }'
}
main_ir=$(inclusive '[?]:main ')
records_ir=$(inclusive '[?]:secplot::OutputFiles::writeRecords[(]')
share() { awk -v a="$1" -v b="$ours_ir" 'BEGIN { printf "%10d  %5.1f%%", a, 100 * a / b }'; }
echo
echo "secplot's instructions:"
echo "  start-up and exit (outside main)   $(share $((ours_ir - main_ir)))"
echo "  the records of both files          $(share "$records_ir")"
echo "  opening, closing, console          $(share $((main_ir - records_ir)))"

for name in ours writer; do
    echo
    echo "system calls, $name, in order:"
    sed -e 's/^[0-9]* *//' -e 's/(.*//' -e '/^+++/d' -e '/^---/d' "$work/$name.strace" |
        awk '$0 == last { n++; next } { if (NR > 1) print "  " last (n > 1 ? " x" n : ""); last = $0; n = 1 }
             END { print "  " last (n > 1 ? " x" n : "") }'
done

echo
(cd "$work/timing" && hyperfine -N --warmup 50 --runs "${RUNS:-500}" \
    --export-markdown "$work/hyperfine.md" "$ours" "$writer")
