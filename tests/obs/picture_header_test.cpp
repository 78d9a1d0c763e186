/*
 * Checks picture_size(), which reads width and height out of encoded bytes, on pictures OpenCV
 * encodes on the spot. One test wants the right size from whole pictures and, from each shorter
 * prefix, that size or none. The other wants no size from foreign or altered bytes.
 */
#include "obs/picture_header.hpp"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <string>
#include <vector>

namespace tds {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes encode(int width, int height, const std::string& extension,
             const std::vector<int>& params = {}) {
  Bytes bytes;
  EXPECT_TRUE(cv::imencode(extension, cv::Mat(height, width, CV_8UC3, cv::Scalar(10, 200, 30)),
                           bytes, params));
  return bytes;
}

// A JPEG with the segments OBS's encoder may put before the frame: an Exif APP1, a comment
// with fill bytes before its marker, and a restart interval.
Bytes jpeg_with_segments_before_the_frame() {
  const Bytes plain = encode(64, 48, ".jpg");
  Bytes bytes(plain.begin(), plain.begin() + 2);
  // Each length counts its own two bytes but not the marker: 00 08 spans itself and the six bytes
  // "Exif", 0, 0; 00 04 spans itself and "hi".
  const Bytes extra = {0xFF, 0xE1, 0x00, 0x08, 'E',  'x',  'i', 'f', 0x00, 0x00,  //
                       0xFF, 0xFF, 0xFF, 0xFE, 0x00, 0x04, 'h', 'i',              //
                       0xFF, 0xDD, 0x00, 0x04, 0x00, 0x10};
  bytes.insert(bytes.end(), extra.begin(), extra.end());
  bytes.insert(bytes.end(), plain.begin() + 2, plain.end());
  return bytes;
}

TEST(PictureHeader, ReadsTheSizeOfPngAndJpegPictures) {
  struct Case {
    const char* name;
    Bytes bytes;
    std::uint32_t width, height;
  };
  // Width and height differ in each case, so reading them in the wrong order fails. A PNG header
  // stores the width first, a JPEG frame header the height.
  const Case cases[] = {
      {"PNG", encode(37, 19, ".png"), 37, 19},
      {"JPEG", encode(1280, 720, ".jpg"), 1280, 720},
      {"progressive JPEG", encode(33, 65, ".jpg", {cv::IMWRITE_JPEG_PROGRESSIVE, 1}), 33, 65},
      {"JPEG with segments before its frame", jpeg_with_segments_before_the_frame(), 64, 48},
  };
  for (const auto& c : cases) {
    const auto size = picture_size(c.bytes);
    ASSERT_TRUE(size) << c.name;
    EXPECT_EQ(size->width, c.width) << c.name;
    EXPECT_EQ(size->height, c.height) << c.name;
    // A picture cut short gives nothing, or already the whole size: never another one.
    for (std::size_t n = 0; n < c.bytes.size(); ++n) {
      const auto partial = picture_size(std::span(c.bytes).first(n));
      if (!partial) continue;
      EXPECT_EQ(partial->width, c.width) << c.name << " cut at " << n;
      EXPECT_EQ(partial->height, c.height) << c.name << " cut at " << n;
    }
  }
}

TEST(PictureHeader, OtherBytesGiveNoSize) {
  Bytes zero_width = encode(8, 8, ".png");
  // A PNG's width is at bytes 16 to 19, after the 8-byte signature, the 4-byte chunk length and
  // the chunk type, whose first letter is byte 12.
  zero_width[16] = zero_width[17] = zero_width[18] = zero_width[19] = 0;
  Bytes png_without_ihdr = encode(8, 8, ".png");
  png_without_ihdr[12] = 'X';
  const Bytes jpeg = encode(8, 8, ".jpg");
  Bytes scan_first = {0xFF, 0xD8, 0xFF, 0xDA, 0x00, 0x02};
  // FF 00 is a stuffed data byte, not a marker, so the well-formed 8x8 frame header after it must
  // not be reached.
  Bytes stuffed = {0xFF, 0xD8, 0xFF, 0x00, 0xFF, 0xC0, 0x00, 0x11, 8, 0, 8, 0, 8, 3};
  // A segment length of 1 is impossible, since the length counts its own two bytes.
  Bytes short_segment = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x01, 0xFF, 0xC0, 0x00, 0x11, 8, 0, 8, 0, 8};
  Bytes garbage_between = jpeg;
  garbage_between.insert(garbage_between.begin() + 2, 0x42);
  const Bytes cases[] = {{},         {'A', 'B', 'C'},  encode(8, 8, ".bmp"),
                         zero_width, png_without_ihdr, scan_first,
                         stuffed,    short_segment,    garbage_between};
  for (std::size_t i = 0; i < std::size(cases); ++i)
    EXPECT_FALSE(picture_size(cases[i])) << "case " << i;
}

}  // namespace
}  // namespace tds
