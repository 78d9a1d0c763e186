// The real service end to end against the OBS stand-in, with a WebSocket client.
//
//   service_bench quality [--session NAME]... [--seconds S] [--out FILE]
//     (the default session runs 90 s and the others 50 s unless --seconds is given)
//     Plays scripted visual-novel sessions, records every "text_detected" and compares them with
//     the stand-in's truth log: recall, duplicates, early and false reports, latency from
//     complete text to report, crop IoU; and the service's passes per second, CPU time per pass
//     and resident memory over the run.
//   service_bench quality --recording FILE [--seconds S] [--out FILE]
//     The same for one session that replays a recorded video (1280x720 window, looping) with
//     the truth track beside it (obs-sim's README, "Recorded windows").
//   service_bench cost [--recording FILE] [--seconds S] [--out FILE]
//     What detecting costs, per session of S seconds (default 20): a still window (a real
//     engine's frame with its dialogue box), the built-in typing scene, the same scene in a
//     window only game capture sees and, when given, the recorded video: process CPU per second
//     of detection of the service and of the stand-in, PNG and JPEG screenshots asked of the
//     stand-in per second, OBS's estimated CPU for them (obs_cost.hpp), passes per second and
//     the share of passes on an unchanged picture (no inference), from the service's debug
//     count.
//   service_bench idle [--seconds S] [--out FILE]
//     CPU of the service with one connected client that does nothing.
//   Every mode: --settle-updates N, --readable-reports on|off and --max-pass-rate R are passed on
//   to the service (default: the service's own defaults).
//
// Crops are located in their own screenshot by template matching (see crop_locator.hpp): the
// crop is an exact cut of that frame, so its place needs no help from the service's log.
#include <algorithm>
#include <boost/json.hpp>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/videoio.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "scenario.hpp"
#include "service_e2e/obs_cost.hpp"
#include "service_e2e/scoring.hpp"
#include "service_e2e/session.hpp"
#include "support/proc_stats.hpp"
#include "support/scenario.hpp"
#include "support/stats.hpp"
#include "text_detector/runtime/byte_tracker.hpp"

