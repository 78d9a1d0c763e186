// The service core end to end: the real service against the OBS stand-in, driven by a WebSocket
// client: "started", the window list, request handling, teardown and process clean-up.
#include <gtest/gtest.h>

#include <algorithm>
#include <boost/json.hpp>
#include <csignal>
#include <filesystem>

#include "support/next_client.hpp"
#include "support/processes.hpp"
#include "support/scenario.hpp"
#include "support/service.hpp"
#include "support/work_dir.hpp"
#include "support/ws_client.hpp"

namespace {

using namespace tds::testing;
using Lines = std::vector<std::string>;

std::vector<std::string> windows_of(const boost::json::value& message) {
  std::vector<std::string> out;
  for (const auto& w : message.at("data").at("windows").as_array()) out.emplace_back(w.as_string());
  return out;
}

// The lines after the first `marker`.
Lines after(const Lines& lines, std::string_view marker) {
  const auto it = std::find(lines.begin(), lines.end(), marker);
  return it == lines.end() ? Lines{} : Lines(it + 1, lines.end());
}

Lines without(Lines lines, std::initializer_list<std::string_view> drop) {
  std::erase_if(lines, [&](const std::string& l) {
    return std::find(drop.begin(), drop.end(), l) != drop.end();
  });
  return lines;
}

// A desktop whose titles need escaping on the wire, one window in both window lists.
std::vector<SimWindow> escaped_desktop() {
  SimWindow cafe("Caf\xC3\xA9 \xE2\x98\x95 Notes");
  SimWindow movie("Movie \xF0\x9F\x8E\xAC");
  movie.program = "mpc.exe";
  SimWindow both("Both/Lists");
  both.lists = {"window_getter_10", "window_getter_game"};
  SimWindow game("Game");
  game.lists = {"window_getter_game"};
  return {cafe, movie, both, game};
}

const std::string ESCAPED_WINDOWS_UPDATED =
    R"({"type": "event", "name": "windows_updated", "data": {"windows": [)"
    R"("Caf\u00e9 \u2615 Notes:TestWindow:test.exe", "Movie \ud83c\udfac:TestWindow:mpc.exe", )"
    R"("Both/Lists:TestWindow:test.exe", "Game:TestWindow:test.exe"]}})";

TEST(ServiceCoreTest, StartedThenWindowsUpdatedUnasked) {
  WorkDir work(scenario_json(escaped_desktop()));
  Service service(work);
  WsClient client(service.port());

  EXPECT_EQ(client.receive(), STARTED);
  EXPECT_EQ(client.receive(), ESCAPED_WINDOWS_UPDATED);

  // The line may follow the first messages on the wire.
  ASSERT_TRUE(service.wait_for_line("Handling started!"));
  const Lines log =
      without(service.log_lines(), {"OBS retrying client creation", "OBS retrying connection"});
  EXPECT_EQ(log, (Lines{"Serving...", "OBS PROCESS START", "OBS client created successfully",
                        "OBS connected successfully", "Handling started!"}));
  EXPECT_EQ(obs_processes(work.path()).size(), 1u);
}

TEST(ServiceCoreTest, GetWindowsAnsweredRightAfterStarted) {
  WorkDir work(scenario_json(escaped_desktop()));
  Service service(work);
  WsClient client(service.port());
  ASSERT_EQ(client.receive(), STARTED);

  client.send_text(R"({"name": "get_windows"})");
  const auto answer = client.receive_until(is_message("response", "get_windows"));
  EXPECT_EQ(windows_of(answer), windows_of(boost::json::parse(ESCAPED_WINDOWS_UPDATED)));

  // The same request as UTF-16LE bytes in a binary message.
  const std::string request = R"({"type": "request", "name": "get_windows"})";
  std::string utf16;
  for (char c : request) utf16 += std::string{c, '\0'};
  client.send_binary(utf16);
  const auto again = client.receive_until(is_message("response", "get_windows"));
  EXPECT_EQ(again, answer);
}

TEST(ServiceCoreTest, UnknownNamesGetNothingAndReadingGoesOn) {
  WorkDir work(scenario_json({SimWindow("One")}));
  Service service(work);
  WsClient client(service.port());
  ASSERT_EQ(client.receive(), STARTED);
  client.receive_until(is_message("event", "windows_updated"));

  for (const char* dropped : {R"({"name": "Get_Windows"})", R"({"name": "get_windows "})",
                              R"({"name": "GET_SCREENSHOT", "data": {}})", R"({"name": 1})",
                              R"({"name": null, "type": "request"})", R"({"name": "nope"})"})
    client.send_text(dropped);
  client.send_text(R"({"name": "get_windows"})");

  // Nothing else changes on this desktop, so the very next message answers the last request.
  EXPECT_EQ(client.receive(), R"({"type": "response", "name": "get_windows", "data": {"windows": )"
                              R"(["One:TestWindow:test.exe"]}})");
}

TEST(ServiceCoreTest, AnswersComeInRequestOrder) {
  WorkDir work(scenario_json({SimWindow("One")}));
  Service service(work);
  WsClient client(service.port());
  ASSERT_EQ(client.receive(), STARTED);

  for (const char* name : {"get_windows", "stop_detector", "get_windows", "stop_detector"})
    client.send_text(std::string(R"({"name": ")") + name + "\"}");
  Lines names;
  while (names.size() < 4) {
    const auto message = client.receive_json();
    if (message.at("type") != "response") continue;
    names.emplace_back(message.at("name").as_string());
    if (names.back() == "stop_detector") {
      EXPECT_EQ(boost::json::serialize(message.at("data")), "{}");
    }
  }
  EXPECT_EQ(names, (Lines{"get_windows", "stop_detector", "get_windows", "stop_detector"}));
  EXPECT_TRUE(service.wait_for_line("detector task finished", 2));
}

TEST(ServiceCoreTest, UnreadableMessageEndsOnlyThatConnection) {
  WorkDir work(scenario_json({SimWindow("One")}));
  Service service(work);
  {
    WsClient client(service.port());
    ASSERT_EQ(client.receive(), STARTED);
    ASSERT_EQ(obs_processes(work.path()).size(), 1u);

    client.send_text("this is not JSON");
    ASSERT_TRUE(client.wait_closed());
    EXPECT_EQ(client.close_code(), 1011);
    EXPECT_TRUE(wait_until([&] { return obs_processes(work.path()).empty(); }));
  }
  // The teardown, the OBS client's release, then the failure that ended the connection.
  wait_until([&] { return service.log_lines().back().starts_with("Error: "); });
  const Lines teardown = after(service.log_lines(), "Handling started!");
  ASSERT_EQ(teardown.size(), 6u);
  EXPECT_EQ(Lines(teardown.begin(), teardown.begin() + 5),
            (Lines{"detector task finished", "closing...", "killing OBS...", "closing...",
                   "killing OBS..."}));
  EXPECT_TRUE(teardown.back().starts_with("Error: ")) << teardown.back();

  const auto next = next_client(service);
  EXPECT_EQ(next->receive(), STARTED);
  next->send_text(R"({"name": "get_windows"})");
  EXPECT_NO_THROW(next->receive_until(is_message("response", "get_windows")));
}

TEST(ServiceCoreTest, ReorderedListIsSentUnchangedListIsNot) {
  // Scene time 0..4: Alpha, Beta; 4..10: Beta, Alpha (a change of order only); from 10: none.
  SimWindow alpha_first("Alpha");
  alpha_first.disappear = 4;
  SimWindow beta("Beta");
  beta.disappear = 10;
  SimWindow alpha_again("Alpha");
  alpha_again.appear = 4;
  alpha_again.disappear = 10;
  WorkDir work(scenario_json({alpha_first, beta, alpha_again}));
  Service service(work);
  WsClient client(service.port());
  ASSERT_EQ(client.receive(), STARTED);

  const Lines alpha_beta = {"Alpha:TestWindow:test.exe", "Beta:TestWindow:test.exe"};
  const auto first = windows_of(client.receive_json());
  if (first != alpha_beta) GTEST_SKIP() << "the service started after the first change";
  EXPECT_EQ(windows_of(client.receive_json()),
            (Lines{"Beta:TestWindow:test.exe", "Alpha:TestWindow:test.exe"}));
  EXPECT_EQ(client.receive(),
            R"({"type": "event", "name": "windows_updated", "data": {"windows": []}})");
  // The list stays empty: more than one poll interval passes without a message.
  EXPECT_EQ(client.receive(std::chrono::seconds(7)), std::nullopt);
}

TEST(ServiceCoreTest, SlowObsGivesRetryLinesInOrder) {
  WorkDirOptions slow;
  slow.startup_delay = 2.5;
  WorkDir work(scenario_json({SimWindow("One")}), slow);
  Service service(work);
  WsClient client(service.port());
  ASSERT_EQ(client.receive(), STARTED);
  // "started" goes out before its log line is printed.
  ASSERT_TRUE(service.wait_for_line("Handling started!"));

  Lines log = after(service.log_lines(), "Serving...");
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.front(), "OBS PROCESS START");
  // START, creation retries, created, connection retries, connected, handling started.
  const auto created = std::find(log.begin(), log.end(), "OBS client created successfully");
  const auto connected = std::find(log.begin(), log.end(), "OBS connected successfully");
  ASSERT_NE(created, log.end());
  ASSERT_NE(connected, log.end());
  const auto creation_retries =
      std::count(log.begin() + 1, created, "OBS retrying client creation");
  EXPECT_GE(creation_retries, 1);
  EXPECT_EQ(created - (log.begin() + 1), creation_retries);
  EXPECT_EQ(connected - (created + 1),
            std::count(created + 1, connected, "OBS retrying connection"));
  EXPECT_EQ(Lines(connected + 1, log.end()), Lines{"Handling started!"});
}

