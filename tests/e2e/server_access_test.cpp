// Who may use the service's port, and what it serves besides the client protocol: the Origin
// check, the viewer page over plain HTTP, and the size limit of client messages.
#include <gtest/gtest.h>

#include "e2e/harness/processes.hpp"
#include "e2e/harness/scenario.hpp"
#include "e2e/harness/service.hpp"
#include "e2e/harness/work_dir.hpp"
#include "e2e/harness/ws_client.hpp"

namespace {

using namespace tds::e2e;

TEST(ServerAccessTest, HandshakesFromForeignPagesAreRefused) {
  WorkDir work(scenario_json({SimWindow("One")}));
  Service service(work, {"--allow-origin", "https://app.example"});
  const struct {
    std::optional<std::string> origin;
    int status;
  } cases[] = {{std::nullopt, 101},
               {"http://localhost:8080", 101},
               {"http://127.0.0.1:1787", 101},
               {"http://[::1]", 101},
               {"https://app.example", 101},
               {"https://evil.example", 403},
               {"http://localhost.evil.example", 403},
               {"null", 403}};
  for (const auto& c : cases)
    EXPECT_EQ(handshake_status(service.port(), c.origin), c.status) << c.origin.value_or("none");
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
  WsClient next(service.port());
  EXPECT_EQ(next.receive(), STARTED);
}

}  // namespace
