// The Windows service and the Windows OBS stand-in (MinGW builds) end to end under Wine, from a
// working directory whose name is not ASCII, driven by the test support's WebSocket client.
#include <gtest/gtest.h>

#include <algorithm>
#include <boost/json.hpp>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <iostream>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <string>
#include <vector>

#include "common/base64.hpp"
#include "support/processes.hpp"
#include "support/scenario.hpp"
#include "support/service.hpp"
#include "support/work_dir.hpp"
#include "support/ws_client.hpp"

namespace {

using namespace tds::testing;

const std::string kStarted = R"({"type": "event", "name": "started", "data": {}})";
const cv::Scalar kSolid(40, 80, 120);

WorkDirOptions windows_programs() {
  WorkDirOptions options;
  options.obs_binary = TDS_WINDOWS_OBS_SIM;
  options.name_prefix = "tds-wine-\xE6\x98\x9F\xE3\x81\xAE\xE6\xB5\xB7 ";  // "星の海 "
  return options;
}

// A solid window, and an image window whose picture (left half blue, right half red) lies in
// the working directory, named relative to the stand-in's own working directory.
std::vector<SimWindow> desktop() {
  SimWindow solid("Caf\xC3\xA9 \xE2\x98\x95 Notes");
  solid.content = {{"kind", "solid"}, {"color", {40, 80, 120}}};
  SimWindow image("Picture");
  image.program = "viewer.exe";
  image.content = {{"kind", "image"}, {"path", "../../../picture.png"}};
  return {solid, image};
}

void write_picture(const WorkDir& work) {
  cv::Mat picture(360, 640, CV_8UC3, cv::Scalar(255, 0, 0));
  picture.colRange(320, 640).setTo(cv::Scalar(0, 0, 255));
  cv::imwrite((work.path() / "picture.png").string(), picture);
}

std::vector<std::string> wine_service() {
  return {TDS_WINE, TDS_WINDOWS_SERVER};
}

std::string select_window(const std::string& window) {
  return boost::json::serialize(
      boost::json::object{{"name", "select_window"}, {"data", {{"window", window}}}});
}

// The picture of a "get_screenshot" answer.
cv::Mat screenshot(WsClient& client) {
  client.send_text(R"({"name": "get_screenshot"})");
  const auto answer = client.receive_until(is_message("response", "get_screenshot"));
  const std::string url(answer.at("data").at("screenshot").as_string());
  return cv::imdecode(tds::base64_decode(url.substr(url.find(',') + 1)), cv::IMREAD_COLOR);
}

// Whether the mean colour of `region` is within a JPEG's error of `expected`.
bool looks_like(const cv::Mat& region, const cv::Scalar& expected) {
  const cv::Scalar mean = cv::mean(region);
  for (int c = 0; c < 3; ++c)
    if (std::abs(mean[c] - expected[c]) > 8) return false;
  return true;
}

// The Windows service and stand-in in a work dir with the desktop's picture written.
struct WineDesktop {
  WorkDir work{scenario_json(desktop()), windows_programs()};
  bool pictured = (write_picture(work), true);
  Service service{work, {}, free_port(), wine_service()};
};

// A client of `desktop` that has seen "started", with the one stand-in it launched.
void expect_started(WsClient& client, const WineDesktop& desktop) {
  ASSERT_EQ(client.receive(), kStarted);
  ASSERT_EQ(obs_processes(desktop.work.path()).size(), 1u);
}

TEST(WineEndToEndTest, ServesWindowsScreenshotsAndEndsConnectionsOnUnreadableMessages) {
  WineDesktop wine;
  WorkDir& work = wine.work;
  Service& service = wine.service;
  {
    WsClient client(service.port());
    ASSERT_EQ(client.receive(), kStarted);
    EXPECT_EQ(
        client.receive(),
        R"({"type": "event", "name": "windows_updated", "data": {"windows": [)"
        R"("Caf\u00e9 \u2615 Notes:TestWindow:test.exe", "Picture:TestWindow:viewer.exe"]}})");
    EXPECT_EQ(obs_processes(work.path()).size(), 1u);

    client.send_text(R"({"name": "get_windows"})");
    const auto windows = client.receive_until(is_message("response", "get_windows"));
    ASSERT_EQ(windows.at("data").at("windows").as_array().size(), 2u);

    const auto solid_window = desktop()[0].identifier();
    client.send_text(select_window(solid_window));
    EXPECT_EQ(boost::json::serialize(
                  client.receive_until(is_message("response", "select_window")).at("data")),
              "{}");
    const cv::Mat solid = screenshot(client);
    EXPECT_EQ(solid.size(), cv::Size(1280, 720));
    EXPECT_TRUE(looks_like(solid, kSolid));

    client.send_text(select_window(desktop()[1].identifier()));
    client.receive_until(is_message("response", "select_window"));
    const cv::Mat image = screenshot(client);
    ASSERT_EQ(image.size(), cv::Size(1280, 720));
    EXPECT_TRUE(looks_like(image.colRange(40, 600), cv::Scalar(255, 0, 0)));
    EXPECT_TRUE(looks_like(image.colRange(680, 1240), cv::Scalar(0, 0, 255)));

    client.send_text("this is not JSON");
    EXPECT_TRUE(client.wait_closed());
    EXPECT_TRUE(wait_until([&] { return obs_processes(work.path()).empty(); }));
  }
  // The service goes on serving.
  WsClient again(service.port());
  EXPECT_EQ(again.receive(), kStarted);
}

// An OBS folder with no configuration: the Windows service enables the stand-in's WebSocket
// server with a password from the system's random source (files replaced through MoveFileExW),
// creates the window-list inputs, and the stand-in authenticates.
TEST(WineEndToEndTest, ObsFolderWithoutConfigurationGetsStarted) {
  WorkDirOptions options = windows_programs();
  options.obs_websocket_config = false;
  WorkDir work{scenario_json(desktop()), options};
  write_picture(work);
  Service service{work, {}, free_port(), wine_service()};
  WsClient client(service.port());
  ASSERT_EQ(client.receive(std::chrono::seconds(60)), kStarted);
  const auto update = client.receive_until(is_message("event", "windows_updated"));
  EXPECT_EQ(update.at("data").at("windows").as_array().size(), 2u);
  const auto lines = service.lines();
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
    return line.starts_with(
        "Prepared OBS's WebSocket server in "
        "obs/config/obs-studio/plugin_config/obs-websocket/config.json and "
        "obs/config/obs-studio/global.ini");
  })) << testing::PrintToString(lines);
}

