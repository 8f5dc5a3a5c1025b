#!/usr/bin/env bash
# Builds the library and pvxctl, then runs the scripted demo session on a virtual machine that
# pvxctl starts itself. Extra arguments go to pvxctl before the command (e.g. --json).
#
# The Debian packages the demo builds with (scripts/packages.txt, tag demo) are installed with
# apt-get when this runs as root or sudo works without a password; otherwise the script stops
# and prints the apt-get line. PVX_CMAKE_ARGS adds options to the configure step.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/packages.sh install demo || { echo "demo.sh: install the packages above first" >&2; exit 1; }
build=${PVX_BUILD_DIR:-build}
log=$(mktemp)
trap 'rm -f "$log"' EXIT

configure() {
    # shellcheck disable=SC2086
    cmake -S . -B "$1" -G Ninja -DCMAKE_BUILD_TYPE=${PVX_BUILD_TYPE:-RelWithDebInfo} ${PVX_CMAKE_ARGS:-} \
        "${@:2}" >"$log" 2>&1
}
if ! configure "$build"; then
    # Without the test packages (GoogleTest) build the tool alone in a folder of its own.
    build=build-demo
    configure "$build" -DBUILD_TESTING=OFF -DPVX_WITH_WINDOWS=OFF || { cat "$log"; exit 1; }
fi
echo "building pvxctl in $build ..."
cmake --build "$build" --target pvxctl >"$log" 2>&1 || { cat "$log"; exit 1; }
exec "$build/tools/pvxctl/pvxctl" "$@" demo
