/*
 * Checks the decoding of image bytes into 8-bit three-channel pictures and the test for blank
 * ones. Pictures are built in memory, encoded with OpenCV and decoded again, so the blank check
 * sees decoded pixels. PNG is used where exact sample values matter, because it is lossless. The
 * last test covers the decoder object that remembers its previous result.
 */
#include "obs/picture.hpp"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <string>
#include <vector>

namespace tds {
namespace {

std::vector<std::uint8_t> encode(const cv::Mat& picture, const std::string& extension) {
  std::vector<std::uint8_t> bytes;
  EXPECT_TRUE(cv::imencode(extension, picture, bytes));
  return bytes;
}

cv::Mat filled(int rows, int cols, int type, int value) {
  return cv::Mat(rows, cols, type, cv::Scalar::all(value));
}

// Copies of a cv::Mat share their pixels, so this writes into the caller's picture too; the
// callers here pass temporaries. In a 480-column, three-channel row, column 479 and channel 2 give
// byte 479 * 3 + 2 = 1439, the last of 1440.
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
  // The differing sample sits at the first, the last and inner positions, which catches a check
  // that stops early or skips a tail. The 5 x 7 picture has 105 samples, a count that does not
  // divide into blocks of 8 or 16.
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
    const cv::Mat decoded = decode_picture(encode(c.picture, ".png"));
    ASSERT_EQ(decoded.type(), CV_8UC3) << c.name;
    EXPECT_EQ(is_blank(decoded), c.blank) << c.name;
  }
}

TEST(Picture, AlphaIsDroppedAndGreyBecomesThreeChannels) {
  cv::Mat transparent_white(8, 8, CV_8UC4, cv::Scalar(255, 255, 255, 0));
  // With one differing alpha value the alpha channel is not uniform, so the picture is blank only
  // if alpha is really left out.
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
  EXPECT_EQ(decoded.at<cv::Vec3b>(5, 5), cv::Vec3b(255, 0, 0));

  // `filled` takes rows first and cv::Size takes width first, so 720 rows by 1280 columns must
  // come back as Size(1280, 720).
  const cv::Mat jpeg = decode_picture(encode(filled(720, 1280, CV_8UC3, 90), ".jpg"));
  EXPECT_EQ(jpeg.size(), cv::Size(1280, 720));
  EXPECT_EQ(jpeg.type(), CV_8UC3);
}

TEST(Picture, UndecodableBytesGiveAnEmptyPictureThatIsNotBlank) {
  auto truncated_jpeg = encode(filled(64, 64, CV_8UC3, 0), ".jpg");
  // Twenty bytes keep the start of the JPEG header but none of the image data.
  truncated_jpeg.resize(20);
  const std::vector<std::vector<std::uint8_t>> inputs = {
      {'A', 'B', 'C'}, {0, 0, 0, 0}, truncated_jpeg, {}};
  for (const auto& bytes : inputs) {
    const cv::Mat picture = decode_picture(bytes);
    EXPECT_TRUE(picture.empty());
    // An empty picture has no samples, so "every sample is zero" would hold for it trivially; it
    // must still not count as blank.
    EXPECT_FALSE(is_blank(picture));
  }
}

TEST(PictureDecoder, SameBytesGiveThePreviousPictureWithoutDecodingAgain) {
  PictureDecoder decoder;
  const auto dark = encode(filled(8, 8, CV_8UC3, 40), ".jpg");
  const auto light = encode(filled(8, 8, CV_8UC3, 200), ".png");
  const cv::Mat first = decoder.decode(dark);
  EXPECT_EQ(decoder.decode(dark).data, first.data);  // the very same pixels, shared
  const cv::Mat second = decoder.decode(light);
  // `first` still holds its pixels, so a new buffer cannot get the same address and the pointer
  // comparison means something.
  EXPECT_NE(second.data, first.data);
  EXPECT_EQ(cv::norm(second, filled(8, 8, CV_8UC3, 200), cv::NORM_INF), 0);
  EXPECT_TRUE(decoder.decode(std::vector<std::uint8_t>{1, 2, 3}).empty());
  EXPECT_TRUE(decoder.decode({}).empty());
  // Other inputs came in between, so only equal pixel values are required here, not the same
  // buffer.
  const cv::Mat again = decoder.decode(dark);
  EXPECT_LE(cv::norm(again, first, cv::NORM_INF), 0);
}

}  // namespace
}  // namespace tds
