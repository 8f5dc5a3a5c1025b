#!/usr/bin/env bash
# Every Debian package a build used is named in scripts/packages.txt, or is something a named
# package depends on: the headers every object was compiled with and the programs CMake found
# (compilers, mingw-w64, Wine, Mono) are traced to their packages with dpkg. Run after a build;
# a package that drops out of the list fails here, not only on a fresh machine.
#   scripts/check_packages.sh BUILD_DIR... [-- TAG...]   (tags default: demo test windows)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
builds=()
while [ $# -gt 0 ] && [ "$1" != -- ]; do builds+=("$1"); shift; done
[ "${1:-}" = -- ] && shift
tags=("$@")
[ ${#tags[@]} -gt 0 ] || tags=(demo test windows)
# shellcheck source=packages.sh
. "$here/packages.sh"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

listed=$(pvx_packages_list "${tags[@]}" | grep -v '^locale:' | sort -u)
# What the listed packages bring along (Depends and Pre-Depends, recursively).
# shellcheck disable=SC2086
apt-cache depends --recurse --no-recommends --no-suggests --no-conflicts --no-breaks \
    --no-replaces --no-enhances $listed 2>/dev/null | grep -v '^ ' | sed 's/:.*//' |
    tr -d '<>' | sort -u >"$tmp/closure"

for b in "${builds[@]}"; do
    for dir in "$b" "$b/windows"; do
        [ -f "$dir/build.ninja" ] || continue
        ninja -C "$dir" -t deps 2>/dev/null | sed -n 's/^ *\(\/usr\/[^ ]*\)$/\1/p' >>"$tmp/files"
        # Programs: the compilers and the tools the project looked for (PVX_*), under /usr.
        sed -nE 's/^(PVX_|CMAKE_|PKG_CONFIG_)[A-Za-z0-9_]*:FILEPATH=(\/usr\/.*)$/\2/p' "$dir/CMakeCache.txt" |
            while read -r f; do [ -x "$f" ] && [ -f "$f" ] && echo "$f"; done >>"$tmp/files" || true
    done
done
[ -s "$tmp/files" ] || { echo "check_packages: no build found in ${builds[*]}" >&2; exit 2; }
sort -u "$tmp/files" | xargs -r realpath -e 2>/dev/null | sort -u >"$tmp/real"
# dpkg -S: "pkg[:arch][, pkg...]: /path"; files no package owns (alternatives) are left out.
xargs -r dpkg -S <"$tmp/real" 2>/dev/null | sed 's/: \/.*//' | tr ',' '\n' | sed 's/^ *//; s/:.*//' |
    sort -u >"$tmp/used"
missing=$(comm -23 "$tmp/used" "$tmp/closure")
if [ -n "$missing" ]; then
    echo "check_packages: the build used packages scripts/packages.txt does not bring in:" >&2
    for p in $missing; do
        echo "  $p (e.g. $(dpkg -L "$p" 2>/dev/null | grep -m1 -Fx -f - "$tmp/real" || true))" >&2
    done
    exit 1
fi
echo "check_packages: the $(wc -l <"$tmp/used") packages the build used all come from the list"
