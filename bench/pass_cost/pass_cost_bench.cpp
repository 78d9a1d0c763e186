// The cost of one pass of the detector loop, stage by stage, against the OBS stand-in.
//
// Launches the stand-in (as the portable OBS of a temporary working directory, playing its
// built-in scenario), creates the three capture inputs for its visual-novel window, and then runs
// the detector loop's passes in this process: the same library functions in the same order as
// OBSClient::get_frame and TextDetector::process, each timed with the steady clock. The stand-in's
// own answer time of each request comes from its request log, so an OBS round trip splits into
// the stand-in's answer and the service's side (WebSocket transport and JSON parsing).
//
// JSON parsing happens inside ObsRequestClient::request; it is timed by parsing the same answer
// text once more (rebuilt from the answer, outside the pass's timing) and taken out of the
// transport share.
//
// Usage: pass_cost_bench [--passes N] [--warmup N] [--model FILE] [--out FILE]
// The model defaults to $TDS_BENCH_MODEL, else models/tarnuv5n.onnx.
#include <boost/json.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <map>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <thread>
#include <vector>

#include "common/base64.hpp"
#include "common/json_text.hpp"
#include "e2e/harness/work_dir.hpp"
#include "obs/capture_inputs.hpp"
#include "obs/data_url.hpp"
#include "obs/obs_messages.hpp"
#include "obs/obs_request_client.hpp"
#include "obs/picture.hpp"
#include "platform/child_process.hpp"
#include "scenario.hpp"
#include "support/proc_stats.hpp"
#include "support/stats.hpp"
#include "text_detector/rect.hpp"
#include "text_detector/runtime/byte_tracker.hpp"
#include "text_detector/runtime/model_info.hpp"
#include "text_detector/runtime/onnx_metadata.hpp"
#include "text_detector/runtime/yolo_detector.hpp"
#include "text_detector/text_detector.hpp"
#include "text_detector/tracking_collection.hpp"

namespace {

namespace json = boost::json;
using Clock = std::chrono::steady_clock;
using tds::bench::summarize;

// Stages of a pass, in the order of the table.
enum Stage {
  OBS_ANSWER,
  OBS_TRANSPORT,
  JSON_PARSE,
  BASE64,
  PNG_DECODE,
  BLANK_TEST,
  JPEG_DECODE,
  RESIZE,
  INFERENCE,
  TRACKING,
  COLLECTION_UPDATE,
  CROP_AND_ENCODE,
  OTHER,
  STAGE_COUNT
};
constexpr const char* STAGE_NAMES[STAGE_COUNT] = {
    "obs_answer",        "obs_transport",   "json_parse", "base64",    "png_decode",
    "blank_test",        "jpeg_decode",     "resize",     "inference", "tracking",
    "collection_update", "crop_and_encode", "other"};

constexpr float CONFIDENCE_THRESHOLD = 0.4f;
constexpr int IMGSZ = 480;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// CPU time of the calling thread, in milliseconds.
double thread_cpu_ms() {
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

struct Options {
  int passes = 200;
  int warmup = 10;
  std::string model = TDS_DEFAULT_BENCH_MODEL;
  std::string out;
};

Options parse_options(int argc, char** argv) {
  Options o;
  if (const char* env = std::getenv("TDS_BENCH_MODEL"); env != nullptr && *env != 0) o.model = env;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const auto next = [&]() -> std::string {
      if (i + 1 >= argc) throw std::invalid_argument(arg + " needs a value");
      return argv[++i];
    };
    if (arg == "--passes")
      o.passes = std::stoi(next());
    else if (arg == "--warmup")
      o.warmup = std::stoi(next());
    else if (arg == "--model")
      o.model = next();
    else if (arg == "--out")
      o.out = next();
    else
      throw std::invalid_argument("unknown argument " + arg);
  }
  return o;
}

// The detector's model, split into its two halves so that each can be timed.
struct Model {
  std::vector<std::string> names;
  std::unique_ptr<tds::runtime::YoloDetector> detector;
  tds::runtime::ByteTracker tracker;

