#!/usr/bin/env bash
# Builds PVX and runs the scripted demo session on the virtual machine.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${PVX_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" >/dev/null
exec "$build/tools/pvxctl/pvxctl" demo "$@"
