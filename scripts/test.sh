#!/usr/bin/env bash
# One command from a fresh Debian 12 machine: installs what is needed, builds everything and
# runs every test (unit, end-to-end against the OBS stand-in, the obs-websocket-js conformance
# test and the browser test of the viewer page), then the Windows build's tests under Wine
# (scripts/test-windows.sh). Exits non-zero on any failure.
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
(cd "$build_dir" && ctest --output-on-failure -j2 --timeout 600 -LE '^wine$') || status=1
for script in $(find "$root/tests" -name run.sh -not -path '*/node_modules/*'); do
  echo "== $script"
  TDS_BUILD_DIR="$build_dir" bash "$script" || status=1
done

# The Windows build (MinGW-w64) and its tests under Wine (README: Windows, with its cost);
# TDS_WINDOWS_STEP=0 leaves it out.
if [[ "${TDS_WINDOWS_STEP:-1}" != "0" ]]; then
  BUILD_DIR="$build_dir" "$root/scripts/test-windows.sh" || status=1
fi

# Sanitizer step (CI, or TDS_SANITIZE_STEP=1): the whole ctest suite again, built with
# AddressSanitizer and UndefinedBehaviorSanitizer (benchmarks left out). A report from any
# process, the service and the OBS stand-ins that the end-to-end tests start included, fails the
# step. Left out here, with the reason:
# - DetectionTest.RequestsWhileRunningWaitOnlyAFewPassesAlsoWhenReportsGoOut counts how many
#   detector passes a request waits while reports go out. That depends on how fast the test's
#   client drains its socket compared with the inference, which is not instrumented; under
#   AddressSanitizer the client is several times slower, so the count says nothing there.
if [[ "${CI:-}" == "true" || "${TDS_SANITIZE_STEP:-}" == "1" ]]; then
  asan_dir="${ASAN_BUILD_DIR:-$root/build-asan}"
  step_start=$SECONDS
  echo "== sanitizer step in $asan_dir"
  BUILD_DIR="$asan_dir" "$root/scripts/build.sh" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTDS_SANITIZE=ON -DTDS_BUILD_TESTS=ON -DTDS_BUILD_BENCH=OFF
  logs="$asan_dir/sanitizer-logs"
  rm -rf "$logs"
  mkdir -p "$logs"
  (cd "$asan_dir" &&
    ASAN_OPTIONS="detect_leaks=1:log_path=$logs/asan" \
    UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:log_path=$logs/ubsan" \
    ctest --output-on-failure -j2 --timeout 1200 \
      -E '^DetectionTest[.]RequestsWhileRunningWaitOnlyAFewPassesAlsoWhenReportsGoOut$') || status=1
  if [[ -n "$(ls -A "$logs")" ]]; then
    echo "== sanitizer reports:"
    cat "$logs"/*
    status=1
  fi
  echo "== sanitizer step took $((SECONDS - step_start)) s"
fi
exit $status
