/*
 * Decodes pictures within limits on size and remembers the last one. PictureDecoder::decode
 * compares the bytes with those kept, then has decode_picture check the declared size before
 * OpenCV allocates anything. Its members change together: bytes_ is filled only when picture_
 * holds the decoded result of those bytes. is_blank stands apart and only reads samples.
 */
#include "obs/picture.hpp"

#include <algorithm>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "common/log.hpp"

namespace tds {
namespace {

// Room for a picture's headers and metadata besides its samples.
constexpr std::size_t MAX_HEADERS = 64 * 1024;

std::string size_text(PictureSize size) {
  return std::to_string(size.width) + "x" + std::to_string(size.height);
}

}  // namespace

// Asked for 480x270 the limit is 960x540; asked for 5000x3000 it is 8192x6000, as each side is
// capped by itself.
PictureSize picture_limit(PictureSize asked) {
  return {std::min(asked.width * 2, MAX_PICTURE.width),
          std::min(asked.height * 2, MAX_PICTURE.height)};
}

cv::Mat decode_picture(std::span<const std::uint8_t> bytes, PictureSize most) {
  const std::optional<PictureSize> size = picture_size(bytes);
  if (!size) return {};
  if (size->width > most.width || size->height > most.height)
    throw PictureRefused("is " + size_text(*size) + ", more than " + size_text(most));
  // 100x100 may take 80000 + 65536 = 145536 bytes. The product is computed in 64 bits. At
  // 8192x8192 the bound is 536936448, which still fits the int below.
  if (bytes.size() > std::uint64_t{size->width} * size->height * 8 + MAX_HEADERS)
    throw PictureRefused("is " + std::to_string(bytes.size()) + " bytes for " + size_text(*size));
  // Wraps the bytes without copying; cv::Mat takes no const pointer, and imdecode only reads them.
  const cv::Mat buffer(1, static_cast<int>(bytes.size()), CV_8U,
                       const_cast<std::uint8_t*>(bytes.data()));
  try {
    return cv::imdecode(buffer, cv::IMREAD_COLOR);
  } catch (const cv::Exception&) {
    return {};
  }
}

cv::Mat PictureDecoder::decode(std::span<const std::uint8_t> bytes, PictureSize asked,
                               std::string_view origin) {
  // The check for an empty picture keeps empty input from matching the cleared bytes_ after a
  // failure.
  if (!picture_.empty() && std::ranges::equal(bytes, bytes_)) return picture_;
  // Cleared first, so that a failed decode leaves no old bytes to match.
  bytes_.clear();
  try {
    picture_ = decode_picture(bytes, picture_limit(asked));
  } catch (const PictureRefused& e) {
    note(std::string(origin) + " " + e.what() + ": not decoded (" + size_text(asked) +
         " asked for)");
    return picture_ = cv::Mat();
  }
  if (picture_.empty()) {
    note(std::string(origin) + " could not be decoded (" + std::to_string(bytes.size()) +
         " bytes)");
    return picture_;
  }
  // Lets the same problem be logged again if it returns after this success.
  problem_.clear();
  bytes_.assign(bytes.begin(), bytes.end());
  return picture_;
}

void PictureDecoder::note(std::string problem) {
  if (problem == problem_) return;
  log_line(problem);
  problem_ = std::move(problem);
}

bool is_blank(const cv::Mat& picture) {
  if (picture.empty() || picture.depth() != CV_8U) return false;
  // All samples must equal the first one, and that one must be 0 or 255.
  const std::uint8_t first = *picture.ptr<std::uint8_t>(0);
  if (first != 0 && first != 255) return false;
  // Counts samples, not pixels. Rows are fetched one by one because a cv::Mat may have gaps
  // between them.
  const std::size_t row_size = static_cast<std::size_t>(picture.cols) * picture.channels();
  constexpr std::size_t BLOCK = 64;
  for (int r = 0; r < picture.rows; ++r) {
    const std::uint8_t* p = picture.ptr<std::uint8_t>(r);
    std::size_t i = 0;
    for (; i + BLOCK <= row_size; i += BLOCK) {
      // Collects differences over 64 samples without branching, which compilers can vectorise, and
      // tests once per block. A row of 300 samples takes 4 blocks, and the loop below checks the
      // last 44.
      std::uint8_t differs = 0;
      for (std::size_t k = 0; k < BLOCK; ++k) differs |= p[i + k] ^ first;
      if (differs) return false;
    }
    for (; i < row_size; ++i)
      if (p[i] != first) return false;
  }
  return true;
}

}  // namespace tds
