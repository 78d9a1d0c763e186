// OBSClient against the real OBS stand-in, launched as the portable OBS below a temporary
// working directory.
#include "obs/obs_client.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <opencv2/imgcodecs.hpp>
#include <sstream>
#include <stdexcept>

#include "obs/data_url.hpp"
#include "obs/obs_messages.hpp"
#include "obs/stdout_capture.hpp"
#include "support/free_port.hpp"
#include "support/log_lines.hpp"
#include "support/run_awaitable.hpp"
#include "support/work_dir.hpp"

namespace tds {
namespace {

namespace asio = boost::asio;
namespace json = boost::json;
using testing::EnteredWorkDir;
using testing::StdoutCapture;
using testing::WorkDir;
using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

// Builds one entry for a scenario's "windows" array. The class and program are fixed, so OBS lists
// the window as its title plus ":Cls:prog.exe", e.g. "A:Cls:prog.exe", and tests can spell out
// expected ids. `lists` names the window-list inputs that offer the window, and a name given twice
// lists it twice. `visible_to` names the captures that show it; `size` is width, then height.
json::object window(const char* title, json::array lists, json::array visible_to,
                    json::object content, json::array size = {1280, 720}) {
  return {{"title", title},
          {"class", "Cls"},
          {"program", "prog.exe"},
          {"lists", std::move(lists)},
          {"visible_to", std::move(visible_to)},
          {"size", std::move(size)},
          {"content", std::move(content)}};
}

// The channels come in blue, green, red order, as in the cv::Vec3b pixels of a decoded picture, so
// solid(200, 100, 50) is checked as centre[0] near 200 and centre[2] near 50.
json::object solid(int b, int g, int r) {
  return {{"kind", "solid"}, {"color", {b, g, r}}};
}

// OBS takes a moment to listen after its launch: drops the creation retries of that moment.
Lines without_creation_retries(Lines lines) {
  std::erase(lines, "OBS retrying client creation");
  return lines;
}

// Shortens a recorded request to its type, the input or source it names and the picture format,
// leaving out whatever is absent. A grab gives "GetSourceScreenshot wincap10 png", and a creation
// gives "CreateInput wincap10" because the scene name is not among the keys looked up. Requests
// without data are recorded with null there, hence the is_object() test before the lookups.
std::string request_summary(const json::object& request) {
  std::string summary(request.at("requestType").as_string());
  const auto* data = request.if_contains("requestData");
  if (data == nullptr || !data->is_object()) return summary;
  for (const char* key : {"inputName", "sourceName"})
    if (const auto* name = data->as_object().if_contains(key))
      summary += " " + std::string(name->as_string());
  if (const auto* format = data->as_object().if_contains("imageFormat"))
    summary += " " + std::string(format->as_string());
  return summary;
}

// Fixture that owns the loop, the working directory, the output capture and the client. A test
// calls start() first, since the pointers are null until then, and usually connect() next. Nothing
// on `io_` advances between the run helpers: the client's tasks move on only while one of them
// drives the loop.
class OBSClientTest : public ::testing::Test {
 protected:
  // Starts a client of the stand-in in a fresh working directory, which it enters; the password
  // is global.ini's unless given.
  void start(const json::object& scenario, bool with_program = true,
             std::optional<std::string> password = std::nullopt) {
    testing::WorkDirOptions options{.name_prefix = "obs-client-test-"};
    // A scenario that names its own startup delay must not be given a second one through the
    // options.
    if (scenario.contains("startup_delay")) options.startup_delay = std::nullopt;
    if (!with_program) options.obs_binary.clear();
    // The order matters: the directory has to exist before it is entered, and the capture writes
    // its file inside it. The capture also has to be in place before the client is made, so that
    // nothing the client prints is missed.
    workdir_ = std::make_unique<WorkDir>(json::serialize(scenario), std::move(options));
    entered_ = std::make_unique<EnteredWorkDir>(*workdir_);
    capture_ = std::make_unique<StdoutCapture>(workdir_->path() / "stdout.txt");
    obs_ = client({"localhost", workdir_->obs_port(), password.value_or(workdir_->obs_password())});
  }

  // Undoes start() in an order that must be kept. The client goes first because its destructor
  // still closes OBS and prints, which belongs in the capture. The captured text is read before
  // the directory holding its file is removed, and the directory is left before it goes. The
  // capture is null when a test failed before start() got that far.
  void TearDown() override {
    obs_.reset();
    if (capture_) {
      capture_->restore();
      // Failures were reported into the capture as well.
      if (HasFailure()) std::fprintf(stderr, "captured output:\n%s\n", capture_->text().c_str());
    }
    entered_.reset();
    workdir_.reset();
  }

