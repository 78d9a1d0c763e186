// connect_started_bench [--runs N]
// Connects N clients one after another to the service running against the OBS stand-in
// (start-up delay 0) and prints, in milliseconds, the time from the WebSocket connect to the
// event "started", and from the connect to the end of the handshake.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/processes.hpp"
#include "support/scenario.hpp"
#include "support/service.hpp"
#include "support/work_dir.hpp"
#include "support/ws_client.hpp"

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void print(const char* what, std::vector<double> values) {
  std::sort(values.begin(), values.end());
  std::printf("%-22s min %8.1f  median %8.1f  max %8.1f ms  (%zu runs)\n", what, values.front(),
              values[values.size() / 2], values.back(), values.size());
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 10;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::string(argv[i]) == "--runs") runs = std::max(1, std::atoi(argv[i + 1]));

  using namespace tds::testing;
  WorkDir work(scenario_json({SimWindow("Bench window")}));
  Service service(work);
  if (!service.wait_for_line("Serving...")) return 1;

  std::vector<double> handshake, started;
  for (int run = 0; run < runs; ++run) {
    const auto start = Clock::now();
    WsClient client(service.port());
    handshake.push_back(ms_since(start));
    if (!client.receive()) {
      std::fprintf(stderr, "no \"started\" in run %d\n", run);
      return 1;
    }
    started.push_back(ms_since(start));
    client.close();
    // The next run starts once this connection's OBS has gone.
    wait_until([&] { return obs_processes(work.path()).empty(); });
  }
  print("connect -> handshake", handshake);
  print("connect -> \"started\"", started);
  return 0;
}
