// What one grab costs the service, next to the time the OBS stand-in takes to answer.
//
// Launches the stand-in (as the portable OBS below a temporary working directory) with one
// visual-novel window, grabs frames through OBSClient, and times each step of the service's own
// work on real answers: JSON parsing, base64, PNG and JPEG decoding and the blank test.
//
// Usage: obs_client_bench [grabs]   (default 40)

#include <algorithm>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/json.hpp>
#include <chrono>
#include <cstdio>
#include <exception>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "common/base64.hpp"
#include "obs/data_url.hpp"
#include "obs/obs_client.hpp"
#include "obs/obs_connection.hpp"
#include "obs/picture.hpp"
#include "support/work_dir.hpp"

namespace {

namespace asio = boost::asio;
namespace json = boost::json;
using Clock = std::chrono::steady_clock;

// Sorts its own copy, so the caller's order stays. With an even count it takes the upper of the
// two middle values: of 40 times, the 21st smallest. No values give 0, which is what answer_ms
// reports for a format that was not requested.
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

// The stand-in as the portable OBS of a working directory, which is entered meanwhile.
struct Workdir {
  // Has to stay above `entered`, which is built from it. Members are destroyed in reverse order,
  // so `entered` is gone before the directory object is.
  tds::testing::WorkDir dir;
  tds::testing::EnteredWorkDir entered{dir};

  explicit Workdir(const json::object& scenario)
      : dir(json::serialize(scenario), {.name_prefix = "obs-client-bench-"}) {}

  // Median "answer_us" of the logged GetSourceScreenshot requests of `format`, in milliseconds.
  double answer_ms(const std::string& format) const {
    std::vector<double> values;
    for (const auto& request : dir.requests()) {
      // Tested before the format, because at() throws on an absent key and other request types
      // need not carry an "imageFormat".
      if (request.at("requestType") != "GetSourceScreenshot") continue;
      if (request.at("requestData").at("imageFormat") != format.c_str()) continue;
      // The log counts in microseconds: 2500 becomes 2.5 ms.
      values.push_back(request.at("answer_us").to_number<double>() / 1000);
    }
    return median(values);
  }
};

// Median milliseconds of `runs` runs of `work`.
asio::awaitable<double> time_ms_async(int runs,
                                      const std::function<asio::awaitable<void>()>& work) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    // Each run is finished before the next one starts, so the times do not overlap. They include
    // any time spent suspended, such as waiting for an answer.
    co_await work();
    times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  co_return median(times);
}

// The full text of an obs-websocket RequestResponse carrying `response_data`, as OBS sends it.
std::string response_text(json::object response_data) {
  // Puts the envelope back around the bare response data that a request returns, so that the JSON
  // parse can be timed on a text of realistic shape and size. The request id is a fixed filler.
  return json::serialize(json::object{{"d",
                                       {{"requestId", "17"},
                                        {"requestStatus", {{"code", 100}, {"result", true}}},
                                        {"requestType", "GetSourceScreenshot"},
                                        {"responseData", std::move(response_data)}}},
                                      {"op", 7}});
}

// A screenshot request of `format` for the "wincap10" input, at the size the service asks for.
asio::awaitable<json::object> screenshot(tds::ObsConnection& cl, std::string_view format) {
  // Any format other than "png" gets the 1280x720 size. The coroutine holds `cl` by reference and
  // `format` as a view, so both must stay alive until it has been awaited.
  const bool png = format == "png";
  json::object data{{"sourceName", "wincap10"},
                    {"imageFormat", format},
                    {"imageWidth", png ? 480 : 1280},
                    {"imageHeight", png ? 480 : 720},
                    {"imageCompressionQuality", -1}};
  co_return co_await cl.request("GetSourceScreenshot", std::move(data));
}

