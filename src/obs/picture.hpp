#pragma once

#include <cstdint>
#include <opencv2/core/mat.hpp>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "obs/picture_header.hpp"

namespace tds {

/// No picture wider or taller than this is decoded, whatever was asked for.
inline constexpr PictureSize MAX_PICTURE = {8192, 8192};

/// A picture left undecoded because its header declares more than may be decoded; what() says
/// how much ("is 20000x20000, more than 960x960").
class PictureRefused : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// What a picture asked for at `asked` may measure: twice its width and height (OBS scales to the
/// size asked for), within MAX_PICTURE.
PictureSize picture_limit(PictureSize asked);

/// Decodes PNG or JPEG bytes into three 8-bit channels in blue-green-red order (an alpha channel
/// is dropped); empty when the bytes are not a PNG or JPEG or can't be decoded. Reads the size
/// from the header first, and throws PictureRefused, decoding nothing, when it exceeds `most`, or
/// when the bytes are more than 8 per declared pixel and 64 KiB of headers (no PNG or JPEG
/// holds more).
cv::Mat decode_picture(std::span<const std::uint8_t> bytes, PictureSize most = MAX_PICTURE);

/// Decodes OBS's pictures of one kind of grab like `decode_picture`, within `picture_limit` of the
/// size asked for, and hands back the previous picture again when the bytes are the same as those
/// of the previous picture (a window that stands still gives the same JPEG again and again). A
/// picture it can't or may not decode gives an empty one and a log line that names `origin` and
/// the reason, once until the reason changes or a picture is decoded again. The picture is shared
/// with the decoder: read it, never write into it.
class PictureDecoder {
 public:
  cv::Mat decode(std::span<const std::uint8_t> bytes, PictureSize asked, std::string_view origin);

 private:
  void note(std::string problem);

  std::vector<std::uint8_t> bytes_;
  cv::Mat picture_;
  std::string problem_;  ///< the last problem logged, empty since a picture was decoded
};

/// True if every sample of `picture` is 0, or every sample is 255. Compares exactly and stops at
/// the first sample that rules both out; an empty picture is not blank.
bool is_blank(const cv::Mat& picture);

}  // namespace tds
