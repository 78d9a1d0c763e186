#!/usr/bin/env bash
# Configures and builds the project into build/ (or $BUILD_DIR), through the compiler cache
# (scripts/lib/compiler-cache.sh). Extra arguments go to CMake; $TARGETS (space-separated) limits
# the build to those targets.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build_dir="${BUILD_DIR:-$root/build}"
source "$root/scripts/lib/compiler-cache.sh"
cmake -S "$root" -B "$build_dir" -G Ninja "${compiler_cache[@]}" "$@" >/dev/null
# shellcheck disable=SC2086 # TARGETS is a list
ninja -C "$build_dir" -j"$(nproc)" ${TARGETS:-}
