#!/usr/bin/env bash
# The console page in headless Chromium: installs playwright-core (the version pinned in
# package-lock.json, no browser download) into BUILD/console-node and runs browser_test.js
# against BUILD's pvxctl. Screenshots go to BUILD/console-artifacts.
#   tests/console/run_browser_test.sh [BUILD]   (default: build)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-build}" && pwd)
node_dir=$build/console-node
mkdir -p "$node_dir"
cp "$here/package.json" "$here/package-lock.json" "$node_dir/"
(cd "$node_dir" && PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund --ignore-scripts)
node "$here/browser_test.js" "$build/tools/pvxctl/pvxctl" "$node_dir" "$build/console-artifacts"
