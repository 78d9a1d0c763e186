#!/usr/bin/env bash
# Trains the shipped detection model from scratch, on a fresh Debian 12 machine:
# installs the packages, builds the OBS stand-in, renders the training, validation and held-out
# sets, records the real-engine sets (Ren'Py: tools/renpy_frames; web engines: tools/web_vn), trains,
# exports models/tarnuv5n.onnx and evaluates it on the held-out sets.
#
# Usage: tools/train/train.sh            (work files under $TRAIN_WORK, default /tmp/tarnuv5n)
# Knobs (environment): TRAIN_COUNT, VAL_COUNT, HELDOUT_COUNT, EPOCHS, BATCH, SEED, TRAIN_STYLES,
# STAGE6_THREADS, STAGE7_THREADS and STAGE8_THREADS (default 6, 3 and 6, as the shipped model was trained), SKIP_DEPS=1,
# SKIP_RENDER=1 (reuse rendered and recorded sets), REAL_SETS (where the Ren'Py sets are, default $TRAIN_WORK/real),
# WEB_SETS (where the web engines' sets are, default $TRAIN_WORK/web).
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
work="${TRAIN_WORK:-/tmp/tarnuv5n}"
build="${TRAIN_BUILD:-$root/build-train}"
train_count="${TRAIN_COUNT:-3000}"
val_count="${VAL_COUNT:-300}"
heldout_count="${HELDOUT_COUNT:-400}"
epochs="${EPOCHS:-3}"
extra_count="${EXTRA_COUNT:-1000}"
stage2_epochs="${STAGE2_EPOCHS:-3}"
batch="${BATCH:-16}"
seed="${SEED:-7}"
# Idle OpenMP threads sleep instead of spinning: the cores are shared with other work.
export OMP_WAIT_POLICY=PASSIVE
# Debian's python3 carries the python3-torch, python3-onnx and python3-opencv packages.
python=/usr/bin/python3

if [[ "${SKIP_DEPS:-0}" != 1 ]]; then
  "$root/scripts/install-deps.sh" --train --renpy --webvn
fi

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTDS_BUILD_TESTS=OFF -DTDS_BUILD_BENCH=OFF >/dev/null
ninja -C "$build" -j2 obs-sim
obs_sim="$build/obs_sim/obs-sim"

real="${REAL_SETS:-$work/real}"
web="${WEB_SETS:-$work/web}"
mkdir -p "$work"
render() {  # render <dir> <count> <seed> [options...]
  local dir="$1" count="$2" seed="$3"
  shift 3
  rm -rf "$dir"
  echo "rendering $dir: $count frames, seed $seed $*"
  "$obs_sim" --dataset "$dir" --count "$count" --seed "$seed" "$@"
}
if [[ "${SKIP_RENDER:-0}" != 1 ]]; then
  styles=()
  [[ -n "${TRAIN_STYLES:-}" ]] && styles=(--styles "$TRAIN_STYLES")
  start=$(date +%s)
  render "$work/train" "$train_count" 1 "${styles[@]}"
  # more frames of the styles that show description panels most often, for the second stage
  render "$work/train_extra" "$extra_count" 3 --styles chat,varied
  render "$work/val" "$val_count" 2 "${styles[@]}"
  # held out: the training styles with other seeds, and the styles that training never sees
  render "$work/heldout_seeds" "$heldout_count" 1001
  render "$work/heldout_styles" "$heldout_count" 1002 --heldout
  echo "rendered in $(($(date +%s) - start)) s"
  start=$(date +%s)
  # a real engine playing our own scripts: six looks to learn from, two held out
  SKIP_DEPS=1 "$root/tools/renpy_frames/make_sets.sh" "$real"
  # web engines from npm (NarraLeaf, Monogatari) in Chromium: two looks to learn from, two held out
  "$root/tools/web_vn/make_sets.sh" "$web"
  # frames without any text box: photographs and drawn rooms
  "$python" "$here/negatives.py" --out "$work/negatives" --count 400 --seed 5
  "$python" "$here/negatives.py" --out "$work/negatives_more" --count 1200 --seed 5
  echo "recorded in $(($(date +%s) - start)) s"
fi

cd "$here"
rm -rf "$work"/run "$work"/run[2-8]
start=$(date +%s)
# stage 1: from scratch on the training set
"$python" train.py --train "$work/train" --val "$work/val" --out "$work/run" --epochs "$epochs" --batch "$batch" \
  --seed "$seed" --val-every 1
