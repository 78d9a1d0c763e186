// Safe defaults of the client port: it listens on the loopback addresses unless --listen asks for
// others, and a client message over 64 KiB ends its connection while one of exactly 64 KiB is
// read.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <algorithm>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>

#include "support/next_client.hpp"
#include "support/processes.hpp"
#include "support/scenario.hpp"
#include "support/service.hpp"
#include "support/work_dir.hpp"
#include "support/ws_client.hpp"

namespace {

using namespace tds::testing;

// The local addresses of the sockets listening on `port`, from /proc/net/tcp (IPv4) or
// /proc/net/tcp6 (IPv6).
std::vector<std::string> listening_addresses(int port, bool ipv6) {
  std::vector<std::string> addresses;
  std::ifstream table(ipv6 ? "/proc/net/tcp6" : "/proc/net/tcp");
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
    // The kernel prints the address as the 32-bit words it holds in memory.
    unsigned char bytes[16] = {};
    for (std::size_t word = 0; word < colon / 8; ++word) {
      const auto value =
          static_cast<std::uint32_t>(std::stoul(local.substr(word * 8, 8), nullptr, 16));
      std::memcpy(bytes + word * 4, &value, 4);
    }
    char text[INET6_ADDRSTRLEN] = {};
    ::inet_ntop(ipv6 ? AF_INET6 : AF_INET, bytes, text, sizeof text);
    addresses.emplace_back(text);
  }
  return addresses;
}

using Addresses = std::vector<std::string>;

TEST(SafeDefaultsTest, ListensOnLoopbackUnlessAskedForMore) {
  const struct {
    std::vector<std::string> args;
    Addresses ipv4, ipv6;
  } cases[] = {{{}, {"127.0.0.1"}, {"::1"}},
               {{"--listen", "0.0.0.0"}, {"0.0.0.0"}, {}},
               {{"--listen", "::1", "--listen", "127.0.0.1"}, {"127.0.0.1"}, {"::1"}},
               {{"--listen", "::"}, {}, {"::"}}};
  for (const auto& c : cases) {
    const std::string label = testing::PrintToString(c.args);
    WorkDir work(scenario_json({SimWindow("One")}));
    Service service(work, c.args);
    ASSERT_TRUE(wait_until([&] {
      return listening_addresses(service.port(), false).size() == c.ipv4.size() &&
             listening_addresses(service.port(), true).size() == c.ipv6.size();
    })) << label;
    EXPECT_EQ(listening_addresses(service.port(), false), c.ipv4) << label;
    EXPECT_EQ(listening_addresses(service.port(), true), c.ipv6) << label;
  }
}

// The default's ::1 is left out when it cannot be bound (IPv6 off, or the port taken there), with
// one line saying so; any other address the service cannot listen on ends it.
TEST(SafeDefaultsTest, OnlyTheDefaultIpv6LoopbackMayBeLeftOut) {
  const struct {
    const char* taken;
    std::vector<std::string> args;
    bool serves;
  } cases[] = {{"::1", {}, true},
               {"127.0.0.1", {}, false},
               {"::1", {"--listen", "::1"}, false},
               {"127.0.0.1", {"--listen", "::1", "--listen", "127.0.0.1"}, false}};
  for (const auto& c : cases) {
    const std::string label = c.taken + (" taken, " + testing::PrintToString(c.args));
    const int port = free_port();
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor taker(
        io, {boost::asio::ip::make_address(c.taken), static_cast<unsigned short>(port)});
    WorkDir work(scenario_json({SimWindow("One")}));
    Service service(work, c.args, port);
    if (!c.serves) {
      EXPECT_EQ(service.wait_exit(), 1) << label;
      continue;
    }
    WsClient client(port);
    EXPECT_EQ(client.receive(), STARTED) << label;
    const auto lines = service.lines();
    EXPECT_EQ(
        std::count_if(lines.begin(), lines.end(),
                      [](const std::string& l) {
                        return l.starts_with("Listening on 127.0.0.1 only: cannot listen on ::1: ");
                      }),
        1)
        << label << testing::PrintToString(lines);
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
    const auto next = next_client(service);
    WsClient& client = *next;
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
