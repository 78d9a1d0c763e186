/*
 * Reads whole files and replaces them by way of a temporary neighbour. The new contents are
 * written and closed first, and only then moved over the target, so a failed write never touches
 * the old file.
 */
#include "platform/files.hpp"

#include <cerrno>
#include <fstream>
#include <sstream>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#endif

namespace tds {
namespace {

void move_over(const std::filesystem::path& from, const std::filesystem::path& to) {
#ifdef _WIN32
  if (!::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    throw std::system_error(static_cast<int>(::GetLastError()), std::system_category(),
                            "cannot replace the file");
#else
  std::filesystem::rename(from, to);
#endif
}

}  // namespace

std::optional<std::string> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void replace_file(const std::filesystem::path& path, std::string_view contents) {
  std::filesystem::create_directories(path.parent_path());
  std::filesystem::path temporary = path;
  // Staying in the target's folder lets the move be a plain rename within one file system.
  temporary += ".tds-new";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
    // Closing flushes the buffered data, so the check below also catches errors that show up only
    // then.
    out.close();
    if (!out) {
      std::error_code ignored;
      std::filesystem::remove(temporary, ignored);
      throw std::system_error(errno ? errno : EIO, std::generic_category(),
                              "cannot write the file");
    }
  }
  try {
    move_over(temporary, path);
  } catch (...) {
    // The non-throwing remove keeps a failed cleanup from hiding the original error.
    std::error_code ignored;
    std::filesystem::remove(temporary, ignored);
    throw;
  }
}

}  // namespace tds
