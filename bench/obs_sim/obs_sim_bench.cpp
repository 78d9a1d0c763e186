// How fast the OBS stand-in answers the screenshots of a detector pass: a PNG of 480x480 and a
// JPEG of 1280x720 of the "wincap10" input on a 1280x720 visual-novel window.
//
// Starts obs-sim as the portable OBS below a temporary working directory, then times each
// answer from the client's side (send to receive, JSON parsing left out) and as obs-sim itself
// logs it ("answer_us" of its request log), with obs-sim's processor time per round. Rounds
// wait 40 ms in between, so each falls into a new 1/30 s step of scene time and the window is
// drawn anew, as in the service, where a detector pass takes longer than a step; its answers are
// encoded anew unless the picture did not change since the previous round. "again" repeats the
// previous round's request at once, "black" asks for an input that sees no window.
//
// Usage: obs_sim_bench [rounds]   (default 100)
#include <unistd.h>

#include <algorithm>
#include <boost/json.hpp>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/json_text.hpp"
#include "support/obs_ws_client.hpp"
#include "support/sim_process.hpp"

namespace {

namespace json = boost::json;
using Clock = std::chrono::steady_clock;

constexpr const char* VN_ID = "Bench:VNWindow:bench.exe";

struct Stats {
  double median, p95, max;
};

Stats stats(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  if (v.empty()) return {0, 0, 0};
  const auto at = [&](double q) {
    return v[std::min(v.size() - 1, static_cast<std::size_t>(q * v.size()))];
  };
  return {at(0.5), at(0.95), v.back()};
}

// The round trip of one request in milliseconds; the answer's text in `answer`.
double timed_request(tds::testing::ObsWsClient& client, int id, const std::string& type,
                     const json::object& data, std::string& answer) {
  const std::string text = tds::to_json_text(json::object{
      {"op", 6},
      {"d", json::object{
                {"requestType", type}, {"requestId", std::to_string(id)}, {"requestData", data}}}});
  const auto start = Clock::now();
  client.send_text(text);
  answer = client.receive().value_or("");
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Processor time (user + system) of process `pid` in milliseconds.
double cpu_ms(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  double ticks = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i)
    if (i == 14 || i == 15) ticks += std::stod(field);
  return ticks * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

std::string load_average() {
  std::ifstream in("/proc/loadavg");
  std::string one;
  in >> one;
  return one;
}

}  // namespace

int main(int argc, char** argv) {
  const int passes = argc > 1 ? std::atoi(argv[1]) : 100;
  tds::testing::SimProcess sim(
      {.scenario = {
           {"inputs",
            json::array{json::object{{"name", "window_getter_10"}, {"kind", "window_capture"}}}},
           {"windows", json::array{json::object{
                           {"title", "Bench"},
                           {"class", "VNWindow"},
                           {"program", "bench.exe"},
                           {"lists", json::array{"window_getter_10"}},
                           {"visible_to", json::array{"window_capture_method_2"}},
                           {"size", json::array{1280, 720}},
                           {"content", json::object{{"kind", "visual_novel"}, {"seed", 1}}}}}}}});
  tds::testing::ObsWsClient client(sim.port());
  client.identify(std::nullopt, 0);
  int id = 0;

  std::string answer;
  timed_request(client, ++id, "CreateInput",
                {{"sceneName", "Scene"},
                 {"inputName", "wincap10"},
                 {"inputKind", "window_capture"},
                 {"inputSettings", json::object{{"method", 2}, {"window", VN_ID}}}},
                answer);
  const json::object png{{"sourceName", "wincap10"},
                         {"imageFormat", "png"},
                         {"imageWidth", 480},
                         {"imageHeight", 480},
                         {"imageCompressionQuality", -1}};
  const json::object jpg{{"sourceName", "wincap10"},
                         {"imageFormat", "jpg"},
                         {"imageWidth", 1280},
                         {"imageHeight", 720},
                         {"imageCompressionQuality", -1}};
  const json::object blank{{"sourceName", "window_getter_10"},
                           {"imageFormat", "png"},
                           {"imageWidth", 480},
                           {"imageHeight", 480},
                           {"imageCompressionQuality", -1}};

  // Each phase: `passes` rounds of its requests, each round in a new step of scene time.
  struct Phase {
    const char* name;
    std::vector<const json::object*> requests;
    bool new_step;
  };
  const Phase phases[] = {
      {"png 480x480", {&png}, true},           {"jpg 1280x720", {&jpg}, true},
      {"pass: png + jpg", {&png, &jpg}, true}, {"png 480x480 again", {&png}, false},
      {"png 480x480 black", {&blank}, false},
  };
  std::printf("obs-sim screenshot answers, %d rounds per phase, load average %s\n", passes,
              load_average().c_str());
  std::printf("%-20s %8s %8s %8s %8s %10s %10s\n", "phase (per round)", "answer", "p95", "round",
              "p95", "cpu ms", "bytes");
  std::size_t logged = 1;  // CreateInput
  for (const auto& phase : phases) {
    std::vector<double> round_trips;
    std::size_t bytes = 0;
    const double cpu_before = cpu_ms(sim.pid());
    for (int round = 0; round < passes; ++round) {
      if (phase.new_step) std::this_thread::sleep_for(std::chrono::milliseconds(40));
      double total = 0;
      for (const auto* request : phase.requests) {
        total += timed_request(client, ++id, "GetSourceScreenshot", *request, answer);
        bytes = answer.size();
      }
      round_trips.push_back(total);
    }
    const double cpu = (cpu_ms(sim.pid()) - cpu_before) / passes;
    // obs-sim's own answer times, summed over the round's requests.
    const auto lines = sim.request_log();
    std::vector<double> answers;
    for (int round = 0; round < passes; ++round) {
      double total = 0;
      for (std::size_t i = 0; i < phase.requests.size(); ++i)
        total += lines.at(logged++).at("answer_us").to_number<double>() / 1000.0;
      answers.push_back(total);
    }
    const auto a = stats(answers);
    const auto r = stats(round_trips);
    std::printf("%-20s %8.2f %8.2f %8.2f %8.2f %10.2f %10zu\n", phase.name, a.median, a.p95,
                r.median, r.p95, cpu, bytes);
  }
  std::printf(
      "(ms; answer: obs-sim's own time from its request log; round: the client's round\n"
      " trip; cpu: obs-sim's processor time per round; bytes: the last answer's size)\n");
  return 0;
}
