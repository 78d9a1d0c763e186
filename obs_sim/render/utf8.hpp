/*
 * Decodes in one forward pass: the lead byte gives the sequence length, and each continuation byte
 * adds six bits.
 */
#pragma once

#include <string>
#include <string_view>

namespace obs_sim {

/// Decodes UTF-8 into code points; a malformed sequence becomes U+FFFD.
inline std::u32string utf8_decode(std::string_view text) {
  std::u32string out;
  for (size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const int extra = lead < 0x80           ? 0
                      : (lead >> 5) == 0x6  ? 1
                      : (lead >> 4) == 0xE  ? 2
                      : (lead >> 3) == 0x1E ? 3
                                            : -1;
    bool ok = extra >= 0 && i + extra < text.size();
    // Keeps the lead byte's payload bits: for E3 81 82, 0xE3 & 0x0F is 3, and the two further
    // bytes make it 0x3042.
    char32_t cp = extra > 0 ? (lead & (0x3F >> extra)) : lead;
    for (int k = 1; ok && k <= extra; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      ok = (next >> 6) == 0x2;
      cp = (cp << 6) | (next & 0x3F);
    }
    out.push_back(ok ? cp : U'\uFFFD');
    // A malformed sequence skips one byte, so decoding can resume at the next lead byte.
    i += ok ? extra + 1 : 1;
  }
  return out;
}

}  // namespace obs_sim
