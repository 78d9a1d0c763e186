// The cost of the detector loop's passes, measured on the service's own code against the OBS
// stand-in.
//
// Launches the stand-in through OBSClient (as the portable OBS of a temporary working directory,
// playing its built-in scenario), selects its visual-novel window and starts a TextDetector with
// the real model on one event loop, as a client session does. The detector reports each pass's
// stages (grab of the next frame, inference on the worker thread, report, whole pass); after a
// warm-up the bench takes `--passes` of them and the process's CPU time over them. Then, with the
// detector still running, it asks for the window list every 100 ms (`--probes` times) and times
// each answer: what a client waits for while the loop is busy.
//
// The stand-in's own answer time per request comes from its request log.
//
// Usage: pass_cost_bench [--passes N] [--warmup N] [--probes N] [--model FILE] [--out FILE]
// The model defaults to $TDS_BENCH_MODEL, else models/tarnuv5n.onnx.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/json.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <opencv2/core/utility.hpp>
#include <string>
#include <variant>
#include <vector>

#include "common/signal.hpp"
#include "common/task_end.hpp"
#include "obs/obs_client.hpp"
#include "scenario.hpp"
#include "support/proc_stats.hpp"
#include "support/processes.hpp"
#include "support/stats.hpp"
#include "support/work_dir.hpp"
#include "text_detector/runtime/tracking_model.hpp"
#include "text_detector/text_detector.hpp"

namespace {

namespace asio = boost::asio;
namespace json = boost::json;
using namespace asio::experimental::awaitable_operators;
using tds::bench::summarize;
using tds::bench::Summary;

constexpr auto PROBE_INTERVAL = std::chrono::milliseconds(100);

struct Options {
  int passes = 200;
  int warmup = 10;
  int probes = 60;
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
      o.passes = std::max(1, std::stoi(next()));
    else if (arg == "--warmup")
      o.warmup = std::max(0, std::stoi(next()));
    else if (arg == "--probes")
      o.probes = std::max(1, std::stoi(next()));
    else if (arg == "--model")
      o.model = std::filesystem::absolute(next()).string();
    else if (arg == "--out")
      o.out = std::filesystem::absolute(next()).string();
    else
      throw std::invalid_argument("unknown argument " + arg);
  }
  return o;
}

