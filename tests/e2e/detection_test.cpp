// Detection end to end: "start_detector", "stop_detector" and "text_detected" through the real
// service with the trained model, against the OBS stand-in playing a visual novel that types
// dialogues. The stand-in's truth log says when each dialogue's text was complete and where its
// box was; its request log shows the detector loop's frame grabs.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <boost/json.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>
#include <map>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "common/base64.hpp"
#include "render/window_content.hpp"
#include "support/processes.hpp"
#include "support/scenario.hpp"
#include "support/service.hpp"
#include "support/work_dir.hpp"
#include "support/ws_client.hpp"

namespace {

using namespace tds::testing;
using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

const std::string START_RESPONSE = R"({"type": "response", "name": "start_detector", "data": {}})";
const std::string STOP_RESPONSE = R"({"type": "response", "name": "stop_detector", "data": {}})";
const std::string START = R"({"name": "start_detector"})";
const std::string STOP = R"({"name": "stop_detector"})";
const std::string DATA_URL_PREFIX = "data:image/jpg;base64,";
constexpr double NEVER = std::numeric_limits<double>::infinity();

// Seconds a report may reach the client after its dialogue has left the screen: the frame is
// grabbed a pass or more before, and the hand-over to the client takes several turns of the
// event loop, each of which waits for a detector pass (a few hundred ms on a loaded machine).
constexpr double REPORT_SLACK = 4.0;
// Seconds a dialogue must stay complete on screen during a run to be owed a report: two updates
// of the collection 0.2 s of loop time apart, a few passes of the tracker, and room for passes
// that take a few hundred milliseconds.
constexpr double SETTLE_TIME = 2.0;

double wall_now() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// A 1280x720 visual novel seen by "wincap10": one dialogue box at a time, typed at a moderate
// speed and held for 2.5 s.
SimWindow visual_novel() {
  SimWindow window("Starry Sea");
  window.window_class = "VNEngineWindow";
  window.program = "starsea.exe";
  window.content = {{"kind", "visual_novel"},
                    {"seed", 7},
                    {"typing_speed", 30},
                    {"hold", 2.5},
                    {"gap", 1.0},
                    {"dialogue_boxes", 1},
                    {"ui_desc", false}};
  return window;
}

// The lines after the last `marker`.
Lines after_last(const Lines& lines, std::string_view marker) {
  const auto it = std::find(lines.rbegin(), lines.rend(), marker);
  return it == lines.rend() ? Lines{} : Lines(it.base(), lines.end());
}

Lines without(Lines lines, std::string_view drop) {
  std::erase(lines, std::string(drop));
  return lines;
}

long count_of(const Lines& lines, std::string_view line) {
  return std::count(lines.begin(), lines.end(), line);
}

cv::Mat decode_data_url(const std::string& url) {
  if (!url.starts_with(DATA_URL_PREFIX)) return {};
  return cv::imdecode(tds::base64_decode(url.substr(DATA_URL_PREFIX.size())), cv::IMREAD_COLOR);
}

// A text panel as the stand-in's truth log tells it, its box in window pixels.
struct Panel {
  int index = 0;
  std::string window_id;
  double shown = 0;
  double complete = 0;
  double left = NEVER;
  cv::Rect2d box;
  std::vector<cv::Rect2d> lines;  // its text lines once complete
  cv::Size window;

