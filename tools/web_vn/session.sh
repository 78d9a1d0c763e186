#!/usr/bin/env bash
# Records one web-engine session and labels it: PREFIX.avi and PREFIX.truth.jsonl for the
# stand-in's recording kind, PREFIX.frames.jsonl, and with DATASET labelled stills there.
# Usage: tools/web_vn/session.sh ENGINE LOOK SEED SECONDS PREFIX [DATASET EVERY]
# (SECONDS of dialogue planned; in the environment FPS, default 30, MENUS, the share of scenes
# that end in a choice menu, default 0.3, and NVL, the share of NVL pages in looks that have them,
# default 0.3)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
engine="$1" look="$2" seed="$3" seconds="$4" prefix="$5" dataset="${6:-}" every="${7:-3}"
fps="${FPS:-30}"
mkdir -p "$(dirname "$prefix")"
/usr/bin/python3 "$here/plan.py" --look "$look" --seed "$seed" --duration "$seconds" \
  --menus "${MENUS:-0.3}" --nvl "${NVL:-0.3}" >"$prefix.plan.json"
node "$here/record.mjs" --engine "$engine" --plan "$prefix.plan.json" --fps "$fps" --out "$prefix"
/usr/bin/python3 "$here/label.py" "$prefix" --fps "$fps" ${dataset:+--dataset "$dataset" --every "$every"}
