// What one grab costs the service, next to the time the OBS stand-in takes to answer.
//
// Launches the stand-in (as the portable OBS below a temporary working directory) with one
// visual-novel window, grabs frames through OBSClient, and times each step of the service's own
// work on real answers: JSON parsing, base64, PNG and JPEG decoding and the blank test.
//
// Usage: obs_client_bench [grabs]   (default 40)
#include <unistd.h>

#include <algorithm>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/json.hpp>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "common/base64.hpp"
#include "obs/data_url.hpp"
#include "obs/obs_client.hpp"
#include "obs/obs_request_client.hpp"
#include "obs/picture.hpp"

namespace {

namespace fs = std::filesystem;
namespace json = boost::json;
using Clock = std::chrono::steady_clock;

constexpr const char* PASSWORD = "bench";

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Median milliseconds of `runs` calls of `work`.
double time_ms(int runs, const std::function<void()>& work) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    work();
    times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  return median(times);
}

int free_port() {
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor acceptor(io, {boost::asio::ip::address_v4::loopback(), 0});
  return acceptor.local_endpoint().port();
}

// A working directory with the stand-in as its portable OBS; entered on creation.
struct Workdir {
  fs::path path = fs::temp_directory_path() / ("obs_client_bench_" + std::to_string(::getpid()));
  int port = free_port();

  explicit Workdir(const json::object& scenario) {
    fs::remove_all(path);
    fs::create_directories(path / "obs/bin/64bit");
    fs::create_directories(path / "obs/config/obs-studio");
    fs::create_directories(path / "obs/config/obs-sim");
    fs::create_symlink(TDS_OBS_SIM_BINARY, path / "obs/bin/64bit/obs64.exe");
    std::ofstream(path / "obs/config/obs-studio/global.ini")
        << "[OBSWebSocket]\nServerEnabled=true\nServerPort=" << port
        << "\nAuthRequired=true\nServerPassword=" << PASSWORD << "\n";
    std::ofstream(path / "obs/config/obs-sim/scenario.json") << json::serialize(scenario);
    ::setenv("OBS_SIM_STARTUP_DELAY", "0", 1);
    ::setenv("OBS_SIM_REQUEST_LOG", (path / "requests.jsonl").c_str(), 1);
    fs::current_path(path);
  }
  ~Workdir() {
    fs::current_path(fs::temp_directory_path());
    fs::remove_all(path);
  }

  // Median "answer_us" of the logged GetSourceScreenshot requests of `format`, in milliseconds.
  double answer_ms(const std::string& format) const {
    std::vector<double> values;
    std::ifstream in(path / "requests.jsonl");
    for (std::string line; std::getline(in, line);) {
      const auto request = json::parse(line).as_object();
      if (request.at("requestType") != "GetSourceScreenshot") continue;
      if (request.at("requestData").at("imageFormat") != format.c_str()) continue;
      values.push_back(request.at("answer_us").to_number<double>() / 1000);
    }
    return median(values);
  }
};

void run(boost::asio::io_context& io, boost::asio::awaitable<void> work) {
  boost::asio::co_spawn(io, std::move(work), boost::asio::detached);
  io.restart();
  io.run();
}

// The full text of an obs-websocket RequestResponse carrying `response_data`, as OBS sends it.
std::string response_text(json::object response_data) {
  return json::serialize(json::object{{"d",
                                       {{"requestId", "17"},
                                        {"requestStatus", {{"code", 100}, {"result", true}}},
                                        {"requestType", "GetSourceScreenshot"},
                                        {"responseData", std::move(response_data)}}},
                                      {"op", 7}});
}