  // The box in the pixels of a 1280x720 frame of the window.
  cv::Size2d frame_box_size() const {
    return {box.width * 1280.0 / window.width, box.height * 720.0 / window.height};
  }
};

struct Truth {
  double started_wall = 0;  // the wall-clock moment of scene time 0
  std::vector<Panel> dialogues;
};

Truth read_truth(const WorkDir& work) {
  Truth truth;
  std::ifstream in(work.truth_log());
  for (std::string line; std::getline(in, line);) {
    const auto entry = boost::json::parse(line).as_object();
    const auto event = entry.at("event").as_string();
    if (event == "started") truth.started_wall = entry.at("wall").to_number<double>();
    if ((event != "panel_complete" && event != "panel_left") || entry.at("class") != "dialogue")
      continue;
    const int index = entry.at("panel").to_number<int>();
    const auto window_id = entry.at("window").as_string();
    auto it = std::find_if(truth.dialogues.begin(), truth.dialogues.end(), [&](const Panel& p) {
      return p.index == index && p.window_id == window_id;
    });
    if (event == "panel_left") {
      if (it != truth.dialogues.end()) it->left = entry.at("t").to_number<double>();
      continue;
    }
    Panel panel;
    panel.index = index;
    panel.window_id = std::string(window_id);
    panel.shown = entry.at("shown_at").to_number<double>();
    panel.complete = entry.at("t").to_number<double>();
    const auto& box = entry.at("box").as_array();
    panel.box = {box[0].to_number<double>(), box[1].to_number<double>(), box[2].to_number<double>(),
                 box[3].to_number<double>()};
    for (const auto& line : entry.at("lines").as_array()) {
      const auto& r = line.as_array();
      panel.lines.emplace_back(r[0].to_number<double>(), r[1].to_number<double>(),
                               r[2].to_number<double>(), r[3].to_number<double>());
    }
    const auto& size = entry.at("window_size").as_array();
    panel.window = {size[0].to_number<int>(), size[1].to_number<int>()};
    truth.dialogues.push_back(panel);
  }
  return truth;
}

// 1 for equal sizes, less the more they differ (the IoU of two boxes of these sizes laid on one
// corner).
double size_iou(const cv::Size2d& a, const cv::Size2d& b) {
  const double inter = std::min(a.width, b.width) * std::min(a.height, b.height);
  return inter / (a.area() + b.area() - inter);
}

// One "text_detected" event, checked for its form, with the sizes of its decoded images.
struct Report {
  double arrived = 0;  // wall clock
  cv::Size crop;
  cv::Size screenshot;
  cv::Mat frame;  // the screenshot decoded
};

Report read_report(const std::string& text, double arrived) {
  Report report{arrived, {}, {}, {}};
  const auto message = boost::json::parse(text).as_object();
  const auto& data = message.at("data").as_object();
  EXPECT_EQ(data.size(), 2u) << text.substr(0, 200);
  // "images" goes out before "screenshot".
  const auto images_at = text.find(R"("images": [)");
  const auto screenshot_at = text.find(R"("screenshot": ")");
  EXPECT_NE(images_at, std::string::npos);
  EXPECT_NE(screenshot_at, std::string::npos);
  EXPECT_LT(images_at, screenshot_at);

  const auto& images = data.at("images").as_array();
  EXPECT_EQ(images.size(), 1u);
  if (!images.empty()) {
    const std::string crop(images[0].as_string());
    EXPECT_TRUE(crop.starts_with(DATA_URL_PREFIX)) << crop.substr(0, 40);
    report.crop = decode_data_url(crop).size();
  }
  const std::string screenshot(data.at("screenshot").as_string());
  EXPECT_TRUE(screenshot.starts_with(DATA_URL_PREFIX)) << screenshot.substr(0, 40);
  report.frame = decode_data_url(screenshot);
  report.screenshot = report.frame.size();
  return report;
}

// A screenshot request in the stand-in's request log: when it came in and when its answer was
// ready, in wall-clock seconds.
struct Grab {
  bool frame = false;  // a 1280x720 JPEG, as opposed to the 480x480 PNG of a blank test
  double received = 0;
  double answered = 0;
};

std::vector<Grab> read_grabs(const WorkDir& work) {
  std::vector<Grab> grabs;
  std::ifstream in(work.request_log());
  for (std::string line; std::getline(in, line);) {
    const auto entry = boost::json::parse(line).as_object();
    if (entry.at("requestType") != "GetSourceScreenshot") continue;
    const double answered = entry.at("wall").to_number<double>();
    const double answer_s = entry.at("answer_us").to_number<double>() / 1e6;
    grabs.push_back(
        {entry.at("requestData").at("imageFormat") == "jpg", answered - answer_s, answered});
  }
  return grabs;
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
  return values[values.size() / 2];
}

// Processor seconds (user and system) that a process has used so far; 0 if it is gone.
double cpu_seconds(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto after_name = stat.rfind(')');
  if (after_name == std::string::npos) return 0;
  std::istringstream fields(stat.substr(after_name + 2));
  std::string field;
  double ticks = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i)
    if (i >= 14) ticks += std::stod(field);  // utime, stime
  return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Prints how fast the detector loop ran between two moments and where the time of a pass went,
// from the stand-in's request log: each pass is a blank test (PNG) and a frame grab (JPEG).
void print_passes(const WorkDir& work, double from, double until, double service_cpu,
                  double stand_in_cpu) {
  std::vector<Grab> grabs;
  for (const Grab& g : read_grabs(work))
    if (g.received >= from && g.answered <= until) grabs.push_back(g);
  std::vector<double> pass, png, between, jpg, after;
  for (std::size_t i = 0; i + 2 < grabs.size(); ++i) {
    const Grab &test = grabs[i], &frame = grabs[i + 1], &next = grabs[i + 2];
    if (test.frame || !frame.frame || next.frame) continue;
    pass.push_back(next.received - test.received);
    png.push_back(test.answered - test.received);
    between.push_back(frame.received - test.answered);
    jpg.push_back(frame.answered - frame.received);
    after.push_back(next.received - frame.answered);
  }
  if (pass.empty()) return;
  const double seconds = grabs.back().answered - grabs.front().received;
  auto ms = [](const std::vector<double>& v) { return median(v) * 1000; };
  std::cout << "detector passes: " << pass.size() << " in " << seconds << " s, "
            << pass.size() / seconds << " per second; median pass " << ms(pass)
            << " ms = stand-in PNG answer " << ms(png) << " + PNG to service, decode, blank test "
            << ms(between) << " + stand-in JPEG answer " << ms(jpg)
            << " + JPEG to service, decode, resize, inference, tracking, other tasks " << ms(after)
            << " (medians); processor time per pass: service " << service_cpu / pass.size() * 1000
            << " ms, stand-in " << stand_in_cpu / pass.size() * 1000 << " ms\n";
}

// One client connection of a service that runs in its own working directory with the model, and
// a message pump that keeps every "text_detected" it passes over.
class Session {
 public:
  explicit Session(const std::vector<SimWindow>& windows,
                   std::vector<std::string> service_args = {})
      : work(scenario_json(windows), {.startup_delay = 0.0, .with_model = true}),
        service(work, std::move(service_args)),
        client(service.port()) {
    EXPECT_EQ(client.receive(), STARTED);
  }