// Killed outright, the service runs no code of its own: the job object takes the stand-in along.
// How long that takes is printed, not judged: a loaded machine must not fail the test.
TEST(WineEndToEndTest, StandInIsGoneOnceTheServiceIsKilled) {
  WineDesktop wine;
  WsClient client(wine.service.port());
  ASSERT_NO_FATAL_FAILURE(expect_started(client, wine));

  const auto killed = std::chrono::steady_clock::now();
  wine.service.signal(SIGKILL);
  EXPECT_TRUE(wine.service.wait_exit());
  EXPECT_TRUE(wait_until([&] { return obs_processes(wine.work.path()).empty(); }));
  std::cout << "stand-in gone "
            << std::chrono::duration<double>(std::chrono::steady_clock::now() - killed).count()
            << " s after the kill\n";
}

// Wine turns SIGINT into the console's Ctrl-C: the service's teardown ends it and its stand-in.
TEST(WineEndToEndTest, CtrlCEndsTheServiceAndItsStandIn) {
  WineDesktop wine;
  WsClient client(wine.service.port());
  ASSERT_NO_FATAL_FAILURE(expect_started(client, wine));

  wine.service.signal(SIGINT);
  EXPECT_EQ(wine.service.wait_exit(), 0);
  EXPECT_TRUE(wait_until([&] { return obs_processes(wine.work.path()).empty(); }));
}

}  // namespace
