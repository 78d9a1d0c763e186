#!/usr/bin/env bash
# Cross-builds the service, the OBS stand-in (without its text renderer: no FreeType here) and
# the platform tests for x86_64 Windows with MinGW-w64 (preset mingw-cross), against the
# libraries that build-deps.sh put into $TDS_MINGW_PREFIX.
# Usage: scripts/windows/build.sh [BUILD_DIR] [CMake arguments...]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build_dir="${1:-$root/build-windows}"
shift || true
export TDS_MINGW_PREFIX="${TDS_MINGW_PREFIX:-${TDS_MINGW_CACHE:-/var/cache/tds-mingw}/prefix}"
source "$root/scripts/lib/compiler-cache.sh"
(cd "$root" && nice -n 10 cmake --preset mingw-cross -B "$build_dir" -DTDS_BUILD_TESTS=ON \
  "${compiler_cache[@]}" "$@" >/dev/null)
nice -n 10 ninja -C "$build_dir" -j"${TDS_MINGW_JOBS:-$(nproc)}" text_detection_server obs-sim \
  platform_tests platform_helper
