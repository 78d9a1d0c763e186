#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tds {

/// The key=value lines of an INI file, read as OBS reads its global.ini: UTF-8 with an optional
/// byte-order mark, LF or CRLF line ends; "[name]" opens a section; section names, keys and
/// values are trimmed of blanks, and section names and keys compare without regard to ASCII
/// case; lines that start with ';' or '#', lines before the first section and keys with an
/// empty value are left out; "\\", "\n" and "\r" in a value stand for a backslash, LF and CR.
/// When a key appears twice in a section, the first one counts.
class IniFile {
 public:
  static IniFile parse(std::string_view text);
  /// Reads `path`; a file that is missing or unreadable gives an empty IniFile.
  static IniFile load(const std::filesystem::path& path);

  std::optional<std::string> get(std::string_view section, std::string_view key) const;

 private:
  struct Entry {
    std::string section;
    std::string key;
    std::string value;
  };
  std::vector<Entry> entries_;
};

/// A key of an INI section and its new value; nothing removes the key.
using IniValue = std::pair<std::string, std::optional<std::string>>;

/// `text` (an INI file, as IniFile reads it) with `values` written into `section`: in the first
/// section of that name, a key's first line becomes "Key=value" and its further lines go; keys that
/// are not there follow the section's last entry; a missing section is added at the end. Every
/// other line stays as it is, and so do a byte-order mark and CRLF line ends. Values are escaped
/// as IniFile reads them.
std::string with_ini_values(std::string_view text, std::string_view section,
                            const std::vector<IniValue>& values);

}  // namespace tds
