#!/usr/bin/env bash
# The NuGet package as a project uses it: lists its contents, installs it from a local package
# folder with nuget, builds tests/dotnet/consumer against it with xbuild and runs the program
# with Mono against pvx-sim, with nothing but the package's files beside it.
set -euo pipefail
nupkg=$1       # PVX.Net.<version>.nupkg
sim=$2         # pvx-sim
frameworks=$3  # the reference-assembly folder xbuild is pointed at
src=$4         # source tree
with_dll=$5    # 1: the package must hold PVX.dll too
here=$(cd "$(dirname "$0")" && pwd)
. "$src/examples/pvx_sim.sh"
tmp=$(mktemp -d /tmp/pvx-nuget-XXXXXX)
trap 'stop_sim; rm -rf "$tmp"' EXIT
echo "== contents of $(basename "$nupkg")"
python3 - "$nupkg" "$with_dll" <<'PY'
import sys, zipfile
names = zipfile.ZipFile(sys.argv[1]).namelist()
for n in sorted(names):
    print("   ", n)
want = ["lib/net461/PVX.Net.dll", "lib/net461/PVX.Net.dll.config", "build/net461/PVX.Net.targets",
        "runtimes/linux-x64/native/libPVX.so.1"]
if sys.argv[2] == "1":
    want.append("runtimes/win-x64/native/PVX.dll")
missing = [w for w in want if w not in names]
sys.exit(f"missing in the package: {missing}" if missing else 0)
PY
mkdir -p "$tmp/feed" "$tmp/app"
cp "$nupkg" "$tmp/feed/"
cp "$here/consumer/"* "$tmp/app/"
cd "$tmp/app"
# The local folder is the only source: no network.
HOME=$tmp nuget install packages.config -Source "$tmp/feed" -OutputDirectory packages -NonInteractive
xbuild /nologo /v:minimal /p:TargetFrameworkRootPath="$frameworks/" Consumer.csproj
ls bin
[ -e bin/libPVX.so.1 ] || { echo "the package's targets did not copy libPVX.so.1"; exit 1; }
start_sim "$tmp" "$sim" --quiet --boards 1
# shellcheck disable=SC2086
env -u LD_LIBRARY_PATH $env_line mono bin/Consumer.exe
