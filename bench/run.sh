#!/usr/bin/env bash
# Runs every benchmark of bench/ and writes bench/results/: results.json, the raw results of each
# program and PNG plots; prints a table of the figures against their targets.
#
# Usage: bench/run.sh [--long] [--quick] [--model FILE] [--baseline DIR] [--pass-cost-only]
#                     [--quality-only] [--max-pass-rate R] [--settle-updates N] [--speeds] [--no-web]
#                     [--readable-reports on|off]
#                     [--cost-only [--rates "0 10 20"]]
#   --long    adds a ten-minute run of the default session for memory growth
#   --quick   short sessions (15 s) and fewer passes, to try the runner out
# Sessions: the stand-in's built-in scenario for 90 s (the targets are judged there), ten other
# scripted sessions for 50 s each, and a real engine's session replayed: Ren'Py playing our own
# script in a held-out look (tools/renpy_frames), recorded once into $RENPY_BENCH_DIR (default
# /tmp/tds-renpy/bench) and played whole by the stand-in.
# With them, the web visual-novel engines' sessions (bench/web_engines.sh), recorded once into
# $WEBVN_BENCH_DIR (default /tmp/tds-webvn/names).
#   --no-real  leaves the real engines' sessions out (Ren'Py's and the web engines')
#   --no-web   leaves the web engines' sessions out
#   --speeds   adds the real engine at fixed typing speeds: each held-out look (slate, sakura_cjk)
#             typing every line at 12, 20, 30, 45 and 90 characters a second and instantly, 50 s
#             of dialogue each (51-85 s with menus and scene changes), recorded once into
#             $RENPY_BENCH_DIR/speeds (record them on an idle machine)
#   --model   the ONNX model to measure (default models/tarnuv5n.onnx)
#   --baseline DIR   the build folder of another commit: its pass_cost_bench runs (on the same
#             model) just before this one's and the report shows both side by side. Its process
#             CPU per pass, when its bench does not measure it, is the difference of two runs'
#             CPU times (short and full) over the passes between them, less the stand-in's share
#             (the stand-in is reaped by the bench, so counted in it).
#   --pass-cost-only   only the pass-cost figures (with the baseline's, if given)
#   --quality-only     only the quality sessions (with --long, the ten-minute one too)
#   --max-pass-rate R  the service's --max-pass-rate in the quality and cost sessions
#   --settle-updates N the service's --settle-updates in the quality sessions
#   --readable-reports on|off  the service's --readable-reports in the quality sessions
#   --cost-only        only what detecting costs (service_bench cost: a still window, the typing
#             scene, the typing scene seen by game capture only and the real engine's session, 20 s
#             each) at each rate of --rates (default "0 10 15 20"; 0 is the unpaced loop), the
#             rates interleaved, two rounds: CPU of the service and the stand-in, PNG and JPEG
#             screenshots per second with OBS's estimated CPU for them, passes and passes on an
#             unchanged picture per second, with the load average
# Builds into $BUILD_DIR (default build-bench, Release). bench/README.md gives how long each mode
# takes (on two cores: --quality-only --speeds 23 minutes, 47.6 on the first run, which records),
# what it needs installed and how to read the tables.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build_dir="${BUILD_DIR:-$root/build-bench}"
results="${RESULTS_DIR:-$root/bench/results}"
long=0 quick=0 pass_cost_only=0 quality_only=0 cost_only=0 real=1 web=1 speeds=0 baseline="" rate_args=()
settle_args=()
rates="0 10 15 20" model="$root/models/tarnuv5n.onnx"
while (($#)); do
  case "$1" in
    --long) long=1 ;;
    --quick) quick=1 ;;
    --model) model="$(realpath "$2")"; shift ;;
    --baseline) baseline="$(realpath "$2")"; shift ;;
    --pass-cost-only) pass_cost_only=1 ;;
    --quality-only) quality_only=1 ;;
    --no-real) real=0 ;;
    --no-web) web=0 ;;
    --max-pass-rate) rate_args=(--max-pass-rate "$2"); shift ;;
    --settle-updates) settle_args+=(--settle-updates "$2"); shift ;;
    --readable-reports) settle_args+=(--readable-reports "$2"); shift ;;
    --speeds) speeds=1 ;;
    --cost-only) cost_only=1 ;;
    --rates) rates="$2"; shift ;;
    *) echo "bench/run.sh: unknown option $1" >&2; exit 2 ;;
  esac
  shift
