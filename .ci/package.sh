#!/usr/bin/env bash
# The Debian packages and the installation, as a Debian maintainer and a user
# meet them.  Every package is built by an ordinary user (as root: the user
# secplot-build, made if missing) in a copy of the tracked files that it owns:
#
#   1. dpkg-buildpackage -us -uc: the source package and the .deb of this
#      machine, with the test suite run by dh_auto_test as that user;
#   2. again in another folder with DEB_BUILD_OPTIONS=nocheck and the nocheck
#      profile: the tests neither built nor run, and the same .deb bytes;
#   3. lintian --pedantic -I -E on the .changes prints no tag, and
#      --show-overrides only the commented informational override;
#   4. autopkgtest -- null (as root) runs debian/tests against the .deb;
#   5. the .deb's fields and files: linked dynamically with the hardening
#      flags and the C library alone (no C++ runtime: its only NEEDED entry is
#      libc.so.6, and Depends names libc6 alone), stripped by debhelper into
#      the -dbgsym package, changelog.gz made from debian/changelog; its
#      program writes the expected files;
#   6. the arm64 .deb (dpkg-buildpackage -aarm64 -Pcross,nocheck), lintian-clean,
#      its program run under qemu with the arm64 libraries;
#   7. cmake --install puts the program and the manual page into a prefix and
#      nothing else, and its manifest removes them;
#   8. a configure without GoogleTest says what to install;
#   9. the static PIE option builds a program that gives the same bytes;
#  10. the run's two files and what a package build leaves are ignored by
#      git in the checkout.
#
#   bash .ci/package.sh          (as root it installs what it needs first)
#
# Logs and the other builds go to build-package/ in the work tree.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
out=$root/build-package

if [ "$(id -u)" = 0 ]; then
    bash "$root/.ci/install.sh"
fi
# shellcheck source=.ci/checks.sh
source "$root/.ci/checks.sh"
use_builder

# The libraries a program names in its NEEDED entries, all on one line.
needed_libraries() {  # program
    readelf -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p' | tr '\n' ' ' | sed 's/ $//'
}

rm -rf "$out"
mkdir -p "$out"
work=$(mktemp -d /tmp/secplot-package.XXXXXX)
chmod 0755 "$work"

# Every apt and dpkg change waits for the lock as .ci/install.sh does, since
# the machine may be installing something else; autopkgtest's apt-get gets it
# through APT_CONFIG.  What the autopkgtest installs on the host (the package
# and autopkgtest's package of the test's dependencies) leaves again however
# the script ends, unless it was there before.
apt_lock_timeout=900
apt_purge() {  # package...
    DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=$apt_lock_timeout -y -q purge "$@" >/dev/null
}
printf 'DPkg::Lock::Timeout "%s";\n' "$apt_lock_timeout" >"$work/apt.conf"
host_packages=(secplot autopkgtest-satdep)
installed_before=()
installed() { [ "$(dpkg-query -W -f '${db:Status-Abbrev}' "$1" 2>/dev/null)" = "ii " ]; }
for package in "${host_packages[@]}"; do
    if installed "$package"; then
        installed_before+=("$package")
    fi
