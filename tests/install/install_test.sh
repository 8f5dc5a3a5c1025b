#!/usr/bin/env bash
# Installs the build to a scratch prefix (not the configured one) and builds a small C host
# against it three ways: find_package(PVX), pkg-config, and add_subdirectory of the sources.
# Each host runs against the installed pvx-sim; the installed libPVX.so must carry the
# versioned soname, and the installed pvxctl must find the library of its own prefix, also
# after the prefix was moved. The add_subdirectory host gets the library alone: its configure
# log and compile_commands.json show no CLI11, cpp-httplib or nlohmann-json.
set -euo pipefail
build=$1
src=$2
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d /tmp/pvx-install-XXXXXX)
# shellcheck source=../../examples/pvx_sim.sh
. "$src/examples/pvx_sim.sh"
cleanup() {
    stop_sim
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
start_sim "$tmp" "$prefix/bin/pvx-sim" --quiet --boards 1 || exit 1
run() {  # label, program, arguments...
    echo "== $1"
    (cd "$tmp" && env $env_line "${@:2}")
}

# pvxctl of the installed tree, then of the same tree moved elsewhere: the library it loads is
# the one in its own prefix (--version names it), and status reaches the running pvx-sim.
sim_base=$(echo "$env_line" | tr ' ' '\n' | sed -n 's/^PVX_BASE_DIR=//p')
for p in "$prefix" "$tmp/moved"; do
    if [ "$p" != "$prefix" ]; then cp -a "$prefix" "$p"; fi
    "$p/bin/pvxctl" --version | grep -q "($p/lib[^ ]*/libPVX.so.1)" ||
        { echo "pvxctl in $p does not load $p's library:"; "$p/bin/pvxctl" --version; exit 1; }
    run "pvxctl status in $p" "$p/bin/pvxctl" --config "$sim_base" status >"$tmp/status.out" 2>&1 ||
        { cat "$tmp/status.out"; exit 1; }
    echo "bin/pvxctl status in $p: OK"
done
rm -rf "$tmp/moved"

cmake -S "$here/consumer" -B "$tmp/by-package" -DCMAKE_PREFIX_PATH="$prefix" >"$tmp/cfg1.log" ||
    { cat "$tmp/cfg1.log"; exit 1; }
cmake --build "$tmp/by-package" >"$tmp/build1.log" || { cat "$tmp/build1.log"; exit 1; }
run find_package "$tmp/by-package/consumer"

flags=$(PKG_CONFIG_PATH="$libdir/pkgconfig" pkg-config --cflags --libs pvx)
# shellcheck disable=SC2086
cc -std=c99 -Wall -Wextra -Werror "$here/consumer/consumer.c" $flags -lm -Wl,-rpath,"$libdir" -o "$tmp/by-pkgconfig"
run pkg-config "$tmp/by-pkgconfig"

# As a subproject (PVX_BUILD_TOOLS off by default): --debug-find logs every lookup.
cmake -S "$here/consumer" -B "$tmp/by-subdirectory" -G Ninja -DPVX_SOURCE_DIR="$src" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_EXPORT_COMPILE_COMMANDS=ON --debug-find \
    >"$tmp/cfg3.log" 2>&1 || { cat "$tmp/cfg3.log"; exit 1; }
if grep -v '^//' "$tmp/by-subdirectory/CMakeCache.txt" | cat "$tmp/cfg3.log" - |
    grep -n -i -E 'cli11|CLI/CLI\.hpp|httplib|nlohmann'; then
    echo "the library-only subproject looked for a tool's package (above)"
    exit 1
fi
cmake --build "$tmp/by-subdirectory" -j 4 >"$tmp/build3.log" || { cat "$tmp/build3.log"; exit 1; }
python3 - "$tmp/by-subdirectory/compile_commands.json" "$src" "$here/consumer" <<'PY'
import json, os, sys
cmds = json.load(open(sys.argv[1]))
src, consumer = (os.path.realpath(a) for a in sys.argv[2:])
files = [os.path.realpath(c['file']) for c in cmds]
lib = [f for f in files if f.startswith(src + '/src/')]
other = [f for f in files if f.startswith(src + '/') and f not in lib and not f.startswith(consumer + '/')]
# Every file compiled: none of the tools' or the virtual machine's, none that includes a
# tool's package (their include directories never appear).
bad = other + [c['file'] for c in cmds if any(k in c['command'] for k in ('CLI', 'httplib', 'nlohmann'))]
if bad or not lib:
    print('the library-only subproject compiled more than the library:', *bad, sep='\n  ')
    sys.exit(1)
print('library-only subproject: %d library sources compiled, nothing else of PVX' % len(lib))
PY
run add_subdirectory "$tmp/by-subdirectory/consumer"
echo "install test OK"
