// obs-sim's requests and their errors, answered as obs-websocket 5.1 answers them.
#include <gtest/gtest.h>

#include <boost/json/serialize.hpp>
#include <chrono>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <thread>

#include "common/base64.hpp"
#include "obs_sim/test_scenario.hpp"
#include "support/obs_ws_client.hpp"
#include "support/sim_process.hpp"

namespace obs_sim_test {
namespace {

using namespace tds::testing;

namespace json = boost::json;

// All tests of the suite share one simulator process, while each test gets its own client
// connection. Inputs made by one test therefore still exist in the next, so tests must use fresh
// names and may not assume an empty list or log.
class ObsSimRequests : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    sim_ = new SimProcess({.password = "pw", .scenario = standard_scenario()});
    // Waits here so that the first SetUp can connect.
    sim_->wait_listening();
  }
  static void TearDownTestSuite() {
    delete sim_;
    sim_ = nullptr;
  }
  void SetUp() override {
    // emplace drops the previous connection, if there is one, and opens a new one. The password
    // must match the one the simulator was started with, and identification comes before the first
    // request.
    client_.emplace(sim_->port());
    client_->identify("pw");
  }

  json::object call(const std::string& type,
                    const std::optional<json::object>& data = json::object{}) {
    // An empty optional is handed on as such, which lets a test send a request without any data;
    // leaving out the argument sends an empty object instead.
    return client_->request(type, data);
  }
  // Creates an input of a unique name; returns the name.
  std::string create(const std::string& kind, const json::object& settings) {
    // The counter is static like the simulator, so names stay unique across the suite: input1,
    // input2 and so on.
    const std::string name = "input" + std::to_string(++created_);
    const auto answer = call("CreateInput", json::object{{"sceneName", "Scene"},
                                                         {"inputName", name},
                                                         {"inputKind", kind},
                                                         {"inputSettings", settings},
                                                         {"sceneItemEnabled", true}});
    // EXPECT instead of ASSERT, because gtest's ASSERT macros return without a value and can't be
    // used in a function that returns one.
    EXPECT_EQ(answer.at("requestStatus").at("code"), 100) << json::serialize(answer);
    return name;
  }
  // Asks for a picture, strips the data URL's prefix, and decodes the base64 text and then the
  // image file in it. The result is a blue-green-red matrix of three channels whatever the file's
  // format.
  cv::Mat screenshot(const std::string& source, const std::string& format, int width, int height) {
    const auto answer = call("GetSourceScreenshot", json::object{{"sourceName", source},
                                                                 {"imageFormat", format},
                                                                 {"imageWidth", width},
                                                                 {"imageHeight", height},
                                                                 {"imageCompressionQuality", -1}});
    EXPECT_EQ(answer.at("requestStatus").at("code"), 100) << json::serialize(answer);
    const std::string url(answer.at("responseData").at("imageData").as_string());
    const std::string prefix = "data:image/" + format + ";base64,";
    // For png the prefix is "data:image/png;base64,", 22 characters long; the base64 text begins
    // right after it.
    EXPECT_EQ(url.substr(0, prefix.size()), prefix);
    const auto bytes = tds::base64_decode(url.substr(prefix.size()));
    return cv::imdecode(bytes, cv::IMREAD_COLOR);
  }

  static inline SimProcess* sim_ = nullptr;
  static inline int created_ = 0;
  // Optional because the connection is made in SetUp, and because a test can replace it to talk to
  // a simulator of its own.
  std::optional<ObsWsClient> client_;
};

