#!/usr/bin/env bash
# Runs one example program against a fresh pvx-sim (a light board and the probe) in a scratch
# folder: run_example.sh <pvx-sim> <program> [args...]. The example must end with status 0
# and say "session done".
set -euo pipefail
. "$(dirname "$0")/pvx_sim.sh"
sim=$1
shift
tmp=$(mktemp -d /tmp/pvx-example-XXXXXX)
trap 'stop_sim; rm -rf "$tmp"' EXIT
start_sim "$tmp" "$sim" --quiet --boards 1 --probe
# shellcheck disable=SC2086
(cd "$tmp" && env $env_line "$@") | tee "$tmp/out.txt"
grep -q '^session done$' "$tmp/out.txt"
