/*
 * Maps short family names to font files and offers just those found on disk. The first lookup
 * checks the paths and keeps the result for the rest of the process.
 */
#include "font_catalog.hpp"

#include <filesystem>

namespace obs_sim {

namespace {

// These strings are built at program start, so static initialisers in other source files must not
// ask for the families.
const std::string DEJAVU = "/usr/share/fonts/truetype/dejavu/";
const std::string NOTO = "/usr/share/fonts/opentype/noto/";

std::vector<FontFamily> all_families() {
  return {
      {"sans", DEJAVU + "DejaVuSans.ttf"},
      {"sans-bold", DEJAVU + "DejaVuSans-Bold.ttf"},
      {"sans-oblique", DEJAVU + "DejaVuSans-Oblique.ttf"},
      {"sans-condensed", DEJAVU + "DejaVuSansCondensed.ttf"},
      {"sans-light", DEJAVU + "DejaVuSans-ExtraLight.ttf"},
      {"serif", DEJAVU + "DejaVuSerif.ttf"},
      {"serif-bold", DEJAVU + "DejaVuSerif-Bold.ttf"},
      {"serif-italic", DEJAVU + "DejaVuSerif-Italic.ttf"},
      {"serif-condensed", DEJAVU + "DejaVuSerifCondensed.ttf"},
      {"mono", DEJAVU + "DejaVuSansMono.ttf"},
      {"mono-bold", DEJAVU + "DejaVuSansMono-Bold.ttf"},
      {"cjk-sans", NOTO + "NotoSansCJK-Regular.ttc", true},
      {"cjk-sans-bold", NOTO + "NotoSansCJK-Bold.ttc", true},
      {"cjk-serif", NOTO + "NotoSerifCJK-Regular.ttc", true},
      {"cjk-serif-bold", NOTO + "NotoSerifCJK-Bold.ttc", true},
  };
}

}  // namespace

const std::vector<FontFamily>& installed_font_families() {
  // Filled once, in the order of all_families; fonts installed later are not noticed, and the list
  // can be empty.
  static const std::vector<FontFamily> families = [] {
    std::vector<FontFamily> found;
    for (auto& family : all_families())
      if (std::filesystem::exists(family.path)) found.push_back(std::move(family));
    return found;
  }();
  return families;
}

// Null means either an unknown name or a missing file. Other results point into the static list,
// which doesn't change, so they stay valid.
const FontFamily* find_font_family(const std::string& name) {
  for (const auto& family : installed_font_families())
    if (family.name == name) return &family;
  return nullptr;
}

}  // namespace obs_sim