/// CPU time of this whole process (event loop, model worker, OpenCV's threads), in seconds.
double process_cpu_seconds() {
  timespec t{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

json::array load_average() {
  const auto load = tds::bench::load_average();
  return json::array(load.begin(), load.end());
}

/// The identifier of the built-in scenario's first visual-novel window.
std::string built_in_novel_window() {
  for (const auto& w : obs_sim::default_scenario().windows) {
    const auto* kind = w.content.if_contains("kind");
    if (kind != nullptr && *kind == "visual_novel") return w.identifier();
  }
  throw std::runtime_error("the stand-in's built-in scenario has no visual-novel window");
}

/// Sends standard output (where the service's log lines go) to /dev/null while it lives.
class QuietStdout {
 public:
  QuietStdout() : saved_(::dup(STDOUT_FILENO)) {
    std::fflush(stdout);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDOUT_FILENO);
    ::close(null);
  }
  ~QuietStdout() {
    std::fflush(stdout);
    ::dup2(saved_, STDOUT_FILENO);
    ::close(saved_);
  }
  QuietStdout(const QuietStdout&) = delete;
  QuietStdout& operator=(const QuietStdout&) = delete;

 private:
  int saved_;
};

/// Collects the detector's pass stages; `wait_for` suspends until a number of them has come.
class PassLog {
 public:
  explicit PassLog(const asio::any_io_executor& executor) : arrived_(executor) {}

  void add(const tds::PassStages& stages) {
    passes_.push_back(stages);
    arrived_.notify();
  }

  asio::awaitable<void> wait_for(std::size_t count) {
    while (passes_.size() < count) co_await arrived_.wait();
  }

  std::size_t size() const { return passes_.size(); }
  /// The passes from `begin` to `end`.
  std::vector<tds::PassStages> range(std::size_t begin, std::size_t end) const {
    return {passes_.begin() + static_cast<std::ptrdiff_t>(begin),
            passes_.begin() + static_cast<std::ptrdiff_t>(end)};
  }

 private:
  std::vector<tds::PassStages> passes_;
  tds::Signal arrived_;  ///< notified at each pass
};

/// What was measured while the detector ran.
struct Measurement {
  std::vector<tds::PassStages> passes;  ///< the measured passes, without probes
  double seconds = 0;                   ///< wall time of the measured passes
  double cpu_seconds = 0;               ///< this process's CPU time over them
  double stand_in_cpu_seconds = 0;
  double wall_begin = 0, wall_end = 0;  ///< epoch seconds, to pick the stand-in's log lines
  std::vector<double> probe_ms;         ///< get_windows round trips while the detector ran
  std::vector<tds::PassStages> passes_while_probing;
  int reports = 0;
  json::array load_before, load_after;
};

double stand_in_cpu(const tds::testing::WorkDir& work) {
  double seconds = 0;
  for (const int pid : tds::testing::obs_processes(work.path()))
    seconds += tds::bench::process_cpu_seconds(pid).value_or(0);
  return seconds;
}

double ms_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

/// The warm-up, the measured passes, then the window-list probes.
asio::awaitable<void> measure(const Options& options, const tds::testing::WorkDir& work,
                              PassLog& log, tds::OBSClient& obs, Measurement& m) {
  const auto warmup = static_cast<std::size_t>(options.warmup);
  const auto end = warmup + static_cast<std::size_t>(options.passes);
  co_await log.wait_for(warmup);
  m.load_before = load_average();
  const double cpu_begin = process_cpu_seconds();
  const double stand_in_begin = stand_in_cpu(work);
  const auto begin = std::chrono::steady_clock::now();
  m.wall_begin = tds::bench::wall_seconds();
  co_await log.wait_for(end);
  m.seconds = ms_since(begin) / 1000;
  m.wall_end = tds::bench::wall_seconds();
  m.cpu_seconds = process_cpu_seconds() - cpu_begin;
  m.stand_in_cpu_seconds = stand_in_cpu(work) - stand_in_begin;
  m.passes = log.range(warmup, end);

  const std::size_t probing_begin = log.size();
  asio::steady_timer tick(co_await asio::this_coro::executor);
  for (int i = 0; i < options.probes; ++i) {
    tick.expires_after(PROBE_INTERVAL);
    const auto start = std::chrono::steady_clock::now();
    co_await obs.get_windows();
    m.probe_ms.push_back(ms_since(start));
    co_await tick.async_wait(asio::use_awaitable);
  }
  m.passes_while_probing = log.range(probing_begin, log.size());
  m.load_after = load_average();
}

asio::awaitable<void> run(const Options& options, const tds::testing::WorkDir& work,
                          Measurement& m) {
  const auto executor = co_await asio::this_coro::executor;
  tds::OBSClient obs(tds::ObsEndpoint{"127.0.0.1", work.obs_port(), work.obs_password()});
  co_await obs.connect();
  std::string window = built_in_novel_window();
  co_await obs.set_window(std::move(window));

  PassLog log(executor);
  tds::TextDetector detector(
      [model = options.model] { return tds::load_tracking_model(model, "detect"); });
  detector.observe_passes([&log](const tds::PassStages& stages) { log.add(stages); });
  tds::FrameStream frames = [&obs] { return obs.get_frame(); };
  // Items are counted as a client session would take them; measuring ends the run.
  const auto count = [&m](tds::DetectionItem) { ++m.reports; };
  auto detecting = tds::ending_of(detector.run(std::move(frames), count));
  auto measuring = tds::ending_of(measure(options, work, log, obs, m));
  const auto ended = co_await (std::move(detecting) || std::move(measuring));
  const std::exception_ptr failure =
      std::visit([](const std::exception_ptr& e) { return e; }, ended);
  co_await obs.close();
  if (failure) std::rethrow_exception(failure);
}

/// "answer_us" of the stand-in's logged requests between two epoch times, in milliseconds, by
/// kind ("GetSourceScreenshot png", "GetInputPropertiesListPropertyItems", ...).
std::map<std::string, std::vector<double>> answer_times(const std::filesystem::path& log,
                                                        double wall_begin, double wall_end) {
  std::map<std::string, std::vector<double>> times;
  std::ifstream in(log);
  for (std::string line; std::getline(in, line);) {
    const auto request = json::parse(line).as_object();
    const double wall = request.at("wall").to_number<double>();
    if (wall < wall_begin || wall > wall_end) continue;
    std::string kind(request.at("requestType").as_string());
    if (const auto* data = request.at("requestData").if_object())
      if (const auto* format = data->if_contains("imageFormat"); format && format->is_string())
        kind += " " + std::string(format->as_string());
    times[kind].push_back(request.at("answer_us").to_number<double>() / 1000);
  }
  return times;
}

std::vector<double> stage_ms(const std::vector<tds::PassStages>& passes,
                             double tds::PassStages::*stage) {
  std::vector<double> values;
  for (const auto& p : passes) values.push_back(1000 * (p.*stage));
  return values;
}

}  // namespace

