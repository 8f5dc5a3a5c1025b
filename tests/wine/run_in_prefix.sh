#!/bin/sh
# Runs one cross-built test program under Wine in a prefix of its own, made for the run and
# removed afterwards.   run_in_prefix.sh <wine64> <wineserver> <program.exe> [arguments...]
set -u
wine=$1 server=$2 program=$3
shift 3
root=$(mktemp -d /tmp/pvx-wine-run-XXXXXX) || exit 1
export WINEPREFIX="$root/prefix" WINEDEBUG=-all
cleanup() {
    timeout -k 5 30 "$server" -k >/dev/null 2>&1
    rm -rf "$root"
}
trap cleanup EXIT
timeout -k 5 180 "$wine" wineboot -i >/dev/null 2>&1 || { echo "wineboot failed"; exit 1; }
cd "$root" || exit 1
timeout -k 5 300 "$wine" "$program" "$@"
