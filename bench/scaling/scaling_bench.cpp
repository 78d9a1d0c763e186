// How the detector's per-pass and per-update work grows with the number of dialogue boxes and
// text lines on screen. The stand-in shows at most four boxes, so the screens here are
// synthetic: a grid of `boxes` panels with `lines` text lines each.
//
//   BM_CollectionUpdate   tracked detections -> map -> set_objects, update, get_scannables
//   BM_TrackerUpdate      ByteTrack update with one detection per box and per line
//   BM_ServicePass        the service's side of a pass on stand-in-like answers: JSON parse,
//                         base64, PNG decode and blank test, JPEG decode, resize, inference and
//                         tracking with the model ($TDS_BENCH_MODEL or models/tarnuv5n.onnx),
//                         and the collection update (every pass here, at most every 0.2 s in
//                         the service)
//   BM_ReportEncode       crop of one box and JPEG data URLs of crop and frame
//
// Arguments: boxes, lines per box.
#include <benchmark/benchmark.h>

#include <boost/json.hpp>
#include <cmath>
#include <cstdlib>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "common/base64.hpp"
#include "common/json_text.hpp"
#include "obs/data_url.hpp"
#include "obs/obs_messages.hpp"
#include "obs/picture.hpp"
#include "text_detector/runtime/byte_tracker.hpp"
#include "text_detector/runtime/tracking_model.hpp"
#include "text_detector/text_detector.hpp"
#include "text_detector/tracking_collection.hpp"

namespace {

namespace json = boost::json;
constexpr int IMGSZ = 480;

struct Layout {
  std::vector<cv::Rect2d> boxes;               // in units of the whole screen (0..1)
  std::vector<std::vector<cv::Rect2d>> lines;  // per box
};

// `boxes` panels on a grid, each with `lines` lines filling part of its width.
Layout grid(int boxes, int lines) {
  Layout layout;
  const int cols = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(boxes))));
  const int rows = (boxes + cols - 1) / cols;
  const double w = 1.0 / cols, h = 1.0 / rows;
  for (int b = 0; b < boxes; ++b) {
    const double x = (b % cols) * w, y = (b / cols) * h;
    const cv::Rect2d box(x + 0.005, y + 0.005, w - 0.01, h - 0.01);
    layout.boxes.push_back(box);
    std::vector<cv::Rect2d> ls;
    const double pitch = box.height / (lines + 1);
    for (int l = 0; l < lines; ++l)
      ls.emplace_back(box.x + 0.1 * box.width, box.y + (l + 0.5) * pitch, 0.6 * box.width,
                      0.7 * pitch);
    layout.lines.push_back(std::move(ls));
  }
  return layout;
}

cv::Rect2d scaled(const cv::Rect2d& r, double sx, double sy) {
  return {r.x * sx, r.y * sy, r.width * sx, r.height * sy};
}

// The tracked detections of one frame in model pixels, as the loop hands them over.
std::vector<tds::Detection> detections(const Layout& layout) {
  std::vector<tds::Detection> out;
  long long id = 1;
  const auto add = [&](const cv::Rect2d& unit, int cls) {
    const cv::Rect2d r = scaled(unit, IMGSZ, IMGSZ);
    out.push_back({{{r.x, r.y, r.x + r.width, r.y + r.height}, 0.9f, cls}, id++});
  };
  for (std::size_t b = 0; b < layout.boxes.size(); ++b) {
    add(layout.boxes[b], 0);
    for (const auto& l : layout.lines[b]) add(l, 2);
  }
  return out;
}

const std::vector<std::string> NAMES = {"dialogue", "ui-desc", "line"};

tds::TrackingObjectMap tracked_objects(const std::vector<tds::Detection>& found) {
  tds::TrackingObjectMap objs;
  for (const auto& d : found)
    objs.insert_or_assign(
        *d.track_id,
        tds::TrackingObject(
            *d.track_id, NAMES[static_cast<std::size_t>(d.found.class_id)],
            tds::Rect(d.found.box.x1, d.found.box.y1, d.found.box.width(), d.found.box.height())));
  return objs;
}

// A 1280x720 screen like a visual novel's with the layout's panels and text.
cv::Mat draw_screen(const Layout& layout) {
  cv::Mat screen(720, 1280, CV_8UC3);
  cv::randu(screen, cv::Scalar::all(40), cv::Scalar::all(120));
  cv::GaussianBlur(screen, screen, {0, 0}, 3);
  for (std::size_t b = 0; b < layout.boxes.size(); ++b) {
    const cv::Rect box = scaled(layout.boxes[b], 1280, 720);
    cv::rectangle(screen, box, cv::Scalar(50, 30, 20), cv::FILLED);
    cv::rectangle(screen, box, cv::Scalar(230, 230, 230), 2);
    for (const auto& l : layout.lines[b]) {
      const cv::Rect2d r = scaled(l, 1280, 720);
      const double scale = std::max(0.25, r.height / 30.0);
      cv::putText(screen, "The lantern flickers in the hall",
                  {static_cast<int>(r.x), static_cast<int>(r.y + r.height)},
                  cv::FONT_HERSHEY_SIMPLEX, scale, cv::Scalar(255, 255, 255), 1, cv::LINE_AA);
    }
  }
  return screen;
}

