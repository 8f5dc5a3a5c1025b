#!/usr/bin/env bash
# Builds the Linux library, the Windows DLL (when mingw-w64 is installed) and the tools,
# then runs every test. Extra arguments go to ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${PVX_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=${PVX_BUILD_TYPE:-RelWithDebInfo} ${PVX_CMAKE_ARGS:-}
cmake --build "$build"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" "$@"
