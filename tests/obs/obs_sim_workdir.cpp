/*
 * Lays out a throwaway directory tree whose config files name a port picked beforehand, then moves
 * the whole process into it; destruction goes back and deletes the tree. The log path travels to
 * child processes through the environment, so an object must exist before the simulated OBS is
 * started. The log is read back by parsing the file from its start on each call, which the waiting
 * variant repeats until enough lines are there.
 */
#include "obs/obs_sim_workdir.hpp"

#include <unistd.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <chrono>
#include <fstream>
#include <thread>

#include "support/free_port.hpp"

namespace tds::testing {

namespace fs = std::filesystem;
using boost::asio::ip::tcp;
using namespace std::chrono_literals;

bool port_closes(int port) {
  boost::asio::io_context io;
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (std::chrono::steady_clock::now() < deadline) {
    tcp::socket socket(io);
    boost::system::error_code ec;
    socket.connect(
        tcp::endpoint(boost::asio::ip::address_v4::loopback(), static_cast<unsigned short>(port)),
        ec);
    // Any connect error counts as closed. A connection that succeeds means something still
    // listens, so the loop tries again with a fresh socket.
    if (ec) return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

ObsSimWorkdir::ObsSimWorkdir(const boost::json::object& scenario, bool with_program)
    : port_(free_port()) {
  // The process id keeps parallel test processes apart and the counter keeps instances within one
  // apart: the first in process 812 gets obs_client_test_812_1.
  static int count = 0;
  path_ = fs::temp_directory_path() /
          ("obs_client_test_" + std::to_string(::getpid()) + "_" + std::to_string(++count));
  // Process ids are reused, and a request log left by an earlier run would be read as new.
  fs::remove_all(path_);
  fs::create_directories(path_ / "obs/bin/64bit");
  fs::create_directories(path_ / "obs/config/obs-studio");
  fs::create_directories(path_ / "obs/config/obs-sim");
  if (with_program) fs::create_symlink(TDS_OBS_SIM_BINARY, path_ / "obs/bin/64bit/obs64.exe");
  std::ofstream(path_ / "obs/config/obs-studio/global.ini")
      << "[General]\nFirstRun=true\n\n[OBSWebSocket]\nServerEnabled=true\nServerPort=" << port_
      << "\nAuthRequired=true\nServerPassword=" << PASSWORD << "\n";
  std::ofstream(path_ / "obs/config/obs-sim/scenario.json") << boost::json::serialize(scenario);
  ::setenv("OBS_SIM_REQUEST_LOG", (path_ / "requests.jsonl").c_str(), 1);
  if (!scenario.contains("startup_delay")) ::setenv("OBS_SIM_STARTUP_DELAY", "0", 1);
  previous_ = fs::current_path();
  fs::current_path(path_);
}

ObsSimWorkdir::~ObsSimWorkdir() {
  ::unsetenv("OBS_SIM_REQUEST_LOG");
  ::unsetenv("OBS_SIM_STARTUP_DELAY");
  // The directory is left before it is deleted. The error_code overload keeps a failed removal
  // from throwing out of the destructor.
  fs::current_path(previous_);
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

std::vector<boost::json::object> ObsSimWorkdir::requests() const {
  std::vector<boost::json::object> result;
  std::ifstream in(path_ / "requests.jsonl");
  for (std::string line; std::getline(in, line);) {
    boost::system::error_code ec;
    auto value = boost::json::parse(line, ec);
    // Stopping here makes the result a prefix of the log; the next call reads the line again.
    if (ec) break;  // a line still being written
    result.push_back(std::move(value.as_object()));
  }
  return result;
}

std::vector<boost::json::object> ObsSimWorkdir::requests_when(std::size_t count) const {
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  auto result = requests();
  // On time-out the shorter list is returned, so callers must check its size. It can also hold
  // more than `count` entries.
  while (result.size() < count && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
    result = requests();
  }
  return result;
}

}  // namespace tds::testing