// The text of the stand-in's answer to a GetSourceScreenshot of `picture`.
std::string answer_text(const cv::Mat& picture, const char* ext, const char* mime,
                        std::vector<int> params) {
  std::vector<std::uint8_t> bytes;
  cv::imencode(ext, picture, bytes, params);
  const std::string url =
      std::string("data:image/") + mime + ";base64," + tds::base64_encode(bytes);
  return tds::to_json_text(json::object{{"op", 7},
                                        {"d",
                                         {{"requestType", "GetSourceScreenshot"},
                                          {"requestStatus", {{"result", true}, {"code", 100}}},
                                          {"requestId", "1"},
                                          {"responseData", {{"imageData", url}}}}}});
}

void BM_CollectionUpdate(benchmark::State& state) {
  const auto found =
      detections(grid(static_cast<int>(state.range(0)), static_cast<int>(state.range(1))));
  tds::TrackingObjectCollection collection;
  for (auto _ : state) {
    collection.set_objects(tracked_objects(found));
    collection.update();
    benchmark::DoNotOptimize(collection.get_scannables());
  }
  state.counters["objects"] = static_cast<double>(found.size());
}

void BM_TrackerUpdate(benchmark::State& state) {
  const auto found =
      detections(grid(static_cast<int>(state.range(0)), static_cast<int>(state.range(1))));
  std::vector<tds::runtime::ScoredBox> inputs;
  for (const auto& d : found) inputs.push_back(d.found);
  tds::runtime::ByteTracker tracker;
  for (auto _ : state) benchmark::DoNotOptimize(tracker.update(inputs));
  state.counters["objects"] = static_cast<double>(found.size());
}

std::string model_path() {
  const char* env = std::getenv("TDS_BENCH_MODEL");
  return env ? env : TDS_DEFAULT_BENCH_MODEL;
}

json::object take_answer(const std::string& text) {
  json::object message = tds::parse_obs_message(text);
  return tds::request_response_data(message, "GetSourceScreenshot");
}

void BM_ServicePass(benchmark::State& state) {
  std::unique_ptr<tds::TrackingModel> model;
  cv::setNumThreads(tds::INFERENCE_THREADS);
  try {
    model = tds::load_tracking_model(model_path(), "detect");
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
    return;
  }
  const Layout layout = grid(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  const cv::Mat screen = draw_screen(layout);
  cv::Mat small;
  cv::resize(screen, small, {480, 480});
  const std::string png_answer =
      answer_text(small, ".png", "png", {cv::IMWRITE_PNG_COMPRESSION, 1});
  const std::string jpg_answer = answer_text(screen, ".jpg", "jpg", {cv::IMWRITE_JPEG_QUALITY, 75});
  const auto synthetic = detections(layout);
  tds::TrackingObjectCollection collection;
  std::size_t found = 0;
  for (auto _ : state) {
    const auto png = take_answer(png_answer);
    benchmark::DoNotOptimize(
        tds::is_blank(tds::decode_picture(tds::data_url_bytes(png.at("imageData").as_string()))));
    const auto jpg = take_answer(jpg_answer);
    const cv::Mat frame = tds::decode_picture(tds::data_url_bytes(jpg.at("imageData").as_string()));
    cv::Mat image;
    cv::resize(frame, image, {IMGSZ, IMGSZ});
    found += model->track(image, 0.4f).detections.size();
    // The collection sees the synthetic detections, so that it holds every box whatever the
    // model makes of the drawing.
    collection.set_objects(tracked_objects(synthetic));
    collection.update();
    benchmark::DoNotOptimize(collection.get_scannables());
  }
  state.counters["model_detections"] =
      static_cast<double>(found) / static_cast<double>(state.iterations());
  state.counters["jpeg_kb"] = static_cast<double>(jpg_answer.size()) / 1024;
}

void BM_ReportEncode(benchmark::State& state) {
  const Layout layout = grid(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  const cv::Mat frame = draw_screen(layout);
  const cv::Rect2d box = scaled(layout.boxes.front(), 1280, 720);
  for (auto _ : state) {
    const cv::Mat cut =
        tds::TextDetector::crop(frame, tds::Rect(box.x, box.y, box.width, box.height));
    tds::DetectionItem item{{tds::TextDetector::img2base64(cut)},
                            tds::TextDetector::img2base64(frame)};
    benchmark::DoNotOptimize(item);
  }
}

void grid_args(benchmark::internal::Benchmark* b) {
  for (const int boxes : {1, 10, 50})
    for (const int lines : {1, 4}) b->Args({boxes, lines});
  b->ArgNames({"boxes", "lines"});
}

BENCHMARK(BM_CollectionUpdate)->Apply(grid_args)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TrackerUpdate)->Apply(grid_args)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ServicePass)->Apply(grid_args)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReportEncode)
    ->Args({1, 4})
    ->Args({50, 4})
    ->ArgNames({"boxes", "lines"})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
