#!/usr/bin/env bash
# Builds the Linux library, the Windows DLL and the tools, then runs every test. Extra
# arguments go to ctest.
#
# The DLL, its Wine test and the .NET test need packages beyond a compiler; missing ones are
# installed with apt-get when this runs as root or sudo works without a password, otherwise
# the script stops and names them. PVX_LINUX_ONLY=1 builds and tests without the DLL, the
# Wine test and Mono, and says so.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${PVX_BUILD_DIR:-build}

missing=()
want() {  # present?, package...
    if ! eval "$1" >/dev/null 2>&1; then
        shift
        missing+=("$@")
    fi
}
want "command -v cmake" cmake
want "command -v ninja" ninja-build
want "command -v g++" g++
want "command -v pkg-config" pkg-config
want "command -v python3" python3
want "test -e /usr/include/gtest/gtest.h" libgtest-dev libgmock-dev googletest
want "test -e /usr/include/benchmark/benchmark.h" libbenchmark-dev
if [ "${PVX_LINUX_ONLY:-0}" = 1 ]; then
    echo "test.sh: PVX_LINUX_ONLY=1: PVX.dll, the Wine test and the .NET test are NOT built or run" >&2
    PVX_CMAKE_ARGS="${PVX_CMAKE_ARGS:-} -DPVX_WITH_WINDOWS=OFF"
else
    want "command -v x86_64-w64-mingw32-g++-posix" g++-mingw-w64-x86-64-posix \
        gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
    want "test -x /usr/lib/wine/wine64 || command -v wine64" wine64
    want "command -v mcs" mono-mcs
    want "command -v mono" mono-runtime
    want "test -e /usr/lib/mono/4.5/I18N.CJK.dll" libmono-i18n-cjk4.0-cil
fi
if [ ${#missing[@]} -gt 0 ]; then
    sudo=""
    if [ "$(id -u)" -ne 0 ]; then
        if command -v sudo >/dev/null && sudo -n true 2>/dev/null; then
            sudo=sudo
        else
            echo "test.sh: missing packages: ${missing[*]}" >&2
            echo "install them with:" >&2
            echo "    sudo apt-get install -y --no-install-recommends ${missing[*]}" >&2
            echo "or run PVX_LINUX_ONLY=1 $0 to test without PVX.dll and Mono" >&2
            exit 1
        fi
    fi
    echo "test.sh: installing ${missing[*]}"
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get update -q
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# shellcheck disable=SC2086
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=${PVX_BUILD_TYPE:-RelWithDebInfo} ${PVX_CMAKE_ARGS:-}
cmake --build "$build"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" "$@"
