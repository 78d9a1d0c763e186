/*
 * Turns a boost::json value into text by walking it recursively and appending to one string that
 * is passed down by reference. Objects, arrays and strings are written here, keys and string
 * values through the same escaping, while the remaining kinds go to Boost's own serializer. The
 * recursion goes as deep as the value is nested.
 */
#include "common/json_text.hpp"

#include <boost/json/serialize.hpp>
#include <cstdint>

#include "common/utf8.hpp"

namespace tds {
namespace {

constexpr char HEX[] = "0123456789abcdef";

void append_u_escape(std::string& out, std::uint32_t unit) {
  out += "\\u";
  out += HEX[(unit >> 12) & 0xF];
  out += HEX[(unit >> 8) & 0xF];
  out += HEX[(unit >> 4) & 0xF];
  out += HEX[unit & 0xF];
}

void append_value(std::string& out, const boost::json::value& v) {
  switch (v.kind()) {
    case boost::json::kind::object: {
      out += '{';
      bool first = true;
      for (const auto& member : v.get_object()) {
        if (!first) out += ", ";
        first = false;
        append_json_string(out, member.key());
        out += ": ";
        append_value(out, member.value());
      }
      out += '}';
      break;
    }
    case boost::json::kind::array: {
      out += '[';
      bool first = true;
      for (const auto& element : v.get_array()) {
        if (!first) out += ", ";
        first = false;
        append_value(out, element);
      }
      out += ']';
      break;
    }
    case boost::json::kind::string:
      append_json_string(out, v.get_string());
      break;
    default:  // numbers, booleans and null have no spacing or escaping of their own
      out += boost::json::serialize(v);
      break;
  }
}

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
  out.reserve(out.size() + text.size() + 2);
  out += '"';
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    const auto u = static_cast<unsigned char>(c);
    // DEL (0x7F) is left out of this range so that it gets escaped, and bytes from 0x80 up must
    // reach the decoder below.
    if (u >= 0x20 && u < 0x7F && c != '"' && c != '\\') {
      out += c;
      ++i;
      continue;
    }
    switch (c) {
      case '"':
        out += "\\\"";
        ++i;
        continue;
      case '\\':
        out += "\\\\";
        ++i;
        continue;
      case '\b':
        out += "\\b";
        ++i;
        continue;
      case '\f':
        out += "\\f";
        ++i;
        continue;
      case '\n':
        out += "\\n";
        ++i;
        continue;
      case '\r':
        out += "\\r";
        ++i;
        continue;
      case '\t':
        out += "\\t";
        ++i;
        continue;
      default:
        break;
    }
    // Moves `i` on by at least one byte, even for malformed input, so the loop ends.
    const std::uint32_t cp = next_code_point(text, i);
    if (cp > 0xFFFF) {
      const std::uint32_t v = cp - 0x10000;
      append_u_escape(out, 0xD800 + (v >> 10));
      append_u_escape(out, 0xDC00 + (v & 0x3FF));
    } else {
      append_u_escape(out, cp);
    }
  }
  out += '"';
}

std::string to_json_text(const boost::json::value& value) {
  std::string out;
  append_value(out, value);
  return out;
}

}  // namespace tds
