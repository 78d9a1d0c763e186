/*
 * Connects over and over until the service takes a client on, telling acceptance from refusal by
 * the launch lines in the service's log and by the close code.
 */
#include "support/next_client.hpp"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace tds::testing {
namespace {

std::size_t obs_launches(const Service& service) {
  const auto lines = service.log_lines();
  return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), "OBS PROCESS START"));
}

}  // namespace

std::unique_ptr<WsClient> next_client(const Service& service) {
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (std::chrono::steady_clock::now() < deadline) {
    // Counted before connecting, so that a launch for this client isn't missed: with 2 launches
    // already logged, a third returns the client.
    const std::size_t launches = obs_launches(service);
    auto client = std::make_unique<WsClient>(service.port());
    while (std::chrono::steady_clock::now() < deadline) {
      if (obs_launches(service) > launches) return client;
      if (client->wait_closed(20ms)) {
        if (client->close_code() != 1013) return client;
        break;
      }
    }
  }
  throw std::runtime_error("the service took no new client");
}

}  // namespace tds::testing
