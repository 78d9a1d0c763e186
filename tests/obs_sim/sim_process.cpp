// Runs the simulator as a child process in a temporary directory of its own. The constructor lays
// out the directory, writes the settings and scenario, and launches the program; callers then wait
// for its port before connecting. The log readers and error_output read files in that directory,
// so they work only while the object lives. The macro makes Boost.Process use std::filesystem and
// must come before its headers.
#define BOOST_PROCESS_USE_STD_FS 1

#include "sim_process.hpp"

#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/json/parse.hpp>
#include <boost/optional.hpp>  // Boost.Process 1.81 uses these without including them
#include <memory>
#include <type_traits>
//
#include <unistd.h>

#include <boost/process/v2/process.hpp>
#include <boost/process/v2/start_dir.hpp>
#include <boost/process/v2/stdio.hpp>
#include <fstream>
#include <sstream>
#include <thread>

#include "common/json_text.hpp"

namespace obs_sim_test {

namespace asio = boost::asio;
namespace bp = boost::process::v2;
namespace fs = std::filesystem;

// The process refers to the io context, so the context is declared first and destroyed last.
struct SimProcess::Child {
  asio::io_context io;
  std::optional<bp::process> process;
};

// A missing file gives an empty list and blank lines are skipped. Each remaining line must be a
// complete JSON object, otherwise parsing throws.
std::vector<boost::json::object> read_json_lines(const fs::path& path) {
  std::vector<boost::json::object> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(boost::json::parse(line).as_object());
  return lines;
}

SimProcess::SimProcess(SimOptions options) : child_(std::make_unique<Child>()) {
  std::string name_template = (fs::temp_directory_path() / "obs-sim-test-XXXXXX").string();
  // mkdtemp replaces the X characters in place, so it needs a writable string.
  work_ = mkdtemp(name_template.data());
  port_ = options.port.value_or(free_port());
  const fs::path bin = work_ / "obs" / "bin" / "64bit";
  const fs::path config = work_ / "obs" / "config";
  fs::create_directories(bin);
  fs::create_directories(config / "obs-studio");
  fs::create_directories(config / "obs-sim");
  fs::create_symlink(OBS_SIM_BINARY, bin / "obs64.exe");

  std::ofstream ini(config / "obs-studio" / "global.ini");
  ini << "[General]\nName=test\n\n[OBSWebSocket]\nServerEnabled=true\nServerPort=" << port_
      << "\nAuthRequired=" << (options.password ? "true" : "false")
      << "\nServerPassword=" << options.password.value_or("") << "\n";
  ini.close();

  if (options.write_scenario) {
    auto scenario = options.scenario;
    // Defaults fill only absent keys, so a test's own values win. A scenario that names other log
    // files won't be seen by truth_log and request_log, which read the default paths.
    if (!scenario.contains("startup_delay")) scenario["startup_delay"] = 0;
    if (!scenario.contains("truth_log")) scenario["truth_log"] = (work_ / "truth.jsonl").string();
    if (!scenario.contains("request_log"))
      scenario["request_log"] = (work_ / "requests.jsonl").string();
    if (!scenario.contains("inputs"))
      scenario["inputs"] = {{{"name", "window_getter_10"}, {"kind", "window_capture"}},
                            {{"name", "window_getter_game"}, {"kind", "game_capture"}}};
    std::ofstream(config / "obs-sim" / "scenario.json") << tds::to_json_text(scenario);
  }

  // The child inherits the environment: set the extra entries for the launch only.
  std::vector<std::string> names;
  for (const auto& entry : options.environment) {
    // Splitting at the first equals sign lets a value contain others: "A=b=c" sets A to "b=c".
    const auto eq = entry.find('=');
    names.push_back(entry.substr(0, eq));
    setenv(names.back().c_str(), entry.substr(eq + 1).c_str(), 1);
  }
  child_->process.emplace(
      child_->io, bin / "obs64.exe", options.args, bp::process_start_dir(bin),
      bp::process_stdio{nullptr, fs::path(work_ / "stdout.txt"), fs::path(work_ / "stderr.txt")});
  for (const auto& name : names) unsetenv(name.c_str());
}

// The process is stopped and waited for before its directory is removed. The calls report through
// an error code, so a failure here doesn't throw from the destructor.
SimProcess::~SimProcess() {
  boost::system::error_code ec;
  if (child_->process && child_->process->running(ec)) {
    child_->process->terminate(ec);
    child_->process->wait(ec);
  }
  fs::remove_all(work_, ec);
}

void SimProcess::wait_listening() {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  asio::io_context io;
  for (;;) {
    // Each attempt needs a fresh socket. The one that connects is closed on return, as it only
    // probes the port.
    asio::ip::tcp::socket socket(io);
    boost::system::error_code ec;
    socket.connect({asio::ip::make_address_v4("127.0.0.1"), static_cast<unsigned short>(port_)},
                   ec);
    if (!ec) return;
    // Checking the process first ends the wait early, with its error output, if it has died.
    ASSERT_TRUE(running()) << "obs-sim ended: " << error_output();
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "obs-sim never listened";
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

bool SimProcess::running() {
  boost::system::error_code ec;
  return child_->process->running(ec);
}

// Returns nothing if the time runs out, and leaves the process running. The exit code is read only
// after running() has reported the end.
std::optional<int> SimProcess::wait_exit(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (running()) {
    if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return child_->process->exit_code();
}

std::string SimProcess::error_output() const {
  std::ifstream in(work_ / "stderr.txt");
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<boost::json::object> SimProcess::truth_log() const {
  return read_json_lines(work_ / "truth.jsonl");
}

std::vector<boost::json::object> SimProcess::request_log() const {
  return read_json_lines(work_ / "requests.jsonl");
}

}  // namespace obs_sim_test
