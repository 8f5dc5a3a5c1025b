#!/usr/bin/env bash
# Installs the wheel into a fresh virtual environment (Debian's pytest from the system site,
# no source tree on the path) and runs the pytest suite against pvx-sim from a scratch folder.
set -euo pipefail
python=$1   # Debian's python3 (python3-venv, python3-pytest)
wheel=$2    # pvx-*.whl
sim=$3      # pvx-sim
src=$4      # source tree: the tests and the export list
tmp=$(mktemp -d /tmp/pvx-python-XXXXXX)
trap 'rm -rf "$tmp"' EXIT
"$python" -m venv --system-site-packages "$tmp/venv"
"$tmp/venv/bin/python" -m pip install --quiet --no-index --no-deps "$wheel"
cp -r "$src/tests/python" "$tmp/tests"
cd "$tmp"
PVX_SIM=$sim PVX_EXPORT_LIST=$src/src/PVX.def PYTHONDONTWRITEBYTECODE=1 \
    "$tmp/venv/bin/python" -m pytest -p no:cacheprovider -v tests