  // The next message as the service wrote it, kept as a report when it is one; nothing on
  // time-out or once the connection has ended.
  std::optional<std::string> next(std::chrono::milliseconds timeout) {
    auto text = client.receive(timeout);
    if (text && is_message("event", "text_detected")(boost::json::parse(*text)))
      reports.push_back(read_report(*text, wall_now()));
    return text;
  }

  // Sends `request` and waits for the response `name`; its text, or nothing when the connection
  // ended first.
  std::optional<std::string> request(const std::string& request, std::string_view name) {
    client.send_text(request);
    while (auto text = next(60s))
      if (is_message("response", name)(boost::json::parse(*text))) return text;
    return std::nullopt;
  }

  void select(const SimWindow& window) {
    ASSERT_TRUE(request(select_window(window.identifier()), "select_window"));
  }

  // Waits until `count` reports in all have come; false on time-out.
  bool await_reports(std::size_t count, std::chrono::seconds timeout = 120s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (reports.size() < count && std::chrono::steady_clock::now() < deadline)
      if (!next(1s) && client.wait_closed(0ms)) return false;
    return reports.size() >= count;
  }

  // Receives until `count` dialogues shown since `start_wall` have left the screen; false when
  // the stand-in has not shown as many within 180 s.
  bool await_dialogues_left(double start_wall, long count) {
    const auto deadline = std::chrono::steady_clock::now() + 180s;
    while (std::chrono::steady_clock::now() < deadline) {
      pump(1s);
      const Truth truth = read_truth(work);
      const double run_start = start_wall - truth.started_wall;
      if (std::count_if(truth.dialogues.begin(), truth.dialogues.end(), [&](const Panel& p) {
            return p.shown >= run_start && p.left < NEVER;
          }) >= count)
        return true;
    }
    return false;
  }

  // Receives for `duration`.
  void pump(std::chrono::milliseconds duration) {
    const auto deadline = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < deadline) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (!next(std::max(left, 1ms)) && client.wait_closed(0ms)) return;
    }
  }

  WorkDir work;
  Service service;
  WsClient client;
  std::vector<Report> reports;
};