  // Keeps just the known progress messages. Other output, such as the reason for a refused
  // password, has to be read from capture_->text().
  Lines lines() const { return capture_->lines(testing::OBS_LOG_LINES); }

  // Runs `operation` on the loop until it ends (60 s at most); returns its result or rethrows
  // its error.
  template <class T>
  T run(asio::awaitable<T> operation) {
    return testing::run_awaitable(io_, std::move(operation));
  }

  // Runs `operation` until the log holds `count` lines `line`, then cancels it; returns its error.
  std::exception_ptr run_until_lines(asio::awaitable<void> operation, const std::string& line,
                                     std::size_t count) {
    // The completion handler writes to these locals by reference, which is why the function goes
    // on running the loop after the cancellation until the handler has been called.
    bool done = false;
    std::exception_ptr error;
    // Binding the slot to the completion handler is what connects the signal to the spawned
    // coroutine; emitting it then cancels whatever the coroutine is waiting for.
    asio::cancellation_signal cancel;
    asio::co_spawn(io_, std::move(operation),
                   asio::bind_cancellation_slot(cancel.slot(), [&](std::exception_ptr e) {
                     done = true;
                     error = e;
                   }));
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    // A context that stopped in an earlier run returns at once from its run functions until it is
    // restarted.
    io_.restart();
    // Ends when the operation finishes by itself, when enough lines are logged, or at the
    // deadline. The log is looked at between slices of 20 ms, so it may hold more than `count`
    // such lines by then; callers should test for a minimum.
    while (!done && std::chrono::steady_clock::now() < deadline) {
      const auto seen = lines();
      if (std::count(seen.begin(), seen.end(), line) >= static_cast<std::ptrdiff_t>(count)) break;
      io_.run_for(20ms);
    }
    // Terminal is the cancellation type that a spawned awaitable reacts to by default.
    cancel.emit(asio::cancellation_type::terminal);
    run_until([&] { return done; });
    EXPECT_TRUE(done);
    // Null when the operation ended without an error, which is_aborted() reports as false.
    return error;
  }

  // Runs the loop until `done` holds, 60 s at most. The connection's reader task never lets the
  // loop run out of work, so `run_for` alone would always take the whole time.
  void run_until(const std::function<bool()>& done) {
    // Each turn of the loop runs one handler at most, or waits up to 100 ms for one, so `done` is
    // looked at again after every handler.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    io_.restart();
    while (!done() && std::chrono::steady_clock::now() < deadline) io_.run_one_for(100ms);
  }

  // Connects, and notes how many requests the connection took (the check and the window-list
  // inputs' preparation).
  void connect() {
    run(obs_->connect());
    const auto seen = lines();
    ASSERT_NE(std::find(seen.begin(), seen.end(), "OBS connected successfully"), seen.end());
    // Doubles as the index of the first request made after connecting. Tests add to it the number
    // of requests they expect, so they do not depend on how many the preparation needed.
    connect_requests_ = workdir_->requests().size();
  }

