// Helper program of the Windows platform tests. Modes (first argument):
//   show-args ARGS...        writes its working directory and ARGS, one a line (UTF-8), to
//                            args.txt in its working directory
//   sleep                    sleeps until killed
//   spawn PIDFILE            starts "sleep" itself with CreateProcessW, writes that pid, sleeps
//   launch PIDFILE MODE...   starts itself with MODE... through ChildProcess::launch, writes the
//                            child's pid, sleeps (killed outright by the test)
//   signals FILE             waits for a termination request; writes "signal N" to FILE, exits 0
#include <windows.h>
// after windows.h, which it needs
#include <shellapi.h>

#include <boost/asio/io_context.hpp>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/child_process.hpp"
#include "platform/paths.hpp"
#include "platform/signals.hpp"

namespace {

namespace fs = std::filesystem;

std::vector<std::wstring> arguments() {
  int count = 0;
  wchar_t** list = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  std::vector<std::wstring> args(list, list + count);
  ::LocalFree(list);
  return args;
}

fs::path own_path() {
  std::wstring buffer(32768, L'\0');
  buffer.resize(::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size())));
  return buffer;
}

void write_pid(const fs::path& file, unsigned long pid) {
  std::ofstream(file) << pid << "\n";
}

[[noreturn]] void sleep_forever() {
  for (;;) ::Sleep(INFINITE);
}

}  // namespace

int main() {
  const auto args = arguments();
  if (args.size() < 2) return 2;
  const std::wstring mode = args[1];
  if (mode == L"show-args") {
    std::ofstream out("args.txt", std::ios::binary);
    out << tds::path_text(fs::current_path()) << "\n";
    for (std::size_t i = 2; i < args.size(); ++i) out << tds::path_text(args[i]) << "\n";
    return 0;
  }
  if (mode == L"sleep") sleep_forever();
  if (mode == L"spawn" && args.size() == 3) {
    std::wstring command = L"\"" + own_path().wstring() + L"\" sleep";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                          &startup, &info))
      return 1;
    write_pid(args[2], info.dwProcessId);
    sleep_forever();
  }
  if (mode == L"launch" && args.size() >= 4) {
    std::vector<std::string> child_args;
    for (std::size_t i = 3; i < args.size(); ++i) child_args.push_back(tds::path_text(args[i]));
    auto child = tds::ChildProcess::launch(own_path(), child_args, ".");
    write_pid(args[2], static_cast<unsigned long>(child.pid()));
    sleep_forever();
  }
  if (mode == L"signals" && args.size() == 3) {
    boost::asio::io_context io;
    const fs::path file = args[2];
    tds::TerminationSignals signals(io.get_executor(), [&](int number) {
      std::ofstream(file) << "signal " << number << "\n";
      io.stop();
    });
    std::ofstream(fs::path(file).concat(".ready")) << "ready\n";
    io.run();
    return 0;
  }
  return 2;
}
