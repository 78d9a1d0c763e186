// Capture end to end: "select_window" and "get_screenshot" through the real service, against the
// OBS stand-in.
#include <gtest/gtest.h>

#include <algorithm>
#include <boost/json.hpp>
#include <fstream>
#include <opencv2/imgcodecs.hpp>

#include "common/base64.hpp"
#include "support/next_client.hpp"
#include "support/processes.hpp"
#include "support/scenario.hpp"
#include "support/service.hpp"
#include "support/work_dir.hpp"
#include "support/ws_client.hpp"

namespace {

using namespace tds::testing;
using Lines = std::vector<std::string>;

// The requests about capture inputs that the stand-in logged, as "GetSourceScreenshot wincap10 png"
// and the like (the connection check, the window-list inputs' preparation and the window polls
// left out).
Lines capture_requests(const WorkDir& work) {
  Lines requests;
  std::ifstream in(work.request_log());
  for (std::string line; std::getline(in, line);) {
    const auto request = boost::json::parse(line).as_object();
    std::string summary(request.at("requestType").as_string());
    if (const auto* data = request.if_contains("requestData");
        data != nullptr && data->is_object()) {
      for (const char* key : {"inputName", "sourceName", "imageFormat"})
        if (const auto* value = data->as_object().if_contains(key))
          summary += " " + std::string(value->as_string());
    }
    const bool connecting_or_polling =
        summary.starts_with("GetVersion") || summary.starts_with("GetSceneList") ||
        summary.starts_with("GetInputList") || summary.starts_with("CreateInput window_getter_") ||
        summary.starts_with("GetInputPropertiesListPropertyItems");
    if (!connecting_or_polling) requests.push_back(summary);
  }
  return requests;
}

// The JPEG data URL that the stand-in makes of a uniformly coloured 1280x720 window (its default
// quality for compression quality -1 is 75).
std::string solid_jpeg_data_url(const cv::Scalar& color) {
  std::vector<std::uint8_t> bytes;
  cv::imencode(".jpg", cv::Mat(720, 1280, CV_8UC3, color), bytes, {cv::IMWRITE_JPEG_QUALITY, 75});
  return "data:image/jpg;base64," + tds::base64_encode(bytes);
}

const Lines SELECT_REQUESTS = {"RemoveInput wincap10", "RemoveInput wincap7", "RemoveInput game",
                               "CreateInput wincap10", "CreateInput wincap7", "CreateInput game"};

TEST(CaptureTest, GetScreenshotBeforeSelectWindowEndsTheConnection) {
  WorkDir work(scenario_json({SimWindow("Game")}));
  Service service(work);
  {
    WsClient client(service.port());
    ASSERT_EQ(client.receive(), STARTED);
    client.send_text(R"({"name": "get_screenshot"})");
    ASSERT_TRUE(client.wait_closed());
    while (const auto message = client.receive(std::chrono::milliseconds(0)))
      EXPECT_EQ(message->find(R"("type": "response")"), std::string::npos) << *message;
    EXPECT_TRUE(wait_until([&] { return obs_processes(work.path()).empty(); }));
  }
  // The failure is logged once the teardown is done, which may be after OBS has gone.
  EXPECT_TRUE(wait_until([&] {
    const Lines log = service.log_lines();
    return std::any_of(log.begin(), log.end(),
                       [](const std::string& l) { return l.starts_with("Error: "); });
  }));

  const auto next = next_client(service);  // the server goes on serving
  EXPECT_EQ(next->receive(), STARTED);
}

TEST(CaptureTest, SelectWindowThenGetScreenshotGivesObsDataUrlUnchanged) {
  SimWindow game("Game");
  game.content = {{"kind", "solid"}, {"color", {40, 80, 120}}};
  WorkDir work(scenario_json({game}));
  Service service(work);
  WsClient client(service.port());
  ASSERT_EQ(client.receive(), STARTED);

  client.send_text(select_window(game.identifier()));
  const auto selected = client.receive_until(is_message("response", "select_window"));
  EXPECT_EQ(boost::json::serialize(selected),
            R"({"type":"response","name":"select_window","data":{}})");

  client.send_text(R"({"name": "get_screenshot"})");
  const auto answer = client.receive_until(is_message("response", "get_screenshot"));
  const std::string screenshot(answer.at("data").at("screenshot").as_string());
  EXPECT_EQ(screenshot, solid_jpeg_data_url({40, 80, 120}));
  const auto payload = tds::base64_decode(screenshot.substr(screenshot.find(',') + 1));
  EXPECT_EQ(cv::imdecode(payload, cv::IMREAD_COLOR).size(), cv::Size(1280, 720));

  Lines expected = SELECT_REQUESTS;
  expected.insert(expected.end(),
                  {"GetSourceScreenshot wincap10 png", "GetSourceScreenshot wincap10 jpg"});
  EXPECT_EQ(capture_requests(work), expected);
}

TEST(CaptureTest, UnlistedWindowIsSelectedAllTheSameAndItsBlankPictureComesFromWincap10) {
  WorkDir work(scenario_json({SimWindow("Game")}));
  Service service(work);
  WsClient client(service.port());
  ASSERT_EQ(client.receive(), STARTED);

  client.send_text(select_window("Nobody:Nothing:none.exe"));
  client.receive_until(is_message("response", "select_window"));
  client.send_text(R"({"name": "get_screenshot"})");
  const auto answer = client.receive_until(is_message("response", "get_screenshot"));
  EXPECT_EQ(answer.at("data").at("screenshot").as_string(),
            solid_jpeg_data_url(cv::Scalar::all(0)));

  Lines expected = SELECT_REQUESTS;
  expected.insert(expected.end(),
                  {"GetSourceScreenshot wincap10 png", "GetSourceScreenshot game png",
                   "GetSourceScreenshot wincap7 png", "GetSourceScreenshot wincap10 jpg"});
  EXPECT_EQ(capture_requests(work), expected);
}

}  // namespace