// Most cases take a complete request and spoil a single field, so the expected code can be traced
// to that field. The comment text is compared word for word, as clients may show or match it.
TEST_F(ObsSimRequests, FailuresCarryObsWebSocketCodesAndComments) {
  const json::object screenshot{{"sourceName", "window_getter_10"},
                                {"imageFormat", "png"},
                                {"imageWidth", 480},
                                {"imageHeight", 480}};
  // Takes the object by value, so the base request stays unchanged for the other cases.
  const auto with = [](json::object o, std::string_view key, json::value v) {
    o[key] = std::move(v);
    return o;
  };
  const auto without = [](json::object o, std::string_view key) {
    o.erase(key);
    return o;
  };
  // Every case built on this must fail, so the name `fresh` is never taken and can't cause a 601
  // in place of the expected error.
  const json::object create{{"sceneName", "Scene"},
                            {"inputName", "fresh"},
                            {"inputKind", "window_capture"},
                            {"inputSettings", json::object{}}};
  const std::string kind_comment =
      "Your specified input kind is not supported by OBS. Check that your specified kind is "
      "properly versioned and that any necessary plugins are loaded.";
  struct Case {
    std::string type;
    // Empty means that the request carries no data at all, which is a different error (301) from
    // data with a missing field (300).
    std::optional<json::object> data;
    int code;
    std::string comment;
  };
  // The size limits are probed one step outside the range of 8 to 4096, with 7 and 4097. The
  // window_getter inputs aren't created by any test here, so the scenario must provide them.
  const Case cases[] = {
      {"GetSourceScreenshot", with(screenshot, "sourceName", "nope"), 600,
       "No source was found by the name of `nope`."},
      {"RemoveInput", json::object{{"inputName", "nope"}}, 600,
       "No source was found by the name of `nope`."},
      {"GetInputPropertiesListPropertyItems",
       json::object{{"inputName", "nope"}, {"propertyName", "window"}}, 600,
       "No source was found by the name of `nope`."},
      {"GetInputPropertiesListPropertyItems",
       json::object{{"inputName", "window_getter_10"}, {"propertyName", "windows"}}, 600,
       "Unable to find a property by that name."},
      {"CreateInput", with(create, "inputName", "window_getter_game"), 601,
       "A source already exists by that input name."},
      {"CreateInput", with(create, "inputKind", "browser_source"), 605, kind_comment},
      {"CreateInput", with(create, "sceneName", "Other"), 600,
       "No source was found by the name of `Other`."},
      {"CreateInput", without(create, "inputKind"), 300,
       "Your request is missing the `inputKind` field."},
      {"CreateInput", without(create, "sceneName"), 300,
       "Your request is missing the `sceneName` field."},
      {"GetSourceScreenshot", without(screenshot, "imageFormat"), 300,
       "Your request is missing the `imageFormat` field."},
      {"GetSourceScreenshot", with(screenshot, "imageFormat", "bmp"), 400,
       "Your specified image format is invalid or not supported by this system."},
      {"GetSourceScreenshot", with(screenshot, "imageWidth", 7), 402,
       "The field value of `imageWidth` is below the minimum of `8.000000`"},
      {"GetSourceScreenshot", with(screenshot, "imageHeight", 4097), 402,
       "The field value of `imageHeight` is above the maximum of `4096.000000`"},
      {"GetSourceScreenshot", with(screenshot, "imageWidth", "480"), 401,
       "The field value of `imageWidth` must be a number."},
      {"RemoveInput", std::nullopt, 301, "Your request data is missing or invalid (non-object)"},
      {"RemoveInput", json::object{{"inputName", "Scene"}}, 602,
       "The specified source is not an input."},
      {"NoSuchRequest", json::object{}, 204, "Your request type is not valid."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type + " " + (c.data ? json::serialize(*c.data) : "(no data)"));
    const auto answer = call(c.type, c.data);
    EXPECT_EQ(answer.at("requestType"), json::value(c.type));
    const auto& status = answer.at("requestStatus").as_object();
    EXPECT_EQ(status.at("result"), false);
    EXPECT_EQ(status.at("code"), c.code);
    EXPECT_EQ(status.at("comment"), json::value(c.comment));
    // A failed request must leave the response data out altogether.
    EXPECT_FALSE(answer.contains("responseData"));
  }
}

TEST_F(ObsSimRequests, SuccessCarriesCode100AndResponseData) {
  const auto answer = call("GetVersion");
  // Comparing whole objects ignores the order of keys but not extra ones, so a success must carry
  // no comment.
  EXPECT_EQ(answer.at("requestStatus"), (json::object{{"code", 100}, {"result", true}}));
  EXPECT_EQ(answer.at("responseData").at("obsWebSocketVersion"), "5.1.0");
  EXPECT_EQ(answer.at("responseData").at("rpcVersion"), 1);
}

