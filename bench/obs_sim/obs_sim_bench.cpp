// How fast the OBS stand-in answers the screenshots of a detector pass: a PNG of 480x480 and a
// JPEG of 1280x720 of the "wincap10" input on a 1280x720 visual-novel window.
//
// Starts obs-sim as the portable OBS below a temporary working directory, then times each
// answer from the client's side (send to receive, JSON parsing left out) and as obs-sim itself
// logs it ("answer_us" of its request log). Two regimes:
//   new step  - one pass per 1/30 s step of scene time, so every answer renders and encodes anew
//            (a detector pass takes longer than a step, so this is the service's case);
//   same step - the same requests again within the step (answers from the cache).
//
// Usage: obs_sim_bench [passes]   (default 100)
#define BOOST_PROCESS_USE_STD_FS 1

#include <unistd.h>

#include <algorithm>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/field.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <boost/json.hpp>
#include <boost/optional.hpp>  // Boost.Process 1.81 uses these without including them
#include <memory>
#include <type_traits>
//
#include <boost/process/v2/process.hpp>
#include <boost/process/v2/start_dir.hpp>
#include <boost/process/v2/stdio.hpp>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "common/json_text.hpp"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bp = boost::process::v2;
namespace fs = std::filesystem;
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

class Client {
 public:
  explicit Client(int port) : ws_(io_) {
    beast::get_lowest_layer(ws_).connect(
        {asio::ip::make_address_v4("127.0.0.1"), static_cast<unsigned short>(port)});
    ws_.set_option(beast::websocket::stream_base::decorator([](beast::websocket::request_type& r) {
      r.set(beast::http::field::sec_websocket_protocol, "obswebsocket.json");
    }));
    ws_.handshake("127.0.0.1", "/");
    receive();  // Hello
    send(R"({"op": 1, "d": {"rpcVersion": 1, "eventSubscriptions": 0}})");
    receive();  // Identified
  }

  // The round trip of one request in milliseconds; the answer's text in `answer`.
  double request(const std::string& type, const json::object& data, std::string& answer) {
    const std::string text =
        tds::to_json_text(json::object{{"op", 6},
                                       {"d", json::object{{"requestType", type},
                                                          {"requestId", std::to_string(++id_)},
                                                          {"requestData", data}}}});
    const auto start = Clock::now();
    send(text);
    answer = receive();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  }

 private:
  void send(const std::string& text) { ws_.write(asio::buffer(text)); }
  std::string receive() {
    beast::flat_buffer buffer;
    ws_.read(buffer);
    return beast::buffers_to_string(buffer.data());
  }

  asio::io_context io_;
  beast::websocket::stream<beast::tcp_stream> ws_;
  int id_ = 0;
};

int free_port() {
  asio::io_context io;
  asio::ip::tcp::acceptor acceptor(io, {asio::ip::make_address_v4("127.0.0.1"), 0});
  return acceptor.local_endpoint().port();
}

}  // namespace

int main(int argc, char** argv) {
  const int passes = argc > 1 ? std::atoi(argv[1]) : 100;
  std::string name_template = (fs::temp_directory_path() / "obs-sim-bench-XXXXXX").string();
  const fs::path work = mkdtemp(name_template.data());
  const fs::path bin = work / "obs" / "bin" / "64bit";
  fs::create_directories(bin);
  fs::create_directories(work / "obs" / "config" / "obs-studio");
  fs::create_directories(work / "obs" / "config" / "obs-sim");
  fs::create_symlink(OBS_SIM_BINARY, bin / "obs64.exe");
  const int port = free_port();
  std::ofstream(work / "obs" / "config" / "obs-studio" / "global.ini")
      << "[OBSWebSocket]\nServerEnabled=true\nServerPort=" << port << "\nAuthRequired=false\n";
  const auto request_log = work / "requests.jsonl";
  std::ofstream(work / "obs" / "config" / "obs-sim" / "scenario.json")
      << tds::to_json_text(json::object{
             {"startup_delay", 0},
             {"request_log", request_log.string()},
             {"windows", json::array{json::object{
                             {"title", "Bench"},
                             {"class", "VNWindow"},
                             {"program", "bench.exe"},
                             {"lists", json::array{"window_getter_10"}},
                             {"visible_to", json::array{"window_capture_method_2"}},
                             {"size", json::array{1280, 720}},
                             {"content", json::object{{"kind", "visual_novel"}, {"seed", 1}}}}}}});

  asio::io_context io;
  bp::process sim(io, bin / "obs64.exe", {"-p", "-m", "--disable-updater"},
                  bp::process_start_dir(bin), bp::process_stdio{nullptr, nullptr, {}});
  std::unique_ptr<Client> client;
  for (int attempt = 0; !client; ++attempt) {
    try {
      client = std::make_unique<Client>(port);
    } catch (const std::exception&) {
      if (attempt > 500) throw;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  std::string answer;
  client->request("CreateInput",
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

  std::map<std::string, std::vector<double>> round_trips;
  std::size_t png_bytes = 0, jpg_bytes = 0;
  for (int pass = 0; pass < passes; ++pass) {
    std::this_thread::sleep_for(std::chrono::milliseconds(40));  // into a new step of scene time
    round_trips["png 480x480 new step"].push_back(
        client->request("GetSourceScreenshot", png, answer));
    png_bytes = answer.size();
    round_trips["jpg 1280x720 new step"].push_back(
        client->request("GetSourceScreenshot", jpg, answer));
    jpg_bytes = answer.size();
    round_trips["png 480x480 same step"].push_back(
        client->request("GetSourceScreenshot", png, answer));
    round_trips["jpg 1280x720 same step"].push_back(
        client->request("GetSourceScreenshot", jpg, answer));
    round_trips["png 480x480 black"].push_back(
        client->request("GetSourceScreenshot", blank, answer));
  }
  sim.terminate();
  sim.wait();

  // obs-sim's own answer times, in the order of the requests above.
  std::map<std::string, std::vector<double>> answers;
  std::vector<json::object> lines;
  std::ifstream in(request_log);
  for (std::string line; std::getline(in, line);) lines.push_back(json::parse(line).as_object());
  const char* order[] = {"png 480x480 new step", "jpg 1280x720 new step", "png 480x480 same step",
                         "jpg 1280x720 same step", "png 480x480 black"};
  for (std::size_t i = 1; i < lines.size(); ++i)
    answers[order[(i - 1) % 5]].push_back(lines[i].at("answer_us").to_number<double>() / 1000.0);
  fs::remove_all(work);

  std::printf(
      "obs-sim screenshot answers, %d passes (ms; answer = obs-sim's own time, round trip = "
      "client's)\n",
      passes);
  std::printf("%-22s %9s %9s %9s   %9s %9s %9s\n", "request", "answer", "p95", "max", "round",
              "p95", "max");
  for (const char* name : order) {
    const auto a = stats(answers[name]);
    const auto r = stats(round_trips[name]);
    std::printf("%-22s %9.2f %9.2f %9.2f   %9.2f %9.2f %9.2f\n", name, a.median, a.p95, a.max,
                r.median, r.p95, r.max);
  }
  std::printf("answer sizes: png %zu bytes, jpg %zu bytes\n", png_bytes, jpg_bytes);
  const double pass = stats(round_trips["png 480x480 new step"]).median +
                      stats(round_trips["jpg 1280x720 new step"]).median;
  std::printf("a detector pass on a visible wincap10 (1 png + 1 jpg, new step): %.2f ms median\n",
              pass);
  return 0;
}
