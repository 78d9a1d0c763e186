/*
 * Starts child programs and watches them. A Process forks and execs its program; from then on a
 * reader thread splits the piped output into lines under `mutex_`, and callers wait on `changed_`
 * for the lines they need. The exit status is collected by reap() alone, on which running(),
 * wait_exit() and the destructor rest; they share `exit_status_` without a lock, so they belong on
 * one thread. The /proc scan finds processes by working directory, whoever started them.
 */
#include "support/processes.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <stdexcept>

extern char** environ;

namespace tds::testing {

namespace fs = std::filesystem;

namespace {

std::vector<std::string> child_environment(const ProcessOptions& options) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string_view entry(*e);
    const std::string key(entry.substr(0, entry.find('=')));
    // An inherited entry that will be replaced is skipped here, so no name appears twice. A name
    // listed both as unset and as set ends up set.
    if (std::ranges::find(options.unset_environment, key) != options.unset_environment.end() ||
        options.environment.contains(key))
      continue;
    env.emplace_back(entry);
  }
  for (const auto& [key, value] : options.environment) env.push_back(key + "=" + value);
  return env;
}

// The pointers borrow from `strings`, which must stay alive and unchanged until execve; the null
// at the end is what execve stops at.
std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> result;
  for (auto& s : strings) result.push_back(s.data());
  result.push_back(nullptr);
  return result;
}

}  // namespace

Process::Process(ProcessOptions options) {
  if (options.argv.empty()) throw std::invalid_argument("no program to start");
  // Everything that allocates is done before the fork. Another thread may hold the allocator's
  // lock at that moment, and in the child nobody would ever release it.
  auto argv = pointers(options.argv);
  auto env_strings = child_environment(options);
  auto envp = pointers(env_strings);
  const std::string dir = options.dir.string();
  const std::string stderr_file = options.stderr_file.string();

  int pipe_fds[2];
  // Close-on-exec keeps both ends out of other programs started meanwhile, which would otherwise
  // hold the pipe open. The copy that dup2 makes as descriptor 1 lacks the flag and survives
  // execve.
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlive the test
    const int null_fd = ::open("/dev/null", O_RDONLY);
    // A failed setup step ends the child with status 127, the same as a failed execve; _exit skips
    // the exit handlers copied from the parent.
    if (null_fd < 0 || ::dup2(null_fd, 0) < 0 || ::dup2(pipe_fds[1], 1) < 0) ::_exit(127);
    if (!stderr_file.empty()) {
      const int err_fd = ::open(stderr_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (err_fd < 0 || ::dup2(err_fd, 2) < 0) ::_exit(127);
    }
    if (!dir.empty() && ::chdir(dir.c_str()) != 0) ::_exit(127);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(pipe_fds[1]);
  reader_ = std::thread([this, fd = pipe_fds[0]] { read_output(fd); });
}

Process::~Process() {
  if (!exit_status_) {
    ::kill(pid_, SIGKILL);
    wait_exit(std::chrono::seconds(10));
  }
  // Whatever is still in the pipe arrives within the reader's next polls.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // The reader looks at this flag only after a poll has found nothing for 100 ms, so output
  // already in the pipe is read first.
  stop_reading_ = true;
  if (reader_.joinable()) reader_.join();
}

void Process::read_output(int fd) {
  std::string pending;
  char buffer[4096];
  for (;;) {
    // Poll so that destruction can end the reader even while a stray child holds the pipe open.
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
    // A line counts only once its newline has come: after "ab\ncd", "ab" is published and "cd"
    // waits for the next read.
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

std::vector<std::string> Process::lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

bool Process::wait_for_line(std::string_view line, int count,
                            std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout,
                           [&] { return std::count(lines_.begin(), lines_.end(), line) >= count; });
}

void Process::signal(int signal) {
  ::kill(pid_, signal);
}

bool Process::reap(int options) {
  // waitpid yields a child's status only once, so the stored one answers all later calls.
  if (exit_status_) return true;
  int status = 0;
  if (::waitpid(pid_, &status, options) != pid_) return false;
  // Death by SIGKILL (9) gives 137.
  exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return true;
}

bool Process::running() {
  return !reap(WNOHANG);
}

std::optional<int> Process::wait_exit(std::chrono::milliseconds timeout) {
  wait_until([&] { return reap(WNOHANG); }, timeout);
  return exit_status_;
}

std::vector<int> processes_in(const fs::path& dir) {
  std::error_code ec;
  // The kernel reports each cwd with links resolved, so `dir` must be resolved too before
  // comparing.
  const fs::path wanted = fs::canonical(dir, ec);
  std::vector<int> pids;
  if (ec) return pids;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code link_ec;
    if (fs::read_symlink(entry.path() / "cwd", link_ec) != wanted || link_ec) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    std::getline(stat, line);
    // The line reads like "12 (my prog) S 1 ...". The name may itself hold spaces and parentheses,
    // so the state letter is found two characters after the last one.
    const auto close_paren = line.rfind(')');
    if (close_paren != std::string::npos && close_paren + 2 < line.size() &&
        line[close_paren + 2] == 'Z')
      continue;
    pids.push_back(std::stoi(name));
  }
  return pids;
}

std::vector<int> obs_processes(const fs::path& work) {
  return processes_in(work / "obs/bin/64bit");
}

bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    // Checked once more, since the condition may have come true during the last sleep.
    if (std::chrono::steady_clock::now() >= deadline) return condition();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

}  // namespace tds::testing
