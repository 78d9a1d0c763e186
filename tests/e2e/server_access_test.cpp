// Who may use the service's port, and what it serves besides the client protocol: the Origin
// check, clients of either loopback address, one client at a time, the viewer page over plain
// HTTP, and the size limit of client messages.
#include <gtest/gtest.h>

#include <algorithm>
#include <boost/json.hpp>
#include <filesystem>
#include <fstream>

#include "support/next_client.hpp"
#include "support/processes.hpp"
#include "support/scenario.hpp"
#include "support/service.hpp"
#include "support/work_dir.hpp"
#include "support/ws_client.hpp"

namespace {

using namespace tds::testing;

long count(const std::vector<std::string>& lines, std::string_view line) {
  return std::count(lines.begin(), lines.end(), line);
}

TEST(ServerAccessTest, HandshakesFromForeignPagesAreRefused) {
  WorkDir work(scenario_json({SimWindow("One")}));
  Service service(work, {"--allow-origin", "https://app.example"});
  // Web pages (http, https; ws and wss name a network host too) from loopback hosts only, "null"
  // (a sandboxed frame of any page) never; other schemes are programs on this machine.
  const struct {
    std::optional<std::string> origin;
    int status;
  } cases[] = {{std::nullopt, 101},
               {"http://localhost:3000", 101},
               {"http://127.0.0.1:1787", 101},
               {"http://[::1]:8080", 101},
               {"https://app.example", 101},
               {"file://", 101},
               {"app://x", 101},
               {"tauri://localhost", 101},
               {"chrome-extension://abc", 101},
               {"moz-extension://abc", 101},
               {"https://example.com", 403},
               {"HTTPS://EVIL.EXAMPLE", 403},
               {"wss://evil.example", 403},
               {"http://localhost.evil.example", 403},
               {"http://127.0.0.1.example.com", 403},
               {"http://localhost@evil.example", 403},
               {"null", 403}};
  for (const auto& c : cases)
    EXPECT_EQ(handshake_status(service.port(), c.origin), c.status) << c.origin.value_or("none");

  WorkDir other_work(scenario_json({SimWindow("One")}));
  Service listing_null(other_work, {"--allow-origin", "null"});
  EXPECT_EQ(handshake_status(listing_null.port(), "null"), 101);
}

TEST(ServerAccessTest, ClientOfTheIpv6LoopbackAddressIsServed) {
  WorkDir work(scenario_json({SimWindow("One")}));
  Service service(work);
  WsClient client(service.port(), std::nullopt, 20s, "::1");
  EXPECT_EQ(client.receive(), STARTED);
}

std::string request(std::string_view name, boost::json::object data = {}) {
  boost::json::object message{{"name", name}};
  if (!data.empty()) message["data"] = std::move(data);
  return boost::json::serialize(message);
}

// Every client's OBS takes the one OBS port, so the service serves one client at a time: a second
// one is told to come back later, and the first one's detector goes on undisturbed.
TEST(ServerAccessTest, SecondClientIsToldToTryAgainLaterWhileTheFirstGoesOn) {
  // The stand-in's built-in desktop, with its visual novel that types dialogues.
  WorkDir work({}, {.with_model = true});
  Service service(work);
  auto first = std::make_unique<WsClient>(service.port());
  ASSERT_EQ(first->receive(), STARTED);
  const auto listed = first->receive_until(is_message("event", "windows_updated"));
  const auto& windows = listed.at("data").at("windows").as_array();
  const auto novel = std::find_if(windows.begin(), windows.end(), [](const auto& w) {
    return std::string_view(w.as_string()).find("Starry Sea") != std::string_view::npos;
  });
  ASSERT_NE(novel, windows.end());
  first->send_text(request("select_window", {{"window", *novel}}));
  first->receive_until(is_message("response", "select_window"));
  first->send_text(request("start_detector"));
  first->receive_until(is_message("response", "start_detector"));
  std::size_t reports = 0;
  const auto is_report = is_message("event", "text_detected");

  {
    WsClient second(service.port());
    ASSERT_TRUE(second.wait_closed());
    EXPECT_EQ(second.close_code(), 1013);
    EXPECT_EQ(second.close_reason(), "another client is connected");
    EXPECT_EQ(second.receive(0ms), std::nullopt);
  }
  ASSERT_TRUE(service.wait_for_line(REFUSED_LINE));
  // Reports come in the order their boxes were found: one beyond those found so far was found
  // after the refusal.
  const auto found = static_cast<std::size_t>(count(service.log_lines(), "found scannables!"));
  first->receive_until([&](const auto& m) { return is_report(m) && ++reports > found; }, 180s);

  const auto log = service.log_lines();
  EXPECT_EQ(count(log, REFUSED_LINE), 1);
  EXPECT_EQ(count(log, "OBS PROCESS START"), 1);
  EXPECT_EQ(count(log, "Handling started!"), 1);
  EXPECT_EQ(obs_processes(work.path()).size(), 1u);
  const auto refused = std::find(log.begin(), log.end(), REFUSED_LINE);
  EXPECT_EQ(std::find_if(refused, log.end(),
                         [](const std::string& l) { return l.starts_with("Error: "); }),
            log.end());

  // Once the first has left and its OBS is gone, the next client is served.
  first->close();
  first.reset();
  ASSERT_TRUE(wait_until([&] { return obs_processes(work.path()).empty(); }));
  const auto next = next_client(service);
  EXPECT_EQ(next->receive(), STARTED);
  next->send_text(request("get_windows"));
  EXPECT_NO_THROW(next->receive_until(is_message("response", "get_windows")));
  EXPECT_EQ(count(service.log_lines(), REFUSED_LINE), 1);
}

// A client that comes back at once, as after an error or a page reload, finds the last
// connection's teardown still running: it waits for it and is served, every time.
TEST(ServerAccessTest, ClientThatReconnectsAtOnceIsServedEveryTime) {
  WorkDir work(scenario_json({SimWindow("One")}));
  Service service(work);
  for (int cycle = 0; cycle < 5; ++cycle) {
    WsClient client(service.port());
    ASSERT_EQ(client.receive(60s), STARTED) << "cycle " << cycle;
    client.close();
  }
  EXPECT_TRUE(wait_until([&] { return count(service.log_lines(), "killing OBS...") == 10; }));
  EXPECT_EQ(count(service.log_lines(), REFUSED_LINE), 0);
  EXPECT_TRUE(wait_until([&] { return obs_processes(work.path()).empty(); }));
}

// An OBS that never listens keeps the connection trying; the client leaving ends the attempt, and
// the next client is not turned away.
TEST(ServerAccessTest, ClientLeavingWhileObsNeverAnswersFreesTheSlot) {
  WorkDir work(scenario_json({SimWindow("One")}));
  const auto program = work.path() / "obs/bin/64bit/obs64.exe";
  std::filesystem::remove(program);
  std::ofstream(program) << "#!/bin/sh\nexec sleep 600\n";
  std::filesystem::permissions(program, std::filesystem::perms::owner_all);
  Service service(work);
  {
    WsClient first(service.port());
    ASSERT_TRUE(service.wait_for_line("OBS retrying client creation"));
    first.close();
  }
  ASSERT_TRUE(service.wait_for_line("Connection closed!"));
  WsClient second(service.port());
  ASSERT_TRUE(service.wait_for_line("OBS PROCESS START", 2));
  EXPECT_FALSE(second.wait_closed(0ms));
  const auto log = service.log_lines();
  EXPECT_EQ(count(log, REFUSED_LINE), 0);
  EXPECT_EQ(count(log, "Handling started!"), 0);
  // The first attempt's OBS went with it: only the second client's runs.
  EXPECT_TRUE(wait_until([&] { return obs_processes(work.path()).size() == 1; }));
}

TEST(ServerAccessTest, ViewerPageOverPlainHttpStartsNoObs) {
  WorkDir work(scenario_json({SimWindow("One")}));
  Service service(work);
  const HttpAnswer page = http_get(service.port(), "/");
  EXPECT_EQ(page.status, 200);
  EXPECT_TRUE(page.content_type.starts_with("text/html")) << page.content_type;
  EXPECT_NE(page.body.find("<html"), std::string::npos);
  EXPECT_EQ(http_get(service.port(), "/other").status, 404);
  EXPECT_EQ(http_get(service.port(), "/?x=1").status, 404);

  EXPECT_TRUE(obs_processes(work.path()).empty());
  const auto lines = service.log_lines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "OBS PROCESS START"), 0);
}

