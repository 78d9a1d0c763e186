// Rendering 1280x720 visual-novel frames: steadily while text types (the picture the stand-in
// serves most), at the first frame of each dialogue (caches cold), and one dataset frame.
#include <benchmark/benchmark.h>

#include <boost/json.hpp>
#include <string>

#include "render/dataset.hpp"
#include "render/style.hpp"
#include "render/visual_novel.hpp"

namespace {

const std::vector<std::string>& names() {
  static const std::vector<std::string> all = [] {
    auto v = obs_sim::style_names(false);
    for (auto& n : obs_sim::style_names(true)) v.push_back(n);
    return v;
  }();
  return all;
}

std::unique_ptr<obs_sim::WindowContent> scene(int style) {
  const std::string description =
      R"({"kind":"visual_novel","seed":42,"style":")" + names()[style] + R"("})";
  return obs_sim::make_window_content(boost::json::parse(description).as_object(), {1280, 720});
}

/// Frames 1/30 s apart, as a client grabbing at 30 fps sees them.
void BM_RenderSteady(benchmark::State& state) {
  const auto content = scene(static_cast<int>(state.range(0)));
  state.SetLabel(names()[state.range(0)]);
  double t = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(content->render(t).data);
    t += 1.0 / 30;
  }
}
BENCHMARK(BM_RenderSteady)->DenseRange(0, 7)->Unit(benchmark::kMillisecond);

/// The first frame of each new dialogue: background and panels drawn afresh.
void BM_RenderNewDialogue(benchmark::State& state) {
  const auto content = scene(static_cast<int>(state.range(0)));
  const auto* vn = dynamic_cast<const obs_sim::VisualNovelScene*>(content.get());
  state.SetLabel(names()[state.range(0)]);
  int dialogue = 0;
  for (auto _ : state) {
    const auto times = vn->dialogue_times(dialogue++);
    benchmark::DoNotOptimize(content->render((times.start + times.complete) / 2).data);
  }
}
BENCHMARK(BM_RenderNewDialogue)->DenseRange(0, 7)->Unit(benchmark::kMillisecond);

void BM_DatasetFrame(benchmark::State& state) {
  const auto styles = obs_sim::style_names(false);
  long long index = 0;
  for (auto _ : state)
    benchmark::DoNotOptimize(obs_sim::make_dataset_frame(1, index++, styles).picture.data);
}
BENCHMARK(BM_DatasetFrame)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