  // Declared first so that it is destroyed last: the client, declared after it, must not outlive
  // the loop its tasks run on.
  asio::io_context io_;
  std::unique_ptr<WorkDir> workdir_;
  std::unique_ptr<EnteredWorkDir> entered_;
  std::unique_ptr<StdoutCapture> capture_;
  std::unique_ptr<OBSClient> obs_;
  std::size_t connect_requests_ = 0;
};

// Tells a cancelled operation from one that failed or succeeded. The error can be examined only by
// rethrowing it, so a null pointer, another error code and another exception type all end in
// false.
bool is_aborted(const std::exception_ptr& error) {
  try {
    if (error) std::rethrow_exception(error);
  } catch (const boost::system::system_error& e) {
    return e.code() == asio::error::operation_aborted;
  } catch (...) {
  }
  return false;
}

TEST_F(OBSClientTest, SlowStartRetriesCreationUntilObsListens) {
  start({{"startup_delay", 1.5}});
  connect();
  const Lines seen = lines();
  // The process start, at least one retry, the creation and the connection make four lines.
  ASSERT_GE(seen.size(), 4u);
  EXPECT_EQ(seen.front(), "OBS PROCESS START");
  EXPECT_EQ(seen[1], "OBS retrying client creation");
  EXPECT_EQ(seen[seen.size() - 2], "OBS client created successfully");
  // Everything between the start line and the last two must be a retry: with six lines, indexes 1
  // to 3 are checked.
  for (std::size_t i = 1; i + 2 < seen.size(); ++i)
    EXPECT_EQ(seen[i], "OBS retrying client creation");
}

TEST_F(OBSClientTest, WrongPasswordKeepsRetryingUntilCancelled) {
  start({}, true, "not the password");
  EXPECT_TRUE(is_aborted(run_until_lines(obs_->connect(), "OBS retrying client creation", 3)));
  const Lines seen = lines();
  // The start line and the three retries waited for. There may be more, because the cancellation
  // comes a little after the third.
  ASSERT_GE(seen.size(), 4u);
  EXPECT_EQ(seen.front(), "OBS PROCESS START");
  for (std::size_t i = 1; i < seen.size(); ++i) EXPECT_EQ(seen[i], "OBS retrying client creation");
  // One line says why, and where the password came from, but not the password.
  Lines reasons;
  // Reads the raw output, since lines() drops the message looked for here.
  std::istringstream text(capture_->text());
  for (std::string line; std::getline(text, line);)
    if (line.starts_with("OBS refused the password")) reasons.push_back(line);
  // At least three attempts were refused, yet the reason is printed once and not with each retry.
  ASSERT_EQ(reasons.size(), 1u);
  // 4009 is the close code of the obs-websocket protocol for failed authentication.
  EXPECT_NE(reasons[0].find("4009"), std::string::npos) << reasons[0];
  EXPECT_NE(reasons[0].find("password setting"), std::string::npos) << reasons[0];
  EXPECT_EQ(capture_->text().find("not the password"), std::string::npos);
}

// An answer that is not JSON breaks the connection: each retry comes on a fresh one.
TEST_F(OBSClientTest, FailingGetVersionKeepsRetryingOnAFreshConnection) {
  start({{"faults", {{"garbage_after", 0}}}});
  EXPECT_TRUE(is_aborted(run_until_lines(obs_->connect(), "OBS retrying connection", 2)));
  // How many creation retries precede the first connection depends on how fast OBS starts, so they
  // are dropped before positions are compared.
  const Lines seen = without_creation_retries(lines());
  // The start line plus two pairs of creation and retry.
  ASSERT_GE(seen.size(), 5u);
  EXPECT_EQ(seen[0], "OBS PROCESS START");
  // Walks the log in pairs. A last "created" line without its retry, left when the cancellation
  // falls between the two, is not compared.
  for (std::size_t i = 1; i + 1 < seen.size(); i += 2) {
    EXPECT_EQ(seen[i], "OBS client created successfully") << i;
    EXPECT_EQ(seen[i + 1], "OBS retrying connection") << i;
  }
}

TEST_F(OBSClientTest, MissingProgramFailsAtOnceAndPrintsNothing) {
  start({}, false);
  EXPECT_THROW(run(obs_->connect()), std::exception);
  // Checked on the whole text, not on lines(), so that any output counts. Even the "OBS PROCESS
  // START" line must be absent.
  EXPECT_EQ(capture_->text(), "");
  run(obs_->close());  // never connected: nothing to disconnect or kill
  EXPECT_EQ(capture_->text(), "closing...\n");
}

TEST_F(OBSClientTest, CloseRepeatsEveryStepAndKillsObs) {
  start({});
  connect();
  run(obs_->close());
  run(obs_->close());
  // The printed line alone would not prove that the process ended; its port has to close too.
  EXPECT_TRUE(testing::port_closes(workdir_->obs_port()));
  // The destructor closes once more, which accounts for the third "closing..." and "killing
  // OBS..." pair after the two explicit calls.
  obs_.reset();
  EXPECT_EQ(without_creation_retries(lines()),
            (Lines{"OBS PROCESS START", "OBS client created successfully",
                   "OBS connected successfully", "closing...", "killing OBS...", "closing...",
                   "killing OBS...", "closing...", "killing OBS..."}));
}

TEST_F(OBSClientTest, WindowListsAreFilteredAndMerged) {
  // A is listed twice by one input, B by both, and D twice by the other. The extra items add
  // values that are empty or blank, which must be dropped, and one with spaces around its text,
  // which must be kept unchanged.
  json::object scenario{
      {"windows",
       {window("A", {"window_getter_10", "window_getter_10"}, {}, solid(0, 0, 0)),
        window("B", {"window_getter_10", "window_getter_game"}, {}, solid(0, 0, 0)),
        window("C", {"window_getter_game"}, {}, solid(0, 0, 0)),
        window("D", {"window_getter_game", "window_getter_game"}, {}, solid(0, 0, 0))}},
      {"extra_list_items",
       {{"window_getter_10",
         {{{"itemName", ""}, {"itemValue", ""}},
          {{"itemName", "pad"}, {"itemValue", " padded "}, {"at", 0}}}},
        {"window_getter_game", {{{"itemName", "blank"}, {"itemValue", " \t"}, {"at", 0}}}}}}};
  start(scenario);
  connect();
  EXPECT_EQ(run(obs_->get_windows_internal("window_getter_10")),
            (Lines{" padded ", "A:Cls:prog.exe", "A:Cls:prog.exe", "B:Cls:prog.exe"}));
  EXPECT_EQ(run(obs_->get_windows_internal("window_getter_game")),
            (Lines{"B:Cls:prog.exe", "C:Cls:prog.exe", "D:Cls:prog.exe", "D:Cls:prog.exe"}));
  // Merging keeps the first list as it is, including the second A, and appends from the other list
  // what is not there yet. B is already present, and D is added once although it was listed twice:
  // four entries plus C and D make six.
  EXPECT_EQ(run(obs_->get_windows()),
            (Lines{" padded ", "A:Cls:prog.exe", "A:Cls:prog.exe", "B:Cls:prog.exe",
                   "C:Cls:prog.exe", "D:Cls:prog.exe"}));
  EXPECT_THROW(run(obs_->get_windows_internal("no_such_input")), ObsRequestError);
}

// What connecting adds to OBS, by what OBS starts with: the requests after the connection check,
// and the console lines beyond the usual ones.
struct PreparationCase {
  // Becomes the last part of the test's name, so it must be unique and made of letters, digits or
  // underscores.
  const char* name;
  json::object scenario;
  // Each entry is the request type, its data as JSON (null without data) and the result code,
  // separated by spaces. The GetVersion check that precedes them is tested separately.
  Lines requests;
  Lines lines;
};

class PreparationTest : public OBSClientTest,
                        public ::testing::WithParamInterface<PreparationCase> {};

// Both window-list inputs with the kinds the client would create them with, so that connecting
// finds nothing to add.
const json::object HELD_INPUTS{{"inputs",
                                {{{"name", "window_getter_10"}, {"kind", "window_capture"}},
                                 {{"name", "window_getter_game"}, {"kind", "game_capture"}}}}};

TEST_P(PreparationTest, CreatesOnlyWhatIsMissing) {
  json::object scenario = GetParam().scenario;
  scenario["windows"] = {
      window("W", {"window_getter_10", "window_getter_game"}, {}, solid(0, 0, 0))};
  start(scenario);
  run(obs_->connect());
  const auto requests = workdir_->requests();
  ASSERT_GE(requests.size(), 1u);
  EXPECT_EQ(request_summary(requests[0]), "GetVersion");
  // Requests are compared as serialized text, so the order of the keys inside the data counts as
  // well as their values.
  Lines texts;
  for (std::size_t i = 1; i < requests.size(); ++i)
    texts.push_back(std::string(requests[i].at("requestType").as_string()) + " " +
                    json::serialize(requests[i].at("requestData")) + " " +
                    json::serialize(requests[i].at("code")));
  EXPECT_EQ(texts, GetParam().requests);

  // Collects what was printed beyond the usual progress messages. The "cannot reach OBS" lines are
  // left out because their presence depends on how quickly OBS starts listening.
  Lines extra;
  std::istringstream text(capture_->text());
  for (std::string line; std::getline(text, line);)
    if (std::find(testing::OBS_LOG_LINES.begin(), testing::OBS_LOG_LINES.end(), line) ==
            testing::OBS_LOG_LINES.end() &&
        !line.starts_with("OBS client creation failed: cannot reach OBS"))  // while OBS starts
      extra.push_back(line);
  EXPECT_EQ(extra, GetParam().lines);
  // Holds for the refused creations too: missing window-list inputs are reported, but they do not
  // make connecting fail.
  EXPECT_EQ(lines().back(), "OBS connected successfully");
}

const std::string SCENES = R"(GetSceneList null 100)";
const std::string INPUTS = R"(GetInputList null 100)";
// Ends before the result code, which each case appends: " 100" where the creation succeeds, " 605"
// where OBS refuses the kind. The scene item is disabled, so the input does not show in the scene.
const std::string CREATE_10 =
    R"(CreateInput {"sceneName":"Scene","inputName":"window_getter_10","inputKind":"window_capture","inputSettings":{},"sceneItemEnabled":false})";
const std::string CREATE_GAME =
    R"(CreateInput {"sceneName":"Scene","inputName":"window_getter_game","inputKind":"game_capture","inputSettings":{},"sceneItemEnabled":false})";

// The cases go from nothing to create, through both inputs missing, to a scene that is missing
// too. In "NoScene" the only scene is "Szene", so CreateScene has to come before the inputs that
// are placed in "Scene". In the last case the first refusal does not stop the second creation from
// being tried, and each refusal gets its own line.
INSTANTIATE_TEST_SUITE_P(
    Connect, PreparationTest,
    ::testing::Values(
        PreparationCase{"NothingMissing", HELD_INPUTS, {SCENES, INPUTS}, {}},
        PreparationCase{
            "FreshObs",
            {},
            {SCENES, INPUTS, CREATE_10 + " 100", CREATE_GAME + " 100"},
            {R"(Prepared OBS for the window lists: created the input "window_getter_10" (window_capture) and the input "window_getter_game" (game_capture) (inputs in "Scene", scene items disabled))"}},
        PreparationCase{
            "NoScene",
            {{"scenes", json::array{"Szene"}}},
            {SCENES, R"(CreateScene {"sceneName":"Scene"} 100)", INPUTS, CREATE_10 + " 100",
             CREATE_GAME + " 100"},
            {R"(Prepared OBS for the window lists: created the scene "Scene", the input "window_getter_10" (window_capture) and the input "window_getter_game" (game_capture) (inputs in "Scene", scene items disabled))"}},
        PreparationCase{
            "KindsUnknownToObs",
            {{"input_kinds", json::array{"xcomposite_input"}}},
            {SCENES, INPUTS, CREATE_10 + " 605", CREATE_GAME + " 605"},
            {R"(OBS refused to create the input "window_getter_10" (window_capture) (code 605: Your specified input kind is not supported by OBS. Check that your specified kind is properly versioned and that any necessary plugins are loaded.); the window lists need it (README-windows.txt))",
             R"(OBS refused to create the input "window_getter_game" (game_capture) (code 605: Your specified input kind is not supported by OBS. Check that your specified kind is properly versioned and that any necessary plugins are loaded.); the window lists need it (README-windows.txt))"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Created hidden, the window-list inputs list the windows.
TEST_F(OBSClientTest, CreatedWindowListInputsListTheWindows) {
  // The scenario holds no inputs, so connect() has to create both. Each lists W, and the merged
  // result names it once.
  start(
      {{"windows", {window("W", {"window_getter_10", "window_getter_game"}, {}, solid(0, 0, 0))}}});
  connect();
  EXPECT_EQ(run(obs_->get_windows()), Lines{"W:Cls:prog.exe"});
}

TEST_F(OBSClientTest, NoWindowsListsNothing) {
  start({});
  connect();
  EXPECT_EQ(run(obs_->get_windows()), Lines{});
}

TEST_F(OBSClientTest, WithoutCaptureInputsGrabsFailWithTheWincap10Error) {
  start({});
  connect();
  try {
    run(obs_->get_screenshot());
    ADD_FAILURE() << "get_screenshot must fail";
  } catch (const ObsRequestError& e) {
    EXPECT_EQ(e.code(), 600);
    EXPECT_NE(e.comment().find("wincap10"), std::string::npos) << e.comment();
  }
  EXPECT_THROW(run(obs_->get_frame()), ObsRequestError);
  // One request for each of the two grabs: when wincap10 is missing, a grab ends there and does
  // not go on to the other inputs.
  const auto requests = workdir_->requests_when(connect_requests_ + 2);
  ASSERT_EQ(requests.size(), connect_requests_ + 2);
  EXPECT_EQ(request_summary(requests[connect_requests_]), "GetSourceScreenshot wincap10 png");
  EXPECT_EQ(request_summary(requests[connect_requests_ + 1]), "GetSourceScreenshot wincap10 png");
}

// A grab that fails while OBS is connected may pass (here: no capture inputs yet); once the
// connection is gone it fails for good.
TEST_F(OBSClientTest, FrameStreamFailsForNowWhileConnectedAndForGoodOnceDisconnected) {
  start({});
  connect();
  // One stream is used before and after the disconnection, so the kind of error has to follow the
  // state of the connection at the time of each call.
  FrameStream frames = obs_->frame_stream();
  EXPECT_THROW(run(frames()), FrameUnavailable);
  run(obs_->close());
  // Two handlers are needed to tell the errors apart. FrameUnavailable would invite another try,
  // so it fails the test here; any other standard exception is the lasting failure that is wanted.
  try {
    run(frames());
    ADD_FAILURE() << "a frame without a connection";
  } catch (const FrameUnavailable& e) {
    ADD_FAILURE() << "may pass: " << e.what();
  } catch (const std::exception&) {
  }
}

TEST_F(OBSClientTest, SetWindowRecreatesTheThreeInputsEachTime) {
  start({{"windows",
          {window("Game", {"window_getter_10"}, {"window_capture_method_2"}, solid(0, 0, 255))}}});
  connect();

  bool other_task_ran_during_set_window = false;
  bool set_window_done = false;
  // Passing the lambda itself, not the awaitable it returns, lets co_spawn keep the closure alive
  // for as long as the coroutine runs.
  asio::co_spawn(
      io_,
      [&]() -> asio::awaitable<void> {
        co_await obs_->set_window("Game:Cls:prog.exe");
        co_await obs_->set_window("Nobody:Nothing:none.exe");  // not listed by OBS
        set_window_done = true;
      },
      asio::detached);
  asio::co_spawn(
      io_,
      [&]() -> asio::awaitable<void> {
        // Gives up its turn once, so the flag is read from a later turn of the loop. If set_window
        // blocked the loop, both selections would be over by then and the result would stay false.
        co_await asio::post(io_, asio::use_awaitable);
        other_task_ran_during_set_window = !set_window_done;
      },
      asio::detached);
  run_until([&] { return set_window_done; });
  ASSERT_TRUE(set_window_done);
  EXPECT_TRUE(other_task_ran_during_set_window);

  const std::size_t first = connect_requests_;
  // Two selections of three removals and three creations each.
  const auto requests = workdir_->requests_when(first + 12);
  ASSERT_EQ(requests.size(), first + 12);
  std::vector<std::string> texts;
  for (std::size_t i = first; i < requests.size(); ++i)
    texts.push_back(std::string(requests[i].at("requestType").as_string()) + " " +
                    json::serialize(requests[i].at("requestData")));
  // Puts the window id straight into the expected JSON text, which works for ids without
  // characters that JSON escapes. The two window captures differ in method, 2 for wincap10 and 1
  // for wincap7, and only the first asks for the client area.
  const auto creations = [](const std::string& id) {
    return Lines{
        R"(CreateInput {"sceneName":"Scene","inputName":"wincap10","inputKind":"window_capture","inputSettings":{"client_area":true,"cursor":false,"method":2,"window":")" +
            id + R"("},"sceneItemEnabled":true})",
        R"(CreateInput {"sceneName":"Scene","inputName":"wincap7","inputKind":"window_capture","inputSettings":{"cursor":false,"method":1,"window":")" +
            id + R"("},"sceneItemEnabled":true})",
        R"(CreateInput {"sceneName":"Scene","inputName":"game","inputKind":"game_capture","inputSettings":{"capture_cursor":false,"capture_mode":"window","limit_framerate":true,"window":")" +
            id + R"("},"sceneItemEnabled":true})"};
  };
  const Lines removals = {R"(RemoveInput {"inputName":"wincap10"})",
                          R"(RemoveInput {"inputName":"wincap7"})",
                          R"(RemoveInput {"inputName":"game"})"};
  // All three removals precede the first creation, in the second selection as well, because an
  // input name must be free before it can be created again.
  Lines expected = removals;
  for (const auto& line : creations("Game:Cls:prog.exe")) expected.push_back(line);
  for (const auto& line : removals) expected.push_back(line);
  for (const auto& line : creations("Nobody:Nothing:none.exe")) expected.push_back(line);
  EXPECT_EQ(texts, expected);
  // The first removals fail (no inputs yet) and are passed over; every creation succeeds.
  for (std::size_t i = first; i < first + 3; ++i) EXPECT_EQ(requests[i].at("code"), 600);
  // This range includes the removals of the second selection, which succeed because the first
  // selection left its inputs behind.
  for (std::size_t i = first + 3; i < requests.size(); ++i)
    EXPECT_EQ(requests[i].at("code"), 100) << texts[i - first];

  // The unlisted window is seen by no input: every picture is black.
  EXPECT_EQ(run(obs_->get_valid_source()), std::nullopt);
}

