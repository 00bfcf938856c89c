#!/usr/bin/env bash
# The Debian package and the installation as a maintainer and a user meet them:
#
#   1. the .deb, built twice from the same sources in two build folders with
#      SOURCE_DATE_EPOCH set (from the last commit), is the same bytes;
#   2. lintian --pedantic finds no error and no warning in it;
#   3. its fields and files: version, architecture, Built-Using, maintainer,
#      the copyright file from LICENSE, changelog.gz and secplot.1.gz made by
#      gzip -9n;
#   4. cmake --install puts a stripped program and the compressed page into a
#      prefix;
#   5. the source package holds the tracked files only;
#   6. a configure without GoogleTest says what to install;
#   7. the static PIE option builds a program that gives the same bytes;
#   8. the run's two files are ignored by git in the checkout.
#
#   bash .ci/package.sh          (as root it installs lintian first)
#
# Builds go to build-package/ in the work tree.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
out=$root/build-package
jobs=$(nproc)

if [ "$(id -u)" = 0 ]; then
    export DEBIAN_FRONTEND=noninteractive
    apt-get install -y -q --no-install-recommends lintian groff-base >/dev/null
fi

# shellcheck source=.ci/checks.sh
source "$root/.ci/checks.sh"

# Fails with the log when the step does.
quietly() {  # log command...
    if ! "${@:2}" >"$1" 2>&1; then
        cat "$1"
        return 1
    fi
}

if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
    SOURCE_DATE_EPOCH=$(git log -1 --format=%ct)
fi
export SOURCE_DATE_EPOCH

rm -rf "$out"
mkdir -p "$out"
for build in first second; do
    quietly "$out/$build.log" cmake --preset release -B "$out/$build"
    quietly "$out/$build-build.log" cmake --build "$out/$build" -j"$jobs"
    quietly "$out/$build-cpack.log" sh -c "cd '$out/$build' && cpack"
done
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$out/first/CMakeCache.txt")
maintainer=$(sed -n 's/^SECPLOT_PACKAGE_MAINTAINER:STRING=//p' "$out/first/CMakeCache.txt")
architecture=$(dpkg --print-architecture)
deb=$out/first/secplot_${version}_${architecture}.deb

echo "The package $(basename "$deb"):"
check "built twice in two folders, the same bytes" cmp "$deb" "$out/second/$(basename "$deb")"

lintian --pedantic --info --tag-display-limit 0 "$deb" >"$out/lintian.txt" 2>&1 || true
grep -v '^running with root privileges' "$out/lintian.txt" | sed 's/^/    /' || true
check "lintian: no error, no warning" lintian --pedantic --fail-on error,warning "$deb"

field() { dpkg-deb -f "$deb" "$1"; }
check "Version: $version" test "$(field Version)" = "$version"
check "Architecture: $architecture" test "$(field Architecture)" = "$architecture"
check "Maintainer from SECPLOT_PACKAGE_MAINTAINER" test "$(field Maintainer)" = "$maintainer"
check "Built-Using names the C library and GCC's runtimes" \
    sh -c "dpkg-deb -f '$deb' Built-Using | grep -Eq '(^|, )glibc \\(= [^)]+\\)' &&
           dpkg-deb -f '$deb' Built-Using | grep -Eq '(^|, )gcc-[0-9]+ \\(= [^)]+\\)'"
check "no Homepage field (there is no home page)" test -z "$(field Homepage)"

contents=$(dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | sort | tr '\n' ' ')
expected="./usr/bin/secplot ./usr/share/doc/secplot/changelog.gz ./usr/share/doc/secplot/copyright \
./usr/share/lintian/overrides/secplot ./usr/share/man/man1/secplot.1.gz "
check "its files: the program, copyright, changelog.gz, the override, secplot.1.gz" test "$contents" = "$expected"
check "no file dated after SOURCE_DATE_EPOCH" \
    test -z "$(dpkg-deb --fsys-tarfile "$deb" | tar -t --full-time -v |
        awk -v limit="$(date -u -d "@$SOURCE_DATE_EPOCH" '+%Y-%m-%d %H:%M:%S')" '($4 " " $5) > limit')"

unpacked=$out/unpacked
dpkg-deb -x "$deb" "$unpacked"
doc=$unpacked/usr/share/doc/secplot

# gzip -9n: no file name, and a zero time stamp (bytes 4 to 7 of the header).
made_by_gzip_n() {  # file
    local flags stamp
    flags=$(od -An -tu1 -j3 -N1 "$1" | tr -d ' ')
    stamp=$(od -An -tu4 -j4 -N4 "$1" | tr -d ' ')
    [ $((flags & 8)) = 0 ] && [ "$stamp" = 0 ]
}
check "changelog.gz is packaging/changelog" cmp <(gzip -dc "$doc/changelog.gz") packaging/changelog
check "changelog.gz without name or time stamp" made_by_gzip_n "$doc/changelog.gz"
check "secplot.1.gz is the generated page" cmp <(gzip -dc "$unpacked/usr/share/man/man1/secplot.1.gz") \
    "$out/first/doc/secplot.1"
check "secplot.1.gz without name or time stamp" made_by_gzip_n "$unpacked/usr/share/man/man1/secplot.1.gz"

# The copyright file: the machine-readable format, and LICENSE's copyright
# line and text (each line indented, an empty one written " .").
licence_text() { sed -n '/^Permission/,$p' LICENSE; }
copyright_text() { sed -n '/^License: Expat$/,$p' "$doc/copyright" | tail -n +2 | sed 's/^ //; s/^\.$//'; }
check "copyright: the machine-readable format" \
    grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' "$doc/copyright"
check "copyright: LICENSE's holder" \
    grep -qx "Copyright: $(sed -n 's/^Copyright (c) //p' LICENSE)" "$doc/copyright"
check "copyright: LICENSE's text under License: Expat" cmp <(licence_text) <(copyright_text)

echo "The installation:"
prefix=$out/prefix
quietly "$out/install.log" cmake --install "$out/first" --prefix "$prefix"
check "the program is stripped" sh -c "! readelf -S '$prefix/bin/secplot' | grep -Eq ' \\.(symtab|comment) '"
check "the manual page is compressed" test -f "$prefix/share/man/man1/secplot.1.gz"
check "no uncompressed manual page" test ! -e "$prefix/share/man/man1/secplot.1"

echo "The source package:"
quietly "$out/source.log" sh -c "cd '$out/first' && cpack --config CPackSourceConfig.cmake"
source_tgz=$out/first/secplot-$version.tar.gz
check "it holds the tracked files, nothing else" \
    cmp <(tar -tzf "$source_tgz" | sed "s|^secplot-$version/||" | grep -v '/$' | grep -v '^$' | sort) \
    <(git ls-files | sort)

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
same_run() {  # program program
    local a=$out/run-a b=$out/run-b file
    rm -rf "$a" "$b"
    mkdir -p "$a" "$b"
    (cd "$a" && "$1" </dev/null >stdout.bin) || return 1
    (cd "$b" && "$2" </dev/null >stdout.bin) || return 1
    for file in GRAPH.TXT POINTS.TXT stdout.bin; do
        cmp "$a/$file" "$b/$file" || return 1
    done
}
check "the static PIE gives the default build's bytes" same_run "$out/first/secplot" "$out/pie/secplot"

echo "The checkout:"
for file in GRAPH.TXT POINTS.TXT; do
    check "$file is ignored by git" git check-ignore -q "$file"
done

echo "package: $passed passed, $failed failed"
[ "$failed" = 0 ]
