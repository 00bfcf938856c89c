#!/usr/bin/env bash
# The WebAssembly build and its downloads: secplot.wasm for WASI runtimes and
# the page that runs it in a browser (cmake/toolchain-wasi.cmake, with
# Debian's clang, wasi-libc and wasm32 libc++).  It builds the program, the
# page and the tests (GoogleTest built for wasm32 from Debian's sources),
# packs secplot-X.Y.Z-wasm32-wasi.zip, the page as one file,
# secplot-X.Y.Z.html, and secplot-X.Y.Z-page.zip, and checks their contents;
# runs the unit tests under Node's WASI (the Node on PATH, and Debian 12's
# Node 18 where it can be had), and the page's test in headless Chromium,
# Firefox ESR and WebKitGTK (under Xvfb) side by side, whose screenshots it
# keeps; and runs the end-to-end tests' table of runs (ctest -L compare)
# with the packaged secplot.wasm under both Nodes as the program under test,
# each case judged against the tests' oracle.
#
#   bash .ci/wasi.sh          (as root it installs what it needs first)
#
# Builds go to build-wasi-ci/ in the work tree (their logs beside them, shown
# when a build fails); runs happen in a temporary folder.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
out=$root/build-wasi-ci

# shellcheck source=.ci/phases.sh
source "$root/.ci/phases.sh"
# shellcheck source=.ci/checks.sh
source "$root/.ci/checks.sh"

# Debian 12's Node 18 cannot be installed beside the Node on PATH (both are
# the package nodejs), so its packages are unpacked into the build folder.
node18_packages=(nodejs=18.20.4+dfsg-1~deb12u3 libnode108=18.20.4+dfsg-1~deb12u3 node-acorn
    node-cjs-module-lexer node-undici)
if [ "$(id -u)" = 0 ]; then
    bash "$root/.ci/install.sh"
fi
phase "install"

rm -rf "$out"
mkdir -p "$out"

# Node 18: the packages unpacked, and a node that runs it with its libraries
# beside it and the JavaScript it loads from /usr/share/nodejs laid over that
# folder in a mount namespace of its own, so the system stays as it is.
# SECPLOT_RUN_AS, when set, is the command (setpriv ...) it then runs under.
node18=
node18_reason=
if [ "$(id -u)" != 0 ]; then
    node18_reason="laying Debian's Node 18 over /usr/share/nodejs needs root"
elif ! (mkdir -p "$out/node18/debs" && cd "$out/node18/debs" &&
    quietly "$out/node18.log" apt-get download "${node18_packages[@]}"); then
    node18_reason="Debian's Node 18 packages could not be downloaded"