void grab_costs(const char* title, const json::array& visible_to, int grabs) {
  const json::object window{{"title", "Novel"},
                            {"class", "VN"},
                            {"program", "vn.exe"},
                            {"lists", {"window_getter_10"}},
                            {"visible_to", visible_to},
                            {"size", {1280, 720}},
                            {"content", {{"kind", "visual_novel"}, {"seed", 1}}}};
  Workdir work(json::object{{"windows", {window}}});
  boost::asio::io_context io;
  auto obs = tds::client("127.0.0.1", work.port, PASSWORD);
  run(io, obs->connect());
  run(io, obs->set_window("Novel:VN:vn.exe"));

  const double frame_ms = time_ms(grabs, [&] { obs->get_frame(); });
  const double screenshot_ms = time_ms(grabs, [&] { obs->get_screenshot(); });
  std::printf("\n%s\n", title);
  std::printf("  get_frame, whole grab (requests + decoding)   %8.2f ms\n", frame_ms);
  std::printf("  get_screenshot, whole grab                    %8.2f ms\n", screenshot_ms);
  std::printf("  stand-in's answer time: PNG 480x480           %8.2f ms\n", work.answer_ms("png"));
  std::printf("  stand-in's answer time: JPEG 1280x720         %8.2f ms\n", work.answer_ms("jpg"));

  tds::ObsRequestClient cl("127.0.0.1", work.port, PASSWORD);
  const auto screenshot = [&](const char* source, const char* format, int width, int height) {
    return cl.request("GetSourceScreenshot", {{"sourceName", source},
                                              {"imageFormat", format},
                                              {"imageWidth", width},
                                              {"imageHeight", height},
                                              {"imageCompressionQuality", -1}});
  };
  const double version_ms = time_ms(grabs, [&] { cl.request("GetVersion"); });
  std::printf("  GetVersion, round trip                        %8.2f ms\n", version_ms);
  const double request_png_ms = time_ms(grabs, [&] { screenshot("wincap10", "png", 480, 480); });
  const double request_jpg_ms = time_ms(grabs, [&] { screenshot("wincap10", "jpg", 1280, 720); });
  std::printf("  one PNG request, round trip                   %8.2f ms\n", request_png_ms);
  std::printf("  one JPEG request, round trip                  %8.2f ms\n", request_jpg_ms);

  for (const auto* format : {"png", "jpg"}) {
    const bool png = std::string(format) == "png";
    const auto data = screenshot("wincap10", format, png ? 480 : 1280, png ? 480 : 720);
    const std::string url(data.at("imageData").as_string());
    const std::string text = response_text(data);
    const auto bytes = tds::data_url_bytes(url);
    const cv::Mat picture = tds::decode_picture(bytes);
    std::printf("  %s answer: %zu bytes of JSON, %zu bytes of image\n", format, text.size(),
                bytes.size());
    std::printf("    JSON parse                                  %8.3f ms\n",
                time_ms(grabs, [&] { (void)json::parse(text); }));
    std::printf("    base64 decode                               %8.3f ms\n",
                time_ms(grabs, [&] { (void)tds::data_url_bytes(url); }));
    std::printf("    image decode                                %8.3f ms\n",
                time_ms(grabs, [&] { (void)tds::decode_picture(bytes); }));
    if (png)
      std::printf("    blank test                                  %8.3f ms\n",
                  time_ms(grabs, [&] { (void)tds::is_blank(picture); }));
  }
  obs->close();
}

void primitive_costs(int runs) {
  std::mt19937 random(1);
  std::vector<std::uint8_t> bytes(1 << 20);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
  const std::string text = tds::base64_encode(bytes);
  std::printf("\nprimitives\n");
  std::printf("  base64 decode, 1 MiB of bytes (1.33 MiB text) %8.3f ms\n",
              time_ms(runs, [&] { (void)tds::base64_decode(text); }));
  const std::string one_mb_text = text.substr(0, 1 << 20);
  std::printf("  base64 decode, 1 MiB of text                  %8.3f ms\n",
              time_ms(runs, [&] { (void)tds::base64_decode(one_mb_text); }));
  std::printf("  base64 encode, 1 MiB of bytes                 %8.3f ms\n",
              time_ms(runs, [&] { (void)tds::base64_encode(bytes); }));
  const cv::Mat black(480, 480, CV_8UC3, cv::Scalar::all(0));
  const cv::Mat white(480, 480, CV_8UC3, cv::Scalar::all(255));
  std::printf("  blank test, all black 480x480 (full scan)     %8.3f ms\n",
              time_ms(runs, [&] { (void)tds::is_blank(black); }));
  std::printf("  blank test, all white 480x480 (full scan)     %8.3f ms\n",
              time_ms(runs, [&] { (void)tds::is_blank(white); }));
}

}  // namespace

int main(int argc, char** argv) {
  const int grabs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 40;
  primitive_costs(std::max(grabs, 20));
  grab_costs("window seen by \"wincap10\" (1 PNG request + 1 JPEG request)",
             {"window_capture_method_2"}, grabs);
  grab_costs("window seen by \"wincap7\" only (3 PNG requests + 1 JPEG request)",
             {"window_capture_method_1"}, grabs);
  return 0;
}
