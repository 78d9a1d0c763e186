#!/usr/bin/env bash
# The service against Debian's real OBS Studio (29, obs-websocket 5.1) under Xvfb, starting from
# an OBS with no configuration at all: the service must prepare OBS's WebSocket server, connect
# with the password it wrote and send "started". Linux OBS has no window_capture or game_capture
# input kinds, so the log says which inputs it cannot create (and the first window poll then
# ends the connection). Usage: tools/real_obs/check.sh [BUILD_DIR] [LOG_FILE]
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
build=$(realpath "${1:-$repo/build}")
log=$(realpath "${2:-$build/real_obs_check.log}")
server=$build/src/text_detection_server/text_detection_server
[ -x "$server" ] || { echo "check.sh: no service binary at $server (build it first)" >&2; exit 2; }
"$repo/scripts/install-deps.sh" --obs

work=$(mktemp -d /tmp/tds-real-obs.XXXXXX)
service_pid=
xvfb_pid=
cleanup() {
  # SIGTERM: the service ends the OBS it launched.
  [ -n "$service_pid" ] && kill "$service_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# The portable OBS for Windows keeps its configuration in ../../config of its working directory
# obs/bin/64bit, that is obs/config; Debian's OBS has no portable mode and keeps it in
# $XDG_CONFIG_HOME/obs-studio, so the stand-in for obs64.exe points that at obs/config. Empty here.
mkdir -p "$work/obs/bin/64bit"
printf '#!/bin/sh\nHOME="$(cd ../.. && pwd)" XDG_CONFIG_HOME="$(cd ../../config && pwd)" exec obs "$@"\n' \
  > "$work/obs/bin/64bit/obs64.exe"
chmod +x "$work/obs/bin/64bit/obs64.exe"
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
port=$(free_port)
obs_port=$(free_port)

display=99
while [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 1280x720x24 -nolisten tcp > /dev/null 2>&1 &
xvfb_pid=$!
sleep 1

cd "$work"
DISPLAY=":$display" "$server" --port "$port" --obs-port "$obs_port" > "$work/service.log" 2>&1 &
service_pid=$!
for _ in $(seq 100); do grep -q '^Serving\.\.\.' "$work/service.log" && break; sleep 0.1; done
echo "== configuration the service prepared" > "$log"
sed 's/\(server_password": "\)[^"]*/\1<hidden>/; s/^\(ServerPassword=\).*/\1<hidden>/' \
  obs/config/obs-studio/plugin_config/obs-websocket/config.json obs/config/obs-studio/global.ini >> "$log"
echo >> "$log"
echo "== client" >> "$log"
python3 "$repo/tools/real_obs/ws_listen.py" "$port" 90 >> "$log" 2>&1 || true
sleep 2
echo "== service log (OBS's own lines left out)" >> "$log"
grep -v -e '^\(info\|warning\|error\|debug\): ' -e '^[[:space:]]' -e '^$' -e '^Q[A-Za-z]*[:(]' \
  -e '^XComposite' "$work/service.log" >> "$log" || true
cat "$log"
grep -q '"name": "started"' "$log"