int main(int argc, char** argv) try {
  const Options options = parse_options(argc, argv);
  if (!std::filesystem::exists(options.model))
    throw std::runtime_error("no model at " + options.model);

  cv::setNumThreads(tds::INFERENCE_THREADS);  // as the service does
  tds::testing::WorkDir work;                 // the stand-in's built-in scenario
  Measurement m;
  {
    const tds::testing::EnteredWorkDir entered(work);  // OBSClient launches OBS from here
    const QuietStdout quiet;
    asio::io_context io;
    std::exception_ptr failure;
    asio::co_spawn(io, run(options, work, m), [&failure](std::exception_ptr e) { failure = e; });
    io.run();
    if (failure) std::rethrow_exception(failure);
  }

  const auto n = static_cast<double>(m.passes.size());
  const Summary pass = summarize(stage_ms(m.passes, &tds::PassStages::pass));
  const Summary grab = summarize(stage_ms(m.passes, &tds::PassStages::grab));
  const Summary inference = summarize(stage_ms(m.passes, &tds::PassStages::inference));
  const Summary report = summarize(stage_ms(m.passes, &tds::PassStages::report));
  std::vector<double> reporting;
  for (const auto& p : m.passes)
    if (p.report > 0) reporting.push_back(1000 * p.report);
  const Summary report_when_updated = summarize(reporting);
  const double bound = std::max(inference.mean, grab.mean);
  const double ratio = bound > 0 ? pass.mean / bound : 0;
  const double passes_per_s = m.seconds > 0 ? n / m.seconds : 0;
  const double cpu_ms_per_pass = 1000 * m.cpu_seconds / n;
  const double stand_in_cpu_ms_per_pass = 1000 * m.stand_in_cpu_seconds / n;
  const Summary probe = summarize(m.probe_ms);
  const Summary pass_probing = summarize(stage_ms(m.passes_while_probing, &tds::PassStages::pass));

  json::object answers;
  double answer_ms_total = 0;
  for (const auto& [kind, times] : answer_times(work.request_log(), m.wall_begin, m.wall_end)) {
    const Summary s = summarize(times);
    answers[kind] = {{"requests", s.count}, {"median_ms", s.median}, {"mean_ms", s.mean}};
    answer_ms_total += s.mean * static_cast<double>(s.count);
  }
  const double stand_in_answer_ms_per_pass = answer_ms_total / n;

  std::printf("pass cost over %zu passes (model %s)\n", m.passes.size(), options.model.c_str());
  std::printf("  %-28s %9s %9s %9s\n", "ms", "mean", "median", "p95");
  const auto row = [](const char* name, const Summary& s) {
    std::printf("  %-28s %9.2f %9.2f %9.2f\n", name, s.mean, s.median, s.p95);
  };
  row("grab (next frame)", grab);
  row("inference (worker thread)", inference);
  row("report (all passes)", report);
  row("report (passes with update)", report_when_updated);
  row("pass", pass);
  std::printf("  pass / max(inference, grab): %.3f (target <= 1.15)\n", ratio);
  std::printf("  passes/s %.2f, %d reports\n", passes_per_s, m.reports);
  std::printf("  CPU per pass: this process %.1f ms, stand-in %.1f ms\n", cpu_ms_per_pass,
              stand_in_cpu_ms_per_pass);
  std::printf("  stand-in answers: %.2f ms per pass\n", stand_in_answer_ms_per_pass);
  for (const auto& [kind, a] : answers)
    std::printf("    %-40s %5.0f requests, median %.2f ms\n", std::string(kind).c_str(),
                a.at("requests").to_number<double>(), a.at("median_ms").to_number<double>());
  std::printf(
      "  get_windows while detecting, %zu calls: median %.2f ms, p95 %.2f ms "
      "(target: median <= %.2f ms)\n",
      probe.count, probe.median, probe.p95, bound + 20);
  std::printf("  passes meanwhile: %zu, %.2f ms mean\n", pass_probing.count, pass_probing.mean);

  const json::object document{
      {"passes", m.passes.size()},
      {"warmup", options.warmup},
      {"model", options.model},
      {"pass_ms", tds::bench::to_json(pass)},
      {"grab_ms", tds::bench::to_json(grab)},
      {"inference_ms", tds::bench::to_json(inference)},
      {"report_ms", tds::bench::to_json(report)},
      {"report_when_updated_ms", tds::bench::to_json(report_when_updated)},
      {"pass_bound_ms", bound},
      {"pass_bound_ratio", ratio},
      {"passes_per_s", passes_per_s},
      {"reports", m.reports},
      {"cpu_ms_per_pass", cpu_ms_per_pass},
      {"stand_in_cpu_ms_per_pass", stand_in_cpu_ms_per_pass},
      {"stand_in_answer_ms_per_pass", stand_in_answer_ms_per_pass},
      {"stand_in_answers", std::move(answers)},
      {"get_windows_ms", tds::bench::to_json(probe)},
      {"get_windows_samples_ms", json::value_from(m.probe_ms)},
      {"pass_ms_while_probing", tds::bench::to_json(pass_probing)},
      {"load_average", m.load_before},
      {"load_average_after", m.load_after},
      {"per_pass_ms",
       [&] {
         json::array rows;
         for (const auto& p : m.passes)
           rows.push_back({1000 * p.grab, 1000 * p.inference, 1000 * p.report, 1000 * p.pass});
         return rows;
       }()},
      {"per_pass_order", {"grab", "inference", "report", "pass"}}};
  if (!options.out.empty()) tds::bench::write_json_file(options.out, document);
  return 0;
} catch (const std::exception& e) {
  std::fprintf(stderr, "pass_cost_bench: %s\n", e.what());
  return 1;
}