  explicit Model(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("no model at " + path);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto facts = tds::runtime::read_onnx_model_facts(bytes);
    const auto info = tds::runtime::read_model_info(facts);
    detector = std::make_unique<tds::runtime::YoloDetector>(bytes, facts, info);
    names = info.names;
  }
};

// One request of a pass: its id, round trip and the re-timed parse of its answer.
struct RequestTiming {
  std::string id;
  std::string format;
  double text_kb = 0;
  double round_trip_ms = 0;
  double round_trip_cpu_ms = 0;  // of this thread: what the round trip cost the service itself
  double parse_ms = 0;
  double parse_cpu_ms = 0;
};

struct PassTiming {
  double stage_ms[STAGE_COUNT] = {};
  double total_ms = 0;
  std::vector<RequestTiming> requests;
  bool updated = false;
  bool reported = false;
  std::size_t detections = 0;
};

class PassRunner {
 public:
  PassRunner(tds::ObsRequestClient& cl, Model& model) : cl_(cl), model_(model) {}

  PassTiming pass() {
    PassTiming p;
    excluded_ms_ = 0;
    const auto start = Clock::now();
    const cv::Mat frame = get_frame(p);

    auto t = Clock::now();
    cv::Mat image;
    cv::resize(frame, image, cv::Size(IMGSZ, IMGSZ));
    p.stage_ms[RESIZE] = ms_since(t);

    t = Clock::now();
    const auto found = model_.detector->detect(image, CONFIDENCE_THRESHOLD);
    p.stage_ms[INFERENCE] = ms_since(t);
    p.detections = found.size();

    t = Clock::now();
    std::vector<tds::runtime::TrackerDetection> inputs;
    inputs.reserve(found.size());
    for (const auto& f : found) inputs.push_back({f.box, f.score, f.class_id});
    const auto ids = model_.tracker.update(inputs);
    tds::TrackingResult result;
    result.names = model_.names;
    for (std::size_t i = 0; i < found.size(); ++i) {
      const auto& b = found[i].box;
      result.detections.push_back(
          {ids[i], found[i].class_id, b.x1, b.y1, b.x2, b.y2, found[i].score});
    }
    p.stage_ms[TRACKING] = ms_since(t);

    delta_acc_ += tds::bench::steady_seconds() - last_time_;
    if (delta_acc_ >= tds::UPDATE_INTERVAL) {
      delta_acc_ = 0;
      p.updated = true;
      report(p, result, frame);
    }
    last_time_ = tds::bench::steady_seconds();
    p.total_ms = ms_since(start) - excluded_ms_;

    double accounted = 0;
    for (const auto& r : p.requests) accounted += r.round_trip_ms;
    for (int s = BASE64; s < OTHER; ++s) accounted += p.stage_ms[s];
    p.stage_ms[OTHER] = p.total_ms - accounted;
    return p;
  }

  void begin() { last_time_ = tds::bench::steady_seconds(); }
  int reports() const { return reports_; }

 private:
  // OBSClient::get_frame, stage by stage.
  cv::Mat get_frame(PassTiming& p) {
    std::optional<tds::Source> valid;
    for (const tds::Source source : tds::GRAB_ORDER) {
      const std::string url = screenshot(p, source, "png", 480, 480);
      auto t = Clock::now();
      const auto bytes = tds::data_url_bytes(url);
      p.stage_ms[BASE64] += ms_since(t);
      t = Clock::now();
      const cv::Mat picture = tds::decode_picture(bytes);
      p.stage_ms[PNG_DECODE] += ms_since(t);
      t = Clock::now();
      const bool blank = tds::is_blank(picture);
      p.stage_ms[BLANK_TEST] += ms_since(t);
      if (!blank) {
        valid = source;
        break;
      }
    }
    const std::string url =
        screenshot(p, valid.value_or(tds::Source::WINDOW_CAPTURE_10), "jpg", 1280, 720);
    auto t = Clock::now();
    const auto bytes = tds::data_url_bytes(url);
    p.stage_ms[BASE64] += ms_since(t);
    t = Clock::now();
    cv::Mat frame = tds::decode_picture(bytes);
    p.stage_ms[JPEG_DECODE] += ms_since(t);
    return frame;
  }

