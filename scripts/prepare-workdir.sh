#!/usr/bin/env bash
# Lays out a working directory for the service: the OBS stand-in where a portable OBS lives,
# its obs-websocket settings (port 1786, a password generated once), and the detection model.
# Usage: scripts/prepare-workdir.sh WORKDIR [BUILD_DIR]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
work="${1:?usage: prepare-workdir.sh WORKDIR [BUILD_DIR]}"
build_dir="${2:-$root/build}"

mkdir -p "$work/obs/bin/64bit" "$work/obs/config/obs-studio"
ln -sfn "$build_dir/obs_sim/obs-sim" "$work/obs/bin/64bit/obs64.exe"
ln -sfn "$root/models/tarnuv5n.onnx" "$work/tarnuv5n.onnx"

ini="$work/obs/config/obs-studio/global.ini"
if [ ! -f "$ini" ]; then
  password="$(head -c 18 /dev/urandom | base64 | tr -d '/+=')"
  umask 077
  cat > "$ini" <<INI
[OBSWebSocket]
ServerEnabled=true
ServerPort=1786
AuthRequired=true
ServerPassword=$password
INI
fi