TEST_F(OBSClientTest, SetWindowEndsAtItsFirstFailedCreation) {
  start({});
  connect();
  // Two selections at once: the second one's inputs are taken by the first by the time it creates.
  std::exception_ptr first_error, second_error;
  bool first_done = false, second_done = false;
  asio::co_spawn(io_, obs_->set_window("One:Cls:prog.exe"), [&](std::exception_ptr e) {
    first_done = true;
    first_error = e;
  });
  asio::co_spawn(io_, obs_->set_window("Two:Cls:prog.exe"), [&](std::exception_ptr e) {
    second_done = true;
    second_error = e;
  });
  run_until([&] { return first_done && second_done; });
  ASSERT_TRUE(first_done && second_done);
  EXPECT_FALSE(first_error);
  try {
    // Rethrowing a null exception pointer is not allowed, so a selection that succeeded falls
    // through to the failure below.
    if (second_error) std::rethrow_exception(second_error);
    ADD_FAILURE() << "the second selection must fail";
  } catch (const ObsRequestError& e) {
    // The code for a name already in use: the other selection has just created wincap10.
    EXPECT_EQ(e.code(), 601);
  }

  // Six removals and four creations. The failed selection sends one creation and stops, so wincap7
  // and game are requested once.
  const auto requests = workdir_->requests_when(connect_requests_ + 10);
  Lines summaries;
  for (std::size_t i = connect_requests_; i < requests.size(); ++i)
    summaries.push_back(request_summary(requests[i]));
  // Requests of the two go out in turns, one at a time.
  EXPECT_EQ(summaries, (Lines{"RemoveInput wincap10", "RemoveInput wincap10", "RemoveInput wincap7",
                              "RemoveInput wincap7", "RemoveInput game", "RemoveInput game",
                              "CreateInput wincap10", "CreateInput wincap10", "CreateInput wincap7",
                              "CreateInput game"}));
}