done
[ -f "$model" ] || { echo "bench/run.sh: no model at $model" >&2; exit 1; }
baseline_bench="$baseline/bench/pass_cost/pass_cost_bench"
[ -z "$baseline" ] || [ -x "$baseline_bench" ] ||
  { echo "bench/run.sh: no pass_cost_bench in $baseline" >&2; exit 1; }
export TDS_BENCH_MODEL="$model"

# The installer calls apt only for packages that are missing: once they are, no registry is needed.
deps=(--bench)
(((real || speeds) && !pass_cost_only)) && deps+=(--renpy)
((real && web && !pass_cost_only && !cost_only)) && deps+=(--webvn)
"$root/scripts/install-deps.sh" "${deps[@]}"
cmake -S "$root" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTDS_BUILD_TESTS=ON \
  -DTDS_BUILD_BENCH=ON >/dev/null
if ((quality_only || cost_only)); then
  targets=(obs-sim service_bench text_detection_server)
else
  targets=(pass_cost_bench obs-sim)
  ((pass_cost_only)) || targets+=(service_bench scaling_bench text_detection_server)
fi
ninja -C "$build_dir" "${targets[@]}"
bin="$build_dir/bench"

passes=200 probes=60 idle=30 session_args=()
((quick)) && passes=40 probes=20 idle=10 session_args=(--seconds 15)
mkdir -p "$results"
rm -f "$results"/*.json "$results"/*.png

# Seconds of recording $1 to replay: its length by its truth track's header, less two.
seconds_to_replay() {
  /usr/bin/python3 -c "import json; h = json.loads(open('$1.truth.jsonl').readline()); \
print(int(h['frames'] / h['fps']) - 2)"
}

# The real engine's session: recorded once (held-out look, 30 frames a second, about four minutes
# of typing, menus and bare scenes); sets `replay` and `replay_seconds`.
record_real_session() {
  replay="${RENPY_BENCH_DIR:-/tmp/tds-renpy/bench}/slate-21"
  if [[ ! -f "$replay.truth.jsonl" ]]; then
    echo "== recording the real engine's session"
    /usr/bin/python3 "$root/tools/renpy_frames/record.py" --look slate --seed 21 --duration 150 --fps 30 \
      --out "$replay"
    /usr/bin/python3 "$root/tools/renpy_frames/label.py" "$replay" --fps 30
  fi
  replay_seconds=$(seconds_to_replay "$replay")
}

if ((cost_only)); then
  recording_args=()
  if ((real)); then
    record_real_session
    recording_args=(--recording "$replay.avi")
  fi
  cost_seconds=20
  ((quick)) && cost_seconds=10
  for round in 1 2; do
    for rate in $rates; do
      echo "== cost at --max-pass-rate $rate, round $round (load: $(cut -d' ' -f1-3 /proc/loadavg))"
      "$bin/service_e2e/service_bench" cost --max-pass-rate "$rate" --seconds "$cost_seconds" \
        "${recording_args[@]}" --out "$results/cost_rate${rate}_round${round}.json"
    done
  done
  /usr/bin/python3 "$root/bench/report.py" "$results"
  exit 0
fi

# Runs the baseline with `passes` passes; writes its CPU seconds (user + system) to `cpu_file`.
run_baseline() {
  local out="$1" passes="$2" cpu_file="$3"
  /usr/bin/time -f "%U %S" -o "$cpu_file.times" "$baseline_bench" --passes "$passes" --out "$out"
  awk '{ print $1 + $2 }' "$cpu_file.times" >"$cpu_file"
  rm -f "$cpu_file.times"
}

if [ -n "$baseline" ] && ! ((quality_only)); then
  echo "== pass cost of the baseline $baseline ($passes passes;" \
    "load: $(cut -d' ' -f1-3 /proc/loadavg))"
  run_baseline "$results/pass_cost_baseline_short.json" 20 "$results/cpu_short" >/dev/null
  run_baseline "$results/pass_cost_baseline.json" "$passes" "$results/cpu_long"
  printf '{"short": {"passes": 20, "cpu_s": %s}, "long": {"passes": %s, "cpu_s": %s}}\n' \
    "$(cat "$results/cpu_short")" "$passes" "$(cat "$results/cpu_long")" \
    >"$results/pass_cost_baseline_cpu.json"
  rm -f "$results/cpu_short" "$results/cpu_long"
fi
if ! ((quality_only)); then
  echo "== pass cost ($passes passes, $probes window-list probes;" \
    "load: $(cut -d' ' -f1-3 /proc/loadavg))"
  "$bin/pass_cost/pass_cost_bench" --passes "$passes" --probes "$probes" \
    --out "$results/pass_cost.json"
  if ((pass_cost_only)); then
    /usr/bin/python3 "$root/bench/report.py" "$results"
    exit 0
  fi
  echo "== idle client ($idle s)"
  "$bin/service_e2e/service_bench" idle --seconds "$idle" --out "$results/idle.json"
fi
echo "== quality sessions (load: $(cut -d' ' -f1-3 /proc/loadavg))"
"$bin/service_e2e/service_bench" quality "${session_args[@]}" "${rate_args[@]}" \
  "${settle_args[@]}" --out "$results/quality.json"
echo "   (load at the end: $(cut -d' ' -f1-3 /proc/loadavg))"
if ((real)); then
  record_real_session
  echo "== real engine's session replayed ($replay_seconds s)"
  "$bin/service_e2e/service_bench" quality --recording "$replay.avi" --seconds "$replay_seconds" \
    "${rate_args[@]}" "${settle_args[@]}" --out "$results/quality_real.json"
fi
if ((real && web)); then
  source "$root/bench/web_engines.sh"
  replay_web_engines "$bin" "$results" "${rate_args[@]}" "${settle_args[@]}"
fi
if ((speeds)); then
  speeds_dir="${RENPY_BENCH_DIR:-/tmp/tds-renpy/bench}/speeds"
  for look in slate sakura_cjk; do
    for cps in 12 20 30 45 90 0; do
      session="$speeds_dir/$look-cps$cps"
      if [[ ! -f "$session.truth.jsonl" ]]; then
        echo "== recording $look at $cps characters a second (0: instant)"
        /usr/bin/python3 "$root/tools/renpy_frames/record.py" --look "$look" --seed 33 --duration 50 \
          --fps 30 --cps "$cps" --out "$session"
        /usr/bin/python3 "$root/tools/renpy_frames/label.py" "$session" --fps 30
      fi
      seconds=$(seconds_to_replay "$session")
      echo "== $look at $cps characters a second replayed ($seconds s)"
      "$bin/service_e2e/service_bench" quality --recording "$session.avi" --seconds "$seconds" \
        "${rate_args[@]}" "${settle_args[@]}" --out "$results/quality_real_$look-cps$cps.json"
    done
  done
fi
if ! ((quality_only)); then
  echo "== scaling"
  "$bin/scaling/scaling_bench" --benchmark_min_time=0.2 --benchmark_out="$results/scaling.json" \
    --benchmark_out_format=json
fi
if ((long)); then
  echo "== memory over ten minutes"
  "$bin/service_e2e/service_bench" quality --session default --seconds 600 \
    --out "$results/long.json"
fi
/usr/bin/python3 "$root/bench/report.py" "$results"
