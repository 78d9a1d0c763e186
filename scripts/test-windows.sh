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

# Sets cpu to the CPU seconds (user + system) that this shell's finished children have used so
# far (`times` in this very shell: a subshell would count only its own children).
times_file="$(mktemp)"
trap 'rm -f "$times_file"' EXIT
cpu_seconds() {
  times >"$times_file"
  cpu=$(tail -1 "$times_file" | awk '{ split($1, u, "m"); split($2, s, "m"); printf "%d", u[1] * 60 + u[2] + s[1] * 60 + s[2] }')
}
step_start=$SECONDS
step_cpu=0
step() {
  echo "== windows: $1"
  step_start=$SECONDS
  cpu_seconds
  step_cpu=$cpu
}
step_done() {
  cpu_seconds
  echo "== windows: $1 took $((SECONDS - step_start)) s ($((cpu - step_cpu)) s of CPU)"
}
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
# A prefix of its own in the cache, with the null graphics driver: windows (the service's hidden
# one for logoff and shutdown) can exist without a display.
if [[ ! -f "$WINEPREFIX/.tds-ready" ]]; then
  nice -n 10 "$wine" wineboot -i >/dev/null 2>&1 || true
  "$wine" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
  /usr/lib/wine/wineserver -k || true
  /usr/lib/wine/wineserver -w || true
  touch "$WINEPREFIX/.tds-ready"
fi
step_done "Wine prefix"

status=0
step "platform tests under Wine"
(cd "$windows_build" && ctest --output-on-failure --timeout 300) || status=1
step_done "platform tests under Wine"

step "end-to-end tests under Wine"
BUILD_DIR="$linux_build" TARGETS=wine_e2e_tests nice -n 10 "$root/scripts/build.sh" \
  -DTDS_BUILD_TESTS=ON -DTDS_WINDOWS_BUILD_DIR="$windows_build"
(cd "$linux_build" && ctest --output-on-failure -L '^wine$' --timeout 300) || status=1
step_done "end-to-end tests under Wine"

step "zip"
zip_file="$windows_build/text_detection_server-windows-x64.zip"
"$root/scripts/package-windows.sh" "$windows_build" "$zip_file"
unpacked="$(mktemp -d)"
unzip -q "$zip_file" -d "$unpacked"
help="$(cd "$unpacked/text_detection_server" && "$wine" text_detection_server.exe --help)" || true
if [[ "$help" == *--obs-password* ]]; then
  echo "== windows: the unpacked zip's text_detection_server.exe --help runs"
else
  echo "== windows: the unpacked zip's text_detection_server.exe --help failed"
  status=1
fi
rm -rf "$unpacked"
step_done "zip"

echo "== windows: all steps took $((SECONDS - total_start)) s"
exit $status
