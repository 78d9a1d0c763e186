#!/usr/bin/env bash
# One command from a fresh Debian 12 machine (as root): installs MinGW-w64 and Wine, builds the
# libraries Debian lacks for MinGW from Debian's sources into a cache outside the clone
# ($TDS_MINGW_CACHE, by default /var/cache/tds-mingw; a second run skips that), cross-builds the
# service and the OBS stand-in for x86_64 Windows into build-windows/ ($WINDOWS_BUILD_DIR), and
# runs the Windows tests under Wine: the platform tests (Windows programs) and the end-to-end
# tests (a Linux client against the Windows service and stand-in). Exits non-zero on any failure.
# Prints how long each step took.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cache="${TDS_MINGW_CACHE:-/var/cache/tds-mingw}"
windows_build="${WINDOWS_BUILD_DIR:-$root/build-windows}"
linux_build="${BUILD_DIR:-$root/build}"
export TDS_MINGW_CACHE="$cache" TDS_MINGW_PREFIX="$cache/prefix"
export WINEPREFIX="${WINEPREFIX:-$cache/wine-prefix}" WINEDEBUG="${WINEDEBUG:--all}"
# No Mono or Gecko installers: nothing here uses .NET or HTML.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
wine=/usr/lib/wine/wine64

step_start=$SECONDS
step() {
  echo "== windows: $1"
  step_start=$SECONDS
}
step_done() { echo "== windows: $1 took $((SECONDS - step_start)) s"; }
total_start=$SECONDS

step "packages"
"$root/scripts/install-deps.sh" --test
"$root/scripts/windows/install-deps.sh"
step_done "packages"

step "libraries from Debian sources (cache: $cache)"
"$root/scripts/windows/build-deps.sh"
step_done "libraries from Debian sources"

step "MinGW build in $windows_build"
"$root/scripts/windows/build.sh" "$windows_build"
step_done "MinGW build"

step "Wine prefix"
if [[ ! -f "$WINEPREFIX/system.reg" ]]; then
  nice -n 10 "$wine" wineboot -i >/dev/null 2>&1 || true
  nice -n 10 "$wine" wineserver -w 2>/dev/null || /usr/lib/wine/wineserver -w || true
fi
step_done "Wine prefix"

status=0
step "platform tests under Wine"
(cd "$windows_build" && ctest --output-on-failure --timeout 300) || status=1
step_done "platform tests under Wine"

step "end-to-end tests under Wine"
cmake -S "$root" -B "$linux_build" -G Ninja -DTDS_BUILD_TESTS=ON \
  -DTDS_WINDOWS_BUILD_DIR="$windows_build" >/dev/null
nice -n 10 ninja -C "$linux_build" -j"$(nproc)" wine_e2e_tests
(cd "$linux_build" && ctest --output-on-failure -L '^wine$' --timeout 300) || status=1
step_done "end-to-end tests under Wine"

echo "== windows: all steps took $((SECONDS - total_start)) s"
exit $status
