/*
 * Reads one environment variable, treating an empty value like an unset one on both platforms.
 */
#include "platform/environment.hpp"

#ifdef _WIN32
#include <windows.h>

#include <filesystem>

#include "platform/paths.hpp"
#else
#include <cstdlib>
#endif

namespace tds {

std::optional<std::string> environment_variable(const char* name) {
#ifdef _WIN32
  const std::string narrow(name);
  const std::wstring wide_name(narrow.begin(), narrow.end());
  const DWORD size = ::GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
  // The size counts the terminating null: 0 means unset, 1 means empty.
  if (size <= 1) return std::nullopt;
  std::wstring value(size, L'\0');
  // On success the second call returns the length without the null, so "abc" is sized 4, then
  // trimmed to 3.
  value.resize(::GetEnvironmentVariableW(wide_name.c_str(), value.data(), size));
  return path_text(std::filesystem::path(value));
#else
  const char* value = std::getenv(name);
  if (!value || !*value) return std::nullopt;
  return std::string(value);
#endif
}

}  // namespace tds
