#include "font_catalog.hpp"

#include <filesystem>

namespace obs_sim {

namespace {

const std::string kDejaVu = "/usr/share/fonts/truetype/dejavu/";
const std::string kNoto = "/usr/share/fonts/opentype/noto/";

std::vector<FontFamily> all_families() {
  return {
      {"sans", kDejaVu + "DejaVuSans.ttf"},
      {"sans-bold", kDejaVu + "DejaVuSans-Bold.ttf"},
      {"sans-oblique", kDejaVu + "DejaVuSans-Oblique.ttf"},
      {"sans-condensed", kDejaVu + "DejaVuSansCondensed.ttf"},
      {"sans-light", kDejaVu + "DejaVuSans-ExtraLight.ttf"},
      {"serif", kDejaVu + "DejaVuSerif.ttf"},
      {"serif-bold", kDejaVu + "DejaVuSerif-Bold.ttf"},
      {"serif-italic", kDejaVu + "DejaVuSerif-Italic.ttf"},
      {"serif-condensed", kDejaVu + "DejaVuSerifCondensed.ttf"},
      {"mono", kDejaVu + "DejaVuSansMono.ttf"},
      {"mono-bold", kDejaVu + "DejaVuSansMono-Bold.ttf"},
      {"cjk-sans", kNoto + "NotoSansCJK-Regular.ttc", true},
      {"cjk-sans-bold", kNoto + "NotoSansCJK-Bold.ttc", true},
      {"cjk-serif", kNoto + "NotoSerifCJK-Regular.ttc", true},
      {"cjk-serif-bold", kNoto + "NotoSerifCJK-Bold.ttc", true},
  };
}

}  // namespace

const std::vector<FontFamily>& installed_font_families() {
  static const std::vector<FontFamily> families = [] {
    std::vector<FontFamily> found;
    for (auto& family : all_families())
      if (std::filesystem::exists(family.path)) found.push_back(std::move(family));
    return found;
  }();
  return families;
}

const FontFamily* find_font_family(const std::string& name) {
  for (const auto& family : installed_font_families())
    if (family.name == name) return &family;
  return nullptr;
}

}  // namespace obs_sim
