#!/usr/bin/env bash
# One command from a fresh Debian 12 machine: installs what is needed, builds everything and
# runs every test (unit, end-to-end against the OBS stand-in, the obs-websocket-js conformance
# test and the browser test of the viewer page), then the Windows build's tests under Wine
# (scripts/test-windows.sh), and with CI=true the sanitizer step (before the Windows step while
# the Windows libraries are still building). Exits non-zero on any failure.
# Each step prints how long it took.
#
# Work on a new machine starts with one full `CI=true bash .ci/run`: it fills the caches that live
# outside the clone (the Windows libraries in /var/cache/tds-mingw, the compiler cache in
# /var/cache/tds-ccache), so that the run that decides a landing finds them filled
# (docs/building.md, for the times).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build_dir="${BUILD_DIR:-$root/build}"

total_start=$SECONDS
step_start=$SECONDS
step_took() { echo "== $1 took $((SECONDS - step_start)) s"; step_start=$SECONDS; }

"$root/scripts/install-deps.sh" --test
step_took "packages"

# The Windows step's packages and libraries start now, in the background at the lowest priority:
# they take the CPU that the Linux build and tests leave idle (the tests spend much of their time
# waiting on their peers), and the Windows step waits for them. A library already in the cache
# costs nothing. Their log goes to windows-libraries.log in the build folder.
windows_step=0
[[ "${TDS_WINDOWS_STEP:-1}" == "0" ]] || windows_step=1
libraries_pid=""
if ((windows_step)); then
  mkdir -p "$build_dir"
  libraries_log="$build_dir/windows-libraries.log"
  # setsid makes a process group to stop at exit; where the kernel schedules sessions as groups
  # (autogroup), that new group's own nice is lowered too, or it would share the CPU evenly.
  setsid nice -n 19 bash -c 'start=$SECONDS
    [[ ! -w /proc/self/autogroup ]] || echo 19 >/proc/self/autogroup
    "$1/scripts/windows/install-deps.sh" && "$1/scripts/windows/build-deps.sh"
    status=$?
    echo "== Windows packages and libraries took $((SECONDS - start)) s (in the background)"
    exit $status' _ "$root" >"$libraries_log" 2>&1 &
  libraries_pid=$!
  trap '[[ -z "$libraries_pid" ]] || kill -- -"$libraries_pid" 2>/dev/null || true' EXIT
fi
# The tests' build is -O1 with line tables: it takes three quarters of the CPU time that -O2 takes
# (the coroutine and Beast code), and the tests spend their time in OpenCV and waiting on their
# peers. The Windows build, which the Windows step tests under Wine, is the optimised one.
test_flags="-O1 -g -DNDEBUG"
BUILD_DIR="$build_dir" "$root/scripts/build.sh" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="$test_flags" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$test_flags" \
  -DTDS_BUILD_TESTS=ON -DTDS_BUILD_BENCH=ON
# Node packages of the JavaScript tests, pinned by their lock files.
for dir in $(find "$root/tests" -name package-lock.json -not -path '*/node_modules/*' -printf '%h\n'); do
  (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error)
done
step_took "Linux build"

status=0
# One test more than there are cores: the end-to-end tests spend most of their time waiting on
# their peers, and the machine's CPU was half idle with one test per core.
(cd "$build_dir" && ctest --output-on-failure -j"$(($(nproc) + 1))" --timeout 600 -LE '^wine$') ||
  status=1
for script in $(find "$root/tests" -name run.sh -not -path '*/node_modules/*'); do
  echo "== $script"
  TDS_BUILD_DIR="$build_dir" bash "$script" || status=1
done
step_took "Linux tests"

# The Windows build (MinGW-w64) and its tests under Wine (docs/building.md, with its cost);
# TDS_WINDOWS_STEP=0 leaves it out.
run_windows_step() {
  wait "$libraries_pid" || echo "== the Windows libraries failed in the background; the step tries again"
  libraries_pid=""
  cat "$libraries_log"
  BUILD_DIR="$build_dir" "$root/scripts/test-windows.sh" || status=1
  step_took "Windows step"
}

