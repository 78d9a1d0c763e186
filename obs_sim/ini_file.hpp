#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace obs_sim {

/// The key=value lines of an INI file, by [section]. Names are case-sensitive, keys and values
/// are trimmed of blanks, lines starting with ';' or '#' are comments, a later key wins.
class IniFile {
 public:
  static IniFile parse(std::string_view text);
  /// Reads `path`; a file that is missing or unreadable gives an empty IniFile.
  static IniFile load(const std::filesystem::path& path);

  std::optional<std::string> get(std::string_view section, std::string_view key) const;

 private:
  std::map<std::string, std::map<std::string, std::string, std::less<>>, std::less<>> sections_;
};

}  // namespace obs_sim
