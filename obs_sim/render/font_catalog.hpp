#pragma once

#include <string>
#include <vector>

namespace obs_sim {

/// A font family that scenes may use, from a Debian font package.
struct FontFamily {
  std::string name;  ///< e.g. "serif-bold", "cjk-sans"
  std::string path;
  bool cjk = false;  ///< has Japanese glyphs
};

/// The families whose files are installed on this machine, in a fixed order.
const std::vector<FontFamily>& installed_font_families();

/// The installed family named `name`, or nullptr.
const FontFamily* find_font_family(const std::string& name);

}  // namespace obs_sim
