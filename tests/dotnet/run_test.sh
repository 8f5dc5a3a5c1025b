#!/usr/bin/env bash
# Builds the .NET binding (as PVX.Net.dll) and its test with mcs and runs the test with Mono
# against the built libPVX.so and pvx-sim (a light board and the probe; faults through its
# control pipe). The lamp levels must reach the virtual controller before the shut-down.
set -euo pipefail
lib=$1      # libPVX.so (any of its names)
sim=$2      # pvx-sim
src=$3      # source tree
. "$src/examples/pvx_sim.sh"
tmp=$(mktemp -d /tmp/pvx-dotnet-XXXXXX)
cleanup() {
    exec 3>&- 2>/dev/null || true
    stop_sim
    rm -rf "$tmp"
}
trap cleanup EXIT
mcs -nologo -warnaserror -target:library -out:"$tmp/PVX.Net.dll" "$src"/bindings/dotnet/*.cs
mcs -nologo -warnaserror -r:"$tmp/PVX.Net.dll" -r:System.Core.dll -out:"$tmp/test.exe" \
    "$src/tests/dotnet/MachineTest.cs"
mkdir -p "$tmp/lib"
cp -L "$lib" "$tmp/lib/libPVX.so"
mkfifo "$tmp/control"
exec 3<>"$tmp/control"  # held open: the virtual machine runs until it closes
sim_input=$tmp/control start_sim "$tmp" "$sim" --boards 1 --probe --stdin-control
cd "$tmp"
# shellcheck disable=SC2086
env $env_line LD_LIBRARY_PATH="$tmp/lib" mono test.exe "$src/src/PVX.def" "$tmp/control"
grep -Eq 'ctl +2/2 lamp frame \[[0-9A-F]' sim.out || { echo "no lamp level reached the controller"; exit 1; }
