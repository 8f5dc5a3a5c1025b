#!/usr/bin/env bash
# Builds the .NET binding and its test with mcs and runs it with Mono against the built
# libPVX.so and pvx-sim (with a light board and the probe); the lamp frame must reach the
# virtual controller.
set -euo pipefail
lib=$1      # libPVX.so (any of its names)
sim=$2      # pvx-sim
src=$3      # source tree
tmp=$(mktemp -d /tmp/pvx-dotnet-XXXXXX)
sim_pid=""
cleanup() {
    if [ -n "$sim_pid" ]; then kill "$sim_pid" 2>/dev/null || true; wait "$sim_pid" 2>/dev/null || true; fi
    rm -rf "$tmp"
}
trap cleanup EXIT
mcs -nologo -warnaserror -out:"$tmp/test.exe" "$src"/bindings/dotnet/*.cs \
    "$src/tests/dotnet/MachineTest.cs"
mcs -nologo -warnaserror -out:"$tmp/sample.exe" "$src"/bindings/dotnet/*.cs \
    "$src/bindings/dotnet/sample/Sample.cs"
mkdir -p "$tmp/lib"
cp -L "$lib" "$tmp/lib/libPVX.so"
"$sim" --boards 1 --probe >"$tmp/sim.out" 2>&1 &
sim_pid=$!
for _ in $(seq 100); do
    grep -q '^# environment' "$tmp/sim.out" && break
    sleep 0.1
done
env_line=$(sed -n 's/^# environment *//p' "$tmp/sim.out")
[ -n "$env_line" ] || { echo "pvx-sim did not start:"; cat "$tmp/sim.out"; exit 1; }
cd "$tmp"
# shellcheck disable=SC2086
env $env_line LD_LIBRARY_PATH="$tmp/lib" mono test.exe
grep -q '2/2 lamp frame' sim.out || { echo "no lamp frame reached the controller"; exit 1; }
echo "== sample"
# shellcheck disable=SC2086
env $env_line LD_LIBRARY_PATH="$tmp/lib" mono sample.exe