class GrabTest : public OBSClientTest {
 protected:
  // Starts OBS with one window "W" whose content is `content`, selects it and forgets the requests
  // made so far; returns the index of the first request of the grab.
  std::size_t select(json::array visible_to, json::object content, json::array size = {1280, 720}) {
    start({{"windows",
            {window("W", {"window_getter_10"}, std::move(visible_to), std::move(content),
                    std::move(size))}}});
    connect();
    run(obs_->set_window("W:Cls:prog.exe"));
    // The selection adds three removals and three creations. The number of requests so far is then
    // the index of the next one.
    return workdir_->requests_when(connect_requests_ + 6).size();
  }

  // Summarizes everything from `first` to the end, not just `count` requests, so a surplus request
  // fails the comparison too.
  Lines grab_requests(std::size_t first, std::size_t count) {
    const auto requests = workdir_->requests_when(first + count);
    Lines summaries;
    for (std::size_t i = first; i < requests.size(); ++i)
      summaries.push_back(request_summary(requests[i]));
    return summaries;
  }
};

TEST_F(GrabTest, AllInputsBlankTakesThePictureFromWincap10) {
  const auto first = select({"window_capture_method_2", "window_capture_method_1", "game_capture"},
                            solid(0, 0, 0));
  const std::string screenshot = run(obs_->get_screenshot());
  // Each input is tested with a PNG in the order wincap10, game, wincap7. With all of them black,
  // the picture itself is still taken, as a JPEG from wincap10.
  EXPECT_EQ(grab_requests(first, 4),
            (Lines{"GetSourceScreenshot wincap10 png", "GetSourceScreenshot game png",
                   "GetSourceScreenshot wincap7 png", "GetSourceScreenshot wincap10 jpg"}));
  // Searching backwards from position 0 can match only at the start, so this tests the prefix.
  EXPECT_EQ(screenshot.rfind("data:image/jpg;base64,", 0), 0u);
  const auto bytes = data_url_bytes(screenshot);
  const cv::Mat picture = cv::imdecode(bytes, cv::IMREAD_COLOR);
  EXPECT_EQ(picture.size(), cv::Size(1280, 720));
}

