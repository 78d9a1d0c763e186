#include "text_detection_server/protocol.hpp"

#include <array>
#include <boost/json/value.hpp>
#include <cstdint>

#include "common/json_read.hpp"
#include "common/json_text.hpp"
#include "common/utf8.hpp"

namespace tds {
namespace {

enum class Encoding { UTF8, UTF16LE, UTF16BE, UTF32LE, UTF32BE };

std::uint32_t unit_at(std::string_view bytes, std::size_t i, std::size_t width, bool little) {
  std::uint32_t unit = 0;
  for (std::size_t k = 0; k < width; ++k) {
    const auto b = static_cast<unsigned char>(bytes[i + (little ? width - 1 - k : k)]);
    unit = (unit << 8) | b;
  }
  return unit;
}

std::string decode_utf16(std::string_view bytes, bool little) {
  if (bytes.size() % 2 != 0) throw ProtocolError("UTF-16 text of odd length");
  std::string out;
  out.reserve(bytes.size() / 2);
  for (std::size_t i = 0; i < bytes.size(); i += 2) {
    std::uint32_t cp = unit_at(bytes, i, 2, little);
    if (cp >= 0xDC00 && cp <= 0xDFFF) throw ProtocolError("unpaired UTF-16 surrogate");
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      if (i + 4 > bytes.size()) throw ProtocolError("unpaired UTF-16 surrogate");
      const std::uint32_t low = unit_at(bytes, i + 2, 2, little);
      if (low < 0xDC00 || low > 0xDFFF) throw ProtocolError("unpaired UTF-16 surrogate");
      cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
      i += 2;
    }
    append_utf8(out, cp);
  }
  return out;
}

std::string decode_utf32(std::string_view bytes, bool little) {
  if (bytes.size() % 4 != 0) throw ProtocolError("UTF-32 text of incomplete length");
  std::string out;
  out.reserve(bytes.size() / 4);
  for (std::size_t i = 0; i < bytes.size(); i += 4) {
    const std::uint32_t cp = unit_at(bytes, i, 4, little);
    if (!is_scalar_value(cp)) throw ProtocolError("invalid UTF-32 code point");
    append_utf8(out, cp);
  }
  return out;
}

bool starts_with(std::string_view bytes, std::string_view prefix) {
  return bytes.substr(0, prefix.size()) == prefix;
}

// The encoding of JSON bytes: a byte-order mark if there is one, else the zero bytes among the
// first four (JSON text starts with an ASCII character).
Encoding detect_encoding(std::string_view& bytes) {
  using namespace std::string_view_literals;
  const struct {
    std::string_view bom;
    Encoding encoding;
  } marks[] = {{"\x00\x00\xFE\xFF"sv, Encoding::UTF32BE},
               {"\xFF\xFE\x00\x00"sv, Encoding::UTF32LE},
               {"\xFE\xFF"sv, Encoding::UTF16BE},
               {"\xFF\xFE"sv, Encoding::UTF16LE},
               {"\xEF\xBB\xBF"sv, Encoding::UTF8}};
  for (const auto& mark : marks) {
    if (starts_with(bytes, mark.bom)) {
      bytes.remove_prefix(mark.bom.size());
      return mark.encoding;
    }
  }
  const auto zero = [&](std::size_t i) { return bytes[i] == '\0'; };
  if (bytes.size() >= 4) {
    if (zero(0)) return zero(1) ? Encoding::UTF32BE : Encoding::UTF16BE;
    if (zero(1)) return zero(2) && zero(3) ? Encoding::UTF32LE : Encoding::UTF16LE;
  } else if (bytes.size() == 2) {
    if (zero(0)) return Encoding::UTF16BE;
    if (zero(1)) return Encoding::UTF16LE;
  }
  return Encoding::UTF8;
}

// The UTF-8 text of a binary payload (byte-order mark dropped).
std::string decode_json_bytes(std::string_view bytes) {
  switch (detect_encoding(bytes)) {
    case Encoding::UTF8:
      return std::string(bytes);
    case Encoding::UTF16LE:
      return decode_utf16(bytes, true);
    case Encoding::UTF16BE:
      return decode_utf16(bytes, false);
    case Encoding::UTF32LE:
      return decode_utf32(bytes, true);
    case Encoding::UTF32BE:
      return decode_utf32(bytes, false);
  }
  return {};
}

// The text of one outgoing message: {"type": ..., "name": ..., "data": {...}}.
std::string message(std::string_view type, std::string_view name, boost::json::object data) {
  boost::json::object envelope;
  envelope["type"] = type;
  envelope["name"] = name;
  envelope["data"] = std::move(data);
  return to_json_text(envelope);
}

}  // namespace

std::string event(std::string_view name, boost::json::object data) {
  return message("event", name, std::move(data));
}

std::string response(std::string_view name, boost::json::object data) {
  return message("response", name, std::move(data));
}

std::optional<Request> read_request(const ClientMessage& message) {
  const std::string text = message.binary ? decode_json_bytes(message.payload) : message.payload;
  boost::system::error_code ec;
  const boost::json::value value = read_json(text, ec);
  if (ec) throw ProtocolError("message is not JSON: " + ec.message());
  const boost::json::object* object = value.if_object();
  if (!object) throw ProtocolError("message is not a JSON object");
  const boost::json::value* name = object->if_contains("name");
  if (!name) throw ProtocolError("message has no \"name\"");
  const boost::json::string* name_text = name->if_string();
  if (!name_text) return std::nullopt;
  const boost::json::value* data = object->if_contains("data");
  return Request{std::string(*name_text), data ? *data : boost::json::value()};
}

std::string window_of(const Request& request) {
  const boost::json::object* data = request.data.if_object();
  if (!data) throw ProtocolError(request.name + " without an object \"data\"");
  const boost::json::value* window = data->if_contains("window");
  if (!window) throw ProtocolError(request.name + " without \"window\"");
  if (!window->is_string()) throw ProtocolError(request.name + " with a \"window\" not a string");
  return std::string(window->get_string());
}

}  // namespace tds
