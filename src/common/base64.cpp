/*
 * Converts between bytes and base64 text. Encoding turns three bytes at a time into four
 * characters. Decoding takes whole groups of four through tables built at compile time, and from
 * the first group with any other character goes on one character at a time. Both stages write
 * through the same pointer into an oversized buffer, which is cut to length at the end.
 */
#include "common/base64.hpp"

#include <array>
#include <stdexcept>

namespace tds {
namespace {

constexpr char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint8_t INVALID = 0xFF;
// Like INVALID, it lies above the largest data value, 63, so `< 64` is enough to recognise data.
constexpr std::uint8_t PAD = 0xFE;

constexpr std::array<std::uint8_t, 256> make_decode_table() {
  std::array<std::uint8_t, 256> table{};
  for (auto& entry : table) entry = INVALID;
  for (std::uint8_t i = 0; i < 64; ++i) table[static_cast<unsigned char>(ALPHABET[i])] = i;
  table['='] = PAD;
  return table;
}

constexpr auto DECODE = make_decode_table();

// For the fast path: the value of a character at position `shift` of a group of four, already in
// place within the group's 24 bits; bit 31 marks a character outside the alphabet (or "=").
constexpr std::uint32_t NOT_DATA = 0x80000000u;

// "B" has the value 1, so at shift 18 its entry is 0x40000. The four shifts use separate bits, so
// a group is joined with plain ORs.
constexpr std::array<std::uint32_t, 256> make_shifted_table(int shift) {
  std::array<std::uint32_t, 256> table{};
  for (int c = 0; c < 256; ++c)
    table[c] = DECODE[c] < 64 ? static_cast<std::uint32_t>(DECODE[c]) << shift : NOT_DATA;
  return table;
}

constexpr auto DECODE0 = make_shifted_table(18);
constexpr auto DECODE1 = make_shifted_table(12);
constexpr auto DECODE2 = make_shifted_table(6);
constexpr auto DECODE3 = make_shifted_table(0);

}  // namespace

std::string base64_encode(std::span<const std::uint8_t> bytes) {
  // Rounds up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8 characters. The "=" fill is the
  // padding, left wherever nothing is written over it.
  std::string out((bytes.size() + 2) / 3 * 4, '=');
  char* o = out.data();
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    *o++ = ALPHABET[v >> 18];
    *o++ = ALPHABET[(v >> 12) & 0x3F];
    *o++ = ALPHABET[(v >> 6) & 0x3F];
    *o++ = ALPHABET[v & 0x3F];
  }
  // One byte left gives two characters and keeps "==", two give three and keep "=": the single
  // byte 0x4D becomes "TQ==".
  if (const std::size_t rest = bytes.size() - i; rest > 0) {
    std::uint32_t v = bytes[i] << 16;
    if (rest == 2) v |= bytes[i + 1] << 8;
    *o++ = ALPHABET[v >> 18];
    *o++ = ALPHABET[(v >> 12) & 0x3F];
    if (rest == 2) *o++ = ALPHABET[(v >> 6) & 0x3F];
  }
  return out;
}

std::string base64_encode(std::string_view bytes) {
  return base64_encode(
      std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::vector<std::uint8_t> base64_decode(std::string_view text) {
  // Three bytes per whole group and three spare for an incomplete one, so neither stage can write
  // past the end.
  std::vector<std::uint8_t> out(text.size() / 4 * 3 + 3);
  std::uint8_t* o = out.data();
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* const end = p + text.size();

  // Fast path: whole groups of four alphabet characters.
  while (end - p >= 4) {
    const std::uint32_t v = DECODE0[p[0]] | DECODE1[p[1]] | DECODE2[p[2]] | DECODE3[p[3]];
    // `p` has not moved yet, so the slow path reads this whole group again.
    if (v & NOT_DATA) break;
    o[0] = static_cast<std::uint8_t>(v >> 16);
    o[1] = static_cast<std::uint8_t>(v >> 8);
    o[2] = static_cast<std::uint8_t>(v);
    o += 3;
    p += 4;
  }

  // Slow path: skips characters outside the alphabet and handles padding.
  std::uint32_t quad = 0;
  int quad_pos = 0;
  int pads = 0;
  for (; p < end; ++p) {
    const std::uint8_t v = DECODE[*p];
    if (v == INVALID) continue;
    if (v == PAD) {
      // In "TQ==" two characters are in, so the first "=" makes 3 and the second 4, which ends the
      // text. A "=" before the second character of a group is ignored.
      if (quad_pos >= 2 && quad_pos + ++pads >= 4) {
        quad_pos = 0;  // the padded group is complete; nothing after it is read
        break;
      }
      continue;
    }
    pads = 0;
    quad = (quad << 6) | v;
    // Each byte is written as soon as its 8 bits are there: "TQ" gives the 12 bits 0x4D0, and
    // shifting by 4 leaves 0x4D. The casts cut off bits already written.
    switch (++quad_pos) {
      case 2:
        *o++ = static_cast<std::uint8_t>(quad >> 4);
        break;
      case 3:
        *o++ = static_cast<std::uint8_t>(quad >> 2);
        break;
      case 4:
        *o++ = static_cast<std::uint8_t>(quad);
        quad_pos = 0;
        quad = 0;
        break;
      default:
        break;
    }
  }
  // An unfinished group is left over, as in "TQ" without its padding.
  if (quad_pos != 0) throw std::invalid_argument("base64: incorrect padding");
  out.resize(static_cast<std::size_t>(o - out.data()));
  if (out.empty()) throw std::invalid_argument("base64: empty payload");
  return out;
}

}  // namespace tds
