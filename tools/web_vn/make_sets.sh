#!/usr/bin/env bash
# Records web-engine sessions and turns them into labelled sets, as tools/renpy_frames/make_sets.sh
# does for Ren'Py:
#   $OUT/web_train     stills of the training looks, each engine (one session each, one with a
#                      menu after every scene, one of choice menus of varied looks and one of NVL
#                      pages of varied layouts)
#   $OUT/web_val       stills of the training looks (a shorter second session each)
#   $OUT/web_heldout   stills of the held-out looks: never trained or tuned on
#   $OUT/sessions/     every session's replay (NAME.avi + NAME.truth.jsonl) and frame labels
# Usage: tools/web_vn/make_sets.sh [OUT]   (default /tmp/tds-webvn/sets)
# Knobs (environment): DURATION (seconds of dialogue per session, default 60), FPS (default 10),
# ENGINES (default "narraleaf monogatari"), RELABEL (set: label the sessions already recorded
# again, their stills anew).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
out="${1:-/tmp/tds-webvn/sets}"
duration="${DURATION:-60}"
export FPS="${FPS:-10}"
"$here/setup.sh"
looks() { /usr/bin/python3 -c "import sys; sys.path.insert(0, '$here'); import plan; print(' '.join(plan.$1))"; }

session() {  # session <engine> <look> <seed> <set> <every> <seconds> [<menu share> [<NVL share>]]
  local name="$1-$2-$3"
  local prefix="$out/sessions/$name"
  if [[ ! -f "$prefix.truth.jsonl" ]]; then
    MENUS="${7:-0.3}" NVL="${8:-0.3}" "$here/session.sh" "$1" "$2" "$3" "$6" "$prefix" "$out/$4" "$5"
  elif [[ -n "${RELABEL:-}" ]]; then
    rm -f "$out/$4/images/${name}_"* "$out/$4/labels/${name}_"*
    /usr/bin/python3 "$here/label.py" "$prefix" --fps "$FPS" --dataset "$out/$4" --every "$5"
  fi
}

for engine in ${ENGINES:-narraleaf monogatari}; do
  for look in $(looks TRAINING_LOOKS); do
    session "$engine" "$look" 1 web_train 2 "$duration"
    session "$engine" "$look" 3 web_val 4 "$((duration / 2))"
    session "$engine" "$look" 5 web_train 2 "$((duration / 2))" 1.0
    session "$engine" "$look" 7 web_train 2 "$duration" 1.0 0
    session "$engine" "$look" 9 web_train 2 "$duration" 0 1.0
  done
  for look in $(looks HELDOUT_LOOKS); do
    session "$engine" "$look" 11 web_heldout 2 "$duration"
  done
done
count() { ls "$out/$1/images" 2>/dev/null | wc -l; }
echo "sets in $out: $(count web_train) training, $(count web_val) validation, $(count web_heldout) held-out stills"
