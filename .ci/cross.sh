#!/usr/bin/env bash
# Cross builds and the downloads for other systems: the program for 64-bit
# Windows (run under Wine) and the static programs for x86-64 and 64-bit Arm
# Linux (the Arm one under qemu), packaged as their users get them:
# secplot-X.Y.Z-win64.zip, secplot-X.Y.Z-linux-x86_64.tar.gz and
# secplot-X.Y.Z-linux-aarch64.tar.gz, whose contents are checked (the zip's
# texts in CR LF and its --help naming NUL; the static programs without a
# NEEDED entry, run in an empty root).  The programs taken out of them are
# the program under test of the end-to-end tests' table of runs (ctest -L
# compare), each case judged against the tests' oracle (tests/support).  The
# unit tests are then built for both targets and run under the emulators.
# (The Debian packages, arm64 included, are .ci/package.sh's.)
#
#   bash .ci/cross.sh                 (as root it installs what it needs first)
#   bash .ci/cross.sh windows-layer   (only the Windows layer's own tests under
#                                      Wine: windows_services_test, file_services_test)
#
# Builds go to build-cross/ in the work tree (their logs beside them, shown
# when a build fails); runs happen in a temporary folder.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
out=$root/build-cross

# shellcheck source=.ci/phases.sh
source "$root/.ci/phases.sh"

if [ "$(id -u)" = 0 ]; then
    bash "$root/.ci/install.sh"
fi
# shellcheck source=.ci/checks.sh
source "$root/.ci/checks.sh"

# GoogleTest has no packages for the targets: it is built from Debian's
# sources with the target's toolchain and installed into the build folder,
# then the unit tests (all of them, or the given targets) are built for the
# target and run under its emulator, those of the given suites only when
# targets are given.
cross_tests() {  # target toolchain [suites targets...]
    local gdir=$out/gtest-$1 tdir=$out/tests-$1
    local -a build=() select=()
    if [ -n "${3:-}" ]; then
        build=(--target "${@:4}")
        select=(-R "(^|/)($3)\\.")
    fi
    quietly "$gdir.log" cmake -S /usr/src/googletest -B "$gdir" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/$2" \
        -DCMAKE_BUILD_TYPE=Release -DBUILD_GMOCK=OFF -DINSTALL_GTEST=ON -DCMAKE_INSTALL_PREFIX="$gdir/prefix" &&
        quietly "$gdir-build.log" cmake --build "$gdir" -j"$jobs" &&
        quietly "$gdir-install.log" cmake --install "$gdir" &&
        quietly "$tdir.log" cmake -S "$root" -B "$tdir" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/$2" -DBUILD_TESTING=ON \
            -DCMAKE_COMPILE_WARNING_AS_ERROR=ON -DGTest_DIR="$gdir/prefix/lib/cmake/GTest" &&
        quietly "$tdir-build.log" cmake --build "$tdir" -j"$jobs" "${build[@]}" || return 1
    echo "Unit tests for $1 under $( [ "$1" = aarch64 ] && echo qemu || echo Wine ):"
    ctest --test-dir "$tdir" --output-on-failure -j"$jobs" "${select[@]}" </dev/null
}
windows_layer_suites="WindowsLayer|FileServicesTest"
if [ "${1:-}" = windows-layer ]; then
    mkdir -p "$out"
    cross_tests windows toolchain-mingw64.cmake "$windows_layer_suites" windows_services_test file_services_test
    exit
fi
phase "install"

wine_cmd=$(command -v wine64 || command -v wine || echo /usr/lib/wine/wine64)
qemu_cmd=$(command -v qemu-aarch64 || command -v qemu-aarch64-static)

# --- Builds of the product -------------------------------------------------

# Each download by its preset (CMakePresets.json), with warnings as errors,
# then packed by its package target; always from scratch: a cached compiler
# would outlive a toolchain change.
rm -rf "$out"
mkdir -p "$out"
build_by_preset --package linux "$out/native"
build_by_preset --package win64 "$out/mingw64"
build_by_preset --package linux-aarch64 "$out/aarch64"
# The Windows layer stays warning-free with MinGW's other thread flavour too.
quietly "$out/mingw64-win32.log" cmake --preset win64 -B "$out/mingw64-win32" -DCMAKE_COMPILE_WARNING_AS_ERROR=ON \
    -DSECPLOT_THREADS_FLAVOUR=-win32