TEST_F(ObsSimRequests, WindowListsAsPropertyItems) {
  const auto items = [&](const std::string& input) {
    const auto answer = call("GetInputPropertiesListPropertyItems",
                             json::object{{"inputName", input}, {"propertyName", "window"}});
    // The lambda returns a copy, so the array outlives the local answer it was taken from.
    return answer.at("responseData").at("propertyItems").as_array();
  };
  // Arrays compare in order, so this fixes the sequence of the windows as well as their texts. A
  // blank entry closes the list.
  EXPECT_EQ(
      items("window_getter_10"),
      (json::array{
          json::object{
              {"itemEnabled", true}, {"itemName", "[vn.exe]: Visual: Novel"}, {"itemValue", VN_ID}},
          json::object{
              {"itemEnabled", true}, {"itemName", "[white.exe]: White"}, {"itemValue", WHITE_ID}},
          json::object{{"itemEnabled", true}, {"itemName", ""}, {"itemValue", " "}},
      }));
  const auto game = items("window_getter_game");
  // The game capture's list has a different choice of windows and no blank entry, so its size is
  // checked before the two items are read.
  ASSERT_EQ(game.size(), 2u);
  EXPECT_EQ(game[0].at("itemValue"), VN_ID);
  EXPECT_EQ(game[1].at("itemValue"), BLUE_ID);
}

TEST_F(ObsSimRequests, CreateInputStoresItsSettings) {
  const json::object settings{{"capture_cursor", false},
                              {"capture_mode", "window"},
                              {"limit_framerate", true},
                              {"window", BLUE_ID}};
  const auto name = create("game_capture", settings);
  const auto stored = call("GetInputSettings", json::object{{"inputName", name}});
  // The settings must come back exactly as sent, with nothing added or dropped, since the whole
  // response is compared.
  EXPECT_EQ(stored.at("responseData"),
            (json::object{{"inputSettings", settings}, {"inputKind", "game_capture"}}));
  bool listed = false;
  const auto list = call("GetInputList");
  for (const auto& input : list.at("responseData").at("inputs").as_array())
    listed = listed || input.at("inputName") == json::value(name);
  EXPECT_TRUE(listed);
}

// A removed input leaves the input list at once but can still be reached by name for a while. The
// checks before the waiting loop must run in that interval, so nothing slow should be put between
// them.
TEST_F(ObsSimRequests, RemovalIsDeferredLikeObs) {
  const auto name = create("window_capture", {{"method", 2}, {"window", WHITE_ID}});
  const json::object by_name{{"inputName", name}};
  const auto code = [](const json::object& answer) {
    return answer.at("requestStatus").at("code");
  };

  EXPECT_EQ(code(call("RemoveInput", by_name)), 100);
  // The second removal succeeds as well, because the name still leads to the input.
  EXPECT_EQ(code(call("RemoveInput", by_name)), 100);
  EXPECT_EQ(screenshot(name, "png", 64, 64).size(), cv::Size(64, 64));
  // The name stays taken while the input lingers, so creating it anew gives 601.
  EXPECT_EQ(code(call("CreateInput", json::object{{"sceneName", "Scene"},
                                                  {"inputName", name},
                                                  {"inputKind", "window_capture"}})),
            601);
  const auto list = call("GetInputList");
  for (const auto& input : list.at("responseData").at("inputs").as_array())
    EXPECT_NE(input.at("inputName"), json::value(name));

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // Repeats the removal as a probe: it answers 100 as long as the input can be found. The deadline
  // keeps a simulator that never lets go from hanging the test.
  while (code(call("RemoveInput", by_name)) == 100) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the removed input never went away";
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(code(call("GetSourceScreenshot", json::object{{"sourceName", name},
                                                          {"imageFormat", "png"},
                                                          {"imageWidth", 64},
                                                          {"imageHeight", 64}})),
            600);
  // Once the input is gone, the same request that gave 601 above must succeed.
  EXPECT_EQ(code(call("CreateInput", json::object{{"sceneName", "Scene"},
                                                  {"inputName", name},
                                                  {"inputKind", "window_capture"}})),
            100);
}