TEST_F(GrabTest, OnlyWincap7SeesTheWindow) {
  const auto first = select({"window_capture_method_1"}, solid(200, 100, 50));
  EXPECT_EQ(run(obs_->get_valid_source()), Source::WINDOW_CAPTURE_7);
  const cv::Mat frame = run(obs_->get_frame());
  // Three tests for get_valid_source(), then the same three again and the JPEG for get_frame():
  // the grab does not rely on the source found by the earlier call.
  EXPECT_EQ(grab_requests(first, 7),
            (Lines{"GetSourceScreenshot wincap10 png", "GetSourceScreenshot game png",
                   "GetSourceScreenshot wincap7 png", "GetSourceScreenshot wincap10 png",
                   "GetSourceScreenshot game png", "GetSourceScreenshot wincap7 png",
                   "GetSourceScreenshot wincap7 jpg"}));
  ASSERT_EQ(frame.size(), cv::Size(1280, 720));
  ASSERT_EQ(frame.type(), CV_8UC3);
  // Row first, then column: the middle of a picture 1280 wide and 720 high. The tolerance of 4
  // allows for the loss of JPEG compression.
  const cv::Vec3b centre = frame.at<cv::Vec3b>(360, 640);
  EXPECT_NEAR(centre[0], 200, 4);
  EXPECT_NEAR(centre[1], 100, 4);
  EXPECT_NEAR(centre[2], 50, 4);
  EXPECT_EQ(run(obs_->get_frame()).size(), cv::Size(1280, 720));  // grabs go on
}