TEST(DetectionTest, TypedDialoguesAreReportedOnceCompleteWithCropAndFrame) {
  const SimWindow window = visual_novel();
  Session session({window});
  session.select(window);

  ASSERT_EQ(session.request(START, "start_detector"), START_RESPONSE);
  const double start_wall = wall_now();
  const std::vector<int> stand_in = obs_processes(session.work.path());
  ASSERT_EQ(stand_in.size(), 1u);
  const double service_cpu = cpu_seconds(session.service.pid());
  const double stand_in_cpu = cpu_seconds(stand_in.front());

  // Run until three dialogues that were shown during the run have left the screen.
  ASSERT_TRUE(session.await_dialogues_left(start_wall, 3)) << "the stand-in showed too few";
  Truth truth;
  const double stop_wall = wall_now();
  const double service_cpu_used = cpu_seconds(session.service.pid()) - service_cpu;
  const double stand_in_cpu_used = cpu_seconds(stand_in.front()) - stand_in_cpu;
  ASSERT_EQ(session.request(STOP, "stop_detector"), STOP_RESPONSE);
  ASSERT_TRUE(session.service.wait_for_line("detector task finished"));
  print_passes(session.work, start_wall, stop_wall, service_cpu_used, stand_in_cpu_used);

  // Every settled box gave one item, and every item one event, also after the stop's response.
  const Lines log = session.service.log_lines();
  const long found = count_of(log, "found scannables!");
  EXPECT_GE(found, 1);
  EXPECT_TRUE(session.await_reports(static_cast<std::size_t>(found)));
  session.pump(1s);
  EXPECT_EQ(static_cast<long>(session.reports.size()), found);
  EXPECT_EQ(count_of(log, "detector started"), 1);
  EXPECT_EQ(count_of(log, "detector task finished"), 1);
  // Debug lines only with --verbose.
  for (const auto& line : session.service.lines())
    EXPECT_FALSE(line.starts_with("debug: ")) << line;

  // Every crop is about the size of a dialogue box, cut from a whole 1280x720 frame. (Every
  // dialogue of one scene has a box of one size, so the size doesn't tell them apart.)
  truth = read_truth(session.work);
  ASSERT_FALSE(truth.dialogues.empty());
  for (const Report& report : session.reports) {
    EXPECT_EQ(report.screenshot, cv::Size(1280, 720));
    const bool of_a_dialogue = std::any_of(
        truth.dialogues.begin(), truth.dialogues.end(),
        [&](const Panel& p) { return size_iou(report.crop, p.frame_box_size()) >= 0.5; });
    EXPECT_TRUE(of_a_dialogue) << "a crop of " << report.crop << ", the boxes are "
                               << truth.dialogues.front().frame_box_size();
  }

  // Every dialogue that stayed complete on screen long enough during the run settled, so its box
  // was reported while it was on screen. Whether that report came before or after the last
  // character depends on how the passes fall on the typing (the settling rule compares sizes
  // between updates), which varies with the machine's speed: the count is printed, not judged.
  const double run_start = start_wall - truth.started_wall;
  const double run_stop = stop_wall - truth.started_wall;
  int owed = 0;
  int complete_when_reported = 0;
  for (const Panel& dialogue : truth.dialogues) {
    if (std::min(dialogue.left, run_stop) - std::max(dialogue.complete, run_start) < SETTLE_TIME)
      continue;
    ++owed;
    const auto arrived_while = [&](double from, double to) {
      return std::count_if(session.reports.begin(), session.reports.end(), [&](const Report& r) {
        const double t = r.arrived - truth.started_wall;
        return from <= t && t <= to;
      });
    };
    EXPECT_GE(arrived_while(dialogue.shown, dialogue.left + REPORT_SLACK), 1)
        << "dialogue " << dialogue.index << ", shown at scene time " << dialogue.shown
        << ", complete at " << dialogue.complete << ", left at " << dialogue.left;
    if (arrived_while(dialogue.complete, dialogue.left + REPORT_SLACK) > 0)
      ++complete_when_reported;
  }
  EXPECT_GE(owed, 3);
  std::cout << session.reports.size() << " reports for " << owed << " dialogues owed one, "
            << complete_when_reported << " of them reported complete\n";
}

// Pixels of a frame's text lines that may differ from the stand-in's own picture of the complete
// text by more than JPEG noise (a typed glyph differs in a hundred or more).
constexpr int DIFFERING_PIXELS = 30;

