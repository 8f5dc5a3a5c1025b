#!/usr/bin/env bash
# Builds the Linux library, the Windows DLL and the tools, then runs every test and prints the
# ten slowest. Extra arguments go to ctest.
#
# The Debian packages the tests use (scripts/packages.txt, tags demo, test and windows) are
# installed with apt-get when this runs as root or sudo works without a password; otherwise
# the script stops and prints the apt-get line. PVX_LINUX_ONLY=1 builds and tests without the
# DLL, the Wine tests and Mono, and says so. PVX_BUILD_DIR, PVX_BUILD_TYPE and PVX_CMAKE_ARGS
# choose the build folder, type and further configure options.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${PVX_BUILD_DIR:-build}

tags=(demo test windows)
if [ "${PVX_LINUX_ONLY:-0}" = 1 ]; then
    echo "test.sh: PVX_LINUX_ONLY=1: PVX.dll, the Wine test and the .NET test are NOT built or run" >&2
    PVX_CMAKE_ARGS="${PVX_CMAKE_ARGS:-} -DPVX_WITH_WINDOWS=OFF"
    tags=(demo test)
fi
if ! ./scripts/packages.sh install "${tags[@]}"; then
    echo "test.sh: install the packages above first, or run PVX_LINUX_ONLY=1 $0 to test without PVX.dll and Mono" >&2
    exit 1
fi

# shellcheck disable=SC2086
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=${PVX_BUILD_TYPE:-RelWithDebInfo} ${PVX_CMAKE_ARGS:-}
cmake --build "$build"
log=$(mktemp)
trap 'rm -f "$log"' EXIT
status=0
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" "$@" | tee "$log" || status=$?
# "NN/MM Test #K: name .....   Passed    1.23 sec"
echo "The ten slowest tests:"
sed -nE 's/^ *[0-9]+\/[0-9]+ Test +#[0-9]+: (.*[^ .]) \.+ *([^ ].*[^ ]) +([0-9.]+) sec$/\3 \1  (\2)/p' "$log" |
    sort -rn | awk 'NR <= 10 { printf "  %8.2f s  %s\n", $1, substr($0, length($1) + 2) }'
exit $status