  std::string screenshot(PassTiming& p, tds::Source source, const char* format, int width,
                         int height) {
    json::object data{{"sourceName", tds::input_name(source)},
                      {"imageFormat", format},
                      {"imageWidth", width},
                      {"imageHeight", height},
                      {"imageCompressionQuality", -1}};
    RequestTiming r;
    r.id = std::to_string(++request_count_);
    r.format = format;
    const auto t = Clock::now();
    const double cpu = thread_cpu_ms();
    json::object answer = cl_.request("GetSourceScreenshot", data);
    r.round_trip_cpu_ms = thread_cpu_ms() - cpu;
    r.round_trip_ms = ms_since(t);
    std::string url(answer.at("imageData").as_string());

    // The answer's text as it came over the wire, parsed once more for the parse's share.
    const auto excluded_start = Clock::now();
    const std::string text =
        tds::to_json_text(json::object{{"op", 7},
                                       {"d",
                                        {{"requestType", "GetSourceScreenshot"},
                                         {"requestStatus", {{"result", true}, {"code", 100}}},
                                         {"requestId", r.id},
                                         {"responseData", std::move(answer)}}}});
    r.text_kb = static_cast<double>(text.size()) / 1024;
    const auto parse_start = Clock::now();
    const double parse_cpu = thread_cpu_ms();
    json::object message = tds::parse_obs_message(text);
    (void)tds::request_response_data(message, r.id, "GetSourceScreenshot");
    r.parse_ms = ms_since(parse_start);
    r.parse_cpu_ms = thread_cpu_ms() - parse_cpu;
    excluded_ms_ += ms_since(excluded_start);
    p.requests.push_back(std::move(r));
    return url;
  }

  // TextDetector::report, stage by stage.
  void report(PassTiming& p, const tds::TrackingResult& result, const cv::Mat& frame) {
    auto t = Clock::now();
    tds::TrackingObjectMap objs;
    for (const tds::Detection& d : result.detections) {
      if (!d.track_id || !d.class_id) continue;
      objs.insert_or_assign(
          *d.track_id,
          tds::TrackingObject(*d.track_id, result.names.at(static_cast<std::size_t>(*d.class_id)),
                              tds::Rect(d.x1, d.y1, d.x2 - d.x1, d.y2 - d.y1)));
    }
    collection_.set_objects(std::move(objs));
    collection_.update();
    const auto scannables = collection_.get_scannables();
    p.stage_ms[COLLECTION_UPDATE] = ms_since(t);
    if (scannables.empty()) return;

    t = Clock::now();
    const tds::Rect& r = scannables.front().rect;
    const double w = frame.cols, h = frame.rows;
    const cv::Mat cut = tds::TextDetector::crop(
        frame, tds::Rect(r.x / IMGSZ * w, r.y / IMGSZ * h, r.w / IMGSZ * w, r.h / IMGSZ * h));
    if (!cut.empty()) {
      const tds::DetectionItem item{{tds::TextDetector::img2base64(cut)},
                                    tds::TextDetector::img2base64(frame)};
      p.reported = !item.screenshot.empty();
      ++reports_;
    }
    p.stage_ms[CROP_AND_ENCODE] = ms_since(t);
  }

