// A client's session end to end: the order of requests, answers and events while the detector
// reports and the window list changes, a client that sends many requests and reads nothing, and
// clients that leave while detecting and come back at once.
#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/json.hpp>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <thread>
#include <vector>

#include "support/processes.hpp"
#include "support/scenario.hpp"
#include "support/service.hpp"
#include "support/work_dir.hpp"
#include "support/ws_client.hpp"

namespace {

using namespace tds::testing;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

const std::string GET_SCREENSHOT = R"({"name": "get_screenshot"})";

std::size_t count(const Lines& lines, std::string_view line) {
  return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
}

// A visual novel that types its dialogues, seen by "wincap10".
SimWindow novel() {
  SimWindow window("Moonlit Garden");
  window.content = {{"kind", "visual_novel"}, {"seed", 11}};
  return window;
}

// The window-list text of a "windows_updated" event, as the stand-in's truth log gives a list.
std::string list_key(const boost::json::array& windows) {
  return boost::json::serialize(windows);
}

// While the detector reports and a window comes and goes every half second, a client that loops
// "select_window" (over a second inside the service) and "get_screenshot" gets no event between
// a request and its answer that the service made after reading the request. The stand-in's logs
// tell when it read it (its first "RemoveInput" comes after) and since when each window list was
// shown (an event carrying it was made after that).
TEST(SessionTest, NoEventIsSentBetweenARequestAndItsAnswer) {
  const SimWindow window = novel();
  std::vector<SimWindow> windows = {window};
  constexpr double TICK = 0.5;
  for (int k = 1; k <= 400; ++k) {
    SimWindow tick("Tick " + std::to_string(k));
    tick.appear = k * TICK;
    tick.disappear = (k + 1) * TICK;
    windows.push_back(tick);
  }
  WorkDir work(scenario_json(windows), {.with_model = true});
  Service service(work);
  WsClient client(service.port());
  ASSERT_EQ(client.receive(), STARTED);

  client.send_text(select_window(window.identifier()));
  client.receive_until(is_message("response", "select_window"));
  client.send_text(R"({"name": "start_detector"})");
  client.receive_until(is_message("response", "start_detector"));

  // For each "select_window": the events passed over before its answer, and those that came
  // after it until the next request.
  struct Select {
    std::vector<boost::json::value> before, after;
  };
  std::vector<Select> selects;
  std::size_t reports = 0;
  std::size_t seen = client.skipped().size();
  const auto passed_over = [&] {
    std::vector<boost::json::value> events(client.skipped().begin() + seen, client.skipped().end());
    seen = client.skipped().size();
    for (const auto& e : events) reports += is_message("event", "text_detected")(e);
    return events;
  };
  // Events made after the service read a select_window, found before its answer (violations) and
  // after it (held).
  struct Proofs {
    std::vector<std::string> violations;
    std::size_t held = 0;
  };
  const auto proofs = [&] {
    std::map<std::string, double> shown_since;
    for (const auto& line : read_json_lines(work.truth_log()))
      if (line.at("event") == "window_list" && line.at("list") == "window_getter_10")
        shown_since.emplace(list_key(line.at("items").as_array()),
                            line.at("wall").to_number<double>());
    std::vector<double> removals;
    for (const auto& line : work.requests())
      if (line.at("requestType") == "RemoveInput")
        removals.push_back(line.at("wall").to_number<double>() -
                           line.at("answer_us").to_number<double>() / 1e6);
    Proofs found;
    // Every select_window removes three inputs; the first one came before the loop.
    for (std::size_t i = 0; i < selects.size() && 3 * (i + 1) < removals.size(); ++i) {
      const double read_before = removals[3 * (i + 1)];
      const auto made_after_read = [&](const boost::json::value& e) {
        if (!is_message("event", "windows_updated")(e)) return false;
        const auto it = shown_since.find(list_key(e.at("data").at("windows").as_array()));
        return it != shown_since.end() && it->second > read_before;
      };
      for (const auto& e : selects[i].before)
        if (made_after_read(e))
          found.violations.push_back("select_window " + std::to_string(i) + ": " +
                                     boost::json::serialize(e));
      found.held +=
          std::count_if(selects[i].after.begin(), selects[i].after.end(), made_after_read);
    }
    return found;
  };

  // Until the test has seen what it looks for: reports, and events made during a select_window
  // (which must have waited for its answer).
  const auto deadline = std::chrono::steady_clock::now() + 240s;
  while (std::chrono::steady_clock::now() < deadline &&
         (reports < 2 || selects.size() < 10 || proofs().held < 2)) {
    client.send_text(select_window(window.identifier()));
    client.receive_until(is_message("response", "select_window"), 60s);
    Select select{passed_over(), {}};
    // Screenshots for a while, so that the detector sees the picture between two selects.
    for (const auto until = std::chrono::steady_clock::now() + 2s;
         std::chrono::steady_clock::now() < until;) {
      client.send_text(GET_SCREENSHOT);
      client.receive_until(is_message("response", "get_screenshot"), 60s);
      const auto events = passed_over();
      if (select.after.empty()) select.after = events;
    }
    selects.push_back(std::move(select));
  }
  const Proofs found = proofs();
  EXPECT_EQ(found.violations, Lines{}) << "events made after the request was read came before "
                                          "its answer";
  EXPECT_GE(reports, 2u) << "too few reports came";
  EXPECT_GE(found.held, 2u) << "too few events were made during a select_window";
  // Each select_window removed its three inputs, as the proofs take it.
  const auto requests = work.requests();
  EXPECT_EQ(std::count_if(requests.begin(), requests.end(),
                          [](const auto& line) { return line.at("requestType") == "RemoveInput"; }),
            static_cast<long>(3 * (selects.size() + 1)));
  EXPECT_EQ(count(service.log_lines(), "Handling started!"), 1u);
}

// A 1280x720 picture of coarse noise, whose JPEG screenshots are large.
fs::path noise_picture(const WorkDir& work) {
  cv::Mat coarse(180, 320, CV_8UC3), noise;
  cv::randu(coarse, cv::Scalar::all(0), cv::Scalar::all(255));
  cv::resize(coarse, noise, cv::Size(1280, 720), 0, 0, cv::INTER_NEAREST);
  const fs::path path = work.path() / "noise.png";
  cv::imwrite(path.string(), noise);
  return path;
}

// Peak resident memory of a process, in bytes. The kernel sums its resident-page counters from
// per-CPU parts, so a later reading may come out a little lower than an earlier one.
std::size_t peak_rss(int pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmHWM:")) return std::stoul(line.substr(6)) * 1024;
  return 0;
}

// A WebSocket client that reads only when asked to.
class SilentClient {
 public:
  explicit SilentClient(int port) : ws_(io_) {
    const boost::asio::ip::tcp::endpoint endpoint{boost::asio::ip::make_address("127.0.0.1"),
                                                  static_cast<unsigned short>(port)};
    boost::beast::get_lowest_layer(ws_).connect(endpoint);
    ws_.handshake("127.0.0.1:" + std::to_string(port), "/");
  }
  void send(const std::string& text) { ws_.write(boost::asio::buffer(text)); }
  std::string receive() {
    boost::beast::flat_buffer buffer;
    ws_.read(buffer);
    return boost::beast::buffers_to_string(buffer.data());
  }
  // The next message that starts with `prefix`, passing over others.
  std::string receive_starting(std::string_view prefix) {
    for (;;)
      if (std::string message = receive(); message.starts_with(prefix)) return message;
  }

