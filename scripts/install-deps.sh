#!/usr/bin/env bash
# Installs the Debian 12 packages the project builds and runs with. Idempotent: skips what is there.
# Usage: scripts/install-deps.sh [--test] [--train] [--bench] [--renpy] [--webvn] [--obs]
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  libboost1.81-dev libboost-json1.81-dev libboost-url1.81-dev
  libopencv-dev libssl-dev libeigen3-dev libfreetype-dev
  fonts-dejavu-core fonts-dejavu-extra fonts-noto-cjk
)
for arg in "$@"; do
  case "$arg" in
    --test) packages+=(libgtest-dev libgmock-dev libbenchmark-dev clang chromium procps lsof ccache
                       python3-opencv python3-numpy) ;;
    --train) packages+=(python3-torch python3-onnx python3-numpy python3-opencv) ;;
    # python3-munkres: matplotlib's fonttools wants it or SciPy, and SciPy's Pythran would bring
    # libboost-dev, that is Boost 1.74, which can't be installed beside 1.81
    --bench) packages+=(libgtest-dev libgmock-dev libbenchmark-dev python3-matplotlib python3-munkres) ;;
    # a real visual-novel engine under a virtual display, and pictures for its scenes
    --renpy) packages+=(renpy renpy-demo xvfb openbox xdotool ffmpeg python3-opencv python3-numpy
                        fonts-roboto-unhinted fonts-urw-base35 ukui-wallpapers mate-backgrounds
                        plasma-workspace-wallpapers) ;;
    # web visual-novel engines in Chromium under a virtual display (their npm packages:
    # tools/web_vn/setup.sh), with the Ren'Py sessions' pictures and fonts
    --webvn) packages+=(chromium xvfb ffmpeg python3-opencv python3-numpy renpy-demo
                        mate-backgrounds ukui-wallpapers plasma-workspace-wallpapers) ;;
    # Debian's OBS Studio under a virtual display, for the check against a real OBS
    --obs) packages+=(obs-studio xvfb) ;;
    *) echo "install-deps: unknown option $arg" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
if [[ " ${packages[*]} " == *" chromium "* ]] && ! command -v npm >/dev/null; then
  DEBIAN_FRONTEND=noninteractive ${SUDO:-} apt-get install -y -qq --no-install-recommends nodejs npm
fi