quietly "$out/mingw64-win32-build.log" cmake --build "$out/mingw64-win32" -j"$jobs" --target secplot_system
phase "product builds"

# --- The downloads ------------------------------------------------------------
# The Windows zip and the two static tarballs; the runs below use the programs
# taken out of them.
expected_files_build=$out/expected-files
version=$(built_version "$out/native")
zip=$out/mingw64/secplot-$version-win64.zip
unpacked=$out/unpacked
mkdir -p "$unpacked"

echo "The Windows zip:"
check "it is $(basename "$zip")" test -f "$zip"
unzip -q "$zip" -d "$unpacked"
zip_dir=$unpacked/secplot-$version-win64
zip_files=$(cd "$unpacked" && find . -type f | sort | tr '\n' ' ')
expected_zip="./secplot-$version-win64/LICENSE.txt ./secplot-$version-win64/README.txt \
./secplot-$version-win64/THIRD-PARTY-NOTICES.txt ./secplot-$version-win64/secplot.exe \
./secplot-$version-win64/secplot.txt "
check "it holds secplot.exe, README.txt, LICENSE.txt, THIRD-PARTY-NOTICES.txt, secplot.txt in one folder" \
    test "$zip_files" = "$expected_zip"
check "THIRD-PARTY-NOTICES.txt names every library the link of secplot.exe took in" \
    notices_name_the_link "$out/mingw64/secplot.map" "$zip_dir/THIRD-PARTY-NOTICES.txt"
crlf_text() {  # file: plain ASCII, every line ended by CR LF
    [ -s "$1" ] && ! LC_ALL=C grep -q '[^ -~'$'\r'']' "$1" && [ "$(tail -c 2 "$1" | od -An -c | tr -d ' ')" = '\r\n' ] &&
        [ "$(tr -cd '\n' <"$1" | wc -c)" = "$(grep -c $'\r$' "$1")" ]
}
for text in README.txt LICENSE.txt secplot.txt; do
    check "$text is ASCII text with CR LF line ends" crlf_text "$zip_dir/$text"
done
check "README.txt: cmd and PowerShell, secplot < NUL, %ERRORLEVEL% and \$LASTEXITCODE" \
    sh -c "grep -q 'PowerShell' '$zip_dir/README.txt' && grep -q 'secplot.exe < NUL' '$zip_dir/README.txt' &&
           grep -q '%ERRORLEVEL%' '$zip_dir/README.txt' && grep -qF '\$LASTEXITCODE' '$zip_dir/README.txt'"
check "secplot.txt is the manual, its Linux-only parts named first" \
    sh -c "head -1 '$zip_dir/secplot.txt' | grep -q '^SECPLOT ON WINDOWS' && grep -q '^NAME' '$zip_dir/secplot.txt'"

echo "The static tarballs:"
# In an empty root that holds only the program (and the emulator beside it):
# the program needs nothing of the system.  A root of one's own needs a user
# namespace, which some containers do not allow.
empty_root_reason=
if ! unshare --user --map-root-user true 2>/dev/null; then
    empty_root_reason="user namespaces are not allowed here (unshare --user fails)"