# Sanitizer step (CI, or TDS_SANITIZE_STEP=1), built with AddressSanitizer and
# UndefinedBehaviorSanitizer into its own folder: the unit suites and the end-to-end tests that feed
# the service untrusted input or faults. A report from any process, the service and the OBS
# stand-ins that the end-to-end tests start included, fails the step. Only the programs it runs are
# built. Left out, with the reason:
# - e2e_detection_test, e2e_capture_test: long detection sessions over the stand-in's well-formed
#   frames; under the sanitizers the model runs several times slower, and the untrusted frames and
#   answers they could bring are covered by e2e_faults_test, the recorded windows and the corpora.
# - e2e_safe_defaults_test: listening addresses and settings, no input from a peer.
# - model_regression_test: the model's numbers on fixed frames, no input from a peer.
# - obs_sim_tests and obs_sim_render_tests but their recorded-window suites: the stand-in is a test
#   tool, not shipped; its recorded windows read video files and truth tracks, which are checked.
# - obs_sim_conformance, the browser test and the benchmarks: JavaScript and measurements.
# - DetectionTest.* as a whole, and so RequestsWhileRunningWaitOnlyAFewPassesAlsoWhenReportsGoOut,
#   which counts detector passes against an uninstrumented client's pace.
run_sanitizer_step() {
  asan_dir="${ASAN_BUILD_DIR:-$root/build-asan}"
  echo "== sanitizer step in $asan_dir"
  # programs run whole, programs of which only the recorded-window suites run, corpus replays
  whole=(common_tests platform_tests obs_tests obs_client_tests text_detection_server_tests
         text_detector_tests detection_runtime_tests
         e2e_service_core_test e2e_server_access_test e2e_faults_test e2e_untrusted_input_test)
  partly=(obs_sim_tests obs_sim_render_tests)
  replays=(fuzz_replay_request_reader fuzz_replay_data_url fuzz_replay_obs_message
           fuzz_replay_onnx_metadata fuzz_replay_picture_header)
  BUILD_DIR="$asan_dir" TARGETS="${whole[*]} ${partly[*]} ${replays[*]}" "$root/scripts/build.sh" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTDS_SANITIZE=ON -DTDS_BUILD_TESTS=ON -DTDS_BUILD_BENCH=OFF
  step_took "sanitizer build"
  logs="$asan_dir/sanitizer-logs"
  rm -rf "$logs"
  mkdir -p "$logs"
  programs="$(IFS='|'; echo "${whole[*]}")"
  sanitized_ctest() {
    (cd "$asan_dir" &&
      ASAN_OPTIONS="detect_leaks=1:log_path=$logs/asan" \
      UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:log_path=$logs/ubsan" \
      ctest --output-on-failure -j2 --timeout 1200 "$@")
  }
  sanitized_ctest -L "^($programs)\$" || status=1
  sanitized_ctest -R '^(fuzz_corpus_replay[.]|(ObsSim)?RecordedWindow[A-Za-z]*[.])' || status=1
  if [[ -n "$(ls -A "$logs")" ]]; then
    echo "== sanitizer reports:"
    cat "$logs"/*
    status=1
  fi
  step_took "sanitizer tests"
}

sanitizer_step=0
[[ "${CI:-}" != "true" && "${TDS_SANITIZE_STEP:-}" != "1" ]] || sanitizer_step=1
# With the Windows libraries still building (an empty cache), the sanitizer step goes first: its
# build and tests take the time that the Windows step would spend waiting for them.
if ((windows_step && sanitizer_step)) && kill -0 "$libraries_pid" 2>/dev/null; then
  echo "== the Windows libraries are still building: the sanitizer step comes first"
  run_sanitizer_step
  run_windows_step
else
  ((!windows_step)) || run_windows_step
  ((!sanitizer_step)) || run_sanitizer_step
fi
echo "== all steps took $((SECONDS - total_start)) s"
exit $status
