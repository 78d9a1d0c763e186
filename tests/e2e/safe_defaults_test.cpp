// Safe defaults of the client port: it listens on loopback unless --listen asks for more, and a
// client message over 64 KiB ends its connection while one of exactly 64 KiB is read.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <cstdint>
#include <fstream>
#include <sstream>

#include "e2e/harness/processes.hpp"
#include "e2e/harness/scenario.hpp"
#include "e2e/harness/service.hpp"
#include "e2e/harness/work_dir.hpp"
#include "e2e/harness/ws_client.hpp"

namespace {

using namespace tds::e2e;

// The local addresses of the IPv4 sockets listening on `port`, from /proc/net/tcp.
std::vector<std::string> listening_addresses(int port) {
  std::vector<std::string> addresses;
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);  // the header
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state;
    fields >> slot >> local >> remote >> state;
    const auto colon = local.find(':');
    if (state != "0A" || colon == std::string::npos ||
        std::stoi(local.substr(colon + 1), nullptr, 16) != port)
      continue;
    in_addr address{};
    // The kernel prints the address as the 32-bit word it holds in memory.
    address.s_addr = static_cast<std::uint32_t>(std::stoul(local.substr(0, colon), nullptr, 16));
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &address, text, sizeof text);
    addresses.emplace_back(text);
  }
  return addresses;
}

TEST(SafeDefaultsTest, ListensOnLoopbackUnlessAskedForEveryInterface) {
  const struct {
    std::vector<std::string> args;
    std::string address;
  } cases[] = {{{}, "127.0.0.1"}, {{"--listen", "0.0.0.0"}, "0.0.0.0"}};
  for (const auto& c : cases) {
    WorkDir work(scenario_json({SimWindow("One")}));
    Service service(work, c.args);
    ASSERT_TRUE(wait_until([&] { return !listening_addresses(service.port()).empty(); }))
        << c.address;
    EXPECT_EQ(listening_addresses(service.port()), std::vector<std::string>{c.address});
  }
}

// Requests are tiny; the limit is on the message as a whole, text or binary.
TEST(SafeDefaultsTest, MessagesUpTo64KiBAreReadLargerOnesEndTheConnection) {
  WorkDir work(scenario_json({SimWindow("One")}));
  Service service(work);
  const std::string head = R"({"name": "get_windows", "pad": ")";
  const std::string tail = "\"}";
  const auto request_of_size = [&](std::size_t size) {
    return head + std::string(size - head.size() - tail.size(), 'x') + tail;
  };
  const struct {
    std::size_t size;
    bool binary;
    bool answered;
  } cases[] = {{64 * 1024, false, true},
               {64 * 1024 + 1, false, false},
               {64 * 1024, true, true},
               {64 * 1024 + 1, true, false}};
  for (const auto& c : cases) {
    const std::string label = std::to_string(c.size) + (c.binary ? " binary" : " text");
    WsClient client(service.port());
    ASSERT_EQ(client.receive(), STARTED) << label;
    const std::string request = request_of_size(c.size);
    ASSERT_EQ(request.size(), c.size);
    c.binary ? client.send_binary(request) : client.send_text(request);
    if (c.answered) {
      EXPECT_NO_THROW(client.receive_until(is_message("response", "get_windows"))) << label;
      client.close();
    } else {
      EXPECT_TRUE(client.wait_closed()) << label;
      while (const auto message = client.receive(std::chrono::milliseconds(0)))
        EXPECT_EQ(message->find(R"("type": "response")"), std::string::npos) << label;
    }
    EXPECT_TRUE(wait_until([&] { return obs_processes(work.path()).empty(); })) << label;
  }
}

}  // namespace
