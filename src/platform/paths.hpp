#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tds {

/// The path as UTF-8 text, for messages and logs (on Windows `path::string()` would use the ANSI
/// code page and fail on names outside it).
std::string path_text(const std::filesystem::path& path);

/// The path that UTF-8 text names.
std::filesystem::path path_from_text(std::string_view text);

/// Throws std::system_error (no such file or directory) unless `program` is a regular file and
/// `working_directory` a directory.
void check_launch_paths(const std::filesystem::path& program,
                        const std::filesystem::path& working_directory);

}  // namespace tds
