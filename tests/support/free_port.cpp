#include "support/free_port.hpp"

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <thread>

namespace tds::testing {
namespace {

namespace fs = std::filesystem;

// Below Linux's ephemeral range (32768-60999) and above the well-known services.
constexpr int FIRST_PORT = 20000;
constexpr int LAST_PORT = 32767;

// Whether a plain bind to the loopback port succeeds (no listener, connection or TIME_WAIT holds
// it), or with `connect` whether a connection to it does.
bool port_takes(int port, bool connect = false) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) throw std::runtime_error("socket() failed");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<unsigned short>(port));
  const auto* address = reinterpret_cast<const sockaddr*>(&addr);
  const bool ok =
      (connect ? ::connect(fd, address, sizeof addr) : ::bind(fd, address, sizeof addr)) == 0;
  ::close(fd);
  return ok;
}

// Reserves `port` for the rest of this process's life: the lock on its file below the temporary
// directory keeps every other test process on the machine, in any network namespace, from being
// handed it too. A port's server may be down for a while, between two OBS launches say; without
// the lock, a test beside this one could pick the port then, and this test's next server could
// not bind it, or its client would reach the other test's server. Returns the lock's descriptor,
// or -1 when another process holds the port.
int reserve(int port) {
  static const fs::path dir = fs::temp_directory_path() / "tds-test-ports";
  std::error_code ignored;
  fs::create_directories(dir, ignored);
  const int fd = ::open((dir / std::to_string(port)).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) throw std::runtime_error("cannot reserve ports in " + dir.string());
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return fd;
  ::close(fd);
  return -1;
}

}  // namespace

int free_port() {
  // Random picks keep test programs that run side by side apart from each other.
  static std::mt19937 random(std::random_device{}() ^ static_cast<unsigned>(::getpid()));
  std::uniform_int_distribution<int> pick(FIRST_PORT, LAST_PORT);
  for (int attempt = 0; attempt < 1000; ++attempt) {
    const int port = pick(random);
    const int lock = reserve(port);
    if (lock < 0) continue;
    if (port_takes(port)) return port;  // the lock stays until the process ends
    ::close(lock);
  }
  throw std::runtime_error("no free port between 20000 and 32767");
}

bool port_closes(int port) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    if (!port_takes(port, true)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

}  // namespace tds::testing