// The viewer page runs only its own script, talks only to the service, is never framed, and is
// served only under this machine's names unless the service serves other interfaces.
TEST(ServerAccessTest, ViewerPageCarriesItsSecurityHeadersAndRefusesForeignHosts) {
  WorkDir work(scenario_json({SimWindow("One")}));
  Service service(work, {"--allow-origin", "https://app.example"});
  const std::string port = std::to_string(service.port());
  const HttpAnswer page = http_get(service.port(), "/");
  ASSERT_EQ(page.status, 200);
  const std::string policy = page.headers.at("Content-Security-Policy");
  const std::string parts[] = {
      "default-src 'self'", "script-src 'sha256-", "style-src 'sha256-",
      "connect-src 'self' ws://127.0.0.1:" + port + " wss://127.0.0.1:" + port,
      "frame-ancestors 'none'"};
  for (const std::string& part : parts)
    EXPECT_NE(policy.find(part), std::string::npos) << part << " in " << policy;
  EXPECT_EQ(page.headers.at("X-Content-Type-Options"), "nosniff");
  EXPECT_EQ(page.headers.at("Referrer-Policy"), "no-referrer");

  const struct {
    std::string host;
    int status;
  } cases[] = {{"localhost:" + port, 200},      {"127.0.0.1", 200},
               {"[::1]:" + port, 200},          {"LOCALHOST", 200},
               {"app.example:8080", 200},       {"evil.example", 403},
               {"localhost.evil.example", 403}, {"127.0.0.1.example.com:" + port, 403},
               {"localhost@evil.example", 403}};
  for (const auto& c : cases)
    EXPECT_EQ(http_get(service.port(), "/", c.host).status, c.status) << c.host;
  EXPECT_EQ(handshake_status(service.port(), std::nullopt), 101);

  WorkDir wide_work(scenario_json({SimWindow("One")}));
  Service wide(wide_work, {"--listen", "0.0.0.0"});
  EXPECT_EQ(http_get(wide.port(), "/", "evil.example").status, 200);
}

TEST(ServerAccessTest, OversizedMessageEndsThatConnection) {
  WorkDir work(scenario_json({SimWindow("One")}));
  Service service(work);
  {
    WsClient client(service.port());
    ASSERT_EQ(client.receive(), STARTED);
    client.send_text(R"({"name": "get_windows", "pad": ")" + std::string(70 * 1024, 'x') + "\"}");
    EXPECT_TRUE(client.wait_closed());
    EXPECT_TRUE(wait_until([&] { return obs_processes(work.path()).empty(); }));
  }
  const auto next = next_client(service);
  EXPECT_EQ(next->receive(), STARTED);
}

}  // namespace