// Works in three stages: whole grabs through OBSClient, single requests over a second connection,
// then the decoding steps on one answer per format without any network traffic. Dividing it this
// way shows which part of a grab the time goes to.
asio::awaitable<void> measure_grabs(const Workdir& work, const char* title, int grabs) {
  tds::OBSClient obs(tds::ObsEndpoint{"127.0.0.1", work.dir.obs_port(), work.dir.obs_password()});
  co_await obs.connect();
  // Title, class and program of the window that grab_costs describes, joined by colons; change
  // both places together.
  std::string window = "Novel:VN:vn.exe";
  co_await obs.set_window(std::move(window));

  // A lambda coroutine reaches its captures through the lambda object, so this function object
  // must outlive each run it starts. That is why the measured steps are named locals here.
  const std::function<asio::awaitable<void>()> frame = [&]() -> asio::awaitable<void> {
    co_await obs.get_frame();
  };
  const std::function<asio::awaitable<void>()> whole_screenshot = [&]() -> asio::awaitable<void> {
    co_await obs.get_screenshot();
  };
  const double frame_ms = co_await time_ms_async(grabs, frame);
  const double screenshot_ms = co_await time_ms_async(grabs, whole_screenshot);
  std::printf("\n%s\n", title);
  std::printf("  get_frame, whole grab (requests + decoding)   %8.2f ms\n", frame_ms);
  std::printf("  get_screenshot, whole grab                    %8.2f ms\n", screenshot_ms);
  // Read before the second connection asks for screenshots, so the log holds only requests made
  // through `obs`. The figure is per request, not per grab: three requests answered one after
  // another in 4 ms each take 12 ms of a grab.
  std::printf("  stand-in's answer time: PNG 480x480           %8.2f ms\n", work.answer_ms("png"));
  std::printf("  stand-in's answer time: JPEG 1280x720         %8.2f ms\n", work.answer_ms("jpg"));

  std::string host = "127.0.0.1", password = work.dir.obs_password();
  // Stays open beside `obs` and times single requests without the work that OBSClient adds around
  // them.
  const std::shared_ptr<tds::ObsConnection> cl =
      co_await tds::ObsConnection::open(std::move(host), work.dir.obs_port(), std::move(password));
  const std::function<asio::awaitable<void>()> version = [&]() -> asio::awaitable<void> {
    json::object none;
    co_await cl->request("GetVersion", std::move(none));
  };
  const std::function<asio::awaitable<void>()> png_request = [&]() -> asio::awaitable<void> {
    co_await screenshot(*cl, "png");
  };
  const std::function<asio::awaitable<void>()> jpg_request = [&]() -> asio::awaitable<void> {
    co_await screenshot(*cl, "jpg");
  };
  // This answer carries no picture, so it serves as the baseline: what the PNG and JPEG round
  // trips take beyond it is the cost of the picture.
  const double version_ms = co_await time_ms_async(grabs, version);
  std::printf("  GetVersion, round trip                        %8.2f ms\n", version_ms);
  const double request_png_ms = co_await time_ms_async(grabs, png_request);
  const double request_jpg_ms = co_await time_ms_async(grabs, jpg_request);
  std::printf("  one PNG request, round trip                   %8.2f ms\n", request_png_ms);
  std::printf("  one JPEG request, round trip                  %8.2f ms\n", request_jpg_ms);

  for (const std::string_view format : {"png", "jpg"}) {
    // One answer is fetched and then reused for all timings of its format, so the steps below work
    // on equal input in each run.
    const json::object data = co_await screenshot(*cl, format);
    const std::string url(data.at("imageData").as_string());
    const std::string text = response_text(data);
    // Kept apart from the picture so that the image decode below starts from ready bytes and does
    // not count the base64 step again.
    const auto bytes = tds::data_url_bytes(url);
    const cv::Mat picture = tds::decode_picture(bytes);
    std::printf("  %s answer: %zu bytes of JSON, %zu bytes of image\n", std::string(format).c_str(),
                text.size(), bytes.size());
    std::printf("    JSON parse                                  %8.3f ms\n",
                time_ms(grabs, [&] { (void)json::parse(text); }));
    std::printf("    base64 decode                               %8.3f ms\n",
                time_ms(grabs, [&] { (void)tds::data_url_bytes(url); }));
    std::printf("    image decode                                %8.3f ms\n",
                time_ms(grabs, [&] { (void)tds::decode_picture(bytes); }));
    // Times the test on a real picture; primitive_costs times it on uniform ones.
    if (format == "png")
      std::printf("    blank test                                  %8.3f ms\n",
                  time_ms(grabs, [&] { (void)tds::is_blank(picture); }));
  }
  co_await cl->close();
  co_await obs.close();
}

// Runs `measure_grabs` for one window that the given capture methods see, on an event loop of its
// own.
void grab_costs(const char* title, const json::array& visible_to, int grabs) {
  const json::object window{{"title", "Novel"},
                            {"class", "VN"},
                            {"program", "vn.exe"},
                            {"lists", {"window_getter_10"}},
                            {"visible_to", visible_to},
                            {"size", {1280, 720}},
                            {"content", {{"kind", "visual_novel"}, {"seed", 1}}}};
  // The coroutine holds `work` by reference, so it must outlive io.run(). Declared before `io`, it
  // is also destroyed after it.
  Workdir work(json::object{{"windows", {window}}});
  asio::io_context io;
  std::exception_ptr failure;
  // The handler receives a null pointer on success. An exception inside the coroutine is stored
  // here instead of leaving io.run().
  asio::co_spawn(io, measure_grabs(work, title, grabs),
                 [&failure](std::exception_ptr e) { failure = e; });
  io.run();
  // Passes the coroutine's failure on to main, which prints it and returns 1.
  if (failure) std::rethrow_exception(failure);
}

void primitive_costs(int runs) {
  std::mt19937 random(1);
  std::vector<std::uint8_t> bytes(1 << 20);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
  const std::string text = tds::base64_encode(bytes);
  std::printf("\nprimitives\n");
  std::printf("  base64 decode, 1 MiB of bytes (1.33 MiB text) %8.3f ms\n",
              time_ms(runs, [&] { (void)tds::base64_decode(text); }));
  // Cutting at 1048576 characters, a multiple of 4, ends on a whole base64 group and ahead of the
  // padding, so the piece is valid by itself and decodes to 786432 bytes.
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

int main(int argc, char** argv) try {
  // Text that is not a number reads as 0 and is raised to 1, so at least one grab is made.
  const int grabs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 40;
  // The primitives get at least 20 runs even when fewer grabs are asked for: an argument of 5
  // means 20 runs here and 5 grabs per window.
  primitive_costs(std::max(grabs, 20));
  grab_costs("window seen by \"wincap10\" (1 PNG request + 1 JPEG request)",
             {"window_capture_method_2"}, grabs);
  // Differs from the call above only in the capture method that sees the window, so the gap
  // between the two reports comes from finding the picture by another method.
  grab_costs("window seen by \"wincap7\" only (3 PNG requests + 1 JPEG request)",
             {"window_capture_method_1"}, grabs);
  return 0;
} catch (const std::exception& e) {
  std::fprintf(stderr, "obs_client_bench: %s\n", e.what());
  return 1;
}