  tds::ObsRequestClient& cl_;
  Model& model_;
  tds::TrackingObjectCollection collection_;
  std::uint64_t request_count_ = 0;
  double excluded_ms_ = 0;
  double last_time_ = 0;
  double delta_acc_ = 0;
  int reports_ = 0;
};

// "answer_us" of every request in the stand-in's request log, by request id, in milliseconds.
std::map<std::string, double> answer_times(const std::filesystem::path& log) {
  std::map<std::string, double> times;
  std::ifstream in(log);
  for (std::string line; std::getline(in, line);) {
    const auto request = json::parse(line).as_object();
    const auto& id = request.at("requestId");
    if (id.is_string())
      times[std::string(id.as_string())] = request.at("answer_us").to_number<double>() / 1000;
  }
  return times;
}

// The machine's load averages over 1, 5 and 15 minutes: the figures here are only as good as the
// machine was quiet.
json::array load_average() {
  std::ifstream in("/proc/loadavg");
  double one = 0, five = 0, fifteen = 0;
  in >> one >> five >> fifteen;
  return {one, five, fifteen};
}

// The identifier of the built-in scenario's first visual-novel window.
std::string built_in_novel_window() {
  for (const auto& w : obs_sim::default_scenario().windows) {
    const auto* kind = w.content.if_contains("kind");
    if (kind != nullptr && *kind == "visual_novel") return w.identifier();
  }
  throw std::runtime_error("the stand-in's built-in scenario has no visual-novel window");
}

std::unique_ptr<tds::ObsRequestClient> connect(const tds::e2e::WorkDir& work) {
  const auto deadline = Clock::now() + std::chrono::seconds(20);
  for (;;) {
    try {
      return std::make_unique<tds::ObsRequestClient>("127.0.0.1", work.obs_port(),
                                                     work.obs_password());
    } catch (const std::exception&) {
      if (Clock::now() > deadline) throw;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
}

// What OBSClient::set_window does, without its pause.
void create_inputs(tds::ObsRequestClient& cl, const std::string& window) {
  for (const tds::Source source : tds::CREATION_ORDER) {
    try {
      cl.request("RemoveInput", {{"inputName", tds::input_name(source)}});
    } catch (const std::exception&) {
    }
  }
  for (const tds::Source source : tds::CREATION_ORDER)
    cl.request("CreateInput", {{"sceneName", tds::SCENE_NAME},
                               {"inputName", tds::input_name(source)},
                               {"inputKind", tds::input_kind(source)},
                               {"inputSettings", tds::input_settings(source, window)},
                               {"sceneItemEnabled", true}});
}

}  // namespace

int main(int argc, char** argv) try {
  const Options options = parse_options(argc, argv);
  Model model(options.model);

  tds::e2e::WorkDir work;  // the stand-in's built-in scenario
  for (const auto& [name, value] : work.environment()) ::setenv(name.c_str(), value.c_str(), 1);
  const auto obs_dir = work.path() / "obs/bin/64bit";
  tds::ChildProcess obs =
      tds::ChildProcess::launch(obs_dir / "obs64.exe", {"-p", "-m", "--disable-updater"}, obs_dir);
  auto cl = connect(work);

  create_inputs(*cl, built_in_novel_window());

  PassRunner runner(*cl, model);
  runner.begin();
  for (int i = 0; i < options.warmup; ++i) runner.pass();

  std::vector<PassTiming> passes;
  const double stand_in_cpu_start = tds::bench::process_cpu_seconds(obs.pid()).value_or(0);
  for (int i = 0; i < options.passes; ++i) passes.push_back(runner.pass());
  const double stand_in_cpu_ms_per_pass =
      1000 * (tds::bench::process_cpu_seconds(obs.pid()).value_or(0) - stand_in_cpu_start) /
      options.passes;
  cl->disconnect();
  obs.kill();

  // Split each round trip into the stand-in's answer, the JSON parse and the rest.
  const auto answer_by_id = answer_times(work.request_log());
  std::vector<double> per_stage[STAGE_COUNT], totals, limits;
  std::vector<double> update_costs, report_costs, detections;
  std::map<std::string, std::vector<double>> answer_kb, answer_ms, parse_ms;
  std::vector<double> transport_cpu;
  json::array raw;
  int updates = 0;
  for (auto& p : passes) {
    double cpu = 0;
    for (const auto& r : p.requests) {
      cpu += r.round_trip_cpu_ms - r.parse_cpu_ms;
      const auto it = answer_by_id.find(r.id);
      const double answer = it == answer_by_id.end() ? 0 : it->second;
      p.stage_ms[OBS_ANSWER] += answer;
      p.stage_ms[JSON_PARSE] += r.parse_ms;
      p.stage_ms[OBS_TRANSPORT] += r.round_trip_ms - answer - r.parse_ms;
      answer_kb[r.format].push_back(r.text_kb);
      answer_ms[r.format].push_back(answer);
      parse_ms[r.format].push_back(r.parse_ms);
    }
    transport_cpu.push_back(cpu);
    for (int s = 0; s < STAGE_COUNT; ++s) per_stage[s].push_back(p.stage_ms[s]);
    totals.push_back(p.total_ms);
    limits.push_back(p.stage_ms[INFERENCE] + p.stage_ms[OBS_ANSWER]);
    detections.push_back(static_cast<double>(p.detections));
    if (p.updated) {
      ++updates;
      update_costs.push_back(p.stage_ms[COLLECTION_UPDATE]);
    }
    if (p.reported) report_costs.push_back(p.stage_ms[CROP_AND_ENCODE]);
    json::array row;
    for (int s = 0; s < STAGE_COUNT; ++s) row.push_back(p.stage_ms[s]);
    raw.push_back(std::move(row));
  }

  const auto total = summarize(totals);
  double limit_sum = 0, total_sum = 0;
  for (std::size_t i = 0; i < totals.size(); ++i) {
    limit_sum += limits[i];
    total_sum += totals[i];
  }
  const double overhead = total_sum > 0 ? 1 - limit_sum / total_sum : 0;

  json::object answers;
  for (const auto& [format, sizes] : answer_kb) {
    const auto size = summarize(sizes), answer = summarize(answer_ms[format]),
               parse = summarize(parse_ms[format]);
    answers[format] = {{"requests", size.count},
                       {"text_kb_mean", size.mean},
                       {"stand_in_answer_ms_median", answer.median},
                       {"json_parse_ms_median", parse.median}};
  }

  json::object stages;
  std::printf("pass cost over %d passes (model %s)\n", options.passes, options.model.c_str());
  std::printf("  %-18s %9s %9s %9s %7s\n", "stage", "mean ms", "median", "p95", "share");
  for (int s = 0; s < STAGE_COUNT; ++s) {
    const auto summary = summarize(per_stage[s]);
    auto entry = tds::bench::to_json(summary);
    entry["share"] = total.mean > 0 ? summary.mean / total.mean : 0;
    stages[STAGE_NAMES[s]] = std::move(entry);
    std::printf("  %-18s %9.3f %9.3f %9.3f %6.1f%%\n", STAGE_NAMES[s], summary.mean, summary.median,
                summary.p95, total.mean > 0 ? 100 * summary.mean / total.mean : 0);
  }
  std::printf("  %-18s %9.3f %9.3f %9.3f\n", "pass", total.mean, total.median, total.p95);
  for (const auto& [format, a] : answers)
    std::printf("  %s answers: %.0f, %.0f KiB of JSON, stand-in %.1f ms, parse %.3f ms (medians)\n",
                std::string(format).c_str(), a.at("requests").to_number<double>(),
                a.at("text_kb_mean").to_number<double>(),
                a.at("stand_in_answer_ms_median").to_number<double>(),
                a.at("json_parse_ms_median").to_number<double>());
  const auto transport_cpu_summary = summarize(transport_cpu);
  std::printf("  obs_transport, CPU time of this thread: %.3f ms mean per pass\n",
              transport_cpu_summary.mean);
  std::printf("  stand-in process CPU time: %.1f ms per pass\n", stand_in_cpu_ms_per_pass);
  std::printf("  overhead (outside inference + stand-in answer): %.1f %%\n", 100 * overhead);
  std::printf("  passes/s %.2f, %d updates, %d reports\n", total.mean > 0 ? 1000 / total.mean : 0,
              updates, runner.reports());

  json::object document{
      {"passes", options.passes},
      {"model", options.model},
      {"stage_order", json::array(std::begin(STAGE_NAMES), std::end(STAGE_NAMES))},
      {"stages", std::move(stages)},
      {"pass_ms", tds::bench::to_json(total)},
      {"limit_ms", tds::bench::to_json(summarize(limits))},
      {"overhead_share", overhead},
      {"passes_per_s", total.mean > 0 ? 1000 / total.mean : 0},
      {"updates", updates},
      {"reports", runner.reports()},
      {"update_ms", tds::bench::to_json(summarize(update_costs))},
      {"report_ms", tds::bench::to_json(summarize(report_costs))},
      {"detections_per_pass", tds::bench::to_json(summarize(detections))},
      {"answers", std::move(answers)},
      {"stand_in_cpu_ms_per_pass", stand_in_cpu_ms_per_pass},
      {"obs_transport_thread_cpu_ms", tds::bench::to_json(transport_cpu_summary)},
      {"load_average", load_average()},
      {"per_pass_ms", std::move(raw)}};
  if (!options.out.empty()) tds::bench::write_json_file(options.out, document);
  return 0;
} catch (const std::exception& e) {
  std::fprintf(stderr, "pass_cost_bench: %s\n", e.what());
  return 1;
}
