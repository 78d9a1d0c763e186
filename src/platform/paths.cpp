/*
 * Converts between paths and UTF-8 text and checks what a process launch needs beforehand. The
 * checks use the same conversion to name the offending path in their errors.
 */
#include "platform/paths.hpp"

#include <system_error>

namespace tds {

std::string path_text(const std::filesystem::path& path) {
  const auto text = path.u8string();
  return {text.begin(), text.end()};
}

std::filesystem::path path_from_text(std::string_view text) {
  // The char8_t string tells the path constructor that the text is UTF-8, whatever the platform's
  // narrow encoding.
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

void check_launch_paths(const std::filesystem::path& program,
                        const std::filesystem::path& working_directory) {
  // The error-code overloads return false on failure, so a path that can't be examined is reported
  // as missing.
  std::error_code ec;
  if (!std::filesystem::is_regular_file(program, ec))
    throw std::system_error(std::make_error_code(std::errc::no_such_file_or_directory),
                            "cannot launch " + path_text(program));
  if (!std::filesystem::is_directory(working_directory, ec))
    throw std::system_error(std::make_error_code(std::errc::no_such_file_or_directory),
                            "missing working directory " + path_text(working_directory));
}

}  // namespace tds
