// Speed of the detection runtime: model inference per 480x480 frame at 1 and 2 OpenCV threads,
// and the tracker's update per frame.
//
//   detection_runtime_bench [--benchmark_...]   model: $TDS_BENCH_MODEL or models/tarnuv5n.onnx

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <random>

#include "text_detector/runtime/byte_tracker.hpp"
#include "text_detector/runtime/model_info.hpp"
#include "text_detector/runtime/onnx_metadata.hpp"
#include "text_detector/runtime/tracking_model.hpp"
#include "text_detector/runtime/yolo_detector.hpp"

namespace {

using namespace tds::runtime;

std::string model_path() {
  const char* env = std::getenv("TDS_BENCH_MODEL");
  // The variable wins whenever it is set, even to an empty string; the built-in path is used only
  // when getenv returns null.
  return env ? env : TDS_DEFAULT_BENCH_MODEL;
}

/// A frame like the service's: a dark scene with a dialogue box holding lines of text.
cv::Mat sample_frame() {
  cv::Mat frame(480, 480, CV_8UC3);
  // Each channel gets 0 to 79, since randu's upper bound is exclusive. The noise comes from
  // OpenCV's per-thread generator, so a second call on the same thread gives a different frame.
  cv::randu(frame, cv::Scalar::all(0), cv::Scalar::all(80));
  cv::rectangle(frame, {30, 320, 420, 130}, cv::Scalar(40, 30, 20), cv::FILLED);
  cv::rectangle(frame, {30, 320, 420, 130}, cv::Scalar(220, 220, 220), 2);
  const char* lines[] = {"The lantern flickers as you step", "into the hall. Someone is waiting.",
                         "\"You're late,\" she says."};
  for (int i = 0; i < 3; ++i) {
    // The baselines lie at y = 355, 390 and 425, inside the box, which spans 320 to 450.
    cv::putText(frame, lines[i], {45, 355 + 35 * i}, cv::FONT_HERSHEY_SIMPLEX, 0.7,
                cv::Scalar(255, 255, 255), 2);
  }
  return frame;
}

void BM_Inference(benchmark::State& state) {
  std::ifstream in(model_path(), std::ios::binary);
  if (!in) {
    state.SkipWithError(("no model at " + model_path()).c_str());
    return;
  }
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto facts = read_onnx_model_facts(bytes);
  YoloDetector detector(bytes, facts, read_model_info(facts));
  // OpenCV keeps this count beyond the benchmark, so the function ends by putting
  // INFERENCE_THREADS back.
  cv::setNumThreads(static_cast<int>(state.range(0)));
  const cv::Mat frame = sample_frame();
  detector.detect(frame, 0.4f);  // warm-up: the first run allocates
  std::size_t found = 0;
  for (auto _ : state) found += detector.detect(frame, 0.4f).size();
  // Average per iteration: 150 boxes found in 50 iterations are reported as 3.
  state.counters["detections"] = static_cast<double>(found) / state.iterations();
  cv::setNumThreads(tds::INFERENCE_THREADS);
}
// Gets one value per repetition and needs at least one, because min_element of an empty vector
// returns end().
double fastest(const std::vector<double>& v) {
  return *std::min_element(v.begin(), v.end());
}

// On a shared machine the fastest repetition (--benchmark_repetitions) is the fairest figure.
BENCHMARK(BM_Inference)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->ComputeStatistics("min", fastest);

void BM_TrackingCall(benchmark::State& state) {
  cv::setNumThreads(tds::INFERENCE_THREADS);
  const auto model = tds::load_tracking_model(model_path(), "detect");
  const cv::Mat frame = sample_frame();
  for (auto _ : state) benchmark::DoNotOptimize(model->track(frame, 0.4f));
}
// Wall time, because the default CPU time covers the main thread only and would leave out OpenCV's
// worker threads.
BENCHMARK(BM_TrackingCall)->Unit(benchmark::kMillisecond)->UseRealTime();

/// Frames of `objects` jittering boxes, a few of which vanish now and then, and one growing line.
std::vector<std::vector<ScoredBox>> synthetic_frames(int objects, int count) {
  // The fixed seed gives the same frames on each call with the same arguments, so repetitions time
  // equal work.
  std::mt19937 rng(1);
  std::uniform_real_distribution<double> place(0, 440);
  std::uniform_real_distribution<double> jitter(-1.5, 1.5);
  std::uniform_real_distribution<float> score(0.4f, 1.0f);
  std::bernoulli_distribution missing(0.05);
  std::vector<ScoredBox> base;
  for (int i = 0; i < objects; ++i) {
    const double x = place(rng), y = place(rng);
    // Widths run from 20 to 130 and heights from 10 to 32 (440 / 4 + 20 and 440 / 20 + 10);
    // classes cycle through 0, 1 and 2.
    base.push_back({{x, y, x + 20 + place(rng) / 4, y + 10 + place(rng) / 20}, score(rng), i % 3});
  }
  std::vector<std::vector<ScoredBox>> frames;
  for (int f = 0; f < count; ++f) {
    std::vector<ScoredBox> detections;
    for (const auto& b : base) {
      if (missing(rng)) continue;
      // Jitter is applied to a copy of the base box, so offsets do not add up and a box stays
      // within 1.5 of its place however many frames follow.
      auto d = b;
      d.box = {d.box.x1 + jitter(rng), d.box.y1 + jitter(rng), d.box.x2 + jitter(rng),
               d.box.y2 + jitter(rng)};
      detections.push_back(d);
    }
    // The right edge grows from 60 to 455 over 80 frames, then drops back to 60. This box is never
    // left out, so no frame is empty.
    detections.push_back({{40, 300, 60.0 + 5 * (f % 80), 320}, 0.8f, 2});
    frames.push_back(std::move(detections));
  }
  return frames;
}

void BM_TrackerUpdate(benchmark::State& state) {
  const auto frames = synthetic_frames(static_cast<int>(state.range(0)), 1000);
  ByteTracker tracker;
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(tracker.update(frames[i]));
    // The tracker keeps its state when the frames start over: after frame 999 the growing line
    // jumps from a right edge of 255 back to 60.
    i = (i + 1) % frames.size();
  }
}
BENCHMARK(BM_TrackerUpdate)->Arg(5)->Arg(20)->Arg(100)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
