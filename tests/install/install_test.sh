#!/usr/bin/env bash
# Installs the build to a scratch prefix and builds a small C host against it three ways:
# find_package(PVX), pkg-config, and add_subdirectory of the sources. Each host runs against
# the installed pvx-sim; the installed libPVX.so must carry the versioned soname.
set -euo pipefail
build=$1
src=$2
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d /tmp/pvx-install-XXXXXX)
sim_pid=""
cleanup() {
    if [ -n "$sim_pid" ]; then kill "$sim_pid" 2>/dev/null || true; wait "$sim_pid" 2>/dev/null || true; fi
    rm -rf "$tmp"
}
trap cleanup EXIT
prefix=$tmp/prefix
cmake --install "$build" --prefix "$prefix" >"$tmp/install.log"
libdir=$(dirname "$(find "$prefix" -name 'libPVX.so.1' | head -1)")
for f in include/PVX.h bin/pvxctl bin/pvx-sim; do
    [ -e "$prefix/$f" ] || { echo "not installed: $f"; exit 1; }
done
[ -e "$libdir/libPVX.so" ] && [ -e "$libdir/libPVX.so.1" ] || { echo "library links missing"; exit 1; }
readelf -d "$libdir/libPVX.so.1" | grep -q 'SONAME.*\[libPVX\.so\.1\]' || { echo "soname is not libPVX.so.1"; exit 1; }
[ "$(nm -D --defined-only "$libdir/libPVX.so.1" | grep -c ' T PVX_')" = 93 ] || { echo "not 93 exports"; exit 1; }

# The installed virtual machine; its environment line tells the host where to look.
"$prefix/bin/pvx-sim" --quiet --boards 1 >"$tmp/sim.out" 2>&1 &
sim_pid=$!
for _ in $(seq 100); do
    grep -q '^# environment' "$tmp/sim.out" && break
    sleep 0.1
done
env_line=$(sed -n 's/^# environment *//p' "$tmp/sim.out")
[ -n "$env_line" ] || { echo "pvx-sim did not start:"; cat "$tmp/sim.out"; exit 1; }
run() {  # label, program
    echo "== $1"
    (cd "$tmp" && env $env_line "$2")
}

cmake -S "$here/consumer" -B "$tmp/by-package" -DCMAKE_PREFIX_PATH="$prefix" >"$tmp/cfg1.log" ||
    { cat "$tmp/cfg1.log"; exit 1; }
cmake --build "$tmp/by-package" >"$tmp/build1.log" || { cat "$tmp/build1.log"; exit 1; }
run find_package "$tmp/by-package/consumer"

flags=$(PKG_CONFIG_PATH="$libdir/pkgconfig" pkg-config --cflags --libs pvx)
# shellcheck disable=SC2086
cc -std=c99 -Wall -Wextra -Werror "$here/consumer/consumer.c" $flags -lm -Wl,-rpath,"$libdir" -o "$tmp/by-pkgconfig"
run pkg-config "$tmp/by-pkgconfig"

cmake -S "$here/consumer" -B "$tmp/by-subdirectory" -G Ninja -DPVX_SOURCE_DIR="$src" \
    -DCMAKE_BUILD_TYPE=Release >"$tmp/cfg3.log" || { cat "$tmp/cfg3.log"; exit 1; }
cmake --build "$tmp/by-subdirectory" --target consumer -j 4 >"$tmp/build3.log" ||
    { cat "$tmp/build3.log"; exit 1; }
run add_subdirectory "$tmp/by-subdirectory/consumer"
echo "install test OK"