namespace {

namespace json = boost::json;
using tds::bench::SessionSetup;

constexpr double MB = 1024.0 * 1024.0;
// A detection starts a track when it is a high-score one and scores at least the start threshold.
constexpr float TRACK_START_SCORE =
    std::max(tds::runtime::TRACK_HIGH_THRESH, tds::runtime::NEW_TRACK_THRESH);

std::string identifier(const char* title, const char* window_class, const char* program) {
  tds::testing::SimWindow w(title);
  w.window_class = window_class;
  w.program = program;
  return w.identifier();
}

// The captures that see a session's window unless it says otherwise: "wincap10" among them.
json::array usual_captures() {
  return {"window_capture_method_2", "game_capture"};
}

// A scenario with one window of `width` x `height` showing `content`, seen by the captures
// `visible_to`.
SessionSetup window_session(std::string name, std::string description, json::object content,
                            int width, int height, json::array visible_to = usual_captures()) {
  json::object window{{"title", "Visual Novel"},
                      {"class", "VNWindow"},
                      {"program", "vn.exe"},
                      {"lists", {"window_getter_10", "window_getter_game"}},
                      {"visible_to", std::move(visible_to)},
                      {"size", {width, height}},
                      {"content", content}};
  SessionSetup spec;
  spec.name = std::move(name);
  spec.description = std::move(description);
  spec.scenario = json::serialize(json::object{{"windows", json::array{std::move(window)}}});
  spec.window = identifier("Visual Novel", "VNWindow", "vn.exe");
  spec.content = std::move(content);
  spec.window_size = {width, height};
  spec.seconds = 50;
  return spec;
}

SessionSetup novel_session(std::string name, std::string description, json::object content,
                           int width, int height, json::array visible_to = usual_captures()) {
  content["kind"] = "visual_novel";
  return window_session(std::move(name), std::move(description), std::move(content), width, height,
                        std::move(visible_to));
}

// A 1280x720 window replaying `video` (looping) with its truth track.
SessionSetup recording_session(const std::string& video) {
  return window_session(
      "recording", "recording " + video,
      {{"kind", "recording"}, {"path", std::filesystem::absolute(video).string()}}, 1280, 720);
}

// A 1280x720 window showing the first frame of the real engine's test recording, which holds a
// dialogue box with its text complete; the picture is written to `png`.
SessionSetup still_session(const std::filesystem::path& png) {
  const std::string video =
      std::string(TDS_SOURCE_DIR) + "/tests/text_detector/model/fixtures/slate.avi";
  cv::VideoCapture capture(video, cv::CAP_FFMPEG);
  cv::Mat frame;
  if (!capture.read(frame) || !cv::imwrite(png.string(), frame))
    throw std::runtime_error("cannot make the still picture from " + video);
  return window_session("still", "a still frame of a real engine with its dialogue box",
                        {{"kind", "image"}, {"path", png.string()}}, 1280, 720);
}

// The built-in scenario's typing scene (seed 1, 1280x720) in a window that only game capture
// sees: each frame tests "wincap10" (blank) before "game".
SessionSetup game_capture_session() {
  return novel_session("game_only", "the built-in typing scene, seen by game capture only",
                       {{"seed", 1}}, 1280, 720, {"game_capture"});
}

std::vector<SessionSetup> all_sessions() {
  // The built-in scenario's first visual-novel window.
  SessionSetup built_in;
  built_in.name = "default";
  built_in.seconds = 90;  // the targets are judged here: more dialogues
  for (const auto& w : obs_sim::default_scenario().windows) {
    const auto* kind = w.content.if_contains("kind");
    if (kind == nullptr || *kind != "visual_novel") continue;
    built_in.window = w.identifier();
    built_in.content = w.content;
    built_in.window_size = w.size;
    built_in.description = "the stand-in's built-in scenario: \"" + w.title + "\", " +
                           json::serialize(w.content) + ", " + std::to_string(w.size.width) + "x" +
                           std::to_string(w.size.height);
    break;
  }
  return {
      built_in,
      novel_session("fast_short", "modern style, 70 chars/s, 0.8 s hold, 1280x720",
                    {{"seed", 11}, {"style", "modern"}, {"typing_speed", 70}, {"hold", 0.8}}, 1280,
                    720),
      novel_session("slow_long_4x3", "retro style, 12 chars/s, 3 s hold, 1024x768",
                    {{"seed", 12}, {"style", "retro"}, {"typing_speed", 12}, {"hold", 3.0}}, 1024,
                    768),
      novel_session("three_boxes_desc", "chat style, 3 boxes, description panels, 1280x720",
                    {{"seed", 13}, {"style", "chat"}, {"dialogue_boxes", 3}, {"ui_desc", true}},
                    1280, 720),
      novel_session("varied_1080p", "varied style (mixed scripts), 1920x1080",
                    {{"seed", 14}, {"style", "varied"}}, 1920, 1080),
      novel_session("paper_800x600", "paper style, description panels, 800x600",
                    {{"seed", 15}, {"style", "paper"}, {"ui_desc", true}}, 800, 600),
      novel_session("click_wait_empty",
                    "modern style, 30 chars/s, the box held empty for 1.5 s before each "
                    "dialogue, an animated click-wait indicator, 1280x720",
                    {{"seed", 16},
                     {"style", "modern"},
                     {"typing_speed", 30},
                     {"gap", 0},
                     {"empty_box", 1.5},
                     {"click_wait", true}},
                    1280, 720),
      novel_session("moving_background",
                    "classic style (translucent box), 30 chars/s, the background sliding left at "
                    "60 px/s behind it, 1280x720",
                    {{"seed", 17}, {"typing_speed", 30}, {"background_pan", 60}}, 1280, 720),
      novel_session("cursor_moving",
                    "classic style, 30 chars/s, a mouse arrow crossing the box in 1.5 s of every "
                    "4 s and resting on it in between, 1280x720",
                    {{"seed", 18}, {"typing_speed", 30}, {"cursor", "moving"}}, 1280, 720),
      novel_session("cursor_text",
                    "classic style, 30 chars/s, a text cursor resting on the box, blinking every "
                    "0.5 s, 1280x720",
                    {{"seed", 19}, {"typing_speed", 30}, {"cursor", "text"}}, 1280, 720),
      novel_session(
          "game_cursor_moving",
          "cursor_moving with the arrow drawn by the game itself, which no capture "
          "setting hides, 1280x720",
          {{"seed", 18}, {"typing_speed", 30}, {"cursor", "moving"}, {"software_cursor", true}},
          1280, 720),
  };
}

const char* verdict_name(tds::bench::Verdict v) {
  switch (v) {
    case tds::bench::Verdict::FIRST:
      return "first";
    case tds::bench::Verdict::DUPLICATE:
      return "duplicate";
    case tds::bench::Verdict::EARLY:
      return "early";
    case tds::bench::Verdict::FALSE_REPORT:
      return "false";
  }
  return "";
}

// Infinite scene times ("never") as JSON null.
json::value finite_or_null(double t) {
  return std::isinf(t) ? json::value(nullptr) : json::value(t);
}

// What detecting cost over the run: CPU shares of a core, screenshots and passes per second.
json::object cost_figures(const tds::bench::SessionRecord& record) {
  const double run_s = record.stop_wall - record.start_wall;
  const auto within = [&](double wall) {
    return wall >= record.start_wall && wall <= record.stop_wall;
  };
  long long png = 0, jpg = 0;
  double obs_cpu_seconds = 0;
  for (const auto& s : record.logs.screenshots) {
    if (!within(s.wall)) continue;
    ++(s.png ? png : jpg);
    obs_cpu_seconds += tds::bench::obs_cpu_seconds(s);
  }
  const auto passes = std::count_if(record.logs.grabs.begin(), record.logs.grabs.end(),
                                    [&](const auto& g) { return within(g.wall); });
  const double unchanged_share =
      record.tally_passes > 0 ? static_cast<double>(record.tally_unchanged) / record.tally_passes
                              : 0;
  return {{"seconds", run_s},
          {"service_cpu_share", record.service_cpu_seconds / run_s},
          {"stand_in_cpu_share", record.stand_in_cpu_seconds / run_s},
          {"screenshots_per_s", (png + jpg) / run_s},
          {"png_per_s", png / run_s},
          {"jpg_per_s", jpg / run_s},
          {"obs_estimated_cpu_share", obs_cpu_seconds / run_s},
          {"passes_per_s", passes / run_s},
          {"unchanged_share", unchanged_share},
          {"unchanged_per_s", unchanged_share * passes / run_s}};
}

void print_cost(const std::string& name, const json::object& c) {
  const auto num = [&](const char* key) { return c.at(key).to_number<double>(); };
  std::printf(
      "%-17s service CPU %5.1f%%  stand-in CPU %5.1f%%  OBS estimated %5.1f%%  png %5.1f/s  jpg "
      "%5.1f/s  passes %5.1f/s, %4.1f%% on an unchanged picture\n",
      name.c_str(), 100 * num("service_cpu_share"), 100 * num("stand_in_cpu_share"),
      100 * num("obs_estimated_cpu_share"), num("png_per_s"), num("jpg_per_s"), num("passes_per_s"),
      100 * num("unchanged_share"));
  std::fflush(stdout);
}

json::object session_result(const SessionSetup& spec, const tds::bench::SessionRecord& record) {
  const auto reports = tds::bench::locate_reports(spec, record);
  const auto score = tds::bench::score_session(record.logs, reports, record.start_wall,
                                               record.stop_wall, TRACK_START_SCORE);
  const double run_s = record.stop_wall - record.start_wall;
  int passes = 0;
  for (const auto& g : record.logs.grabs)
    if (g.wall >= record.start_wall && g.wall <= record.stop_wall) ++passes;

  std::vector<double> rss;
  json::array samples;
  for (const auto& s : record.samples) {
    rss.push_back(s.rss_bytes / MB);
    samples.push_back(json::array{s.t, s.rss_bytes / MB, s.cpu_seconds});
  }
  // Growth after the first 10 s (model loaded, buffers grown): last sample against that one.
  double growth = 0;
  if (record.samples.size() > 11) growth = rss.back() - rss[10];

  json::array report_rows;
  for (std::size_t i = 0; i < reports.size(); ++i) {
    json::object row{{"t", reports[i].wall - record.start_wall},
                     {"verdict", verdict_name(score.verdicts[i])},
                     {"panel", score.matched_panels[i]},
                     {"iou", score.matched_ious[i]},
                     {"empty", score.empty_flags[i]},
                     {"cut", score.cut_flags[i]}};
    if (reports[i].crop) {
      const auto& r = *reports[i].crop;
      row["crop"] = json::array{r.x, r.y, r.width, r.height};
      row["locate_diff"] = reports[i].locate_diff;
    }
    if (score.cut_flags[i]) {
      // what the crop left out, to read a cut off the results
      const auto rect = [](const cv::Rect2d& r) { return json::array{r.x, r.y, r.width, r.height}; };
      for (const auto& p : record.logs.panels) {
        if (p.panel != score.matched_panels[i]) continue;
        row["truth_box"] = rect(p.box);
        json::array lines;
        for (const auto& l : p.lines) lines.push_back(rect(l));
        row["truth_lines"] = std::move(lines);
      }
    }
    if (reports[i].frame_t) {
      row["frame_scene_t"] = *reports[i].frame_t;
      row["arrival_scene_t"] = reports[i].wall - record.logs.scene_zero_wall;
    }
    if (const auto& truth = reports[i].truth) {
      row["truth_typed_lines"] = truth->typed_lines;
      row["truth_growth"] = truth->growth;
    }
    if (const auto& settle = reports[i].settle) {
      row["box_id"] = settle->box_id;
      row["box_class"] = settle->box_class;
      row["tracked_lines"] = settle->tracked_lines;
      row["line_diffs"] = json::array(settle->line_diffs.begin(), settle->line_diffs.end());
      row["window_diffs"] = json::array(settle->window_diffs.begin(), settle->window_diffs.end());
      row["untracked_line_scores"] =
          json::array(settle->untracked_line_scores.begin(), settle->untracked_line_scores.end());
    }
    if (score.verdicts[i] == tds::bench::Verdict::EARLY)
      row["early_cause"] = tds::bench::cause_name(
          tds::bench::early_cause(reports[i].settle, reports[i].truth, TRACK_START_SCORE));
    report_rows.push_back(std::move(row));
  }
  json::object result{{"name", spec.name},
                      {"description", spec.description},
                      {"seconds", run_s},
                      {"score", score.to_json()},
                      {"latencies_s", json::array(score.latencies.begin(), score.latencies.end())},
                      {"ious", json::array(score.ious.begin(), score.ious.end())}};
  result["service"] =
      json::object{{"passes", passes},
                   {"passes_per_s", passes / run_s},
                   {"cpu_share", record.service_cpu_seconds / run_s},
                   {"cpu_ms_per_pass", passes > 0 ? 1000 * record.service_cpu_seconds / passes : 0},
                   {"stand_in_cpu_share", record.stand_in_cpu_seconds / run_s},
                   {"rss_mb", tds::bench::to_json(tds::bench::summarize(rss))},
                   {"rss_first_mb", rss.empty() ? 0 : rss.front()},
                   {"rss_last_mb", rss.empty() ? 0 : rss.back()},
                   {"rss_growth_after_10s_mb", growth},
                   {"samples", std::move(samples)}};
  result["cost"] = cost_figures(record);
  result["reports"] = std::move(report_rows);
  json::array panels;  // scene seconds, box in frame pixels
  for (const auto& p : record.logs.panels)
    panels.push_back({{"panel", p.panel},
                      {"class", p.class_name},
                      {"shown", p.shown},
                      {"complete", finite_or_null(p.complete)},
                      {"left", finite_or_null(p.left)},
                      {"box", {p.box.x, p.box.y, p.box.width, p.box.height}}});
  result["panels"] = std::move(panels);
  result["start_scene_t"] = record.start_wall - record.logs.scene_zero_wall;
  result["stop_answer_delay_s"] = record.detector_end_wall - record.stop_wall;
  json::array found;
  for (const double wall : record.found_walls) found.push_back(wall - record.start_wall);
  result["found_scannables_t"] = std::move(found);
  json::array grabs;  // scene seconds: the picture's, and the answer's
  for (const auto& g : record.logs.grabs)
    if (g.wall >= record.start_wall && g.wall <= record.stop_wall)
      grabs.push_back(json::array{g.t, g.wall - record.logs.scene_zero_wall});
  result["grabs"] = std::move(grabs);
  result["track_start_score"] = TRACK_START_SCORE;
  result["settle_lines"] = record.settle_lines.size();
  return result;
}

void print_session(const json::object& r) {
  const auto& s = r.at("score").as_object();
  const auto& svc = r.at("service").as_object();
  const auto num = [](const json::value& v) { return v.to_number<double>(); };
  std::printf(
      "%-17s recall %5.1f%% (%d/%d)  reports %3d: dup %4.1f%% early %4.1f%% false %4.1f%% "
      "empty %4.1f%% cut %4.1f%%  latency med %.2f p95 %.2f max %.2f s  IoU med %.3f  %.1f "
      "passes/s  CPU %.0f ms/pass  RSS %.0f MB\n",
      std::string(r.at("name").as_string()).c_str(), 100 * num(s.at("recall")),
      static_cast<int>(num(s.at("reported_panels"))),
      static_cast<int>(num(s.at("eligible_panels"))), static_cast<int>(num(s.at("reports"))),
      100 * num(s.at("duplicate_share")), 100 * num(s.at("early_share")),
      100 * num(s.at("false_share")), 100 * num(s.at("empty_share")), 100 * num(s.at("cut_share")),
      num(s.at("latency_s").at("median")), num(s.at("latency_s").at("p95")),
      num(s.at("latency_s").at("max")), num(s.at("iou").at("median")), num(svc.at("passes_per_s")),
      num(svc.at("cpu_ms_per_pass")), num(svc.at("rss_mb").at("max")));
  std::printf("%-17s early by cause:", "");
  for (const auto& [cause, n] : s.at("early_causes").as_object())
    std::printf(" %s %d", std::string(cause).c_str(), static_cast<int>(num(n)));
  std::printf("\n");
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) try {
  if (argc < 2) throw std::invalid_argument("usage: service_bench quality|idle [options]");
  const std::string mode = argv[1];
  std::vector<std::string> names;
  std::optional<double> seconds;
  std::string out, recording;
  std::vector<std::string> service_args;
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i + 1 >= argc) throw std::invalid_argument(arg + " needs a value");
    const std::string value = argv[++i];
    if (arg == "--session")
      names.push_back(value);
    else if (arg == "--seconds")
      seconds = std::stod(value);
    else if (arg == "--out")
      out = value;
    else if (arg == "--recording")
      recording = value;
    else if (arg == "--settle-updates" || arg == "--max-pass-rate" || arg == "--readable-reports")
      service_args.insert(service_args.end(), {arg, value});
    else
      throw std::invalid_argument("unknown argument " + arg);
  }

  auto sessions = recording.empty() ? all_sessions() : std::vector{recording_session(recording)};
  if (mode == "cost") {
    const auto still_png = std::filesystem::temp_directory_path() / "tds_bench_still.png";
    std::vector<SessionSetup> costed{still_session(still_png), all_sessions().front(),
                                     game_capture_session()};
    if (!recording.empty()) costed.push_back(recording_session(recording));
    sessions = std::move(costed);
  }
  for (auto& spec : sessions) spec.service_args = service_args;
  json::object document;
  if (mode == "idle") {
    const auto idle = tds::bench::run_idle(sessions.front(), seconds.value_or(30));
    document = {{"seconds", idle.seconds},
                {"service_cpu_share", idle.service_cpu_seconds / idle.seconds},
                {"stand_in_cpu_share", idle.stand_in_cpu_seconds / idle.seconds},
                {"rss_mb", idle.rss_bytes / MB}};
    std::printf("idle client, %.0f s: service CPU %.3f%% of a core, RSS %.1f MB\n", idle.seconds,
                100 * idle.service_cpu_seconds / idle.seconds, idle.rss_bytes / MB);
  } else if (mode == "cost") {
    json::array results;
    for (auto spec : sessions) {
      spec.seconds = seconds.value_or(20);
      const auto load_before = tds::bench::load_average();
      json::object cost = cost_figures(tds::bench::run_session(spec));
      const auto load_after = tds::bench::load_average();
      cost["name"] = spec.name;
      cost["load_average"] = json::array(load_before.begin(), load_before.end());
      cost["load_average_after"] = json::array(load_after.begin(), load_after.end());
      print_cost(spec.name, cost);
      results.push_back(std::move(cost));
    }
    document = {{"sessions", std::move(results)}, {"service_args", json::value_from(service_args)}};
  } else if (mode == "quality") {
    json::array results;
    for (auto spec : sessions) {
      if (!names.empty() && std::find(names.begin(), names.end(), spec.name) == names.end())
        continue;
      if (seconds) spec.seconds = *seconds;
      const auto load_before = tds::bench::load_average();
      json::object result = session_result(spec, tds::bench::run_session(spec));
      const auto load_after = tds::bench::load_average();
      result["service_args"] = json::value_from(service_args);
      result["load_average"] = json::array(load_before.begin(), load_before.end());
      result["load_average_after"] = json::array(load_after.begin(), load_after.end());
      results.push_back(std::move(result));
      print_session(results.back().as_object());
      print_cost(spec.name, results.back().at("cost").as_object());
    }
    if (results.empty()) throw std::invalid_argument("no such session");
    document = {{"sessions", std::move(results)}, {"service_args", json::value_from(service_args)}};
  } else {
    throw std::invalid_argument("unknown mode " + mode);
  }
  if (!out.empty()) tds::bench::write_json_file(out, document);
  return 0;
} catch (const std::exception& e) {
  std::fprintf(stderr, "service_bench: %s\n", e.what());
  return 1;
}
