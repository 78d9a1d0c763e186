#ifdef _WIN32

#include <windows.h>

#include <cstdlib>
#include <string>
#include <system_error>
#include <utility>

#include "platform/child_process.hpp"
#include "platform/paths.hpp"

namespace tds {
namespace {

struct Registration {
  HANDLE handle;
  bool ended;
};

// Never destroyed, so that the exit hook can still walk it late in shutdown.
std::vector<Registration>& registry() {
  static auto* registrations = new std::vector<Registration>;
  return *registrations;
}

void kill_at_exit() {
  kill_registered_children();
}

std::system_error last_error(const std::string& what) {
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

// One argument as the C runtime's and CommandLineToArgvW's parsing reads it back: quoted when
// empty or holding blanks or quotes; backslashes doubled only before a quote.
void append_argument(std::wstring& line, const std::wstring& argument) {
  if (!line.empty()) line += L' ';
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += argument;
    return;
  }
  line += L'"';
  for (auto it = argument.begin();; ++it) {
    std::size_t backslashes = 0;
    for (; it != argument.end() && *it == L'\\'; ++it) ++backslashes;
    if (it == argument.end()) {
      line.append(backslashes * 2, L'\\');
      break;
    }
    if (*it == L'"') {
      line.append(backslashes * 2 + 1, L'\\');
    } else {
      line.append(backslashes, L'\\');
    }
    line += *it;
  }
  line += L'"';
}

std::wstring command_line(const std::filesystem::path& program,
                          const std::vector<std::string>& args) {
  std::wstring line;
  append_argument(line, program.wstring());
  for (const auto& arg : args) append_argument(line, path_from_text(arg).wstring());
  return line;
}

}  // namespace

ChildProcess ChildProcess::launch(const std::filesystem::path& program,
                                  const std::vector<std::string>& args,
                                  const std::filesystem::path& working_directory) {
  check_launch_paths(program, working_directory);
  // The working directory is entered before the program starts: resolve the program first.
  const auto executable = std::filesystem::absolute(program);
  const HANDLE job = kill_on_close_job();

  // Started suspended, the child runs only once it is in the job, so that nothing it starts
  // itself escapes the job.
  std::wstring line = command_line(executable, args);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!::CreateProcessW(executable.c_str(), line.data(), nullptr, nullptr, FALSE,
                        CREATE_SUSPENDED | CREATE_UNICODE_ENVIRONMENT, nullptr,
                        working_directory.c_str(), &startup, &info))
    throw last_error("cannot launch " + path_text(program));
  if (!::AssignProcessToJobObject(job, info.hProcess) ||
      ::ResumeThread(info.hThread) == static_cast<DWORD>(-1)) {
    const auto error = last_error("cannot start " + path_text(program) + " in the job");
    ::TerminateProcess(info.hProcess, 1);
    ::CloseHandle(info.hThread);
    ::CloseHandle(info.hProcess);
    throw error;
  }
  ::CloseHandle(info.hThread);

  static const bool hooked = (std::atexit(&kill_at_exit), true);
  (void)hooked;
  registry().push_back({info.hProcess, false});
  return ChildProcess(static_cast<int>(info.dwProcessId), info.hProcess);
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), handle_(std::exchange(other.handle_, nullptr)) {}

ChildProcess::~ChildProcess() {
  if (handle_ == nullptr) return;
  if (running()) {
    ::TerminateProcess(handle_, 1);
    ::WaitForSingleObject(handle_, INFINITE);
  }
  for (auto& registration : registry())
    if (registration.handle == handle_) registration.ended = true;
  ::CloseHandle(handle_);
}

void ChildProcess::kill() {
  if (running() && !::TerminateProcess(handle_, 1)) throw last_error("kill");
}

bool ChildProcess::running() {
  return handle_ != nullptr && ::WaitForSingleObject(handle_, 0) == WAIT_TIMEOUT;
}

void kill_registered_children() noexcept {
  for (const auto& registration : registry())
    if (!registration.ended) ::TerminateProcess(registration.handle, 1);
}

}  // namespace tds

#endif
