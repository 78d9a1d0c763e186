// Rendering a recorded window: a 1280x720 MJPG video at 30 fps (10 s of a visual-novel scene)
// shown in a window of its size, stepped through as the stand-in and the quality bench ask
// for it.
#include <benchmark/benchmark.h>

#include <boost/json.hpp>
#include <filesystem>
#include <opencv2/videoio.hpp>
#include <random>

#include "render/window_content.hpp"

namespace {

constexpr double FPS = 30;
constexpr int FRAMES = 300;

// Written once for the whole run, removed at exit.
const std::string& video() {
  struct File {
    std::filesystem::path path =
        std::filesystem::temp_directory_path() / "obs_sim_recording_bench.avi";
    File() {
      const auto scene = obs_sim::make_window_content(
          boost::json::parse(R"({"kind":"visual_novel","seed":42})").as_object(), {1280, 720});
      cv::VideoWriter writer(path.string(), cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), FPS,
                             {1280, 720});
      for (int i = 0; i < FRAMES; ++i) writer.write(scene->render(i / FPS));
    }
    ~File() { std::filesystem::remove(path); }
  };
  static const File file;
  static const std::string name = file.path.string();
  return name;
}

std::unique_ptr<obs_sim::WindowContent> recording(cv::Size window) {
  return obs_sim::make_window_content(boost::json::object{{"kind", "recording"}, {"path", video()}},
                                      window);
}

/// Each render `range(0)` frames after the previous one: 1 is a 30 Hz grabber, 5 a detector
/// making about six passes a second.
void BM_RecordingForward(benchmark::State& state) {
  const auto content = recording({1280, 720});
  const int step = static_cast<int>(state.range(0));
  int frame = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(content->render(frame / FPS).data);
    frame += step;
  }
}
BENCHMARK(BM_RecordingForward)
    ->Arg(1)
    ->Arg(2)
    ->Arg(3)
    ->Arg(5)
    ->Arg(15)
    ->Unit(benchmark::kMillisecond);

/// Runs of eight frames at 30 Hz, each starting a second before the previous run's end, as the
/// quality bench draws the grabs before each report again.
void BM_RecordingBackAndOn(benchmark::State& state) {
  const auto content = recording({1280, 720});
  int frame = 100, run = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(content->render(frame / FPS).data);
    frame = ++run % 8 == 0 ? frame - 30 : frame + 1;
    if (frame < 0) frame += FRAMES;
  }
}
BENCHMARK(BM_RecordingBackAndOn)->Unit(benchmark::kMillisecond);

/// Any frame of the video, at random.
void BM_RecordingRandom(benchmark::State& state) {
  const auto content = recording({1280, 720});
  std::mt19937 random(1);
  std::uniform_int_distribution<int> frame(0, FRAMES - 1);
  for (auto _ : state) benchmark::DoNotOptimize(content->render(frame(random) / FPS).data);
}
BENCHMARK(BM_RecordingRandom)->Unit(benchmark::kMillisecond);

/// The same frame again (a screenshot in the same 1/30 s step): the kept picture, copied.
void BM_RecordingSameFrame(benchmark::State& state) {
  const auto content = recording({1280, 720});
  for (auto _ : state) benchmark::DoNotOptimize(content->render(1.0).data);
}
BENCHMARK(BM_RecordingSameFrame)->Unit(benchmark::kMillisecond);

/// Shown in a 1920x1080 window (enlarged) and a 800x600 one (shrunk), 30 Hz.
void BM_RecordingScaled(benchmark::State& state) {
  const auto content =
      recording({static_cast<int>(state.range(0)), static_cast<int>(state.range(1))});
  int frame = 0;
  for (auto _ : state) benchmark::DoNotOptimize(content->render(frame++ / FPS).data);
}
BENCHMARK(BM_RecordingScaled)->Args({1920, 1080})->Args({800, 600})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
