#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tds {

/// The bytes of the file at `path`; nothing when it is missing or can't be read.
std::optional<std::string> read_file(const std::filesystem::path& path);

/// Replaces the file at `path` with `contents` as a whole: writes a temporary file beside it, then
/// renames it over `path` (MoveFileExW on Windows), so that a reader sees the old file or the new
/// one, never a part. Creates the missing folders. Throws std::system_error on failure, leaving
/// the old file as it was.
void replace_file(const std::filesystem::path& path, std::string_view contents);

}  // namespace tds
