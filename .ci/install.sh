#!/usr/bin/env bash
# Everything the CI scripts need on a fresh Debian 12 machine, in one list.
# .ci/run calls it first; the other scripts call it when they run on their
# own as root.  Once all of it is there it changes nothing and asks no mirror.
#
#   bash .ci/install.sh          (as root)
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
    # The README's build and tests, the manual page's check.
    cmake g++ make libgtest-dev libmpfr-dev libgmp-dev strace groff-base
    # The sanitizers, the fuzzers and the lint.
    clang libclang-rt-14-dev clang-tidy clang-format
    # The Debian packages: their builds as an ordinary user, lintian, the
    # autopkgtest, and the arm64 C and C++ libraries beside the native ones
    # (Debian's multiarch cross packages), for dpkg-shlibdeps and qemu.
    dpkg-dev debhelper fakeroot git lintian autopkgtest
    crossbuild-essential-arm64 libc6-dev:arm64 libstdc++-12-dev:arm64
    # The cross builds and the downloads: MinGW and Wine, the static aarch64
    # program under qemu, the archives, an empty root for a run.
    googletest g++-mingw-w64-x86-64 wine wine64 g++-aarch64-linux-gnu libc6-dev-arm64-cross
    qemu-user qemu-user-static unzip zip util-linux
    # WebAssembly: Debian's clang and lld for wasm32 with wasi-libc and libc++,
    # the page's three browser engines (Chromium, Firefox ESR, and WebKitGTK's
    # WebDriver and MiniBrowser under Xvfb), and the libraries of Debian's
    # Node 18, whose own packages .ci/wasi.sh unpacks beside the Node on PATH.
    lld llvm-14 wasi-libc libc++-14-dev-wasm32 libc++abi-14-dev-wasm32 libclang-rt-14-dev-wasm32
    chromium firefox-esr webkit2gtk-driver xvfb
    libuv1 libicu72 libc-ares2 libnghttp2-14 libbrotli1 libssl3 zlib1g
    # The reproducibility check's second build a year later (faketime), and
    # the bench, bench/run.sh (valgrind, time, hyperfine).
    faketime valgrind time hyperfine
)
# The package's own build dependencies, natively and for the arm64 cross build.
build_dependencies=("" "-aarm64 -Pcross,nocheck")

missing() {
    dpkg --print-foreign-architectures | grep -qx arm64 || return 0
    local status
    status=$(dpkg-query -W -f '${db:Status-Abbrev}\n' "${packages[@]}" 2>/dev/null) || return 0
    grep -qv '^ii' <<<"$status" && return 0
    local options
    for options in "${build_dependencies[@]}"; do
        # shellcheck disable=SC2086
        dpkg-checkbuilddeps $options >/dev/null 2>&1 || return 0
    done
    return 1
}
if ! missing; then
    exit 0
fi
if [ "$(id -u)" != 0 ]; then
    echo "install.sh: packages are missing; run it as root" >&2
    exit 1
fi

export DEBIAN_FRONTEND=noninteractive
apt=(apt-get -o DPkg::Lock::Timeout=900 -y -q --no-install-recommends)
# dpkg does not wait for its lock as apt-get does: it is tried again for as long.
if ! dpkg --print-foreign-architectures | grep -qx arm64; then
    for _ in $(seq 180); do
        dpkg --add-architecture arm64 2>/dev/null && break
        sleep 5
    done
    dpkg --print-foreign-architectures | grep -qx arm64 || dpkg --add-architecture arm64
fi
apt-get -o DPkg::Lock::Timeout=900 update -q
"${apt[@]}" install "${packages[@]}"
for options in "${build_dependencies[@]}"; do
    # shellcheck disable=SC2086
    "${apt[@]}" build-dep $options ./
done