TEST_F(ObsSimRequests, ScreenshotsShowWhatTheInputSees) {
  struct Case {
    const char* name;
    std::string kind;
    json::object settings;
    cv::Scalar color;  // every pixel, blue-green-red
  };
  const cv::Scalar black(0, 0, 0), white(255, 255, 255), blue(255, 0, 0);
  // Whether a capture sees a window depends on the capture kind, its method and the window
  // together. A window that the capture can't see, doesn't find or wasn't given yields a black
  // picture, not an error.
  const Case cases[] = {
      {"method 2 sees the white window",
       "window_capture",
       {{"method", 2}, {"window", WHITE_ID}},
       white},
      {"method 1 sees the white window",
       "window_capture",
       {{"method", 1}, {"window", WHITE_ID}},
       white},
      {"game capture sees the game",
       "game_capture",
       {{"capture_mode", "window"}, {"window", BLUE_ID}},
       blue},
      {"window capture can't see the game",
       "window_capture",
       {{"method", 2}, {"window", BLUE_ID}},
       black},
      {"game capture can't see the white window", "game_capture", {{"window", WHITE_ID}}, black},
      {"method 1 can't see the visual novel",
       "window_capture",
       {{"method", 1}, {"window", VN_ID}},
       black},
      {"a window that does not exist",
       "window_capture",
       {{"method", 2}, {"window", "Gone:X:gone.exe"}},
       black},
      {"no window set", "window_capture", {{"method", 2}}, black},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets an input of its own, so no picture can be left over from the settings of an
    // earlier case.
    const auto picture = screenshot(create(c.kind, c.settings), "png", 480, 480);
    ASSERT_EQ(picture.size(), cv::Size(480, 480));
    cv::Mat differs;
    cv::compare(picture, cv::Mat(picture.size(), CV_8UC3, c.color), differs, cv::CMP_NE);
    // The comparison gives one mask value per channel, and countNonZero accepts a single channel
    // only, so reshape(1) lays the channels out side by side first.
    EXPECT_EQ(cv::countNonZero(differs.reshape(1)), 0);
  }
  const auto lists = screenshot("window_getter_10", "png", 480, 480);
  // The input that is used for listing windows shows a plain black picture itself.
  EXPECT_EQ(cv::countNonZero(lists.reshape(1)), 0);

  const auto vn =
      create("window_capture",
             {{"client_area", true}, {"cursor", false}, {"method", 2}, {"window", VN_ID}});
  // JPEG changes pixel values slightly, so this frame is checked for its size and for having some
  // variation, not for exact colours.
  const auto frame = screenshot(vn, "jpg", 1280, 720);
  ASSERT_EQ(frame.size(), cv::Size(1280, 720));
  cv::Scalar mean, deviation;
  cv::meanStdDev(frame, mean, deviation);
  // A frame of one flat colour has a deviation of 0 in all channels; the sum of the three must be
  // clearly above that.
  EXPECT_GT(deviation[0] + deviation[1] + deviation[2], 1.0) << "the visual novel is drawn";
  EXPECT_EQ(screenshot(vn, "png", 480, 480).size(), cv::Size(480, 480));
}

// A visual novel whose first line stays complete for an hour, the mouse cursor resting on its box:
// the system's, or with `software` one the game draws itself.
json::object resting_cursor_window(const std::string& title, bool software) {
  auto w = window(title, "VNWindow", "vn.exe", {}, {"window_capture_method_2", "game_capture"}, {},
                  {640, 360});
  // The fast typing completes the first line soon, and the hold of 3600 s keeps it up for longer
  // than the test runs. Two windows made here differ in their title and in who draws the cursor,
  // so their pictures can be compared with each other.
  w["content"] = json::object{
      {"kind", "visual_novel"}, {"seed", 1}, {"typing_speed", 1000}, {"hold", 3600},
      {"ui_desc", false},       {"gap", 0},  {"cursor", "resting"},  {"software_cursor", software}};
  return w;
}

// Counts channel values, not pixels: a pixel that differs in all three channels counts as 3.
int differing_values(const cv::Mat& a, const cv::Mat& b) {
  const cv::Mat differs = a != b;
  return cv::countNonZero(differs.reshape(1));
}