TEST_F(GrabTest, PictureBlackButForOneSampleIsNotBlank) {
  cv::Mat picture(480, 480, CV_8UC3, cv::Scalar::all(0));
  // The smallest possible difference from black: one step in the red channel of the very last
  // pixel. PNG is lossless, so it survives both the file and the blank test.
  picture.at<cv::Vec3b>(479, 479)[2] = 1;
  // The process id keeps test processes that run at the same time from sharing a file.
  const auto image = std::filesystem::temp_directory_path() /
                     ("one_sample_" + std::to_string(::getpid()) + ".png");
  ASSERT_TRUE(cv::imwrite(image.string(), picture));
  const auto first = select({"window_capture_method_2", "window_capture_method_1", "game_capture"},
                            {{"kind", "image"}, {"path", image.string()}}, {480, 480});
  std::filesystem::remove(image);
  EXPECT_FALSE(run(obs_->is_frame_empty(Source::WINDOW_CAPTURE_10)));
  EXPECT_EQ(run(obs_->get_valid_source()), Source::WINDOW_CAPTURE_10);
  // One request for each of the two calls: once wincap10 is found not blank, the other inputs are
  // not asked.
  EXPECT_EQ(grab_requests(first, 2),
            (Lines{"GetSourceScreenshot wincap10 png", "GetSourceScreenshot wincap10 png"}));
}