// Whether `frame` shows the complete text of `dialogue`: its lines as the stand-in draws them
// once complete (1280x720 windows, drawn unscaled), at some moment of the indicator's bob.
bool shows_complete(const cv::Mat& frame, const Panel& dialogue,
                    const obs_sim::WindowContent& scene) {
  for (double t = dialogue.complete + 0.01; t < std::min(dialogue.left, dialogue.complete + 1);
       t += 1.0 / 30) {
    const cv::Mat complete = scene.render(t);
    int differing = 0;
    for (const cv::Rect2d& line : dialogue.lines) {
      const cv::Rect r = cv::Rect(line) & cv::Rect(0, 0, frame.cols, frame.rows);
      cv::Mat diff, grey;
      cv::absdiff(frame(r), complete(r), diff);
      cv::cvtColor(diff, grey, cv::COLOR_BGR2GRAY);
      differing += cv::countNonZero(grey > 60);
    }
    if (differing <= DIFFERING_PIXELS) return true;
  }
  return false;
}

// The box is held empty for 1.5 s before each dialogue types, and once complete an indicator bobs
// in its corner: neither the empty box nor the moving indicator makes a report of its own, and
// every report shows a dialogue's complete text.
TEST(DetectionTest, EmptyBoxAndClickWaitIndicatorGiveOneCompleteReportPerDialogue) {
  SimWindow window = visual_novel();
  window.content["gap"] = 0;
  window.content["empty_box"] = 1.5;
  window.content["click_wait"] = true;
  const auto scene = obs_sim::make_window_content(window.content, {1280, 720});
  Session session({window});
  session.select(window);
  ASSERT_EQ(session.request(START, "start_detector"), START_RESPONSE);
  const double start_wall = wall_now();
  ASSERT_TRUE(session.await_dialogues_left(start_wall, 3)) << "the stand-in showed too few";
  const double stop_wall = wall_now();
  ASSERT_EQ(session.request(STOP, "stop_detector"), STOP_RESPONSE);
  session.pump(1s);

  const Truth truth = read_truth(session.work);
  const double run_start = start_wall - truth.started_wall;
  const double run_stop = stop_wall - truth.started_wall;
  std::map<int, int> reports_of;  // by dialogue
  for (const Report& report : session.reports) {
    ASSERT_EQ(report.screenshot, cv::Size(1280, 720));
    const auto shown =
        std::find_if(truth.dialogues.begin(), truth.dialogues.end(),
                     [&](const Panel& p) { return shows_complete(report.frame, p, *scene); });
    ASSERT_NE(shown, truth.dialogues.end())
        << "a report " << report.arrived - truth.started_wall
        << " s into the scene shows no complete dialogue: an empty box or text still typing";
    ++reports_of[shown->index];
  }
  int owed = 0;
  for (const Panel& dialogue : truth.dialogues) {
    if (std::min(dialogue.left, run_stop) - std::max(dialogue.complete, run_start) < SETTLE_TIME)
      continue;
    ++owed;
    EXPECT_EQ(reports_of[dialogue.index], 1)
        << "dialogue " << dialogue.index << ", complete at scene time " << dialogue.complete;
  }
  EXPECT_GE(owed, 2);
}

TEST(DetectionTest, AStillPictureIsReportedOnceAndTheModelRunsOnItOnlyOnce) {
  // A real engine's frame with a dialogue box whose text is complete, shown as a still window.
  cv::VideoCapture video(
      std::string(std::getenv("TDS_SOURCE_DIR")) + "/tests/text_detector/model/fixtures/slate.avi",
      cv::CAP_FFMPEG);
  cv::Mat frame;
  ASSERT_TRUE(video.read(frame));
  const auto picture =
      std::filesystem::temp_directory_path() / ("tds_still_" + std::to_string(getpid()) + ".png");
  ASSERT_TRUE(cv::imwrite(picture.string(), frame));
  SimWindow window("Still Sea");
  window.window_class = "VNEngineWindow";
  window.program = "still.exe";
  window.content = {{"kind", "image"}, {"path", picture.string()}};
  Session session({window}, {"--verbose", "--max-pass-rate", "20"});
  session.select(window);

  ASSERT_EQ(session.request(START, "start_detector"), START_RESPONSE);
  EXPECT_TRUE(session.await_reports(1, 60s));
  session.pump(6s);  // the count of passes comes every 5 s
  ASSERT_EQ(session.request(STOP, "stop_detector"), STOP_RESPONSE);
  session.pump(1s);
  std::filesystem::remove(picture);

  EXPECT_EQ(session.reports.size(), 1u);
  ASSERT_EQ(session.reports.size(), 1u);
  EXPECT_EQ(session.reports.front().screenshot, cv::Size(1280, 720));
  EXPECT_GE(session.reports.front().crop.width, 1000);  // the box is 1160 pixels wide
  // Every pass of the loop saw the picture that the detector's start had run the model on.
  long long passes = -1, unchanged = -1;
  for (const auto& line : session.service.lines())
    if (line.starts_with("debug: passes: "))
      std::sscanf(line.c_str(), "debug: passes: %lld (%lld", &passes, &unchanged);
  EXPECT_GT(passes, 0);
  EXPECT_EQ(unchanged, passes);
}