TEST(ServiceCoreTest, MissingObsEndsTheConnectionWithoutStarted) {
  WorkDir work(scenario_json({SimWindow("One")}));
  std::filesystem::remove(work.path() / "obs/bin/64bit/obs64.exe");
  Service service(work);
  WsClient client(service.port());
  ASSERT_TRUE(client.wait_closed());
  EXPECT_EQ(client.receive(std::chrono::milliseconds(0)), std::nullopt);
  EXPECT_EQ(client.close_code(), 1011);

  // Entry failed at the launch: no teardown, only the release of the OBS client.
  wait_until([&] { return after(service.log_lines(), "Serving...").size() >= 2; });
  const Lines log = after(service.log_lines(), "Serving...");
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0], "closing...");
  EXPECT_TRUE(log[1].starts_with("Error: ")) << log[1];

  std::filesystem::create_symlink(TDS_OBS_SIM_BINARY, work.path() / "obs/bin/64bit/obs64.exe");
  const auto next = next_client(service);
  EXPECT_EQ(next->receive(), STARTED);
}

TEST(ServiceCoreTest, WrongPasswordKeepsRetryingSaysWhyOnceAndIsNeverPrinted) {
  WorkDir work(scenario_json({SimWindow("One")}));
  Service service(work, {"--obs-password", "not-the-password"});
  WsClient client(service.port());

  EXPECT_TRUE(service.wait_for_line("OBS retrying client creation", 3));
  EXPECT_EQ(client.receive(std::chrono::milliseconds(0)), std::nullopt);
  const Lines lines = service.lines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "OBS client created successfully"), 0);
  // One line for the connection says why, and where the password came from.
  Lines reasons;
  std::copy_if(
      lines.begin(), lines.end(), std::back_inserter(reasons),
      [](const std::string& line) { return line.starts_with("OBS refused the password"); });
  ASSERT_EQ(reasons.size(), 1u);
  EXPECT_NE(reasons[0].find("4009"), std::string::npos) << reasons[0];
  EXPECT_NE(reasons[0].find("--obs-password"), std::string::npos) << reasons[0];
  for (const auto& line : lines) {
    EXPECT_EQ(line.find("not-the-password"), std::string::npos) << line;
    EXPECT_EQ(line.find(work.obs_password()), std::string::npos) << line;
  }
}

