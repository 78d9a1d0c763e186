#include "common/base64.hpp"

#include <array>
#include <stdexcept>

namespace tds {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint8_t kInvalid = 0xFF;
constexpr std::uint8_t kPad = 0xFE;

constexpr std::array<std::uint8_t, 256> make_decode_table() {
  std::array<std::uint8_t, 256> table{};
  for (auto& entry : table) entry = kInvalid;
  for (std::uint8_t i = 0; i < 64; ++i) table[static_cast<unsigned char>(kAlphabet[i])] = i;
  table['='] = kPad;
  return table;
}

constexpr auto kDecode = make_decode_table();

}  // namespace

std::string base64_encode(std::span<const std::uint8_t> bytes) {
  std::string out((bytes.size() + 2) / 3 * 4, '=');
  char* o = out.data();
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    *o++ = kAlphabet[v >> 18];
    *o++ = kAlphabet[(v >> 12) & 0x3F];
    *o++ = kAlphabet[(v >> 6) & 0x3F];
    *o++ = kAlphabet[v & 0x3F];
  }
  if (const std::size_t rest = bytes.size() - i; rest > 0) {
    std::uint32_t v = bytes[i] << 16;
    if (rest == 2) v |= bytes[i + 1] << 8;
    *o++ = kAlphabet[v >> 18];
    *o++ = kAlphabet[(v >> 12) & 0x3F];
    if (rest == 2) *o++ = kAlphabet[(v >> 6) & 0x3F];
  }
  return out;
}

std::string base64_encode(std::string_view bytes) {
  return base64_encode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::vector<std::uint8_t> base64_decode(std::string_view text) {
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 4 * 3 + 3);
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* const end = p + text.size();

  // Fast path: whole groups of four alphabet characters.
  while (end - p >= 4) {
    const std::uint8_t a = kDecode[p[0]], b = kDecode[p[1]], c = kDecode[p[2]], d = kDecode[p[3]];
    if ((a | b | c | d) & 0xC0) break;
    const std::uint32_t v = (a << 18) | (b << 12) | (c << 6) | d;
    out.push_back(static_cast<std::uint8_t>(v >> 16));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
    p += 4;
  }

  // Slow path: skips characters outside the alphabet and handles padding.
  std::uint32_t quad = 0;
  int quad_pos = 0;
  int pads = 0;
  for (; p < end; ++p) {
    const std::uint8_t v = kDecode[*p];
    if (v == kInvalid) continue;
    if (v == kPad) {
      if (quad_pos >= 2 && quad_pos + ++pads >= 4) {
        quad_pos = 0;  // the padded group is complete; nothing after it is read
        break;
      }
      continue;
    }
    pads = 0;
    quad = (quad << 6) | v;
    switch (++quad_pos) {
      case 2: out.push_back(static_cast<std::uint8_t>(quad >> 4)); break;
      case 3: out.push_back(static_cast<std::uint8_t>(quad >> 2)); break;
      case 4:
        out.push_back(static_cast<std::uint8_t>(quad));
        quad_pos = 0;
        quad = 0;
        break;
      default: break;
    }
  }
  if (quad_pos != 0) throw std::invalid_argument("base64: incorrect padding");
  if (out.empty()) throw std::invalid_argument("base64: empty payload");
  return out;
}

}  // namespace tds
