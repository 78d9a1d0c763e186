#ifndef _WIN32

#define BOOST_PROCESS_USE_STD_FS 1

#include "platform/child_process.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/optional.hpp>  // Boost.Process 1.81 uses these without including them
#include <type_traits>
//
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/process/v2/process.hpp>
#include <boost/process/v2/start_dir.hpp>
#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "platform/paths.hpp"

namespace tds {
namespace {

namespace bp = boost::process::v2;

struct Registration {
  int pid;
  bool ended;
};

// Never destroyed, so that the exit hook and signal handling can still walk it late in shutdown.
std::vector<Registration>& registry() {
  static auto* registrations = new std::vector<Registration>;
  return *registrations;
}

void kill_at_exit() {
  kill_registered_children();
}

// Makes the child die with the service even when the service is killed outright.
struct DieWithParent {
  pid_t parent;

  bp::error_code on_exec_setup(bp::posix::default_launcher&, const bp::filesystem::path&,
                               const char* const*) const {
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) == -1) return bp::detail::get_last_error();
    if (::getppid() != parent) ::_exit(EXIT_FAILURE);  // the parent is already gone
    return {};
  }
};

void mark_ended(int pid) {
  for (auto& registration : registry())
    if (registration.pid == pid && !registration.ended) registration.ended = true;
}

}  // namespace

ChildProcess ChildProcess::launch(const std::filesystem::path& program,
                                  const std::vector<std::string>& args,
                                  const std::filesystem::path& working_directory) {
  check_launch_paths(program, working_directory);
  // The working directory is entered before the program starts: resolve the program first.
  const auto executable = std::filesystem::absolute(program);

  boost::asio::io_context context;
  bp::error_code ec;
  bp::default_process_launcher launcher;
  bp::process process =
      launcher(context.get_executor(), ec, executable, args,
               bp::process_start_dir(working_directory), DieWithParent{::getpid()});
  if (ec) throw std::system_error(ec, "cannot launch " + path_text(program));
  const int pid = process.id();

  static const bool hooked = (std::atexit(&kill_at_exit), true);
  (void)hooked;
  process.detach();  // from here on this class owns the child
  registry().push_back({pid, false});
  return ChildProcess(pid);
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), reaped_(other.reaped_) {}

ChildProcess::~ChildProcess() {
  if (pid_ <= 0 || reaped_) return;
  if (::waitpid(pid_, nullptr, WNOHANG) == 0) {
    ::kill(pid_, SIGKILL);
    while (::waitpid(pid_, nullptr, 0) == -1 && errno == EINTR) {
    }
  }
  mark_ended(pid_);
}

void ChildProcess::kill() {
  if (pid_ <= 0 || reaped_) return;
  if (::kill(pid_, SIGKILL) == -1 && errno != ESRCH)
    throw std::system_error(errno, std::system_category(), "kill");
}

bool ChildProcess::running() {
  if (pid_ <= 0 || reaped_) return false;
  if (::waitpid(pid_, nullptr, WNOHANG) == 0) return true;
  reaped_ = true;
  mark_ended(pid_);
  return false;
}

void kill_registered_children() noexcept {
  for (const auto& registration : registry())
    if (!registration.ended) ::kill(registration.pid, SIGKILL);
}

}  // namespace tds

#endif
