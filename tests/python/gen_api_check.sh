#!/usr/bin/env bash
# The declarations check must fail on a change to PVX.h: in a copy of the tree one parameter
# changes its type, and scripts/gen_api.py --check must exit 1 naming both bindings' files.
set -euo pipefail
src=$1
tmp=$(mktemp -d /tmp/pvx-genapi-XXXXXX)
trap 'rm -rf "$tmp"' EXIT
for f in scripts/gen_api.py include/PVX.h docs/api.md bindings/dotnet/PVX.Native.g.cs \
         bindings/python/pvx/_native.py src/PVX.def src/PVX.map tools/host/pvx_export_list.inc; do
    mkdir -p "$tmp/$(dirname "$f")"
    cp "$src/$f" "$tmp/$f"
done
python3 "$tmp/scripts/gen_api.py" --check >/dev/null || { echo "the copy is not in step"; exit 1; }
sed -i 's/PVX_MOTION_JOG(int32_t axis, double speed);/PVX_MOTION_JOG(int32_t axis, int32_t speed);/' \
    "$tmp/include/PVX.h"
grep -q 'PVX_MOTION_JOG(int32_t axis, int32_t speed);' "$tmp/include/PVX.h" || { echo "edit failed"; exit 1; }
if python3 "$tmp/scripts/gen_api.py" --check >"$tmp/out.txt" 2>&1; then
    echo "gen_api.py --check passed a changed PVX.h"
    exit 1
fi
for f in PVX.Native.g.cs _native.py api.md; do
    grep -q "^--- .*$f" "$tmp/out.txt" || { echo "no difference shown for $f"; cat "$tmp/out.txt"; exit 1; }
done
echo "the check fails on a changed PVX.h and shows the three files"
