/*
 * Reads INI text into entries and edits such text without disturbing the rest. IniFile::parse
 * collects section, key and value, which get then searches in file order. with_ini_values works on
 * the raw lines instead, so comments, blank lines and other entries stay in place. Values are
 * escaped on writing and unescaped on parsing, so one with line breaks still fits on a single
 * line. Section and key names match regardless of ASCII case.
 */
#include "common/ini.hpp"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace tds {
namespace {

std::string_view trim(std::string_view s) {
  // "\r" counts as blank because lines are split at "\n", which leaves it at the end of a CRLF
  // line.
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

bool same_ignoring_case(std::string_view a, std::string_view b) {
  const auto lower = [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  };
  // This form of std::equal also compares the lengths, so "Port" does not match "Ports".
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [&](char x, char y) { return lower(x) == lower(y); });
}

std::string unescape(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    const char next = i + 1 < value.size() ? value[i + 1] : '\0';
    // Both characters of an escape are consumed together, so an escaped backslash followed by "n"
    // gives a backslash and an "n", not a line break. Any other backslash, also one at the very
    // end, is kept as it is.
    if (value[i] == '\\' && (next == '\\' || next == 'n' || next == 'r')) {
      out += next == 'n' ? '\n' : next == 'r' ? '\r' : '\\';
      ++i;
    } else {
      out += value[i];
    }
  }
  return out;
}

std::string escape(std::string_view value) {
  std::string out;
  for (const char c : value) {
    if (c == '\\')
      out += "\\\\";
    else if (c == '\n')
      out += "\\n";
    else if (c == '\r')
      out += "\\r";
    else
      out += c;
  }
  return out;
}

// The section name of a "[name]" line, or nothing for any other line.
std::optional<std::string_view> section_of(std::string_view line) {
  line = trim(line);
  if (line.empty() || line.front() != '[') return std::nullopt;
  // Without a "]" find returns npos and the rest of the line is the name: "[Name" gives "Name".
  return trim(line.substr(1, line.find(']') - 1));
}

// The key of a "key=value" line, or nothing for any other line.
std::optional<std::string_view> key_of(std::string_view line) {
  line = trim(line);
  const auto eq = line.find('=');
  if (line.empty() || line.front() == ';' || line.front() == '#' || eq == std::string_view::npos)
    return std::nullopt;
  return trim(line.substr(0, eq));
}

}  // namespace

// Edits the first section of that name: a matching entry is replaced where it stands, its
// repetitions are dropped, and values without an entry are added after the section's last one. A
// value of nullopt removes the entry. If the section is missing, it is added at the end.
std::string with_ini_values(std::string_view text, std::string_view section,
                            const std::vector<IniValue>& values) {
  // A single CRLF anywhere in the text makes the added lines end in CRLF.
  const std::string_view eol = text.find("\r\n") != std::string_view::npos ? "\r\n" : "\n";
  const auto entry = [&](const IniValue& v) {
    return v.first + "=" + escape(*v.second) + std::string(eol);
  };

  std::vector<std::string> lines;  // each with its line end, if it has one
  while (!text.empty()) {
    const auto end = text.find('\n');
    lines.emplace_back(text.substr(0, end == std::string_view::npos ? text.size() : end + 1));
    text.remove_prefix(lines.back().size());
  }
  // Completes the last line, so that text added after it starts on a line of its own.
  if (!lines.empty() && lines.back().back() != '\n') lines.back() += eol;

  std::vector<bool> written(values.size(), false);
  std::string out;
  // Index in `out` after the last entry of the section so far; npos while outside it.
  std::size_t section_end = std::string::npos;
  bool section_done = false;
  const auto close_section = [&] {
    std::string missing;
    for (std::size_t i = 0; i < values.size(); ++i)
      if (!written[i] && values[i].second) missing += entry(values[i]);
    // Inserts after the last entry rather than at the end of `out`, so blank lines and comments
    // that close the section stay below the new entries.
    out.insert(section_end, missing);
    section_end = std::string::npos;
    // Later sections of the same name are then copied unchanged.
    section_done = true;
  };
  for (const std::string& line : lines) {
    // A byte order mark would hide the "[" of a header on the first line. It is skipped only for
    // recognition; the line is copied with it.
    const std::string_view content =
        std::string_view(line).substr(out.empty() && line.starts_with("\xEF\xBB\xBF") ? 3 : 0);
    if (const auto name = section_of(content)) {
      if (section_end != std::string::npos) close_section();
      out += line;
      // Starts right after the header, so a section without entries gets the new ones directly
      // below it.
      if (!section_done && same_ignoring_case(*name, section)) section_end = out.size();
      continue;
    }
    if (section_end != std::string::npos) {
      if (const auto key = key_of(content)) {
        const auto match = std::find_if(values.begin(), values.end(), [&](const IniValue& v) {
          return same_ignoring_case(v.first, *key);
        });
        if (match != values.end()) {
          const auto i = static_cast<std::size_t>(match - values.begin());
          if (!written[i] && match->second) out += entry(*match);
          // Set for a removed entry too; a repetition of the key then finds it set and is dropped
          // as well.
          written[i] = true;
          section_end = out.size();
          continue;
        }
        out += line;
        section_end = out.size();
        continue;
      }
    }
    out += line;
  }
  // No further header follows the last section of the text, so it is closed here.
  if (section_end != std::string::npos) close_section();
  if (!section_done) {
    std::string added;
    for (const auto& v : values)
      if (v.second) added += entry(v);
    // Removing keys from a section that does not exist adds no empty header.
    if (!added.empty()) {
      if (!out.empty() && !out.ends_with(std::string(eol) + std::string(eol)) &&
          out != "\xEF\xBB\xBF")
        out += eol;
      out.append("[").append(section).append("]").append(eol).append(added);
    }
  }
  return out;
}

IniFile IniFile::parse(std::string_view text) {
  IniFile ini;
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  std::optional<std::string> section;
  while (!text.empty()) {
    const auto end = text.find('\n');
    const std::string_view line = trim(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    if (line.empty() || line.front() == ';' || line.front() == '#') continue;
    if (line.front() == '[') {
      section = std::string(trim(line.substr(1, line.find(']') - 1)));
      continue;
    }
    const auto eq = line.find('=');
    // Entries before the first section header are ignored.
    if (!section || eq == std::string_view::npos) continue;
    const std::string_view value = trim(line.substr(eq + 1));
    // An empty value is not stored, so for get "key=" is the same as a missing key.
    if (!value.empty())
      ini.entries_.push_back({*section, std::string(trim(line.substr(0, eq))), unescape(value)});
  }
  return ini;
}

IniFile IniFile::load(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened gives the same result as an empty one.
  if (!in) return {};
  std::ostringstream text;
  text << in.rdbuf();
  return parse(text.str());
}

std::optional<std::string> IniFile::get(std::string_view section, std::string_view key) const {
  // The first of several entries with the same key wins.
  const auto entry = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) {
    return same_ignoring_case(e.section, section) && same_ignoring_case(e.key, key);
  });
  if (entry == entries_.end()) return std::nullopt;
  return entry->value;
}

}  // namespace tds