TEST(ServiceCoreTest, ClientLeavingClosesObsWithTheLogLines) {
  WorkDir work(scenario_json({SimWindow("One")}));
  Service service(work);
  WsClient client(service.port());
  ASSERT_EQ(client.receive(), STARTED);
  client.receive_until(is_message("event", "windows_updated"));

  client.close();
  // The teardown closes the OBS client, and its destruction closes it once more.
  ASSERT_TRUE(service.wait_for_line("killing OBS...", 2));
  EXPECT_EQ(after(service.log_lines(), "Handling started!"),
            (Lines{"Connection closed!", "detector task finished", "closing...", "killing OBS...",
                   "closing...", "killing OBS..."}));
  EXPECT_TRUE(wait_until([&] { return obs_processes(work.path()).empty(); }));
}

// Open descriptors and threads of a process.
std::size_t count_entries(const std::filesystem::path& dir) {
  return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(dir), {}));
}

TEST(ServiceCoreTest, ConnectDisconnectCyclesLeaveNothingBehind) {
  WorkDir work(scenario_json({SimWindow("One")}));
  Service service(work);
  const auto proc = std::filesystem::path("/proc") / std::to_string(service.pid());
  {
    WsClient warm_up(service.port());
    ASSERT_EQ(warm_up.receive(), STARTED);
  }
  ASSERT_TRUE(service.wait_for_line("killing OBS...", 2));
  ASSERT_TRUE(wait_until([&] { return obs_processes(work.path()).empty(); }));
  // The warm-up's sockets and process handles may still be closing here, so this count is an
  // upper bound; a descriptor left behind by each connection would exceed it fifty times over.
  const std::size_t fds = count_entries(proc / "fd");

  for (int cycle = 0; cycle < 50; ++cycle) {
    {
      const auto client = next_client(service);
      // Every other client leaves before "started", while its OBS is still being connected: that
      // ends the attempt.
      if (cycle % 2 == 0) {
        ASSERT_EQ(client->receive(), STARTED) << cycle;
      }
    }
    // Each connection ends with the release's close of its OBS client, after the teardown's close
    // when it had started; one that left while OBS was being connected has no teardown.
    ASSERT_TRUE(wait_until([&] {
      const auto log = service.log_lines();
      return std::count(log.begin(), log.end(), "killing OBS...") ==
             std::count(log.begin(), log.end(), "OBS PROCESS START") +
                 std::count(log.begin(), log.end(), "Handling started!");
    })) << cycle;
    ASSERT_TRUE(wait_until([&] { return obs_processes(work.path()).empty(); })) << cycle;
  }
  EXPECT_TRUE(wait_until([&] { return count_entries(proc / "fd") <= fds; }))
      << count_entries(proc / "fd") << " descriptors, " << fds << " before";
  EXPECT_EQ(count_entries(proc / "task"), 1u);

  const auto last = next_client(service);
  EXPECT_EQ(last->receive(), STARTED);
}

class SignalTest : public ::testing::TestWithParam<int> {};

TEST_P(SignalTest, KillsObsAndExitsZero) {
  WorkDir work(scenario_json({SimWindow("One")}));
  Service service(work);
  WsClient client(service.port());
  ASSERT_EQ(client.receive(), STARTED);
  ASSERT_EQ(obs_processes(work.path()).size(), 1u);

  service.signal(GetParam());
  EXPECT_EQ(service.wait_exit(), 0);
  EXPECT_TRUE(wait_until([&] { return obs_processes(work.path()).empty(); }));
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalTest, ::testing::Values(SIGTERM, SIGINT),
                         [](const auto& info) {
                           return info.param == SIGTERM ? "SIGTERM" : "SIGINT";
                         });

}  // namespace
