/*
 * Turns the text values of a model's metadata into typed facts. `read_model_info` looks up the
 * keys and hands the text to the parsers, which share `LiteralScanner`, a cursor that moves
 * forward over one literal. Bad names surface as std::runtime_error, while a bad size or stride
 * becomes an absent value. The parsers also check that nothing but space is left at the end, so a
 * valid start followed by other text is rejected.
 */
#include "text_detector/runtime/model_info.hpp"

#include <cctype>
#include <charconv>
#include <map>
#include <stdexcept>

#include "common/utf8.hpp"

namespace tds::runtime {

namespace {

/// Highest class number accepted, so that a hostile dict can't ask for a huge table.
constexpr long long MAX_CLASS_NUMBER = 100000;

[[noreturn]] void malformed(std::string_view what) {
  throw std::runtime_error("malformed model metadata: " + std::string(what));
}

void append_escaped(std::string& out, unsigned long code_point) {
  if (code_point > 0x10ffff) malformed("escape beyond Unicode");
  append_utf8(out, static_cast<char32_t>(code_point));
}

/// Reads the plain Python literals that exporters write: whole numbers, quoted strings and
/// punctuation.
class LiteralScanner {
 public:
  explicit LiteralScanner(std::string_view text) : text_(text) {}

  bool at_end() {
    skip_space();
    return pos_ == text_.size();
  }

  /// Consumes `c` when it comes next.
  bool accept(char c) {
    skip_space();
    if (pos_ < text_.size() && text_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }

  void expect(char c) {
    if (!accept(c)) malformed(std::string("expected '") + c + "'");
  }

  bool next_is_string() {
    skip_space();
    return pos_ < text_.size() && (text_[pos_] == '\'' || text_[pos_] == '"');
  }

  // from_chars takes a minus but no plus, so a plus is skipped by hand. On failure, overflow
  // included, only the leading space is consumed. `640.5` gives 640 and leaves `.5`, which the
  // caller must catch with `at_end` or `expect`.
  std::optional<long long> integer() {
    skip_space();
    const char* begin = text_.data() + pos_;
    const char* end = text_.data() + text_.size();
    if (begin != end && *begin == '+') ++begin;
    long long value = 0;
    const auto [ptr, ec] = std::from_chars(begin, end, value);
    if (ec != std::errc()) return std::nullopt;
    pos_ = static_cast<std::size_t>(ptr - text_.data());
    return value;
  }

  // Ends at the same kind of quote that opened the string, so `"it's"` needs no escape. Throws
  // when the text ends first, also right after a backslash.
  std::string string() {
    skip_space();
    if (!next_is_string()) malformed("expected a quoted string");
    const char quote = text_[pos_++];
    std::string out;
    while (true) {
      if (pos_ >= text_.size()) malformed("unterminated string");
      const char c = text_[pos_++];
      if (c == quote) return out;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (pos_ >= text_.size()) malformed("unterminated string");
      const char e = text_[pos_++];
      switch (e) {
        case '\\':
        case '\'':
        case '"':
          out += e;
          break;
        case 'n':
          out += '\n';
          break;
        case 't':
          out += '\t';
          break;
        case 'r':
          out += '\r';
          break;
        case 'x':
          append_escaped(out, hex(2));
          break;
        case 'u':
          append_escaped(out, hex(4));
          break;
        case 'U':
          append_escaped(out, hex(8));
          break;
        // An escape not listed here keeps its backslash: `\d` stays two characters.
        default:
          out += '\\';
          out += e;
      }
    }
  }

 private:
  void skip_space() {
    while (pos_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos_]))) ++pos_;
  }

  // Checks the length first so that the end pointer stays inside the text. from_chars stops at the
  // first character that is no hex digit, so the full width must be consumed: `\x4g` fails instead
  // of giving 4.
  unsigned long hex(std::size_t digits) {
    if (text_.size() - pos_ < digits) malformed("short escape");
    unsigned long value = 0;
    const auto [ptr, ec] =
        std::from_chars(text_.data() + pos_, text_.data() + pos_ + digits, value, 16);
    if (ec != std::errc() || ptr != text_.data() + pos_ + digits) malformed("bad escape");
    pos_ += digits;
    return value;
  }

  // A view, not a copy: the text must outlive the scanner.
  std::string_view text_;
  // Never passes text_.size(); the subtraction in `hex` would wrap if it did.
  std::size_t pos_ = 0;
};