else
    for deb in "$out"/node18/debs/*.deb; do
        dpkg-deb -x "$deb" "$out/node18/root"
    done
    node18=$out/node18/node
    cat >"$node18" <<'EOF'
#!/bin/sh
here=$(dirname "$0")/root
exec unshare --mount --propagation private sh -c '
    mount -t overlay overlay -o lowerdir="$0/usr/share:/usr/share" /usr/share &&
    exec $SECPLOT_RUN_AS env LD_LIBRARY_PATH="$0/usr/lib/x86_64-linux-gnu" "$0/usr/bin/node" "$@"' "$here" "$@"
EOF
    chmod 0755 "$node18" "$out/node18" "$out"
    if ! version=$("$node18" --version 2>&1) || [ "${version%%.*}" != v18 ]; then
        node18_reason="Debian's Node 18 does not run here: $version"
        node18=
    fi
fi
echo "Node on PATH: $(node --version); Debian's Node 18: ${node18:+$("$node18" --version)}${node18_reason}"

# --- The builds and the downloads ---------------------------------------------
# The WASI build with its tests (GoogleTest built in it from Debian's sources,
# cmake/googletest-wasi.cmake) and the downloads by their own preset.
build=$out/wasi
build_by_preset wasi-tests "$build"
download=$out/download
build_by_preset --package wasi "$download"
phase "builds"

version=$(built_version "$build")
unpacked=$out/unpacked
mkdir -p "$unpacked"
echo "The downloads:"
listing() {  # zip: its files, one line
    unzip -Z1 "$1" | grep -v '/$' | sort | tr '\n' ' '
}
wasi_name=secplot-$version-wasm32-wasi
page_name=secplot-$version-page
check "$wasi_name.zip: secplot.wasm, README.txt, LICENSE, THIRD-PARTY-NOTICES.txt, secplot.txt in one folder" \
    test "$(listing "$download/$wasi_name.zip")" = \
    "$wasi_name/LICENSE $wasi_name/README.txt $wasi_name/THIRD-PARTY-NOTICES.txt $wasi_name/secplot.txt $wasi_name/secplot.wasm "
# The licence notices are in the page and beside it.
notices=$download/THIRD-PARTY-NOTICES.txt
check "$page_name.zip: LICENSE, README.txt, THIRD-PARTY-NOTICES.txt, secplot.html in one folder" \
    test "$(listing "$download/$page_name.zip")" = \
    "$page_name/LICENSE $page_name/README.txt $page_name/THIRD-PARTY-NOTICES.txt $page_name/secplot.html "
unzip -q "$download/$wasi_name.zip" -d "$unpacked"
unzip -q "$download/$page_name.zip" -d "$unpacked"
for name in "$wasi_name" "$page_name"; do
    check "$name.zip: THIRD-PARTY-NOTICES.txt names every library the link of secplot.wasm took in" \
        notices_name_the_link "$download/secplot.map" "$unpacked/$name/THIRD-PARTY-NOTICES.txt"
done
module=$unpacked/$wasi_name/secplot.wasm
page=$unpacked/$page_name/secplot.html
check "secplot-$version.html is the zip's secplot.html, and the page tested below is the same" \
    sh -c "cmp -s '$download/secplot-$version.html' '$page' && cmp -s '$page' '$build/page/secplot.html'"
# The page holds the module the zip has (the build strips it once for both).
check "the zip's secplot.wasm is stripped, and the page needs no other file" \
    sh -c "! llvm-objdump-14 -h '$module' | grep -qE ' (name|\.debug)' &&
           ! grep -qE '(src|href)=\"[^d#]|fetch\\(|import\\(' '$page'"
# The text of the page's section of notices, unescaped, into a file.
notices_of_page() {  # page file
    node -e 'const fs = require("fs");
        const [, text] = fs.readFileSync(process.argv[1], "utf8").match(/<details id="notices">[^]*?<pre[^>]*>([^]*?)<\/pre>/) ?? [];
        const plain = (text ?? "").replace(/&lt;/g, "<").replace(/&gt;/g, ">").replace(/&amp;/g, "&");
        fs.writeFileSync(process.argv[2], plain)' "$1" "$2"
}
notices_of_page "$page" "$out/page-notices.txt"
check "the notices beside the page are the build's" cmp -s "$notices" "$unpacked/$page_name/THIRD-PARTY-NOTICES.txt"
check "secplot.html holds the same notices, in a section of their own" cmp -s "$out/page-notices.txt" "$notices"
check "secplot.html's notices name every library the link of secplot.wasm took in" \
    notices_name_the_link "$download/secplot.map" "$out/page-notices.txt"
check "the page's policy lets it load nothing: default-src 'none', its script and style by hash" \
    grep -q "http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; script-src 'sha256-[A-Za-z0-9+/=]*' 'wasm-unsafe-eval'; style-src 'sha256-[A-Za-z0-9+/=]*'; img-src data:; base-uri 'none'; form-action 'none'\"" "$page"
check "README.txt: Wasmtime, Wasmer, WasmEdge and Node.js, each granting the folder" \
    sh -c "grep -q 'wasmtime --dir=. ' '$unpacked/$wasi_name/README.txt' &&
           grep -q 'wasmer run --dir=. ' '$unpacked/$wasi_name/README.txt' &&
           grep -q 'wasmedge --dir .:. ' '$unpacked/$wasi_name/README.txt' &&
           grep -q \"preopens: {'.': '.'}\" '$unpacked/$wasi_name/README.txt'"
check "the page's README.txt: open secplot.html, and how to serve it for a phone" \
    sh -c "grep -q 'open secplot.html' '$unpacked/$page_name/README.txt' &&
           grep -q 'python3 -m http.server' '$unpacked/$page_name/README.txt'"
check "secplot.txt is the manual, its preface on WASI runtimes first" \
    sh -c "head -1 '$unpacked/$wasi_name/secplot.txt' | grep -q '^SECPLOT UNDER A WASI RUNTIME' &&
           grep -q '^NAME' '$unpacked/$wasi_name/secplot.txt'"
echo "  sizes: secplot.wasm $(stat -c %s "$module") bytes; secplot.html $(stat -c %s "$page") bytes," \
    "the page's zip $(stat -c %s "$download/$page_name.zip") bytes"

# --- The tests ----------------------------------------------------------------

quietly "$out/npm.log" npm ci --prefix "$build/tests/page" --no-audit --no-fund
test_status=0
echo "Unit tests and the page's test, under $(node --version):"
SECPLOT_PAGE_TEST_REQUIRED=1 ctest --test-dir "$build" --output-on-failure -j"$jobs" </dev/null || test_status=1
grep -h '^page: ' "$build/Testing/Temporary/LastTest.log" || true
for screenshot in page-screenshot.png page-screenshot-firefox.png page-screenshot-webkit.png; do
    echo "  the page's screenshot: $build/$screenshot"
    check "$screenshot is a PNG of 1280x800" sh -c \
        "[ \"\$(od -An -tx1 -j16 -N8 '$build/$screenshot' | tr -d ' \n')\" = 0000050000000320 ]"
done
phase "tests under Node $(node --version)"
if [ -n "$node18" ]; then
    echo "Unit tests under Debian's Node 18:"
    SECPLOT_NODE=$node18 ctest --test-dir "$build" --output-on-failure -j"$jobs" -E page_in_ </dev/null ||
        test_status=1
else
    echo "  skipped: the unit tests under Node 18, because $node18_reason"
fi
phase "tests under Node 18"

# --- The runs -----------------------------------------------------------------
# The table of runs of the end-to-end tests (ctest -L compare) with the
# packaged module under each Node as the program under test, in folders under
# /tmp that uid 65534 can reach: each case judged against the tests' oracle,
# a case that does not apply to Node skipped with its reason.
scratch=$(mktemp -d)
chmod 0755 "$scratch"
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/bin"
cp "$module" "$root/cmake/run-wasi.cjs" "$scratch/bin/"
chmod -R a+rX "$scratch/bin"
# Node 18 lays its files over /usr/share as root, then changes the user itself.
node18_as_nobody=
if [ -n "$node18" ] && [ "$(id -u)" = 0 ]; then
    node18_as_nobody=$scratch/bin/node18-as-nobody
    printf '#!/bin/sh\nSECPLOT_RUN_AS="setpriv --reuid=65534 --regid=65534 --clear-groups" exec "%s" "$@"\n' \
        "$node18" >"$node18_as_nobody"
    chmod 0755 "$node18_as_nobody"
fi
expected_files_build=$out/expected-files
module_run=("--no-warnings" "$scratch/bin/run-wasi.cjs" "$scratch/bin/secplot.wasm")
if build_tests_targets end_to_end_test; then
    check "the table of runs under Node $(node --version)" \
        table_of_runs "$out/compare-node.log" node "" "$(command -v node)" "${module_run[@]}"
    if [ -n "$node18" ]; then
        check "the table of runs under Debian's Node 18" table_of_runs "$out/compare-node18.log" node \
            "${node18_as_nobody:+$node18_as_nobody ${module_run[*]}}" "$node18" "${module_run[@]}"
    fi
else
    check "the end-to-end tests build for the table of runs" false
fi
phase "runs"

phase_summary "all of wasi.sh"
echo "wasi: $passed passed, $failed failed"
[ "$failed" = 0 ] && [ "$test_status" = 0 ]