 private:
  boost::asio::io_context io_;
  boost::beast::websocket::stream<boost::beast::tcp_stream> ws_;
};

// Requests wait in the connection while the client reads nothing: the service reads the next
// only once it has sent the answer before. When the client reads, every answer comes, in order.
TEST(SessionTest, AClientThatReadsNothingLeavesTheServiceMemoryFlat) {
  WorkDir work;
  SimWindow window("Noise");
  window.content = {{"kind", "image"}, {"path", noise_picture(work).string()}};
  work.write_scenario(scenario_json({window}));
  Service service(work);
  http_get(service.port(), "/");  // the service listens
  SilentClient client(service.port());
  ASSERT_EQ(client.receive(), STARTED);

  const std::string answer = R"({"type": "response", "name": ")";
  client.send(select_window(window.identifier()));
  client.receive_starting(answer + "select_window");
  client.send(GET_SCREENSHOT);
  const std::size_t screenshot = client.receive_starting(answer + "get_screenshot").size();
  ASSERT_GT(screenshot, 200'000u) << "the screenshots are too small to tell";
  const std::size_t before = peak_rss(service.pid());

  constexpr int REQUESTS = 2000;
  for (int i = 0; i < REQUESTS; ++i) client.send(GET_SCREENSHOT);
  // Until the service has stopped asking OBS for screenshots: at once when it waits for the
  // client, after all of them when it reads ahead.
  for (std::size_t logged = 0, now = 1; now != logged; std::this_thread::sleep_for(2s)) {
    logged = now;
    now = work.requests().size();
  }
  const std::size_t waited = peak_rss(service.pid());
  for (int answers = 0; answers < REQUESTS;) {
    const std::string message = client.receive();
    if (message.starts_with(R"({"type": "event")")) continue;
    ASSERT_TRUE(message.starts_with(answer + "get_screenshot")) << "answer " << answers;
    ++answers;
  }
  // Far less than the answers would take, and far more than a few of them in flight.
  const std::size_t bound = 100 * screenshot + 64 * 1024 * 1024;
  EXPECT_LT(waited, before + bound) << "while the client read nothing";
  EXPECT_LT(peak_rss(service.pid()), before + bound) << "while the client read";
}

// Ten clients leave while their detector runs, half with a close frame and half by dropping the
// connection, and each comes back at once: every one is served, none is told to try again later.
TEST(SessionTest, ClientsThatLeaveWhileDetectingAndComeBackAtOnceAreServed) {
  const SimWindow window = novel();
  WorkDir work(scenario_json({window}), {.with_model = true});
  Service service(work);
  const auto frames_grabbed = [&] {
    const auto lines = work.requests();
    return std::count_if(lines.begin(), lines.end(), [](const boost::json::object& line) {
      return line.at("requestType") == "GetSourceScreenshot";
    });
  };

  for (int cycle = 0; cycle < 10; ++cycle) {
    auto client = std::make_unique<WsClient>(service.port());
    ASSERT_EQ(client->receive(60s), STARTED)
        << "cycle " << cycle << ": closed with " << client->close_code().value_or(0);
    client->send_text(select_window(window.identifier()));
    client->receive_until(is_message("response", "select_window"));
    client->send_text(R"({"name": "start_detector"})");
    client->receive_until(is_message("response", "start_detector"));
    const auto grabbed = frames_grabbed();
    ASSERT_TRUE(wait_until([&] { return frames_grabbed() > grabbed + 4; }));
    if (cycle % 2 == 0) client->close();
    client.reset();  // without a close frame when not closed
  }
  const auto lines = service.log_lines();
  EXPECT_EQ(count(lines, REFUSED_LINE), 0u);
  EXPECT_EQ(count(lines, "Handling started!"), 10u);
  EXPECT_TRUE(wait_until([&] { return obs_processes(work.path()).empty(); }));
}

}  // namespace