TEST_F(ObsSimRequests, CaptureDrawsTheSystemCursorOnlyWhenItsSettingAsks) {
  // These are title, class and program joined by colons, and must match the windows made for the
  // scenario below.
  const std::string system = "System:VNWindow:vn.exe", software = "Software:VNWindow:vn.exe";
  // This test needs windows of its own, so it starts a second simulator beside the shared one.
  SimProcess sim({.password = "pw",
                  .scenario = json::object{
                      {"windows", json::array{resting_cursor_window("System", false),
                                              resting_cursor_window("Software", true)}}}});
  sim.wait_listening();
  // Replaces the connection made in SetUp, so that call, create and screenshot now reach the
  // simulator started here.
  client_.emplace(sim.port());
  client_->identify("pw");
  const auto shot = [&](const std::string& kind, json::object settings, const std::string& id) {
    settings["window"] = id;
    // The size equals that of the window, so cursor pixels aren't blurred or lost by scaling.
    return screenshot(create(kind, settings), "png", 640, 360);
  };
  // The picture without a cursor, once it has stood still for a second: the line is complete.
  cv::Mat bare = shot("window_capture", {{"cursor", false}}, system);
  // Takes a shot each second until two in a row are equal; `bare` then holds the finished line
  // without a cursor. Starting earlier would count letters still being typed as cursor pixels.
  for (int i = 0; i < 30; ++i) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const cv::Mat again = shot("window_capture", {{"cursor", false}}, system);
    if (differing_values(again, bare) == 0) break;
    bare = again;
  }
  struct CursorCase {
    const char* kind;
    json::object settings;
    // A reference to one of the two strings above, which live until the test ends.
    const std::string& window;
    bool cursor;
  };
  // With the system's cursor the setting decides, and leaving it out counts as on for both kinds
  // of capture. With the game's own cursor the picture has one even where the setting is off.
  const CursorCase cases[] = {
      {"window_capture", {{"cursor", false}, {"method", 2}}, system, false},
      {"window_capture", {{"method", 2}}, system, true},  // OBS's default: on
      {"window_capture", {{"cursor", true}}, system, true},
      {"game_capture", {{"capture_cursor", false}}, system, false},
      {"game_capture", {}, system, true},
      {"window_capture", {{"cursor", false}}, software, true},
      {"game_capture", {{"capture_cursor", false}}, software, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + " " + json::serialize(c.settings) + " " + c.window);
    const cv::Mat picture = shot(c.kind, c.settings, c.window);
    // `bare` was taken from the System window, but it serves for both, as their contents are the
    // same apart from the cursor.
    const int differing = differing_values(picture, bare);
    if (c.window == system) {
      EXPECT_EQ(differing > 0, c.cursor);
    } else {
      EXPECT_GT(differing, 0) << "a game's own cursor is in its picture";
      // The second shot leaves the cursor setting at its default of on. Equal pictures show that
      // the setting adds nothing over a window that draws its own cursor.
      EXPECT_EQ(differing_values(picture, shot("window_capture", {}, c.window)), 0)
          << "and the capture draws no second one";
    }
    // The limit for 640x360 is 230400 / 50 = 4608 differing channel values. It catches a change
    // that covers more than a cursor would.
    EXPECT_LT(differing, picture.total() / 50) << "a cursor is small";
  }
}

TEST_F(ObsSimRequests, ScreenshotSizeDefaultsToTheWindowsAspect) {
  const auto name = create("window_capture", {{"method", 2}, {"window", WHITE_ID}});
  const auto size_of = [&](json::object data) {
    data["sourceName"] = name;
    data["imageFormat"] = "png";
    const auto answer = call("GetSourceScreenshot", data);
    // Skips the data URL's prefix by cutting after the first comma, a character that base64 text
    // doesn't contain.
    const std::string url(answer.at("responseData").at("imageData").as_string());
    return cv::imdecode(tds::base64_decode(url.substr(url.find(',') + 1)), cv::IMREAD_COLOR).size();
  };
  // With no size given the picture is 320x240. With one side given the other follows from the 4:3
  // aspect: width 160 gives height 120, and height 480 gives width 640.
  EXPECT_EQ(size_of({}), cv::Size(320, 240));
  EXPECT_EQ(size_of({{"imageWidth", 160}}), cv::Size(160, 120));
  EXPECT_EQ(size_of({{"imageHeight", 480}}), cv::Size(640, 480));
}

TEST_F(ObsSimRequests, RequestLogRecordsEveryRequestInOrder) {
  // The shared simulator's log already holds the requests of earlier tests, so the entries of this
  // test are found by counting from here.
  const auto before = sim_->request_log().size();
  call("GetVersion");
  create("window_capture", {{"method", 1}, {"window", WHITE_ID}});
  call("NoSuchRequest");
  const auto log = sim_->request_log();
  // create sends exactly one request, so the three calls must add three entries, and connecting
  // must not be logged in between.
  ASSERT_EQ(log.size(), before + 3);
  EXPECT_EQ(log[before].at("requestType"), "GetVersion");
  EXPECT_EQ(log[before + 1].at("requestType"), "CreateInput");
  EXPECT_EQ(log[before + 1].at("requestData").at("inputKind"), "window_capture");
  EXPECT_EQ(log[before + 1].at("code"), 100);
  // A request that fails is logged as well, with its error code.
  EXPECT_EQ(log[before + 2].at("code"), 204);
  for (std::size_t i = before; i < log.size(); ++i) {
    // as_int64 throws if the value isn't stored as a signed integer, so this checks the type along
    // with the sign.
    EXPECT_GE(log[i].at("answer_us").as_int64(), 0);
    EXPECT_TRUE(log[i].at("t").is_number());
    EXPECT_TRUE(log[i].at("wall").is_number());
  }
}

}  // namespace
}  // namespace obs_sim_test