TEST(DetectionTest, StopDetectorWithNothingRunningIsAnsweredEveryTime) {
  const SimWindow window = visual_novel();
  Session session({window});
  for (int stops = 1; stops <= 2; ++stops) {
    EXPECT_EQ(session.request(STOP, "stop_detector"), STOP_RESPONSE);
    EXPECT_TRUE(session.service.wait_for_line("detector task finished", stops));
  }
  EXPECT_EQ(count_of(session.service.log_lines(), "detector started"), 0);
  EXPECT_TRUE(session.reports.empty());
}

TEST(DetectionTest, StartStopStartOnOneConnectionReportsInBothRuns) {
  const SimWindow window = visual_novel();
  Session session({window});
  session.select(window);

  ASSERT_EQ(session.request(START, "start_detector"), START_RESPONSE);
  ASSERT_TRUE(session.await_reports(1));
  ASSERT_EQ(session.request(STOP, "stop_detector"), STOP_RESPONSE);
  // A stop after a clean run finds no loop and is answered the same.
  ASSERT_EQ(session.request(STOP, "stop_detector"), STOP_RESPONSE);
  ASSERT_TRUE(session.service.wait_for_line("detector task finished", 2));
  // What the first run queued, all of it delivered in time, even after the stop's response.
  const long first_run = count_of(session.service.log_lines(), "found scannables!");

  ASSERT_EQ(session.request(START, "start_detector"), START_RESPONSE);
  // The dialogue still on screen is new to the second run, and is reported again once settled.
  ASSERT_TRUE(session.await_reports(static_cast<std::size_t>(first_run) + 1))
      << "no report from the second run";
  ASSERT_EQ(session.request(STOP, "stop_detector"), STOP_RESPONSE);
  ASSERT_TRUE(session.service.wait_for_line("detector task finished", 3));

  const Lines log = session.service.log_lines();
  EXPECT_EQ(count_of(log, "detector started"), 2);
  EXPECT_GE(count_of(after_last(log, "detector started"), "found scannables!"), 1);
  const long found = count_of(log, "found scannables!");
  EXPECT_TRUE(session.await_reports(static_cast<std::size_t>(found)));
  session.pump(1s);
  EXPECT_EQ(static_cast<long>(session.reports.size()), found);
  for (const Report& report : session.reports) {
    EXPECT_EQ(report.screenshot, cv::Size(1280, 720));
    EXPECT_FALSE(report.crop.empty());
  }
}

// --settle-updates reaches the detector's collection: with --verbose, each report's debug line
// names the updates it settled over, and every line inside the box kept its area within 5 % of
// the newest over them.
TEST(DetectionTest, SettleUpdatesSettingDecidesWhenABoxCountsAsSettled) {
  const SimWindow window = visual_novel();
  Session session({window}, {"--verbose", "--settle-updates", "3"});
  session.select(window);
  ASSERT_EQ(session.request(START, "start_detector"), START_RESPONSE);
  ASSERT_TRUE(session.await_reports(2));
  ASSERT_EQ(session.request(STOP, "stop_detector"), STOP_RESPONSE);
  ASSERT_TRUE(session.service.wait_for_line("detector task finished"));

  int notes = 0;
  for (const auto& line : session.service.lines()) {
    if (!line.starts_with("debug: settled box ")) continue;
    ++notes;
    EXPECT_NE(line.find(" settle_updates=3 "), std::string::npos) << line;
    const auto at = line.find("window_diffs=") + 13;
    std::istringstream diffs(line.substr(at, line.find(' ', at) - at));
    for (std::string diff; std::getline(diffs, diff, ',');)
      EXPECT_LE(std::stod(diff), 0.05) << line;
  }
  EXPECT_EQ(notes, count_of(session.service.log_lines(), "found scannables!"));
}

