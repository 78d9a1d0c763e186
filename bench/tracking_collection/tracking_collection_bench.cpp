// One collection update (set_objects, update, get_scannables) with 10 dialogue boxes of 10 lines
// each, as the detector loop makes it.
#include <benchmark/benchmark.h>

#include <vector>

#include "text_detector/tracking_collection.hpp"

namespace {

constexpr int BOXES = 10;
constexpr int LINES_PER_BOX = 10;

/// The detections of one frame; with `growth` every line is that many pixels wider.
std::vector<tds::TrackingObject> make_frame(double growth) {
  std::vector<tds::TrackingObject> objs;
  long long oid = 1;
  for (int b = 0; b < BOXES; ++b) {
    const double x = (b % 2) * 240.0, y = (b / 2) * 96.0;
    objs.emplace_back(oid++, "dialogue", tds::Rect(x, y, 236, 92));
    for (int l = 0; l < LINES_PER_BOX; ++l)
      objs.emplace_back(oid++, "line", tds::Rect(x + 4, y + 4 + l * 8.5, 150 + growth, 7));
  }
  return objs;
}

tds::TrackingObjectMap to_map(const std::vector<tds::TrackingObject>& objs) {
  tds::TrackingObjectMap map;
  for (const tds::TrackingObject& obj : objs) map.insert_or_assign(obj.oid, obj);
  return map;
}

/// `changing`: every line grows at every update, so every box is unsettled each time;
/// otherwise nothing moves and every box stays settled.
void BM_Update(benchmark::State& state) {
  const bool changing = state.range(0) != 0;
  const std::vector<tds::TrackingObject> frames[2] = {make_frame(0), make_frame(changing ? 30 : 0)};
  tds::TrackingObjectCollection collection;
  int i = 0;
  for (auto _ : state) {
    collection.set_objects(to_map(frames[i ^= 1]));
    collection.update();
    benchmark::DoNotOptimize(collection.get_scannables());
  }
}
BENCHMARK(BM_Update)->Arg(0)->Arg(1)->ArgName("changing")->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
