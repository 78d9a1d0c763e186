// Screenshots rendered and encoded afresh for every request, encoded as obs-websocket encodes.
#include "screenshot.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <opencv2/imgcodecs.hpp>
#include <string>
#include <vector>

#include "common/base64.hpp"

namespace obs_sim {
namespace {

// A gradient that counts how often it is drawn.
class CountingContent final : public WindowContent {
 public:
  cv::Size size() const override { return {320, 240}; }
  // The picture ignores the time argument, so renders at different times are pixel-identical and
  // can be compared exactly.
  cv::Mat render(double) const override {
    ++renders;
    cv::Mat picture(size(), CV_8UC3);
    // Channels wrap at 256: the pixel at x = 300, y = 10 is (44, 10, 54).
    for (int y = 0; y < picture.rows; ++y)
      for (int x = 0; x < picture.cols; ++x)
        picture.at<cv::Vec3b>(y, x) = cv::Vec3b(x % 256, y % 256, (x + y) % 256);
    return picture;
  }
  // Mutable because render() is const yet has to count its calls.
  mutable int renders = 0;
};

// Decodes what follows the first comma of a data URL; without a comma, npos + 1 wraps to 0 and the
// whole text is decoded.
std::vector<std::uint8_t> payload(const std::string& url) {
  return tds::base64_decode(url.substr(url.find(',') + 1));
}

// The FLEVEL field of the zlib header that starts the first IDAT chunk: 0 for levels 0-1, 1 for
// 2-5, 2 for 6, 3 for 7-9.
int zlib_level_class(const std::vector<std::uint8_t>& png) {
  std::size_t at = 8;  // the signature
  while (at + 8 <= png.size()) {
    // The length is big-endian; widening before the shift keeps a top byte of 128 or more from
    // overflowing int.
    const std::size_t length = (std::size_t{png[at]} << 24) | (std::size_t{png[at + 1]} << 16) |
                               (std::size_t{png[at + 2]} << 8) | png[at + 3];
    const std::string type(png.begin() + at + 4, png.begin() + at + 8);
    // The chunk data starts at at + 8 with the two zlib header bytes; the top two bits of the
    // second are FLEVEL, so 0x9C gives 2.
    if (type == "IDAT" && length >= 2) return png[at + 9] >> 6;
    // Skips length, type and CRC (4 bytes each) plus the data: a 13-byte IHDR at 8 leads to 33.
    at += 12 + length;
  }
  // No level class is -1, so a PNG without a usable IDAT fails the comparison.
  return -1;
}

class ScreenshotTest : public ::testing::Test {
 protected:
  ScreenshotTest() {
    auto counting = std::make_unique<CountingContent>();
    // Taken before the move: the window then owns the object, whose address stays the same, so the
    // pointer is valid while window.content holds it.
    content = counting.get();
    window.content = std::move(counting);
  }
  ScreenshotMaker maker;
  Desktop::Window window;
  CountingContent* content = nullptr;
};

TEST_F(ScreenshotTest, EveryRequestRendersAndEncodesAfresh) {
  const auto first = maker.take(&window, 1.0, ImageFormat::PNG, {160, 120}, -1, false);
  const auto again = maker.take(&window, 1.0, ImageFormat::PNG, {160, 120}, -1, false);
  maker.take(&window, 1.0, ImageFormat::JPG, {320, 240}, -1, false);
  // The count includes the identical second request, so a cached picture would fail here even
  // though the two results are equal.
  EXPECT_EQ(content->renders, 3);
  EXPECT_EQ(first, again);
}

TEST_F(ScreenshotTest, PngOfDefaultQualityIsCompressedLosslessly) {
  // Requested at the content's own 320x240, so the decoded pixels can be compared with a direct
  // render without scaling.
  const auto bytes = payload(maker.take(&window, 0, ImageFormat::PNG, {320, 240}, -1, false));
  const cv::Mat decoded = cv::imdecode(bytes, cv::IMREAD_COLOR);
  EXPECT_EQ(cv::norm(decoded, content->render(0), cv::NORM_INF), 0);
  // The bound is a quarter of the raw 230400 bytes, 57600.
  EXPECT_LT(bytes.size(), 320u * 240 * 3 / 4);
}

TEST_F(ScreenshotTest, PngLevelFollowsQtsMappingOfQuality) {
  struct Case {
    int quality;
    int level_class;
  };
  // Integer division truncates: quality 50 gives 50 * 9 / 91 = 4, and 0 gives 900 / 91 = 9.
  const Case cases[] = {
      {-1, 2},   // libpng's default, zlib level 6
      {100, 0},  // level 0, stored
      {34, 2},   // (100 - 34) * 9 / 91 = 6
      {50, 1},   // level 4
      {0, 3},    // level 9
  };
  for (const auto& c : cases) {
    // Names the quality in a failure message, since all cases share one expectation.
    SCOPED_TRACE(c.quality);
    EXPECT_EQ(zlib_level_class(
                  payload(maker.take(&window, 0, ImageFormat::PNG, {64, 48}, c.quality, false))),
              c.level_class);
  }
  EXPECT_EQ(
      zlib_level_class(payload(maker.take(nullptr, 0, ImageFormat::PNG, {64, 48}, -1, false))), 2)
      << "a black picture is encoded like any other";
}

}  // namespace
}  // namespace obs_sim
