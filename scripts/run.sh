#!/usr/bin/env bash
# One command from a fresh Debian 12 machine: installs what is needed, builds, prepares run/
# with the OBS stand-in and the bundled model, and runs the service there.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"
BUILD_DIR="$root/build" "$root/scripts/build.sh" -DCMAKE_BUILD_TYPE=Release -DTDS_BUILD_TESTS=OFF -DTDS_BUILD_BENCH=OFF
"$root/scripts/prepare-workdir.sh" "$root/run" "$root/build"
cd "$root/run"
echo "Viewer page: http://127.0.0.1:1787/"
exec "$root/build/src/text_detection_server/text_detection_server" "$@"