// The window is seen by "wincap10" until scene time 6 s and by "game" all along: once the kept
// "wincap10" shows black, the same grab takes "game"'s picture, and the grabs after it, screenshots
// included, keep to "game".
TEST_F(OBSClientTest, KeptInputThatGoesBlankIsReplacedInTheSameGrab) {
  constexpr double GONE = 6;
  json::object seen = window("W", {"window_getter_10"}, {}, solid(30, 60, 90));
  // Replaces the empty list given above. An entry may be an object with a time limit or a plain
  // capture name, which holds throughout.
  seen["visible_to"] = {{{"capture", "window_capture_method_2"}, {"until", GONE}}, "game_capture"};
  start({{"startup_delay", 0}, {"windows", {seen}}});
  connect();
  run(obs_->set_window("W:Cls:prog.exe"));
  const std::size_t first = workdir_->requests_when(connect_requests_ + 6).size();

  std::size_t grabs = 0;
  // Numbers of the grabs, counted from 1, that did not show the window. It must stay empty, even
  // for the grab during which wincap10 goes black.
  std::vector<std::size_t> without_the_window;
  const auto grab = [&] {
    const cv::Mat frame = run(obs_->get_frame());
    ++grabs;
    // The size is compared first, so a frame of another size is noted without reading a pixel that
    // may lie outside it.
    if (frame.size() != cv::Size(1280, 720) || std::abs(frame.at<cv::Vec3b>(360, 640)[0] - 30) > 4)
      without_the_window.push_back(grabs);
  };
  grab();
  // On a slow machine the window may have left wincap10 before the first grab, and the switch
  // could then not be observed. Each request carries its time `t` on the same scale as GONE.
  if (workdir_->requests_when(first + 2).back().at("t").to_number<double>() >= GONE)
    GTEST_SKIP() << "the first grab came after the window left wincap10";
  // Grabs until one has found wincap10 black, then three more.
  std::size_t switched = 0;
  // If the fifth grab switches, the loop ends after the eighth.
  while (switched == 0 || grabs < switched + 3) {
    grab();
    const auto requests = workdir_->requests();
    // Gives up 10 s after the window has left wincap10, so that a switch that never comes fails
    // the assertion below instead of looping forever.
    if (requests.back().at("t").to_number<double>() > GONE + 10) break;
    // A grab ends with the JPEG it returns, so the first one whose last request is a JPEG from
    // game is the one that switched.
    if (switched == 0 && request_summary(requests.back()) == "GetSourceScreenshot game jpg")
      switched = grabs;
  }
  ASSERT_NE(switched, 0u);
  EXPECT_EQ(without_the_window, std::vector<std::size_t>{});
  const std::string screenshot = run(obs_->get_screenshot());
  const cv::Mat picture = cv::imdecode(data_url_bytes(screenshot), cv::IMREAD_COLOR);
  EXPECT_NEAR(picture.at<cv::Vec3b>(360, 640)[0], 30, 4);

  const auto requests = workdir_->requests();
  Lines summaries;
  for (std::size_t i = first; i < requests.size(); ++i)
    summaries.push_back(request_summary(requests[i]));
  // Since the first grab is made before the loop, `switched` is at least 2 and `before - 1` below
  // cannot wrap around. With `switched` at 5, `before` is 4: the first grab gives two requests and
  // the next three give one JPEG each.
  const std::size_t before = switched - 1;  // grabs from wincap10 alone after the first
  Lines expected = {"GetSourceScreenshot wincap10 png", "GetSourceScreenshot wincap10 jpg"};
  expected.insert(expected.end(), before - 1, "GetSourceScreenshot wincap10 jpg");
  // The grab that switches: the JPEG from wincap10 turns out black, the inputs are tested again in
  // order until game shows a picture, and the JPEG is then taken from there.
  expected.insert(expected.end(),
                  {"GetSourceScreenshot wincap10 jpg", "GetSourceScreenshot wincap10 png",
                   "GetSourceScreenshot game png", "GetSourceScreenshot game jpg"});
  // The check interval (3 s) may pass in the grabs after the switch: wincap10 is tested again.
  for (std::size_t i = expected.size(); i < summaries.size(); ++i)
    if (summaries[i] == "GetSourceScreenshot wincap10 png")
      expected.push_back(summaries[i]);
    else
      expected.push_back("GetSourceScreenshot game jpg");
  EXPECT_EQ(summaries, expected);
}

}  // namespace
}  // namespace tds