done
leave_the_host_as_it_was() {
    local package status
    local -a left=()
    for package in "${host_packages[@]}"; do
        status=$(dpkg-query -W -f '${db:Status-Abbrev}' "$package" 2>/dev/null || true)
        if [ -n "$status" ] && [ "${status:1:1}" != n ] && [[ " ${installed_before[*]} " != *" $package "* ]]; then
            left+=("$package")
        fi
    done
    if [ ${#left[@]} -gt 0 ]; then
        echo "package: removing what the run installed on this machine: ${left[*]}"
        apt_purge "${left[@]}" || echo "package: apt-get purge ${left[*]} failed; remove them by hand" >&2
    fi
    rm -rf "$work"
}
trap leave_the_host_as_it_was EXIT

# The native program, the reference of the packaged ones and the installation.
quietly "$out/native.log" cmake -S . -B "$out/native" -DBUILD_TESTING=OFF
quietly "$out/native-build.log" cmake --build "$out/native" -j"$jobs"
expected_files_build=$out/expected-files
version=$(built_version "$out/native")
architecture=$(dpkg --print-architecture)

package_build() {  # folder log [environment and options...]
    (cd "$1/secplot-$version" && quietly "$2" as_builder env "${@:3}")
}

echo "The package, built as $builder:"
# Each in a folder of the builder's, where dpkg-buildpackage writes the packages.
for build in first second arm64; do
    source_copy "$work/$build/secplot-$version" "$builder"
    chown "$builder": "$work/$build"
done
# What a checkout may hold beside the tracked files stays out of the source package.
mkdir "$work/first/secplot-$version/build-leftover"
touch "$work/first/secplot-$version/build-leftover/CMakeCache.txt" "$work/first/secplot-$version/GRAPH.TXT"
chown -R "$builder": "$work/first"
package_build "$work/first" "$out/first.log" DEB_BUILD_OPTIONS="parallel=$jobs" dpkg-buildpackage -us -uc
package_build "$work/second" "$out/second.log" DEB_BUILD_OPTIONS="parallel=$jobs nocheck" \
    dpkg-buildpackage -Pnocheck -us -uc -b
deb_name=secplot_${version}_${architecture}.deb
deb=$work/first/$deb_name
changes=$work/first/secplot_${version}_${architecture}.changes

check "dh_auto_test ran the tests as $builder, all passed or skipped with a reason" \
    grep -q '^100% tests passed, 0 tests failed' "$out/first.log"
skipped=$(grep -E '^[0-9]+: .*: Skipped$' -A1 "$out/first.log" | grep -vE 'Skipped$|^--$' | sed 's/^[0-9]*: //' | sort -u)
if [ -n "$skipped" ]; then
    echo "    skipped as $builder, because:"
    printf '%s\n' "$skipped" | sed 's/^/      /'
fi
check "nocheck: configured with -DBUILD_TESTING=OFF, no test built or run" \
    sh -c "grep -q -- '-DBUILD_TESTING=OFF' '$out/second.log' && ! grep -q 'tests passed' '$out/second.log' &&
           ! grep -q 'gtest' '$out/second.log'"
check "the two builds give the same .deb bytes" cmp "$deb" "$work/second/$deb_name"
check "and the same -dbgsym package" \
    cmp "$work/first/secplot-dbgsym_${version}_${architecture}.deb" \
    "$work/second/secplot-dbgsym_${version}_${architecture}.deb"
check "the source package: .dsc and secplot_$version.tar.xz" \
    test -f "$work/first/secplot_$version.dsc" -a -f "$work/first/secplot_$version.tar.xz"
# dpkg-source leaves out what only the version control uses (.gitignore, .gitattributes).
check "the source package holds the tracked files, nothing else" \
    cmp <(tar -tJf "$work/first/secplot_$version.tar.xz" | sed "s|^secplot-$version/||" | grep -v '/$' | grep -v '^$' |
        sort) <(git ls-files | grep -Ev '(^|/)\.git(ignore|attributes)$' | sort)

# As the builder: as root lintian adds a warning of its own about root.
lintian_quiet() {  # .changes -> no tag printed, status 0
    local report status=0
    report=$(cd "$(dirname "$1")" && as_builder lintian --pedantic -I -E "$(basename "$1")" 2>&1) || status=$?
    if [ -n "$report" ]; then
        printf '%s\n' "$report" | sed 's/^/    /'
    fi
    [ "$status" = 0 ] && [ -z "$report" ]
}
check "lintian --pedantic -I -E on the .changes: no tag, status 0" lintian_quiet "$changes"
overrides_status=0
overrides=$(cd "$work/first" && as_builder lintian --pedantic -I -E --show-overrides "$(basename "$changes")" 2>&1) ||
    overrides_status=$?
printf '%s\n' "$overrides" | sed 's/^/    /'
check "--show-overrides: status 0, only the informational hardening-no-fortify-functions, with its reason" \
    test "$overrides_status:$(printf '%s\n' "$overrides" | grep -v '^N: ' | grep -v '^N:$')" = \
    "0:O: secplot: hardening-no-fortify-functions [usr/bin/secplot]"

# debian/tests against the package, on this machine: it installs the .deb
# and what the test needs, so it runs as root, and the package leaves again.
if [ "$(id -u)" = 0 ]; then
    check "autopkgtest -- null: the installed program writes the oracle's files, its options answer" \
        quietly "$out/autopkgtest.log" env DEBIAN_FRONTEND=noninteractive APT_CONFIG="$work/apt.conf" \
        autopkgtest "$work/first/secplot_$version.dsc" "$deb" -- null
    grep -E '^(ok|FAILED): ' "$out/autopkgtest.log" | sed 's/^/    /'
    if [[ " ${installed_before[*]} " != *" secplot "* ]]; then
        apt_purge secplot
    fi
else
    echo "  skipped: the autopkgtest, because it installs the package (as root only)"
fi

field() { dpkg-deb -f "$deb" "$1"; }
maintainer=$(changelog_field Maintainer)
changelog_version=$(changelog_field Version)
check "Version: the changelog's, $changelog_version" test "$(field Version)" = "$changelog_version"
check "Architecture: $architecture" test "$(field Architecture)" = "$architecture"
check "Maintainer: the changelog's, $maintainer" test "$(field Maintainer)" = "$maintainer"
check "the control file's Maintainer is the same" \
    grep -qxF "Maintainer: $maintainer" debian/control
check "Depends on the C library alone (shlibs), no Built-Using" \
    sh -c "dpkg-deb -f '$deb' Depends | grep -Eqx 'libc6 \(>= [^)]*\)' && test -z \"\$(dpkg-deb -f '$deb' Built-Using)\""

contents=$(dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | sort | tr '\n' ' ')
expected="./usr/bin/secplot ./usr/share/doc/secplot/changelog.gz ./usr/share/doc/secplot/copyright \
./usr/share/lintian/overrides/secplot ./usr/share/man/man1/secplot.1.gz "
check "its files: the program, copyright, changelog.gz, the override, secplot.1.gz" test "$contents" = "$expected"
check "no file dated after the changelog's date" \
    test -z "$(dpkg-deb --fsys-tarfile "$deb" | tar -t --full-time -v |
        awk -v limit="$(date -u -d "@$(changelog_field Timestamp)" '+%Y-%m-%d %H:%M:%S')" '($4 " " $5) > limit')"

unpacked=$work/unpacked
dpkg-deb -x "$deb" "$unpacked"
program=$unpacked/usr/bin/secplot
check "changelog.gz is debian/changelog" cmp <(gzip -dc "$unpacked/usr/share/doc/secplot/changelog.gz") debian/changelog
check "secplot.1.gz is the generated page" cmp <(gzip -dc "$unpacked/usr/share/man/man1/secplot.1.gz") \
    "$out/native/doc/secplot.1"
# debian/copyright in the machine-readable format, with LICENSE's holder and
# text (each line indented, an empty one written " .").
copyright_is_licence() {
    grep -qx "Copyright: $(sed -n 's/^Copyright (c) //p' LICENSE)" debian/copyright &&
        cmp <(sed -n '/^Permission/,$p' LICENSE) \
            <(sed -n '/^License: Expat$/,$p' debian/copyright | tail -n +2 | sed 's/^ //; s/^\.$//')
}
check "copyright: LICENSE's holder and text under License: Expat" copyright_is_licence
check "the program is linked dynamically, an interpreter and the C library alone (NEEDED libc.so.6)" \
    sh -c "test '$(needed_libraries "$program")' = libc.so.6 && readelf -l '$program' | grep -q INTERP"
check "hardened: PIE, full RELRO, BIND_NOW" \
    sh -c "readelf -h '$program' | grep -q 'Type: *DYN' && readelf -l '$program' | grep -q GNU_RELRO &&
           readelf -d '$program' | grep -q 'FLAGS.*NOW'"
check "stripped by debhelper, its debug information in the -dbgsym package" \
    sh -c "! readelf -S '$program' | grep -Eq ' \\.(symtab|debug_info) ' &&
           dpkg-deb -c '$work/first/secplot-dbgsym_${version}_${architecture}.deb' | grep -c '/usr/lib/debug/.build-id/.*\\.debug' >/dev/null"
check "the packaged program writes the expected files" writes_expected_files "$work/run-deb" "$program"

echo "The arm64 package, cross-built:"
package_build "$work/arm64" "$out/arm64.log" DEB_BUILD_OPTIONS="parallel=$jobs nocheck" \
    dpkg-buildpackage -aarm64 -Pcross,nocheck -us -uc -b
arm_deb=$work/arm64/secplot_${version}_arm64.deb
check "Architecture: arm64" test "$(dpkg-deb -f "$arm_deb" Architecture)" = arm64
check "lintian --pedantic -I -E on its .changes: no tag, status 0" \
    lintian_quiet "$work/arm64/secplot_${version}_arm64.changes"
dpkg-deb -x "$arm_deb" "$work/unpacked-arm64"
arm_program=$work/unpacked-arm64/usr/bin/secplot
# The stack protector's guard lives in the dynamic loader there, which is the C library's too.
check "an AArch64 program, linked dynamically with the C library alone (NEEDED libc.so.6 and its loader)" \
    sh -c "readelf -h '$arm_program' | grep -q 'Machine: *AArch64' &&
           test '$(needed_libraries "$arm_program")' = 'libc.so.6 ld-linux-aarch64.so.1'"
check "under qemu with the arm64 libraries it writes the expected files" \
    writes_expected_files "$work/run-arm64" qemu-aarch64 -L /usr/aarch64-linux-gnu "$arm_program"

echo "The installation:"
# A space in the prefix: the manifest's names are one a line.
prefix="$out/prefix with space"
quietly "$out/install.log" cmake --install "$out/native" --prefix "$prefix"
check "cmake --install: the program and the manual page, nothing else" \
    test "$(cd "$prefix" && find . -type f | sort | tr '\n' ' ')" = "./bin/secplot ./share/man/man1/secplot.1 "
check "the manifest names what it installed" \
    test "$(sort "$out/native/install_manifest.txt" | tr '\n' ' ')" = \
    "$prefix/bin/secplot $prefix/share/man/man1/secplot.1 "
xargs -d '\n' rm <"$out/native/install_manifest.txt"
check "xargs -d '\n' rm < install_manifest.txt removes it, in a prefix with a space" test -z "$(find "$prefix" -type f)"

echo "Configuring:"
no_gtest_log=$out/no-gtest.log
if cmake -S . -B "$out/no-gtest" -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON >"$no_gtest_log" 2>&1; then
    check "a configure without GoogleTest stops" false
else
    check "without GoogleTest: says to install libgtest-dev or to use -DBUILD_TESTING=OFF" \
        sh -c "tr -s ' \\n' ' ' <'$no_gtest_log' | grep -q 'apt-get install libgtest-dev' &&
               tr -s ' \\n' ' ' <'$no_gtest_log' | grep -q -- '-DBUILD_TESTING=OFF'"
fi

quietly "$out/pie.log" cmake --preset release -B "$out/pie" -DSECPLOT_STATIC_PIE=ON
quietly "$out/pie-build.log" cmake --build "$out/pie" -j"$jobs"
check "SECPLOT_STATIC_PIE=ON: a static PIE (no interpreter, position independent)" \
    sh -c "readelf -h '$out/pie/secplot' | grep -q 'Type: *DYN' && ! readelf -l '$out/pie/secplot' | grep -q INTERP"
check "the static PIE writes the expected files" writes_expected_files "$work/run-pie" "$out/pie/secplot"

echo "The checkout:"
for file in GRAPH.TXT POINTS.TXT; do
    check "$file is ignored by git" git check-ignore -q "$file"
done
# The first build's tree, against the tracked files: what is left over.
not_ignored_leftovers() {
    (cd "$work/first/secplot-$version" && find . -type f -printf '%P\n' | LC_ALL=C sort) |
        LC_ALL=C comm -23 - <(git ls-files | LC_ALL=C sort) |
        git check-ignore --stdin --non-matching --verbose | sed -n 's/^::\t//p'
}
leftovers=$(not_ignored_leftovers)
check "what dpkg-buildpackage leaves in the tree is ignored by git${leftovers:+ (not: $leftovers)}" test -z "$leftovers"

echo "package: $passed passed, $failed failed"
[ "$failed" = 0 ]