fi
runs_in_empty_root() {  # program [emulator]
    local dir=$scratch_roots/$(basename "$(dirname "$1")") file
    rm -rf "$dir" "$dir.expected"
    mkdir -p "$dir" "$dir.expected"
    expected_files "$dir.expected" || return 1
    cp "$1" "$dir/secplot"
    local -a command=(/secplot)
    if [ -n "${2:-}" ]; then
        cp "$2" "$dir/emulator"
        command=(/emulator /secplot)
    fi
    unshare --user --map-root-user chroot "$dir" "${command[@]}" </dev/null >/dev/null || return 1
    for file in GRAPH.TXT POINTS.TXT; do
        cmp "$dir.expected/$file" "$dir/$file" || return 1
    done
}
scratch_roots=$(mktemp -d)
for target in x86_64 aarch64; do
    folder=native
    [ "$target" = aarch64 ] && folder=aarch64
    name=secplot-$version-linux-$target
    tarball=$out/$folder/$name.tar.gz
    check "$name.tar.gz: one folder with secplot, secplot.1, LICENSE, README, THIRD-PARTY-NOTICES" \
        test "$(tar -tzf "$tarball" | grep -v '/$' | sort | tr '\n' ' ')" = \
        "$name/LICENSE $name/README $name/THIRD-PARTY-NOTICES $name/secplot $name/secplot.1 "
    tar -xzf "$tarball" -C "$unpacked"
    check "  THIRD-PARTY-NOTICES names every library the program's link took in" \
        notices_name_the_link "$out/$folder/secplot.map" "$unpacked/$name/THIRD-PARTY-NOTICES"
    check "  and says how to link it again with another C library" \
        grep -q '^---- Relinking the program with another C library' "$unpacked/$name/THIRD-PARTY-NOTICES"
    program=$unpacked/$name/secplot
    check "  its program: no NEEDED entry, no interpreter, stripped" \
        sh -c "! readelf -d '$program' | grep -q NEEDED && ! readelf -l '$program' | grep -q INTERP &&
               ! readelf -S '$program' | grep -q ' \.symtab '"
    # The oldest kernel the program accepts is its ELF note's, "3.2.0".
    kernel=$(readelf -n "$program" | sed -n 's/^ *OS: Linux, ABI: \([0-9.]*\)\.0$/\1/p' | head -n 1)
    processor=x86-64
    [ "$target" = aarch64 ] && processor="64-bit Arm"
    check "  its README gives the kernel its ELF note asks for: Linux $kernel or later on $processor" \
        sh -c "test -n '$kernel' && tr -s ' \\n' ' ' <'$unpacked/$name/README' | grep -qF 'Linux $kernel or later on $processor'"
    emulator=
    if [ "$target" = aarch64 ]; then
        emulator=$(command -v qemu-aarch64-static)
        check "  an AArch64 program" sh -c "readelf -h '$program' | grep -q 'Machine: *AArch64'"
    fi
    if [ -n "$empty_root_reason" ]; then
        echo "  skipped: the run in an empty root, because $empty_root_reason"
    else
        check "  in an empty root${emulator:+ under qemu-aarch64-static} it writes the expected files" \
            runs_in_empty_root "$program" "$emulator"
    fi
done
rm -rf "$scratch_roots"

