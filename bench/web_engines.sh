# Sourced by bench/run.sh: the web visual-novel engines' sessions (tools/web_vn), each held-out look
# of each engine playing our own plan, recorded once into $WEBVN_BENCH_DIR (default
# /tmp/tds-webvn/names: recordings whose truth holds the speakers' names) and replayed whole by the
# stand-in; results as quality_web_ENGINE-LOOK.json.
# Replaying needs no npm packages; recording a missing session installs them first with
# tools/web_vn/setup.sh, which needs the registry (so record once outside any network namespace
# before a bench run inside one).

# engine, look, seed, seconds of dialogue planned
WEB_SESSIONS=(
  "narraleaf ember 21 120"
  "narraleaf kumo 21 120"
  "monogatari ember 21 120"
  "monogatari kumo 21 120"
)

# replay_web_engines BENCH_BIN RESULTS [SERVICE ARGS...]
replay_web_engines() {
  local bin="$1" results="$2"
  shift 2
  local dir="${WEBVN_BENCH_DIR:-/tmp/tds-webvn/names}" web="$root/tools/web_vn"
  for session in "${WEB_SESSIONS[@]}"; do
    read -r engine look seed seconds <<<"$session"
    local prefix="$dir/$engine-$look"
    if [[ ! -f "$prefix.truth.jsonl" ]]; then
      echo "== recording $engine in the look $look"
      "$web/setup.sh"
      "$web/session.sh" "$engine" "$look" "$seed" "$seconds" "$prefix"
    fi
    local replay_seconds
    replay_seconds=$(seconds_to_replay "$prefix")
    echo "== $engine in the look $look replayed ($replay_seconds s)"
    "$bin/service_e2e/service_bench" quality --recording "$prefix.avi" --seconds "$replay_seconds" \
      "$@" --out "$results/quality_web_$engine-$look.json"
  done
}
