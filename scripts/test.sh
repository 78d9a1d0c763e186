#!/usr/bin/env bash
# One command from a fresh Debian 12 machine: installs what is needed, builds everything and
# runs every test (unit, end-to-end against the OBS stand-in, the obs-websocket-js conformance
# test and the browser test of the viewer page). Exits non-zero on any failure.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build_dir="${BUILD_DIR:-$root/build}"
"$root/scripts/install-deps.sh" --test
BUILD_DIR="$build_dir" "$root/scripts/build.sh" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTDS_BUILD_TESTS=ON -DTDS_BUILD_BENCH=ON

# Node packages of the JavaScript tests, pinned by their lock files.
for dir in $(find "$root/tests" -name package-lock.json -not -path '*/node_modules/*' -printf '%h\n'); do
  (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error)
done

status=0
(cd "$build_dir" && ctest --output-on-failure -j2 --timeout 600) || status=1
for script in $(find "$root/tests" -name run.sh -not -path '*/node_modules/*'); do
  echo "== $script"
  TDS_BUILD_DIR="$build_dir" bash "$script" || status=1
done
exit $status