// A request made while the detector runs waits for a few turns of the event loop, each of which
// waits for a detector pass; a report going out meanwhile must not make it wait much longer (a
// report sent as many small fragments used to hold a request for dozens of passes). Counted in
// passes from the stand-in's log, between sending "get_windows" and the service's asking the
// stand-in for the window lists, so the client's own speed plays no part.
TEST(DetectionTest, RequestsWhileRunningWaitOnlyAFewPassesAlsoWhenReportsGoOut) {
  const SimWindow window = visual_novel();
  Session session({window});
  session.select(window);
  ASSERT_EQ(session.request(START, "start_detector"), START_RESPONSE);

  std::vector<double> sent;
  const auto deadline = std::chrono::steady_clock::now() + 120s;
  while (session.reports.size() < 3 && std::chrono::steady_clock::now() < deadline) {
    sent.push_back(wall_now());
    ASSERT_TRUE(session.request(R"({"name": "get_windows"})", "get_windows"));
  }
  ASSERT_GE(session.reports.size(), 3u) << "too few reports went out during the requests";
  ASSERT_EQ(session.request(STOP, "stop_detector"), STOP_RESPONSE);

  struct Entry {
    double received;
    bool frame;
  };
  std::vector<Entry> entries;  // frame grabs and window-list requests, in order
  std::ifstream in(session.work.request_log());
  for (std::string line; std::getline(in, line);) {
    const auto entry = boost::json::parse(line).as_object();
    const auto& type = entry.at("requestType");
    const bool frame =
        type == "GetSourceScreenshot" && entry.at("requestData").at("imageFormat") == "jpg";
    if (!frame && type != "GetInputPropertiesListPropertyItems") continue;
    entries.push_back(
        {entry.at("wall").to_number<double>() - entry.at("answer_us").to_number<double>() / 1e6,
         frame});
  }
  long most = 0;
  for (const double t : sent) {
    const auto from = std::find_if(entries.begin(), entries.end(),
                                   [&](const Entry& e) { return e.received >= t; });
    const auto list = std::find_if(from, entries.end(), [](const Entry& e) { return !e.frame; });
    ASSERT_NE(list, entries.end());
    most = std::max(
        most, static_cast<long>(std::count_if(from, list, [](const Entry& e) { return e.frame; })));
  }
  EXPECT_LE(most, 10) << "a request waited for " << most << " detector passes";
}

// Starts the detector on `first`, waits for a report, then selects `second` while the loop runs.
// The loop's frame grabs fail while the capture inputs are rebuilt, so the loop ends: after the
// response no further frame is grabbed, and every item found before has been sent.
// True if the crop of `report` is the size of a dialogue box of `window`, and closer to it than
// to any box of the other windows.
bool crop_of(const Report& report, const Truth& truth, const SimWindow& window) {
  double best_own = 0, best_other = 0;
  for (const Panel& p : truth.dialogues) {
    const double iou = size_iou(report.crop, p.frame_box_size());
    (p.window_id == window.identifier() ? best_own : best_other) =
        std::max(iou, p.window_id == window.identifier() ? best_own : best_other);
  }
  return best_own >= 0.5 && best_own > best_other;
}

