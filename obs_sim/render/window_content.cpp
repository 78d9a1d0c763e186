/*
 * Turns a JSON description into the content object of one simulated window. The size is checked
 * first, then "kind" picks the maker: solid and image windows are built here around a picture
 * prepared once in the constructor, while the other two kinds get the whole description passed on
 * to their own makers. A description that fails a check here ends in std::invalid_argument.
 */
#include "window_content.hpp"

#include <boost/json.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <stdexcept>

#include "recording.hpp"
#include "visual_novel.hpp"

namespace obs_sim {

namespace {

class SolidContent final : public WindowContent {
 public:
  SolidContent(cv::Size size, cv::Scalar color) : picture_(size, CV_8UC3, color) {}
  cv::Size size() const override { return picture_.size(); }
  // Copying a cv::Mat shares its pixels, so the clone keeps a caller that draws on the result from
  // changing later frames.
  cv::Mat render(double) const override { return picture_.clone(); }

 private:
  cv::Mat picture_;
};

class ImageContent final : public WindowContent {
 public:
  ImageContent(cv::Size size, const cv::Mat& image) {
    // Stretches the image to exactly the window size without keeping its aspect ratio; the zero
    // scale factors are ignored because a target size is given.
    cv::resize(image, picture_, size, 0, 0, cv::INTER_AREA);
  }
  cv::Size size() const override { return picture_.size(); }
  cv::Mat render(double) const override { return picture_.clone(); }

 private:
  cv::Mat picture_;
};

cv::Scalar parse_color(const boost::json::value* value) {
  if (!value || !value->is_array() || value->as_array().size() != 3)
    throw std::invalid_argument("solid content needs \"color\": [b, g, r]");
  cv::Scalar color;
  for (int i = 0; i < 3; ++i) {
    const auto& c = value->as_array()[i];
    // Boost.JSON parses 255.0 as a double, so it is refused although its value is in range.
    if (!c.is_int64() || c.as_int64() < 0 || c.as_int64() > 255)
      throw std::invalid_argument("colour components must be integers 0..255");
    color[i] = static_cast<double>(c.as_int64());
  }
  return color;
}

}  // namespace

std::unique_ptr<WindowContent> make_window_content(const boost::json::object& description,
                                                   cv::Size size) {
  if (size.width <= 0 || size.height <= 0 || size.width > 8192 || size.height > 8192)
    throw std::invalid_argument("window size out of range");
  const auto* kind = description.if_contains("kind");
  if (!kind || !kind->is_string()) throw std::invalid_argument("content needs a \"kind\"");
  if (*kind == "solid")
    return std::make_unique<SolidContent>(size, parse_color(description.if_contains("color")));
  if (*kind == "image") {
    const auto* path = description.if_contains("path");
    if (!path || !path->is_string()) throw std::invalid_argument("image content needs a \"path\"");
    const std::string file(path->as_string());
    cv::Mat image = cv::imread(file, cv::IMREAD_COLOR);
    // cv::imread reports an unreadable file by returning an empty matrix, which cv::resize would
    // then reject with a different exception type.
    if (image.empty()) throw std::invalid_argument("cannot read image " + file);
    return std::make_unique<ImageContent>(size, image);
  }
  if (*kind == "visual_novel") return make_visual_novel(description, size);
  if (*kind == "recording") return make_recording(description, size);
  throw std::invalid_argument("unknown content kind " + std::string(kind->as_string()));
}

}  // namespace obs_sim
