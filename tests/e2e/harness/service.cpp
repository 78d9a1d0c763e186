/*
 * Runs the service as a child process and collects its output. The constructor prepares arguments
 * and environment, forks, and starts a thread that splits the pipe's bytes into lines. That thread
 * appends to the shared list under the mutex and wakes waiters, while the query methods take the
 * same mutex and work on the list or a copy. The destructor ends the child first and the reader
 * second, so that late output is still collected.
 */
#include "e2e/harness/service.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdlib>
#include <stdexcept>

#include "e2e/harness/processes.hpp"
#include "support/log_lines.hpp"

extern char** environ;

namespace tds::e2e {

// Lines with a varying tail are matched by prefix, the fixed ones in full.
bool is_service_log_line(std::string_view line) {
  const auto& lines = testing::SERVICE_LOG_LINES;
  return line.starts_with("Error: ") || line.starts_with("OBS refused the password") ||
         std::ranges::find(lines, line) != lines.end();
}

Service::Service(const WorkDir& work, std::vector<std::string> extra_args, int port,
                 std::vector<std::string> program)
    : port_(port) {
  std::vector<std::string> args = std::move(program);
  args.insert(args.end(),
              {"--port", std::to_string(port_), "--obs-port", std::to_string(work.obs_port())});
  args.insert(args.end(), extra_args.begin(), extra_args.end());
  std::vector<char*> argv;
  // These pointers lead into the strings of `args`, which must not change from here until the
  // exec.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  // The environment: ours, less OBS_PASSWORD (the working directory's global.ini is the
  // password's source unless a test passes --obs-password), plus the work dir's variables.
  const auto extra_env = work.environment();
  std::vector<std::string> env_strings;
  for (char** e = environ; *e; ++e) {
    const std::string_view entry(*e);
    const std::string key(entry.substr(0, entry.find('=')));
    // An inherited variable that the work dir also sets is dropped here, so the child never gets
    // two entries for it.
    if (key == "OBS_PASSWORD" || extra_env.contains(key)) continue;
    env_strings.emplace_back(entry);
  }
  for (const auto& [key, value] : extra_env) env_strings.push_back(key + "=" + value);
  std::vector<char*> envp;
  // Pointers are taken only once the list is complete, since growing it could move the strings.
  for (auto& e : env_strings) envp.push_back(e.data());
  envp.push_back(nullptr);

  int pipe_fds[2];
  // Close-on-exec keeps the pipe's original descriptors out of the new program. The copy that dup2
  // makes as descriptor 1 does not inherit the flag and stays open.
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  // Built before the fork, so the child need not allocate memory between fork and exec.
  const std::string dir = work.path().string();
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlive the test
    const int null_fd = ::open("/dev/null", O_RDONLY);
    if (null_fd < 0 || ::dup2(null_fd, 0) < 0 || ::dup2(pipe_fds[1], 1) < 0 ||
        ::chdir(dir.c_str()) != 0)
      ::_exit(127);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(pipe_fds[1]);
  reader_ = std::thread([this, fd = pipe_fds[0]] { read_output(fd); });
}

Service::~Service() {
  if (!exit_status_) {
    ::kill(pid_, SIGKILL);
    wait_exit(std::chrono::seconds(10));
  }
  // Whatever is still in the pipe arrives within the reader's next polls.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // The reader looks at this flag only when a poll finds nothing to read, so output already
  // waiting is taken first.
  stop_reading_ = true;
  if (reader_.joinable()) reader_.join();
}

void Service::read_output(int fd) {
  std::string pending;
  char buffer[4096];
  for (;;) {
    // Poll so that destruction can end the reader even while a stray OBS holds the pipe open.
    pollfd pfd{fd, POLLIN, 0};
    const int ready = ::poll(&pfd, 1, 100);
    if (ready == 0) {
      if (stop_reading_) break;
      continue;
    }
    const ssize_t n = ready < 0 ? -1 : ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    pending.append(buffer, static_cast<std::size_t>(n));
    std::size_t eol;
    // One read may bring several lines or part of one: after "ab\ncd", "ab" is stored and "cd"
    // waits for its newline.
    while ((eol = pending.find('\n')) != std::string::npos) {
      std::string line = pending.substr(0, eol);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      pending.erase(0, eol + 1);
      std::lock_guard lock(mutex_);
      lines_.push_back(std::move(line));
      changed_.notify_all();
    }
  }
  ::close(fd);
}

std::vector<std::string> Service::lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

std::vector<std::string> Service::log_lines() const {
  std::vector<std::string> own;
  // lines() returns a copy, so moving strings out of it leaves the stored ones intact.
  for (auto& line : lines())
    if (is_service_log_line(line)) own.push_back(std::move(line));
  return own;
}

bool Service::wait_for_line(std::string_view line, int count,
                            std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  // The wait releases the mutex, letting the reader add lines, and checks lines already present
  // before it sleeps.
  return changed_.wait_for(lock, timeout,
                           [&] { return std::count(lines_.begin(), lines_.end(), line) >= count; });
}

void Service::signal(int signal) {
  ::kill(pid_, signal);
}

std::optional<int> Service::wait_exit(std::chrono::milliseconds timeout) {
  // A child can be reaped only once, so the first result is kept for later calls and for the
  // destructor.
  if (exit_status_) return exit_status_;
  wait_until(
      [&] {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) != pid_) return false;
        // Death by SIGKILL (9) gives 137.
        exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return true;
      },
      timeout);
  return exit_status_;
}

}  // namespace tds::e2e
