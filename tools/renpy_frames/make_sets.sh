#!/usr/bin/env bash
# Records the real-engine sessions and turns them into labelled sets:
#   $OUT/real_train     stills of the training looks (one session each, and one with a menu
#                       after every scene)
#   $OUT/real_val       stills of the training looks (a shorter second session each), for choosing
#                       checkpoints
#   $OUT/real_heldout   stills of the two held-out looks: never trained or tuned on
#   $OUT/sessions/      every session's replay (NAME.avi + NAME.truth.jsonl) and frame labels
# Usage: tools/renpy_frames/make_sets.sh [OUT]   (default /tmp/tds-renpy/sets)
# Knobs (environment): DURATION (seconds of dialogue per session, default 60), FPS (default 10),
# SKIP_DEPS=1.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
out="${1:-/tmp/tds-renpy/sets}"
duration="${DURATION:-60}"
fps="${FPS:-10}"
[[ "${SKIP_DEPS:-0}" == 1 ]] || "$root/scripts/install-deps.sh" --renpy
python=/usr/bin/python3

mkdir -p "$out/sessions"
looks() { "$python" -c "import sys; sys.path.insert(0, '$here'); import looks; print(' '.join(looks.$1))"; }

session() {  # session <look> <seed> <set> <every> <seconds> [<menu share>]
  local prefix="$out/sessions/$1-$2"
  if [[ ! -f "$prefix.truth.jsonl" ]]; then
    "$python" "$here/record.py" --look "$1" --seed "$2" --duration "$5" --fps "$fps" --out "$prefix" \
      --menus "${6:-0.3}"
    "$python" "$here/label.py" "$prefix" --fps "$fps" --dataset "$out/$3" --every "$4"
  fi
}

for look in $(looks TRAINING_LOOKS); do
  session "$look" 1 real_train 2 "$duration"
  session "$look" 3 real_val 4 "$((duration / 2))"
  # choice menus are boxes with text that must not be taken for text boxes: a session of many
  session "$look" 5 real_train 2 "$((duration / 2))" 1.0
done
for look in $(looks HELDOUT_LOOKS); do
  session "$look" 11 real_heldout 2 "$duration"
done
echo "sets in $out: $(ls "$out/real_train/images" | wc -l) training, $(ls "$out/real_val/images" | wc -l) validation," \
  "$(ls "$out/real_heldout/images" | wc -l) held-out stills"
