/*
 * Checks how encoded pictures become three-channel matrices, which of them count as blank, and
 * which are refused for their size. Inputs are small matrices encoded on the spot; for the
 * refusals the size in the header is patched, so a huge picture costs no memory. decode_picture()
 * gives an empty matrix for bytes it cannot decode but throws PictureRefused beyond the limit.
 * PictureDecoder gives no exception for either: it prints the reason and remembers the last
 * picture.
 */
#include "obs/picture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <string>
#include <vector>

#include "obs/stdout_capture.hpp"
#include "support/temp_dir.hpp"

namespace tds {
namespace {

// The marker that opens a baseline JPEG's frame header; declaring() searches for it.
constexpr std::array<std::uint8_t, 2> SOF0 = {0xFF, 0xC0};
constexpr PictureSize ASKED = {480, 480};
constexpr std::string_view ORIGIN = "OBS's picture of game";

std::vector<std::uint8_t> encode(const cv::Mat& picture, const std::string& extension) {
  std::vector<std::uint8_t> bytes;
  EXPECT_TRUE(cv::imencode(extension, picture, bytes));
  return bytes;
}

cv::Mat filled(int rows, int cols, int type, int value) {
  return cv::Mat(rows, cols, type, cv::Scalar::all(value));
}

// Passing a cv::Mat by value copies its header, not its pixels, so the write would also show in
// the caller's matrix; the calls here pass fresh temporaries. Samples of a row lie side by side:
// column 479, channel 2 is byte 479 * 3 + 2 = 1439, the last of a 480-pixel row.
cv::Mat with_sample(cv::Mat picture, int row, int col, int channel, std::uint8_t value) {
  picture.ptr<std::uint8_t>(row)[col * picture.channels() + channel] = value;
  return picture;
}

TEST(Picture, BlankOnlyWhenEverySampleIsZeroOrEverySampleIs255) {
  struct Case {
    const char* name;
    cv::Mat picture;
    bool blank;
  };
  // One differing sample at either end or in the middle must be enough to make a picture not
  // blank. The 5x7 pictures have 105 samples, not a multiple of 8 or 16, so a check working in
  // wider steps must also cover the remainder.
  const Case cases[] = {
      {"all black", filled(480, 480, CV_8UC3, 0), true},
      {"all white", filled(480, 480, CV_8UC3, 255), true},
      {"black but the first sample", with_sample(filled(480, 480, CV_8UC3, 0), 0, 0, 0, 1), false},
      {"black but the last sample", with_sample(filled(480, 480, CV_8UC3, 0), 479, 479, 2, 1),
       false},
      {"white but one sample", with_sample(filled(480, 480, CV_8UC3, 255), 200, 17, 1, 254), false},
      {"black and white mixed", with_sample(filled(480, 480, CV_8UC3, 0), 300, 300, 0, 255), false},
      {"white and black mixed", with_sample(filled(480, 480, CV_8UC3, 255), 479, 479, 2, 0), false},
      {"odd size, last sample differs", with_sample(filled(5, 7, CV_8UC3, 255), 4, 6, 2, 0), false},
      {"odd size, black", filled(5, 7, CV_8UC3, 0), true},
      {"grey", filled(480, 480, CV_8UC3, 128), false},
  };
  for (const auto& c : cases) {
    // PNG is lossless, so a single sample of 1 or 254 survives the round trip; JPEG could smooth
    // it away.
    const cv::Mat decoded = decode_picture(encode(c.picture, ".png"));
    ASSERT_EQ(decoded.type(), CV_8UC3) << c.name;
    EXPECT_EQ(is_blank(decoded), c.blank) << c.name;
  }
}

TEST(Picture, AlphaIsDroppedAndGreyBecomesThreeChannels) {
  cv::Mat transparent_white(8, 8, CV_8UC4, cv::Scalar(255, 255, 255, 0));
  // With alpha at 0 and, in this pixel, 128, blending over black would darken the white. The
  // picture stays blank only if the colour samples are taken as they are.
  transparent_white.at<cv::Vec4b>(3, 3)[3] = 128;
  const cv::Mat decoded = decode_picture(encode(transparent_white, ".png"));
  ASSERT_EQ(decoded.type(), CV_8UC3);
  EXPECT_TRUE(is_blank(decoded));

  const cv::Mat grey = decode_picture(encode(filled(8, 8, CV_8UC1, 0), ".png"));
  EXPECT_EQ(grey.type(), CV_8UC3);
  EXPECT_TRUE(is_blank(grey));
}

TEST(Picture, DecodesInBlueGreenRedOrder) {
  const cv::Mat blue(16, 16, CV_8UC3, cv::Scalar(255, 0, 0));
  const cv::Mat decoded = decode_picture(encode(blue, ".png"));
  ASSERT_EQ(decoded.size(), cv::Size(16, 16));
  // In red-green-blue order this pixel would read (0, 0, 255).
  EXPECT_EQ(decoded.at<cv::Vec3b>(5, 5), cv::Vec3b(255, 0, 0));

  const cv::Mat jpeg = decode_picture(encode(filled(720, 1280, CV_8UC3, 90), ".jpg"));
  // cv::Size takes the width first, while filled() takes the rows first.
  EXPECT_EQ(jpeg.size(), cv::Size(1280, 720));
  EXPECT_EQ(jpeg.type(), CV_8UC3);
}

TEST(Picture, UndecodableBytesGiveAnEmptyPictureThatIsNotBlank) {
  auto truncated_jpeg = encode(filled(64, 64, CV_8UC3, 0), ".jpg");
  // Twenty bytes keep the JPEG start marker but end before the frame header.
  truncated_jpeg.resize(20);
  const std::vector<std::vector<std::uint8_t>> inputs = {
      {'A', 'B', 'C'}, {0, 0, 0, 0}, truncated_jpeg, {}};
  for (const auto& bytes : inputs) {
    const cv::Mat picture = decode_picture(bytes);
    EXPECT_TRUE(picture.empty());
    // An empty picture has no sample that differs from 0 or 255, so the blank test must rule it
    // out explicitly.
    EXPECT_FALSE(is_blank(picture));
  }
}

// `bytes` of a PNG or JPEG with the size in its header set to `width` x `height`.
std::vector<std::uint8_t> declaring(std::vector<std::uint8_t> bytes, std::uint32_t width,
                                    std::uint32_t height) {
  // Writes `value` big-endian, from its last byte back to its first: 20000 is 0x4E20, so four
  // bytes become 00 00 4E 20.
  const auto put = [&](std::size_t at, std::uint32_t value, int count) {
    for (int i = count - 1; i >= 0; --i, value >>= 8) bytes[at + i] = value & 0xFF;
  };
  // 0x89 is the first byte of the PNG signature; a JPEG starts with 0xFF. The PNG header's
  // checksum is left as it was, which does not matter where the declared size alone leads to
  // refusal.
  if (bytes[0] == 0x89) {
    put(16, width, 4);
    put(20, height, 4);
  } else {
    const auto sof = std::search(bytes.begin(), bytes.end(), SOF0.begin(), SOF0.end());
    // The marker takes two bytes, the segment length two and the sample precision one, so the
    // height is at offset 5 and the width at 7. This needs a baseline JPEG: a progressive one has
    // the marker FF C2 instead.
    const auto at = static_cast<std::size_t>(sof - bytes.begin()) + 5;
    put(at, height, 2);
    put(at + 2, width, 2);
  }
  return bytes;
}

TEST(Picture, PicturesBeyondTheLimitAreRefusedWithoutDecoding) {
  const auto png = encode(filled(8, 8, CV_8UC3, 30), ".png");
  const auto jpeg = encode(filled(8, 8, CV_8UC3, 30), ".jpg");
  auto padded = png;
  // One byte more than 8 bytes for each of the 8x8 pixels plus 64 KiB: 512 + 65536 + 1 = 66049,
  // the number in the refusal below.
  padded.resize(8 * 8 * 8 + 64 * 1024 + 1);
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    PictureSize most;
    const char* refusal;  ///< nullptr: decoded
  };
  // The limit holds for each side, not for the area: 961x10 has far fewer pixels than 960x960 and
  // is still refused, while exactly 960x960 is decoded.
  const Case cases[] = {
      {"PNG bomb", declaring(png, 20000, 20000), {960, 960}, "is 20000x20000, more than 960x960"},
      {"JPEG bomb",
       declaring(jpeg, 20000, 20000),
       {2560, 1440},
       "is 20000x20000, more than 2560x1440"},
      {"one pixel too wide",
       encode(filled(10, 961, CV_8UC3, 0), ".png"),
       {960, 960},
       "is 961x10, more than 960x960"},
      {"at the limit", encode(filled(960, 960, CV_8UC3, 0), ".png"), {960, 960}, nullptr},
      {"beyond the fixed cap", encode(filled(1, 8193, CV_8UC3, 0), ".png"), MAX_PICTURE,
       "is 8193x1, more than 8192x8192"},
      {"more bytes than samples", padded, {960, 960}, "is 66049 bytes for 8x8"},
  };
  for (const auto& c : cases) {
    if (c.refusal == nullptr) {
      EXPECT_FALSE(decode_picture(c.bytes, c.most).empty()) << c.name;
      continue;
    }
    try {
      decode_picture(c.bytes, c.most);
      ADD_FAILURE() << c.name << " was decoded";
    } catch (const PictureRefused& e) {
      EXPECT_STREQ(e.what(), c.refusal) << c.name;
    }
  }
}

TEST(Picture, TheLimitIsTwiceTheSizeAskedForWithinTheCap) {
  EXPECT_EQ(picture_limit({480, 480}).width, 960u);
  EXPECT_EQ(picture_limit({1280, 720}).height, 1440u);
  // Twice 6000 is 12000, which the cap brings down to 8192.
  EXPECT_EQ(picture_limit({6000, 100}).width, MAX_PICTURE.width);
}

TEST(PictureDecoder, SaysOnceWhyAPictureIsNotDecodedUntilOneIsDecodedAgain) {
  const tds::testing::TempDir dir("tds-picture-decoder-");
  const auto log = dir.path() / "log.txt";
  testing::StdoutCapture capture(log);
  PictureDecoder decoder;
  const auto good = encode(filled(48, 48, CV_8UC3, 90), ".png");
  const auto bomb = declaring(good, 20000, 20000);
  const std::vector<std::uint8_t> garbage = {1, 2, 3};
  // The first bomb prints its reason and the second is silent; the good picture resets that, so
  // the third bomb prints again. The garbage fails for another reason, which is printed at once,
  // and its repeat is silent: three lines in all.
  for (const auto* bytes : {&bomb, &bomb, &good, &bomb, &garbage, &garbage})
    decoder.decode(*bytes, {480, 480}, "OBS's picture of wincap10");
  // Output goes back to its old target before the check, so that a failure message does not land
  // in the log file.
  capture.restore();
  const std::string refused =
      "OBS's picture of wincap10 is 20000x20000, more than 960x960: not decoded (480x480 asked "
      "for)\n";
  EXPECT_EQ(capture.text(),
            refused + refused + "OBS's picture of wincap10 could not be decoded (3 bytes)\n");
}

TEST(PictureDecoder, SameBytesGiveThePreviousPictureWithoutDecodingAgain) {
  PictureDecoder decoder;
  const auto dark = encode(filled(8, 8, CV_8UC3, 40), ".jpg");
  const auto light = encode(filled(8, 8, CV_8UC3, 200), ".png");
  const cv::Mat first = decoder.decode(dark, ASKED, ORIGIN);
  EXPECT_EQ(decoder.decode(dark, ASKED, ORIGIN).data, first.data);  // the very same pixels, shared
  const cv::Mat second = decoder.decode(light, ASKED, ORIGIN);
  // `first` still holds the dark pixels, so their memory cannot be reused, and a different address
  // proves a separate picture.
  EXPECT_NE(second.data, first.data);
  EXPECT_EQ(cv::norm(second, filled(8, 8, CV_8UC3, 200), cv::NORM_INF), 0);
  EXPECT_TRUE(decoder.decode(std::vector<std::uint8_t>{1, 2, 3}, ASKED, ORIGIN).empty());
  EXPECT_TRUE(decoder.decode({}, ASKED, ORIGIN).empty());
  const cv::Mat again = decoder.decode(dark, ASKED, ORIGIN);
  // Other inputs came in between, so the pixels are compared, not the address. It also shows that
  // later calls did not overwrite `first`.
  EXPECT_LE(cv::norm(again, first, cv::NORM_INF), 0);
}

}  // namespace
}  // namespace tds
