#define BOOST_PROCESS_USE_STD_FS 1

#include "platform/child_process.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/optional.hpp>  // Boost.Process 1.81 uses these without including them
#include <type_traits>
//
#include <boost/process/v2/process.hpp>
#include <boost/process/v2/start_dir.hpp>
#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "platform/paths.hpp"

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace tds {
namespace {

namespace bp = boost::process::v2;

struct Registration {
  int pid;
  bool ended;
#ifdef _WIN32
  HANDLE handle;
#endif
};

// Never destroyed, so that the exit hook and signal handling can still walk it late in shutdown.
std::vector<Registration>& registry() {
  static auto* registrations = new std::vector<Registration>;
  return *registrations;
}

void kill_at_exit() {
  kill_registered_children();
}

void check_paths(const std::filesystem::path& program,
                 const std::filesystem::path& working_directory) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(program, ec))
    throw std::system_error(std::make_error_code(std::errc::no_such_file_or_directory),
                            "cannot launch " + path_text(program));
  if (!std::filesystem::is_directory(working_directory, ec))
    throw std::system_error(std::make_error_code(std::errc::no_such_file_or_directory),
                            "missing working directory " + path_text(working_directory));
}

#ifdef _WIN32
std::system_error last_error(const char* what) {
  return {static_cast<int>(::GetLastError()), std::system_category(), what};
}

// The job that every launched child joins. Its one handle is never closed by hand: when the
// service ends in any way, Windows closes it and so kills every process in the job.
HANDLE kill_on_close_job() {
  static const HANDLE job = [] {
    const HANDLE handle = ::CreateJobObjectW(nullptr, nullptr);
    if (handle == nullptr) throw last_error("CreateJobObject");
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!::SetInformationJobObject(handle, JobObjectExtendedLimitInformation, &limits,
                                   sizeof limits)) {
      const auto error = last_error("SetInformationJobObject");
      ::CloseHandle(handle);
      throw error;
    }
    return handle;
  }();
  return job;
}

// Starts the child suspended and lets it run only once it is in the job, so that nothing it
// starts itself escapes the job. Keeps a handle of its own to the process in `handle`.
struct JoinJob {
  HANDLE job;
  HANDLE* handle;
  bp::error_code* error;

  bp::error_code on_setup(bp::windows::default_launcher& launcher, const bp::filesystem::path&,
                          std::wstring&) const {
    launcher.creation_flags |= CREATE_SUSPENDED;
    return {};
  }

  void on_success(bp::windows::default_launcher& launcher, const bp::filesystem::path&,
                  std::wstring&) const {
    const auto& info = launcher.process_information;
    const HANDLE self = ::GetCurrentProcess();
    if (!::AssignProcessToJobObject(job, info.hProcess) ||
        !::DuplicateHandle(self, info.hProcess, self, handle, 0, FALSE, DUPLICATE_SAME_ACCESS) ||
        ::ResumeThread(info.hThread) == static_cast<DWORD>(-1)) {
      *error = bp::detail::get_last_error();
      ::TerminateProcess(info.hProcess, 1);
    }
  }
};

void mark_ended(HANDLE handle) {
  for (auto& registration : registry())
    if (registration.handle == handle) registration.ended = true;
}
#endif

#ifndef _WIN32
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
#endif

}  // namespace

ChildProcess ChildProcess::launch(const std::filesystem::path& program,
                                  const std::vector<std::string>& args,
                                  const std::filesystem::path& working_directory) {
  check_paths(program, working_directory);
  // The working directory is entered before the program starts: resolve the program first.
  const auto executable = std::filesystem::absolute(program);

  boost::asio::io_context context;
  bp::error_code ec;
  bp::default_process_launcher launcher;
#ifdef _WIN32
  HANDLE handle = nullptr;
  bp::error_code join_error;
  bp::process process = launcher(context.get_executor(), ec, executable, args,
                                 bp::process_start_dir(working_directory),
                                 JoinJob{kill_on_close_job(), &handle, &join_error});
  if (!ec && join_error) {
    process.detach();
    if (handle != nullptr) ::CloseHandle(handle);
    throw std::system_error(join_error, "cannot put " + path_text(program) + " into the job");
  }
#else
  bp::process process =
      launcher(context.get_executor(), ec, executable, args,
               bp::process_start_dir(working_directory), DieWithParent{::getpid()});
#endif
  if (ec) throw std::system_error(ec, "cannot launch " + path_text(program));
  const int pid = process.id();

  static const bool hooked = (std::atexit(&kill_at_exit), true);
  (void)hooked;
#ifdef _WIN32
  process.detach();  // from here on this class owns the child, through its own handle
  registry().push_back({pid, false, handle});
  return ChildProcess(pid, handle);
#else
  process.detach();  // from here on this class owns the child
  registry().push_back({pid, false});
  return ChildProcess(pid);
#endif
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
#ifdef _WIN32
      handle_(std::exchange(other.handle_, nullptr))
#else
      reaped_(other.reaped_)
#endif
{
}

#ifdef _WIN32

ChildProcess::~ChildProcess() {
  if (handle_ == nullptr) return;
  if (running()) {
    ::TerminateProcess(handle_, 1);
    ::WaitForSingleObject(handle_, INFINITE);
  }
  mark_ended(handle_);
  ::CloseHandle(handle_);
}

void ChildProcess::kill() {
  if (handle_ != nullptr && running() && !::TerminateProcess(handle_, 1))
    throw std::system_error(static_cast<int>(::GetLastError()), std::system_category(), "kill");
}

bool ChildProcess::running() {
  return handle_ != nullptr && ::WaitForSingleObject(handle_, 0) == WAIT_TIMEOUT;
}

void kill_registered_children() noexcept {
  for (const auto& registration : registry())
    if (!registration.ended) ::TerminateProcess(registration.handle, 1);
}

#else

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

#endif

}  // namespace tds
