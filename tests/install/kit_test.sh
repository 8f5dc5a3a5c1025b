#!/usr/bin/env bash
# The release archives as a user gets them: each is made with cpack into a scratch folder,
# unpacked, its contents compared with kit_contents.txt (plus docs/ and the .NET binding from
# the sources), its docs checked for paths that lead nowhere, and its pvxctl run from where
# it was unpacked against pvx-sim: bin/pvxctl status from the TGZ, bin/pvxctl.exe status
# under Wine from the ZIP.
#   kit_test.sh BUILD SOURCE [WINE64 WINESERVER]   (the ZIP only when the DLL was cross-built)
set -euo pipefail
build=$1
src=$2
wine64=${3:-}
wineserver=${4:-}
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d /tmp/pvx-kit-XXXXXX)
# shellcheck source=../../examples/pvx_sim.sh
. "$src/examples/pvx_sim.sh"
cleanup() {
    stop_sim
    if [ -n "$wineserver" ] && [ -d "$tmp/wine" ]; then WINEPREFIX=$tmp/wine "$wineserver" -k 2>/dev/null || true; fi
    rm -rf "$tmp"
}
trap cleanup EXIT

# kind (linux|windows), unpacked top folder: the contents against the list.
check_contents() {
    python3 - "$1" "$2" "$here/kit_contents.txt" "$src" <<'PY'
import fnmatch, os, re, sys
kind, top, listfile, src = sys.argv[1:]
want, allowed = [], []
for line in open(listfile):
    line = line.split('#', 1)[0].split()
    if len(line) == 2 and line[0] in ('both', kind):
        if line[1].startswith('?'):
            allowed.append(line[1][1:])
        else:
            want.append(line[1])
for d, exts in (('docs', ('.md', '.png', '.svg')), ('bindings/dotnet', None)):
    root = os.path.join(src, d)
    for base, _, files in os.walk(root):
        for f in files:
            if exts is None or f.endswith(exts):
                rel = os.path.relpath(os.path.join(base, f), root)
                want.append(('share/doc/PVX/docs/' if d == 'docs' else 'dotnet/') + rel)
have = []
for base, _, files in os.walk(top):
    have += [os.path.relpath(os.path.join(base, f), top) for f in files]
bad = [w for w in want if not fnmatch.filter(have, w)]
bad += ['unexpected: ' + h for h in have if not any(fnmatch.fnmatch(h, w) for w in want + allowed)]
# Paths in the docs: relative links, and the README's `docs/...` names.
doc = os.path.join(top, 'share/doc/PVX')
for base, _, files in os.walk(doc):
    for f in files:
        if not f.endswith('.md'):
            continue
        text = open(os.path.join(base, f), encoding='utf-8').read()
        refs = [m for m in re.findall(r'\]\(([^)#\s]+)', text) if '://' not in m]
        if f == 'README.md' and base == doc:
            refs += re.findall(r'`(docs/[^`\s]+)`', text)
        for r in refs:
            if not os.path.exists(os.path.join(base, r)):
                bad.append('%s: %s leads nowhere' % (os.path.relpath(os.path.join(base, f), top), r))
if bad:
    print('%s archive:' % kind, *bad, sep='\n  ')
    sys.exit(1)
print('%s archive: %d files as listed' % (kind, len(have)))
PY
}

echo "== TGZ"
cpack --config "$build/CPackConfig.cmake" -B "$tmp/cpack" -D CPACK_OUTPUT_FILE_PREFIX="$tmp/packages" >"$tmp/cpack.log" || { cat "$tmp/cpack.log"; exit 1; }
mkdir "$tmp/tgz"
tar -xzf "$tmp"/packages/PVX-*-linux-x86_64.tar.gz -C "$tmp/tgz"
tgz=$(echo "$tmp"/tgz/PVX-*)
check_contents linux "$tgz"
# pvx-sim from the unpacked TGZ, its controller on COM5.
base=$tmp/machine
start_sim "$tmp" "$tgz/bin/pvx-sim" --quiet --port 5 --base "$base" || exit 1
# shellcheck disable=SC2086
(cd "$tmp" && env $env_line "$tgz/bin/pvxctl" --config "$base" status) >"$tmp/status.out" 2>&1 ||
    { echo "bin/pvxctl status from the unpacked TGZ failed:"; cat "$tmp/status.out"; exit 1; }
grep -q "$tgz/lib/libPVX.so.1" <("$tgz/bin/pvxctl" --version) ||
    { echo "pvxctl of the TGZ does not load its own library:"; "$tgz/bin/pvxctl" --version; exit 1; }
echo "bin/pvxctl status from the unpacked TGZ: OK"

if [ -z "$wine64" ] || [ ! -f "$build/windows/CPackConfig.cmake" ]; then
    echo "no ZIP: PVX.dll is not cross-built here"
    exit 0
fi
echo "== ZIP"
(cd "$build/windows" && cpack --config CPackConfig.cmake -B "$tmp/cpack-win" -D CPACK_OUTPUT_FILE_PREFIX="$tmp/packages") >"$tmp/cpack.log" ||
    { cat "$tmp/cpack.log"; exit 1; }
mkdir "$tmp/zip"
(cd "$tmp/zip" && cmake -E tar xf "$tmp"/packages/PVX-*-win64.zip)
zip=$(echo "$tmp"/zip/PVX-*)
check_contents windows "$zip"
# The ZIP's pvxctl.exe under Wine: COM5 of the prefix is the virtual controller's pty.
export WINEPREFIX=$tmp/wine WINEDEBUG=-all PVX_NO_UI=1
timeout -k 5 180 "$wine64" wineboot -i >"$tmp/wineboot.log" 2>&1 || { cat "$tmp/wineboot.log"; exit 1; }
ln -sfn "$(readlink -f "$base/com/COM5")" "$WINEPREFIX/dosdevices/com5"
winbase="Z:$(echo "$base" | tr / '\\')"
(cd "$zip/bin" && timeout -k 5 120 "$wine64" ./pvxctl.exe --config "$winbase" --port=COM5 status) \
    >"$tmp/status.out" 2>&1 || { echo "bin/pvxctl.exe status from the unpacked ZIP failed:"; cat "$tmp/status.out"; exit 1; }
echo "bin/pvxctl.exe status from the unpacked ZIP under Wine: OK"