TEST(DetectionTest, ReselectingWindowsWhileRunningKeepsReportsComingForTheNewWindow) {
  const SimWindow first = visual_novel();
  SimWindow second = visual_novel();
  second.title = "Tea Party";
  second.content["seed"] = 8;
  second.size = {960, 720};  // its boxes come out wider in the 1280x720 frames
  Session session({first, second});
  session.select(first);
  ASSERT_EQ(session.request(START, "start_detector"), START_RESPONSE);
  ASSERT_TRUE(session.await_reports(1));

  // The capture inputs are rebuilt under the running detector twice: the game restarted, or
  // the user picked another window. Frames fail meanwhile; the loop waits for them.
  session.select(second);
  session.select(second);
  const double reselected = wall_now();
  // Reports of frames grabbed before the rebuild may still arrive a moment after it.
  const auto since_reselection = [&] {
    std::vector<Report> later;
    for (const Report& report : session.reports)
      if (report.arrived >= reselected + REPORT_SLACK / 2) later.push_back(report);
    return later;
  };
  while (since_reselection().size() < 2)
    ASSERT_TRUE(session.await_reports(session.reports.size() + 1))
        << "no reports after the new selection";
  ASSERT_EQ(session.request(STOP, "stop_detector"), STOP_RESPONSE);

  const Truth truth = read_truth(session.work);
  for (const Report& report : since_reselection()) {
    EXPECT_EQ(report.screenshot, cv::Size(1280, 720));
    EXPECT_TRUE(crop_of(report, truth, second)) << "a crop of " << report.crop;
  }
  ASSERT_TRUE(session.service.wait_for_line("detector task finished"));
  const Lines log = session.service.log_lines();
  EXPECT_EQ(std::count_if(log.begin(), log.end(),
                          [](const std::string& line) { return line.starts_with("Error: "); }),
            0);
  EXPECT_EQ(count_of(log, "detector task finished"), 1);
}

// OBS dies under a running detector: the connection ends at once through its teardown, without
// waiting for a request of the client.
TEST(DetectionTest, ObsDyingUnderTheDetectorEndsTheConnection) {
  const SimWindow window = visual_novel();
  Session session({window});
  session.select(window);
  ASSERT_EQ(session.request(START, "start_detector"), START_RESPONSE);
  ASSERT_TRUE(session.await_reports(1));

  for (const int pid : obs_processes(session.work.path())) ::kill(pid, SIGKILL);
  ASSERT_TRUE(session.client.wait_closed());
  EXPECT_EQ(session.client.close_code(), 1011);
  ASSERT_TRUE(wait_until([&] {
    const Lines log = session.service.log_lines();
    return !log.empty() && log.back().starts_with("Error: ");
  }));
  const Lines teardown =
      without(after_last(session.service.log_lines(), "detector started"), "found scannables!");
  EXPECT_EQ(Lines(teardown.begin(), teardown.end() - 1),
            (Lines{"detector task finished", "closing...", "killing OBS...", "closing...",
                   "killing OBS..."}));
}

TEST(DetectionTest, ClientLeavingWhileRunningStopsTheDetectorBeforeObsCloses) {
  const SimWindow window = visual_novel();
  Session session({window});
  session.select(window);
  ASSERT_EQ(session.request(START, "start_detector"), START_RESPONSE);
  ASSERT_TRUE(session.await_reports(1));

  session.client.close();
  ASSERT_TRUE(session.service.wait_for_line("killing OBS...", 2));
  EXPECT_EQ(
      without(after_last(session.service.log_lines(), "detector started"), "found scannables!"),
      (Lines{"Connection closed!", "detector task finished", "closing...", "killing OBS...",
             "closing...", "killing OBS..."}));
  EXPECT_TRUE(wait_until([&] { return obs_processes(session.work.path()).empty(); }));
}

TEST(DetectionTest, StartDetectorBeforeSelectWindowEndsTheConnection) {
  const SimWindow window = visual_novel();
  Session session({window});
  session.client.send_text(START);
  ASSERT_TRUE(session.client.wait_closed());
  while (const auto text = session.next(0ms))
    EXPECT_EQ(text->find(R"("type": "response")"), std::string::npos) << *text;
  EXPECT_TRUE(wait_until([&] { return obs_processes(session.work.path()).empty(); }));

  // No run was held: the teardown's stop succeeds, then OBS is closed, then the failure is told.
  wait_until([&] { return session.service.log_lines().back().starts_with("Error: "); });
  const Lines teardown = after_last(session.service.log_lines(), "Handling started!");
  ASSERT_EQ(teardown.size(), 6u) << testing::PrintToString(teardown);
  EXPECT_EQ(Lines(teardown.begin(), teardown.begin() + 5),
            (Lines{"detector task finished", "closing...", "killing OBS...", "closing...",
                   "killing OBS..."}));
  EXPECT_TRUE(teardown.back().starts_with("Error: ")) << teardown.back();
  EXPECT_EQ(count_of(session.service.log_lines(), "detector started"), 0);
}

}  // namespace
