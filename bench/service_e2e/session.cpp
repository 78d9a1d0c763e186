#include "service_e2e/session.hpp"

#include <algorithm>
#include <boost/json.hpp>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <opencv2/imgcodecs.hpp>
#include <stdexcept>
#include <thread>

#include "obs/data_url.hpp"
#include "obs/picture.hpp"
#include "service_e2e/crop_locator.hpp"
#include "service_e2e/scene_frames.hpp"
#include "support/proc_stats.hpp"
#include "support/processes.hpp"
#include "support/service.hpp"
#include "support/stats.hpp"
#include "support/work_dir.hpp"
#include "support/ws_client.hpp"
#include "text_detector/text_detector.hpp"

namespace tds::bench {
namespace {

namespace json = boost::json;
using namespace std::chrono_literals;

constexpr std::string_view TEXT_DETECTED = R"({"type": "event", "name": "text_detected")";
constexpr auto REQUEST_TIMEOUT = 60s;
constexpr double LOG_POLL = 0.05;  // s between looks at the service's log
constexpr auto DRAIN_QUIET = 3s;   // after the stop, the end of the reports still queued

// Stamps the service's new "found scannables!" lines with the time they were first seen.
void note_found(const testing::Service& service, SessionRecord& record) {
  const auto lines = service.log_lines();
  int found = 0;
  for (const auto& line : lines) found += line == "found scannables!";
  while (static_cast<int>(record.found_walls.size()) < found)
    record.found_walls.push_back(wall_seconds());
}

std::string request(std::string_view name, json::object data = {}) {
  json::object message{{"name", name}};
  if (!data.empty()) message["data"] = std::move(data);
  return json::serialize(message);
}

double stand_in_cpu(const testing::WorkDir& work) {
  double total = 0;
  for (const int pid : testing::obs_processes(work.path()))
    total += process_cpu_seconds(pid).value_or(0);
  return total;
}

// Connects and waits for "started" and the first window list.
void connect(testing::WsClient& client) {
  client.receive_until(testing::is_message("event", "started"), REQUEST_TIMEOUT);
  client.receive_until(testing::is_message("event", "windows_updated"), REQUEST_TIMEOUT);
}

// The model the service loads: $TDS_BENCH_MODEL when set, else the project's trained one.
void use_bench_model(const testing::WorkDir& work) {
  const char* model = std::getenv("TDS_BENCH_MODEL");
  if (model == nullptr || *model == 0) return;
  const auto link = work.path() / "tarnuv5n.onnx";
  std::filesystem::remove(link);
  std::filesystem::create_symlink(std::filesystem::absolute(model), link);
}

// Loop time between two updates of the service's collection: whole passes until the update
// interval has gathered, with passes of the session's mean length.
double update_step(const SessionRecord& record) {
  int passes = 0;
  for (const auto& g : record.logs.grabs)
    if (g.wall >= record.start_wall && g.wall <= record.stop_wall) ++passes;
  if (passes == 0) return UPDATE_INTERVAL;
  const double pass = (record.stop_wall - record.start_wall) / passes;
  return std::ceil(UPDATE_INTERVAL / pass) * pass;
}

}  // namespace

SessionRecord run_session(const SessionSetup& spec) {
  testing::WorkDir work(spec.scenario, {.startup_delay = 0.0, .with_model = true});
  use_bench_model(work);
  std::vector<std::string> args{"--verbose"};
  args.insert(args.end(), spec.service_args.begin(), spec.service_args.end());
  testing::Service service(work, args);
  testing::WsClient client(service.port());
  connect(client);
  client.send_text(request("select_window", {{"window", spec.window}}));
  client.receive_until(testing::is_message("response", "select_window"), REQUEST_TIMEOUT);
  client.send_text(request("start_detector"));
  client.receive_until(testing::is_message("response", "start_detector"), REQUEST_TIMEOUT);

  SessionRecord record;
  record.start_wall = wall_seconds();
  const double start = steady_seconds();
  const double cpu_start = process_cpu_seconds(service.pid()).value_or(0);
  const double stand_in_start = stand_in_cpu(work);
  const auto keep = [&](std::optional<std::string> message) {
    if (message && message->starts_with(TEXT_DETECTED))
      record.messages.emplace_back(wall_seconds(), std::move(*message));
  };

  double next_sample = start;
  for (double now = start; now < start + spec.seconds; now = steady_seconds()) {
    if (now >= next_sample) {
      record.samples.push_back({now - start, process_rss_bytes(service.pid()).value_or(0),
                                process_cpu_seconds(service.pid()).value_or(0) - cpu_start});
      next_sample += 1;
    }
    const double wait = std::min({next_sample, start + spec.seconds, now + LOG_POLL}) - now;
    keep(client.receive(std::chrono::milliseconds(static_cast<long>(wait * 1000) + 1)));
    note_found(service, record);
  }
  record.stop_wall = wall_seconds();
  record.service_cpu_seconds = process_cpu_seconds(service.pid()).value_or(0) - cpu_start;
  record.stand_in_cpu_seconds = stand_in_cpu(work) - stand_in_start;
  for (const auto& line : service.lines())
    std::sscanf(line.c_str(), "debug: passes: %lld (%lld", &record.tally_passes,
                &record.tally_unchanged);

  client.send_text(request("stop_detector"));
  // The answer waits behind the reports queued before it; the detector runs on meanwhile.
  const double stop_deadline = steady_seconds() + 120;
  for (;;) {
    if (steady_seconds() > stop_deadline) throw std::runtime_error("no answer to stop_detector");
    auto message = client.receive(std::chrono::milliseconds(static_cast<long>(LOG_POLL * 1000)));
    note_found(service, record);
    if (message && message->starts_with(R"({"type": "response", "name": "stop_detector")")) break;
    keep(std::move(message));
  }
  record.detector_end_wall = wall_seconds();
  // Items still queued at the stop are delivered after its answer.
  while (auto message = client.receive(DRAIN_QUIET)) keep(std::move(message));
  client.close();
  service.wait_for_line("killing OBS...", 1, 10s);
  for (auto& line : service.lines())
    if (parse_settle_line(line)) record.settle_lines.push_back(std::move(line));
  record.logs = read_stand_in_logs(work.truth_log(), work.request_log(), spec.window);
  return record;
}

std::vector<ReceivedReport> locate_reports(const SessionSetup& spec, const SessionRecord& record) {
  // Each "found scannables!" line is followed by one detection item (unless the crop came out
  // empty, which takes a box thinner than a pixel), and the queue keeps their order: the n-th
  // report belongs to the n-th line, and to the n-th debug line "settled box ..." printed just
  // before it. Its frame is among the grabs of the second before that line.
  SceneFrames frames(spec.content, spec.window_size);
  const double step = update_step(record);
  std::vector<ReceivedReport> reports;
  for (std::size_t i = 0; i < record.messages.size(); ++i) {
    const auto& [wall, text] = record.messages[i];
    ReceivedReport report;
    report.wall = wall;
    if (i < record.found_walls.size()) report.found_wall = record.found_walls[i];
    if (i < record.settle_lines.size()) report.settle = parse_settle_line(record.settle_lines[i]);
    const auto message = json::parse(text);
    const auto& data = message.at("data").as_object();
    const auto& images = data.at("images").as_array();
    const cv::Mat frame = decode_picture(data_url_bytes(data.at("screenshot").as_string()));
    if (!images.empty()) {
      const cv::Mat crop = decode_picture(data_url_bytes(images.at(0).as_string()));
      if (const auto place = locate_crop(frame, crop)) {
        report.crop = place->rect;
        report.locate_diff = place->mean_abs_diff;
        const auto grab = identify_frame(frames, record.logs.grabs,
                                         report.found_wall.value_or(wall), frame, place->rect, 1.0);
        if (grab) report.frame_t = grab->t;
      }
      if (report.frame_t && report.crop) {
        const int updates = report.settle ? report.settle->settle_updates : 1;
        report.truth = line_truth(frames.text_lines_at(*report.frame_t),
                                  frames.text_lines_at(*report.frame_t - updates * step),
                                  cv::Rect2d(*report.crop));
      }
    }
    reports.push_back(report);
  }
  return reports;
}

IdleRecord run_idle(const SessionSetup& spec, double seconds) {
  testing::WorkDir work(spec.scenario, {.startup_delay = 0.0});
  testing::Service service(work);
  testing::WsClient client(service.port());
  connect(client);
  std::this_thread::sleep_for(2s);  // let start-up work settle

  IdleRecord record;
  record.seconds = seconds;
  const double cpu_start = process_cpu_seconds_fine(service.pid()).value_or(0);
  const double stand_in_start = stand_in_cpu(work);
  const double start = steady_seconds();
  while (steady_seconds() < start + seconds)
    (void)client.receive(std::chrono::milliseconds(
        static_cast<long>((start + seconds - steady_seconds()) * 1000) + 1));
  record.service_cpu_seconds = process_cpu_seconds_fine(service.pid()).value_or(0) - cpu_start;
  record.stand_in_cpu_seconds = stand_in_cpu(work) - stand_in_start;
  record.rss_bytes = process_rss_bytes(service.pid()).value_or(0);
  client.close();
  return record;
}

}  // namespace tds::bench
