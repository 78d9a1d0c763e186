#!/usr/bin/env bash
# Fuzzes each named target (default: all) for SECONDS (default 600) from its corpus, then merges
# what it found back into fuzz/corpus/<target>/, minimized. Needs the libFuzzer build:
#   cmake -S . -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DTDS_FUZZ=ON \
#         -DTDS_BUILD_TESTS=OFF -DTDS_BUILD_BENCH=OFF
#   ninja -C build-fuzz fuzz_request_reader fuzz_data_url fuzz_obs_message fuzz_onnx_metadata \
#         fuzz_picture_header
# Usage: fuzz/run.sh [-t SECONDS] [target...]   (BUILD_DIR overrides build-fuzz; the full
# libFuzzer log goes to LOG_DIR/fuzz_<target>.log, /tmp by default; a crash input to the
# current directory)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build_dir="${BUILD_DIR:-$root/build-fuzz}"
log_dir="${LOG_DIR:-/tmp}"
seconds=600
if [[ "${1:-}" == "-t" ]]; then
  seconds="$2"
  shift 2
fi
targets=("$@")
[[ ${#targets[@]} -gt 0 ]] || targets=(request_reader data_url obs_message onnx_metadata picture_header)

for target in "${targets[@]}"; do
  case "$target" in
    request_reader | obs_message) dict=json.dict ;;
    *) dict="$target.dict" ;;
  esac
  binary="$build_dir/fuzz/fuzz_$target"
  corpus="$root/fuzz/corpus/$target"
  work="$(mktemp -d)"
  echo "== $target: ${seconds}s"
  # New inputs go to $work; the kept corpus is read only. Findings land in the current directory.
  "$binary" -dict="$root/fuzz/$dict" -use_value_profile=1 -max_total_time="$seconds" \
    -print_final_stats=1 "$work" "$corpus" > "$log_dir/fuzz_$target.log" 2>&1 || true
  grep -E '^(stat::number_of_executed_units|stat::peak_rss_mb|Done|==[0-9]+==ERROR|SUMMARY)' \
    "$log_dir/fuzz_$target.log" || true
  merged="$(mktemp -d)"
  "$binary" -merge=1 "$merged" "$corpus" "$work" > /dev/null 2>&1
  rm -rf "$corpus" "$work"
  mv "$merged" "$corpus"
  echo "corpus: $(ls "$corpus" | wc -l) files, $(du -sk "$corpus" | cut -f1) KiB"
done
