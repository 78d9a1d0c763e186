/*
 * Runs obs-sim by itself in a work directory laid out like a portable OBS. The constructor writes
 * the scenario and only then starts the process; a test calls wait_listening() before it connects.
 * Standard error goes to a file in the work directory, from which error_output() explains an early
 * end.
 */
#include "support/sim_process.hpp"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <fstream>
#include <sstream>
#include <thread>

#include "common/json_text.hpp"

namespace tds::testing {

namespace asio = boost::asio;
namespace fs = std::filesystem;

namespace {

WorkDir sim_work_dir(const SimOptions& options) {
  // The empty scenario makes WorkDir write none; the SimProcess constructor writes it once the log
  // paths are known.
  return WorkDir({}, {.startup_delay = std::nullopt,
                      .name_prefix = "obs-sim-test-",
                      .obs_password = options.password,
                      .obs_port = options.port});
}

ProcessOptions sim_process(const WorkDir& work, const SimOptions& options) {
  // The work directory's environment() is not passed on here, so the log paths reach the process
  // through the scenario.
  ProcessOptions process{.argv = {(work.obs_bin() / "obs64.exe").string()},
                         .dir = work.obs_bin(),
                         .stderr_file = work.path() / "stderr.txt"};
  process.argv.insert(process.argv.end(), options.args.begin(), options.args.end());
  for (const auto& entry : options.environment) {
    // Split at the first '=', so "A=b=c" sets A to "b=c".
    const auto eq = entry.find('=');
    process.environment[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  return process;
}

}  // namespace

SimProcess::SimProcess(SimOptions options) : work_(sim_work_dir(options)) {
  if (options.write_scenario) {
    auto scenario = options.scenario;
    // Defaults fill in only members that the test left out.
    if (!scenario.contains("startup_delay")) scenario["startup_delay"] = 0;
    if (!scenario.contains("truth_log")) scenario["truth_log"] = work_.truth_log().string();
    if (!scenario.contains("request_log")) scenario["request_log"] = work_.request_log().string();
    if (!scenario.contains("inputs"))
      scenario["inputs"] = {{{"name", "window_getter_10"}, {"kind", "window_capture"}},
                            {{"name", "window_getter_game"}, {"kind", "game_capture"}}};
    work_.write_scenario(tds::to_json_text(scenario));
  }
  // Started last, so that the scenario is on disk first. Being declared after `work_`, the process
  // is also destroyed before its directory is removed.
  process_.emplace(sim_process(work_, options));
}

void SimProcess::wait_listening() {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  asio::io_context io;
  for (;;) {
    asio::ip::tcp::socket socket(io);
    boost::system::error_code ec;
    socket.connect({asio::ip::make_address_v4("127.0.0.1"), static_cast<unsigned short>(port())},
                   ec);
    if (!ec) return;
    // A failed ASSERT only returns from this function; the calling test goes on unless it checks
    // for the failure.
    ASSERT_TRUE(running()) << "obs-sim ended: " << error_output();
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "obs-sim never listened";
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

std::string SimProcess::error_output() const {
  std::ifstream in(work_.path() / "stderr.txt");
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace tds::testing