# The runs happen under /tmp, with the binaries copied into a 0755 folder, so
# that uid 65534 can reach them for the read-only case.
scratch=$(mktemp -d)
chmod 0755 "$scratch"
as_nobody=()
cleanup() {
    # Wine's server leaves by itself a few seconds after its last program.
    WINEPREFIX=$scratch/wineprefix wineserver -w 2>/dev/null || true
    if [ ${#as_nobody[@]} -gt 0 ]; then
        "${as_nobody[@]}" wineserver -w 2>/dev/null || true
    fi
    rm -rf "$scratch"
}
trap cleanup EXIT
mkdir "$scratch/bin" "$scratch/home"
cp "$unpacked/secplot-$version-linux-aarch64/secplot" "$scratch/bin/secplot-aarch64"
cp "$zip_dir/secplot.exe" "$scratch/bin/secplot.exe"
chmod 0755 "$scratch/bin" "$scratch/bin"/*

# Wine without a display, its Mono and Gecko installers switched off, its own
# messages silenced; they go to standard error, which is never compared.
unset DISPLAY WAYLAND_DISPLAY
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export WINEPREFIX=$scratch/wineprefix
quietly "$scratch/wineboot.log" "$wine_cmd" wineboot --init </dev/null
wineserver -w

# Permission bits do not stop root: the read-only case runs as uid 65534,
# with a Wine prefix of its own (Wine refuses a prefix owned by another user).
if [ "$(id -u)" = 0 ]; then
    chown 65534:65534 "$scratch/home"
    as_nobody=(setpriv --reuid=65534 --regid=65534 --clear-groups
        env HOME="$scratch/home" WINEPREFIX="$scratch/home/wineprefix")
    quietly "$scratch/wineboot-nobody.log" "${as_nobody[@]}" "$wine_cmd" wineboot --init </dev/null
    "${as_nobody[@]}" wineserver -w
fi

echo "secplot.exe under Wine:"
windows_answer() {  # arguments... -> standard output, status checked
    (cd "$scratch/home" && "$wine_cmd" "$scratch/bin/secplot.exe" "$@" </dev/null 2>/dev/null)
}
windows_help=$(windows_answer --help | tr -d '\r')
check "--help names NUL and secplot.txt, neither /dev/null nor man" \
    sh -c 'printf "%s" "$1" | grep -q "< NUL" && printf "%s" "$1" | grep -q "secplot.txt" &&
           ! printf "%s" "$1" | grep -q "/dev/null" && ! printf "%s" "$1" | grep -q "man secplot"' - "$windows_help"
check "/? answers as --help does" test "$(windows_answer '/?' | tr -d '\r')" = "$windows_help"
windows_refusal() {  # argument: status 2, nothing on standard output, the refusal on standard error
    local status=0
    (cd "$scratch/home" && "$wine_cmd" "$scratch/bin/secplot.exe" "$1" </dev/null >"$scratch/refusal.stdout" \
        2>"$scratch/refusal.stderr") || status=$?
    [ "$status" = 2 ] && [ ! -s "$scratch/refusal.stdout" ] &&
        cmp -s "$scratch/refusal.stderr" <(printf "secplot: unrecognized argument '%s'\nTry 'secplot --help'.\n" "$1")
}
check "--bogus is refused with status 2, the refusal on standard error alone" windows_refusal --bogus
check "--version: the version, the copyright and the warranty lines" \
    sh -c 'test "$(printf "%s\n" "$1" | head -2)" = "secplot $2
Copyright (C) $3 The secplot developers." && printf "%s" "$1" | grep -q "^There is NO WARRANTY"' - \
    "$(windows_answer --version | tr -d '\r')" "$(changelog_field Version)" "$(date -u -d "@$(changelog_field Timestamp)" +%Y)"
check "it writes the expected files" writes_expected_files "$scratch/expected-windows" "$wine_cmd" "$scratch/bin/secplot.exe"
# cmd's redirection hands the program a handle of the file itself: with
# standard output on GRAPH.TXT the report is all that reaches that file.  (A
# Unix shell's redirection, and a FIFO by the name, are cases of the table of
# runs below.)
output_on_graph_under_cmd() {
    local dir=$scratch/output-on-graph status=0
    rm -rf "$dir" && mkdir -p "$dir" && cp "$scratch/bin/secplot.exe" "$dir/"
    (cd "$dir" && "$wine_cmd" cmd /c "secplot.exe > GRAPH.TXT" </dev/null >/dev/null 2>&1) || status=$?
    [ "$status" = 1 ] && [ ! -e "$dir/POINTS.TXT" ] &&
        cmp -s "$dir/GRAPH.TXT" <(printf '\r\n? Error: Protected file error in file GRAPH.TXT\r\n  Error Code 1035, Status  000B\r\nPC = 0102: 000A; SS = 0000, FP = 0000, SP = 0000\r\n')
}
check "under cmd, > GRAPH.TXT holds the report alone and the status is 1" output_on_graph_under_cmd
check "the Linux --help is unchanged: /dev/null and man secplot" \
    sh -c "'$out/native/secplot' --help | grep -q '/dev/null' && '$out/native/secplot' --help | grep -q \"man secplot\""

# --- The runs ---------------------------------------------------------------
# The table of runs of the end-to-end tests, with the packaged programs under
# Wine and qemu as the program under test.
compare_on() {  # machine command...
    local nobody=
    if [ ${#as_nobody[@]} -gt 0 ]; then
        nobody="${as_nobody[*]} ${*:2}"
    fi
    table_of_runs "$out/compare-$1.log" "$1" "$nobody" "${@:2}"
}
build_tests_targets end_to_end_test
echo "The table of runs on the other machines:"
check "the table of runs under Wine" compare_on wine "$wine_cmd" "$scratch/bin/secplot.exe"
check "the table of runs under qemu" compare_on qemu "$qemu_cmd" "$scratch/bin/secplot-aarch64"
phase "runs"

# --- Unit tests on the targets ---------------------------------------------

test_status=0
cross_tests aarch64 toolchain-aarch64.cmake || test_status=1
phase "aarch64 tests"
cross_tests windows toolchain-mingw64.cmake || test_status=1
phase "windows tests"

phase_summary "all of cross.sh"
echo "cross: $passed passed, $failed failed"
[ "$failed" = 0 ] && [ "$test_status" = 0 ]