# stages 2 to 4: ever calmer runs, each from the weights of the one before, with the extra frames
# (description panels are the class that needs the most training)
stage() {  # stage <out> <from> <epochs> <seed> <lr> <warm-up steps>
  "$python" train.py --train "$work/train" "$work/train_extra" --val "$work/val" --out "$work/$1" \
    --init "$work/$2/best.pt" --epochs "$3" --batch "$batch" --seed "$4" --lr "$5" --warmup "$6" --val-every 1
}
stage run2 run "$stage2_epochs" "$((seed + 1))" 1e-3 50
stage run3 run2 4 "$((seed + 2))" 7e-4 50
stage run4 run3 2 "$((seed + 3))" 3e-4 30
# the stand-in-only model (byte for byte the one shipped before the real engine's frames)
"$python" export.py --weights "$work/run4/best.pt" --out "$work/stage4.onnx"
# stage 5: from that model, batch norms folded, the real engine's frames and the background-only
# frames join in; checkpoints are chosen on the stand-in's and the training looks' validation
# frames (never on the held-out looks)
"$python" train.py --train "$work/train" "$real/real_train" "$work/negatives" --val "$work/val" "$real/real_val" \
  --out "$work/run5" --init-onnx "$work/stage4.onnx" --epochs "${STAGE5_EPOCHS:-2}" --batch "$batch" \
  --seed "$((seed + 4))" --lr 5e-4 --warmup 50 --val-every 1
"$python" export.py --weights "$work/run5/best.pt" --out "$work/stage5.onnx"
# stage 6: from that model, three times the background-only frames, and the box loss weighed
# twice as much: a typing line's box must follow the typed width, since settling compares areas
"$python" train.py --train "$work/train" "$real/real_train" "$work/negatives_more" --val "$work/val" "$real/real_val" \
  --out "$work/run6" --init-onnx "$work/stage5.onnx" --epochs 2 --batch "$batch" --seed "$((seed + 5))" \
  --lr 3e-4 --warmup 50 --val-every 1 --box-gain 10 --threads "${STAGE6_THREADS:-6}"
"$python" export.py --weights "$work/run6/best.pt" --out "$work/stage6.onnx"
# stage 7: from that model, the web engines' frames join in (their own interface, quick menus and
# choice buttons unlabelled; full-screen NVL pages), given twice so that they weigh as much as
# Ren'Py's; checkpoints chosen on every training look's validation frames
"$python" train.py --train "$work/train" "$real/real_train" "$work/negatives_more" "$web/web_train" "$web/web_train" \
  --val "$work/val" "$real/real_val" "$web/web_val" --out "$work/run7" --init-onnx "$work/stage6.onnx" \
  --epochs 3 --batch "$batch" --seed "$((seed + 6))" --lr 3e-4 --warmup 50 --val-every 1 --box-gain 10 \
  --threads "${STAGE7_THREADS:-3}"
"$python" export.py --weights "$work/run7/best.pt" --out "$work/stage7.onnx"
# stage 8: from that model, dialogue boxes labelled with the name plate beside them (the crop of a
# report must hold the speaker's name; every set above is labelled so), the web engines' sets with
# their menu and NVL sessions, given once (they now hold more stills than Ren'Py's)
"$python" train.py --train "$work/train" "$real/real_train" "$work/negatives_more" "$web/web_train" \
  --val "$work/val" "$real/real_val" "$web/web_val" --out "$work/run8" --init-onnx "$work/stage7.onnx" \
  --epochs 3 --batch "$batch" --seed "$((seed + 7))" --lr 3e-4 --warmup 50 --val-every 1 --box-gain 10 \
  --threads "${STAGE8_THREADS:-6}"
echo "trained in $(($(date +%s) - start)) s"
"$python" export.py --weights "$work/run8/best.pt" --out "$root/models/tarnuv5n.onnx"
"$python" evaluate.py --model "$root/models/tarnuv5n.onnx" --data "$work/heldout_seeds" "$work/heldout_styles" --draw 2 \
  --draw-dir "$root/docs/images" --json "$work/heldout_results.json"
"$python" evaluate.py --model "$root/models/tarnuv5n.onnx" --data "$real/real_heldout" --draw 3 \
  --draw-dir "$root/docs/images" --draw-name heldout_real --json "$work/heldout_real_results.json"
"$python" operating_point.py --model "$root/models/tarnuv5n.onnx" --data "$work/heldout_seeds" "$work/heldout_styles"
"$python" operating_point.py --model "$root/models/tarnuv5n.onnx" --data "$real/real_heldout"
"$python" evaluate.py --model "$root/models/tarnuv5n.onnx" --data "$web/web_heldout" --draw 4 \
  --draw-dir "$root/docs/images" --draw-name heldout_web --json "$work/heldout_web_results.json"
"$python" operating_point.py --model "$root/models/tarnuv5n.onnx" --data "$web/web_heldout"