// Accepts a key bare or quoted, `0` or `'0'`. A quoted key must be a number to its last character,
// so `'1a'` is malformed.
long long class_number(LiteralScanner& scanner) {
  std::optional<long long> number;
  if (scanner.next_is_string()) {
    const auto text = scanner.string();
    long long value = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec == std::errc() && ptr == text.data() + text.size()) number = value;
  } else {
    number = scanner.integer();
  }
  if (!number) malformed("class number expected in names");
  // A negative number would wrap to a huge index when `names_from_dict` casts it to std::size_t.
  if (*number < 0 || *number > MAX_CLASS_NUMBER) malformed("class number out of range in names");
  return *number;
}

std::vector<std::string> names_from_dict(LiteralScanner& scanner) {
  std::map<long long, std::string> by_number;
  while (!scanner.accept('}')) {
    const long long number = class_number(scanner);
    scanner.expect(':');
    // A number given twice keeps its last name, as in a Python dict.
    by_number[number] = scanner.string();
    // After a comma the loop looks for the closing brace again, so a trailing comma is fine;
    // without one the dict must end here.
    if (!scanner.accept(',')) {
      scanner.expect('}');
      break;
    }
  }
  std::vector<std::string> names;
  if (by_number.empty()) return names;
  // The map is sorted, so its last key sets the size: `{0: 'a', 2: 'b'}` gives the three names a,
  // 1, b. An empty map has no last key, hence the return above.
  names.resize(static_cast<std::size_t>(by_number.rbegin()->first) + 1);
  for (std::size_t i = 0; i < names.size(); ++i) names[i] = std::to_string(i);
  for (auto& [number, name] : by_number) names[static_cast<std::size_t>(number)] = std::move(name);
  return names;
}

// Position gives the class number here. `close` lets the same loop read lists and tuples.
std::vector<std::string> names_from_list(LiteralScanner& scanner, char close) {
  std::vector<std::string> names;
  while (!scanner.accept(close)) {
    names.push_back(scanner.string());
    if (!scanner.accept(',')) {
      scanner.expect(close);
      break;
    }
  }
  return names;
}

}  // namespace

std::vector<std::string> parse_names(std::string_view literal) {
  LiteralScanner scanner(literal);
  std::vector<std::string> names;
  if (scanner.accept('{')) {
    names = names_from_dict(scanner);
  } else if (scanner.accept('[')) {
    names = names_from_list(scanner, ']');
  } else if (scanner.accept('(')) {
    names = names_from_list(scanner, ')');
  } else {
    malformed("names must be a dict or a list");
  }
  if (!scanner.at_end()) malformed("trailing text after names");
  // Both readers accept empty brackets, so `{}` and `[]` are turned down here.
  if (names.empty()) malformed("names are empty");
  return names;
}

std::optional<ImageSize> parse_imgsz(std::string_view literal) {
  try {
    LiteralScanner scanner(literal);
    std::optional<long long> height;
    std::optional<long long> width;
    const bool bracket = scanner.accept('[');
    const bool paren = !bracket && scanner.accept('(');
    height = scanner.integer();
    // A lone number, `[640]` and `[640,]` all keep this width and mean a square.
    width = height;
    if (bracket || paren) {
      if (scanner.accept(',')) {
        if (auto second = scanner.integer()) width = second;
        scanner.accept(',');
      }
      scanner.expect(bracket ? ']' : ')');
    }
    if (!scanner.at_end() || !height || !width) return std::nullopt;
    constexpr long long MAX_SIDE = 1 << 16;
    // Checked while still long long, so that the casts to int below can't lose anything.
    if (*height <= 0 || *width <= 0 || *height > MAX_SIDE || *width > MAX_SIDE) {
      return std::nullopt;
    }
    return ImageSize{static_cast<int>(*height), static_cast<int>(*width)};
  } catch (const std::runtime_error&) {
    return std::nullopt;
  }
}

// Needs no try block: `integer` and `at_end` report failure by their return values.
std::optional<int> parse_stride(std::string_view literal) {
  LiteralScanner scanner(literal);
  const auto value = scanner.integer();
  if (!value || !scanner.at_end() || *value <= 0 || *value > (1 << 16)) return std::nullopt;
  return static_cast<int>(*value);
}

ModelInfo read_model_info(const OnnxModelFacts& facts) {
  ModelInfo info;
  const auto names = facts.metadata_value("names");
  if (!names) throw std::runtime_error("the model has no class names in its metadata");
  info.names = parse_names(*names);
  info.task = facts.metadata_value("task");
  if (const auto imgsz = facts.metadata_value("imgsz")) info.imgsz = parse_imgsz(*imgsz);
  if (const auto stride = facts.metadata_value("stride")) info.stride = parse_stride(*stride);
  return info;
}

}  // namespace tds::runtime
