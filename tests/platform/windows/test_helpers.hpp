#pragma once

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

namespace tds::windows_test {

/// windows/platform_helper.cpp's program, built beside the test program.
inline std::filesystem::path helper_program() {
  std::wstring buffer(32768, L'\0');
  buffer.resize(::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size())));
  return std::filesystem::path(buffer).parent_path() / "platform_helper.exe";
}

/// Starts `command_line` with CreateProcessW, outside the platform layer; owns the process handle.
class RawProcess {
 public:
  explicit RawProcess(std::wstring command_line, DWORD flags = 0) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (::CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, FALSE, flags, nullptr,
                         nullptr, &startup, &info)) {
      ::CloseHandle(info.hThread);
      handle_ = info.hProcess;
      pid_ = info.dwProcessId;
    }
  }
  RawProcess(const RawProcess&) = delete;
  RawProcess& operator=(const RawProcess&) = delete;
  ~RawProcess() {
    if (handle_ == nullptr) return;
    ::TerminateProcess(handle_, 1);
    ::CloseHandle(handle_);
  }
  bool started() const { return handle_ != nullptr; }
  HANDLE handle() const { return handle_; }
  DWORD pid() const { return pid_; }

 private:
  HANDLE handle_ = nullptr;
  DWORD pid_ = 0;
};

/// A handle to process `pid` that can wait for it (closed on destruction).
class ProcessWatch {
 public:
  explicit ProcessWatch(DWORD pid)
      : handle_(::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE, pid)) {}
  ProcessWatch(const ProcessWatch&) = delete;
  ProcessWatch& operator=(const ProcessWatch&) = delete;
  ~ProcessWatch() {
    if (handle_ != nullptr) ::CloseHandle(handle_);
  }
  bool valid() const { return handle_ != nullptr; }
  /// Whether the process has ended within 30 s.
  bool ends() const { return ::WaitForSingleObject(handle_, 30000) == WAIT_OBJECT_0; }
  bool running() const { return ::WaitForSingleObject(handle_, 0) == WAIT_TIMEOUT; }
  HANDLE handle() const { return handle_; }

 private:
  HANDLE handle_;
};

/// The first line of `file` once it has one (30 s at most).
inline std::optional<std::string> wait_for_line(const std::filesystem::path& file) {
  using namespace std::chrono_literals;
  for (auto deadline = std::chrono::steady_clock::now() + 30s;
       std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(20ms)) {
    std::ifstream in(file);
    std::string line;
    if (std::getline(in, line) && !in.eof()) return line;
  }
  return std::nullopt;
}

/// A fresh empty folder below the temporary directory, removed on destruction.
class TempDir {
 public:
  explicit TempDir(const std::filesystem::path& name)
      : path_(std::filesystem::temp_directory_path() / name) {
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

/// `path` quoted for a command line.
inline std::wstring quoted(const std::filesystem::path& path) {
  return L"\"" + path.wstring() + L"\"";
}

}  // namespace tds::windows_test
