#!/usr/bin/env bash
# Runs every benchmark of bench/ and writes bench/results/: results.json, the raw results of each
# program and PNG plots; prints a table of the figures against their targets.
#
# Usage: bench/run.sh [--long] [--quick] [--model FILE]
#   --long    adds a ten-minute run of the default session for memory growth
#   --quick   short sessions (15 s) and fewer passes, to try the runner out
# Sessions: the stand-in's built-in scenario for 90 s (the targets are judged there), five other
# scripted sessions for 50 s each.
#   --model   the ONNX model to measure (default models/tarnuv5n.onnx)
# Builds into $BUILD_DIR (default build-bench, Release). Takes about 10 minutes (20 with --long).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build_dir="${BUILD_DIR:-$root/build-bench}"
results="$root/bench/results"
long=0 quick=0 model="$root/models/tarnuv5n.onnx"
while (($#)); do
  case "$1" in
    --long) long=1 ;;
    --quick) quick=1 ;;
    --model) model="$(realpath "$2")"; shift ;;
    *) echo "bench/run.sh: unknown option $1" >&2; exit 2 ;;
  esac
  shift
done
[ -f "$model" ] || { echo "bench/run.sh: no model at $model" >&2; exit 1; }
export TDS_BENCH_MODEL="$model"

"$root/scripts/install-deps.sh" --bench
cmake -S "$root" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTDS_BUILD_TESTS=ON \
  -DTDS_BUILD_BENCH=ON >/dev/null
ninja -C "$build_dir" pass_cost_bench service_bench scaling_bench text_detection_server obs-sim
bin="$build_dir/bench"

passes=200 idle=30 session_args=()
((quick)) && passes=40 idle=10 session_args=(--seconds 15)
mkdir -p "$results"
rm -f "$results"/*.json "$results"/*.png

echo "== pass cost ($passes passes)"
"$bin/pass_cost/pass_cost_bench" --passes "$passes" --out "$results/pass_cost.json"
echo "== idle client ($idle s)"
"$bin/service_e2e/service_bench" idle --seconds "$idle" --out "$results/idle.json"
echo "== quality sessions"
"$bin/service_e2e/service_bench" quality "${session_args[@]}" --out "$results/quality.json"
echo "== scaling"
"$bin/scaling/scaling_bench" --benchmark_min_time=0.2 --benchmark_out="$results/scaling.json" \
  --benchmark_out_format=json
if ((long)); then
  echo "== memory over ten minutes"
  "$bin/service_e2e/service_bench" quality --session default --seconds 600 \
    --out "$results/long.json"
fi
/usr/bin/python3 "$root/bench/report.py" "$results"
