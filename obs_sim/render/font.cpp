/*
 * Rasterises characters with FreeType and blends them into images. A Font fills its glyph caches
 * on demand, even through const methods and without a lock, so threads sharing one must take
 * turns. Entries are not removed, so returned references last as long as the Font.
 */
#include "font.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <map>
#include <opencv2/imgproc.hpp>
#include <stdexcept>
#include <utility>

namespace obs_sim {

namespace {

FT_Library freetype_library() {
  struct Library {
    FT_Library handle = nullptr;
    Library() {
      if (FT_Init_FreeType(&handle) != 0) throw std::runtime_error("FreeType failed to start");
    }
    ~Library() { FT_Done_FreeType(handle); }
  };
  static Library library;
  return library.handle;
}

}  // namespace

struct Font::Face {
  FT_Face handle = nullptr;
  ~Face() {
    if (handle) FT_Done_Face(handle);
  }
};

Font::Font(const std::string& path, int pixel_size, int face_index)
    : face_(std::make_unique<Face>()), pixel_size_(pixel_size) {
  if (FT_New_Face(freetype_library(), path.c_str(), face_index, &face_->handle) != 0)
    throw std::runtime_error("cannot load font " + path);
  // If this throws, `face_` is already built, so its destructor releases the face.
  if (FT_Set_Pixel_Sizes(face_->handle, 0, static_cast<FT_UInt>(pixel_size)) != 0)
    throw std::runtime_error("cannot size font " + path);
  // FreeType gives these in 1/64 pixel, with the descender negative below the baseline. Both are
  // rounded up: 1189 (18.6 pixels) gives 19.
  const auto& metrics = face_->handle->size->metrics;
  ascent_ = static_cast<int>((metrics.ascender + 63) >> 6);
  descent_ = static_cast<int>((-metrics.descender + 63) >> 6);
}

Font::~Font() = default;

const Glyph& Font::glyph(char32_t c) const {
  if (auto it = glyphs_.find(c); it != glyphs_.end()) return it->second;
  Glyph g;
  const FT_UInt index = FT_Get_Char_Index(face_->handle, c);
  g.present = index != 0 || c == U' ';
  // A failed load leaves an empty glyph with advance 0, which is cached too.
  if (FT_Load_Glyph(face_->handle, index, FT_LOAD_RENDER) == 0) {
    const FT_GlyphSlot slot = face_->handle->glyph;
    const FT_Bitmap& bitmap = slot->bitmap;
    g.left = slot->bitmap_left;
    g.top = slot->bitmap_top;
    g.advance = static_cast<int>((slot->advance.x + 32) >> 6);
    if (bitmap.width > 0 && bitmap.rows > 0 && bitmap.pixel_mode == FT_PIXEL_MODE_GRAY) {
      // The pixels must be copied because the next load reuses the slot, and row by row because
      // `pitch` can differ from the width.
      g.coverage.create(static_cast<int>(bitmap.rows), static_cast<int>(bitmap.width), CV_8UC1);
      for (int y = 0; y < g.coverage.rows; ++y)
        std::copy_n(bitmap.buffer + y * bitmap.pitch, bitmap.width, g.coverage.ptr<uchar>(y));
    }
  }
  return glyphs_.emplace(c, std::move(g)).first->second;
}

const Glyph& Font::outlined(char32_t c, int reach) const {
  // `reach` fills the upper 32 bits and the character the lower: reach 2 with U+0041 gives
  // 0x200000041.
  const uint64_t key = (static_cast<uint64_t>(reach) << 32) | c;
  if (auto it = outlined_.find(key); it != outlined_.end()) return it->second;
  // This copy shares its pixels with the cached plain glyph. The dilation below leaves those
  // intact because its larger result gets a new buffer.
  Glyph g = glyph(c);
  if (!g.coverage.empty() && reach > 0) {
    cv::Mat padded;
    cv::copyMakeBorder(g.coverage, padded, reach, reach, reach, reach, cv::BORDER_CONSTANT, 0);
    cv::dilate(padded, g.coverage,
               cv::getStructuringElement(cv::MORPH_RECT, {2 * reach + 1, 2 * reach + 1}));
    // Moves the origin with the padding, so the outline stays centred on the plain glyph; the
    // advance is unchanged.
    g.left -= reach;
    g.top += reach;
  }
  return outlined_.emplace(key, std::move(g)).first->second;
}

std::shared_ptr<const Font> load_font(const std::string& path, int pixel_size) {
  freetype_library();  // made first so that it outlives every font kept below
  static std::map<std::pair<std::string, int>, std::shared_ptr<const Font>> fonts;
  // If loading throws, the slot stays null and the next call tries again.
  auto& slot = fonts[{path, pixel_size}];
  if (!slot) slot = std::make_shared<const Font>(path, pixel_size);
  return slot;
}

void draw_glyph(cv::Mat& image, const Glyph& g, cv::Point pen, const cv::Vec3b& color,
                double opacity) {
  if (g.coverage.empty()) return;
  const int x0 = pen.x + g.left;
  const int y0 = pen.y - g.top;
  // Runs from 0 to 256, so full opacity keeps the coverage exact: (255 * 256) >> 8 = 255.
  const int scale = static_cast<int>(std::clamp(opacity, 0.0, 1.0) * 256.0 + 0.5);
  // Clips to the image: x0 = -3 starts at column 3, and a glyph wholly outside gives an empty
  // range.
  const int ya = std::max(0, -y0), yb = std::min(g.coverage.rows, image.rows - y0);
  const int xa = std::max(0, -x0), xb = std::min(g.coverage.cols, image.cols - x0);
  for (int y = ya; y < yb; ++y) {
    const uchar* cov = g.coverage.ptr<uchar>(y);
    auto* px = image.ptr<cv::Vec3b>(y0 + y) + x0;
    for (int x = xa; x < xb; ++x) {
      const int a = (cov[x] * scale) >> 8;
      if (a == 0) continue;
      for (int ch = 0; ch < 3; ++ch)
        px[x][ch] = static_cast<uchar>((color[ch] * a + px[x][ch] * (255 - a) + 127) / 255);
    }
  }
}

}  // namespace obs_sim
