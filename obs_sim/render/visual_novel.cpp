#include "visual_novel.hpp"

#include <boost/json.hpp>
#include <opencv2/imgproc.hpp>
#include <stdexcept>

#include "font.hpp"
#include "random.hpp"
#include "utf8.hpp"

namespace obs_sim {

namespace {

constexpr double kSpeed = 30, kHold = 2, kGap = 0.5;

class SimpleNovel final : public WindowContent {
 public:
  SimpleNovel(uint64_t seed, cv::Size size) : seed_(seed), size_(size) {
    font_ = load_font("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", size.height / 24);
  }
  cv::Size size() const override { return size_; }
  cv::Mat render(double t) const override {
    const std::u32string text = U"The quick brown fox jumps over the lazy dog.";
    const double period = text.size() / kSpeed + kHold + kGap;
    const int episode = static_cast<int>(t / period);
    const double local = t - episode * period;
    Random r(derive_seed(seed_, episode));
    cv::Mat out(size_, CV_8UC3,
                cv::Scalar(r.integer(0, 255), r.integer(0, 255), r.integer(0, 255)));
    if (local >= text.size() / kSpeed + kHold) return out;
    const cv::Rect box = this->box();
    cv::Mat roi = out(box);
    cv::addWeighted(roi, 0.3, cv::Mat(roi.size(), CV_8UC3, cv::Scalar(40, 20, 20)), 0.7, 0, roi);
    const size_t n = std::min(text.size(), static_cast<size_t>(local * kSpeed));
    cv::Point pen(box.x + 20, box.y + 20 + font_->ascent());
    for (size_t i = 0; i < n; ++i) {
      draw_glyph(out, font_->glyph(text[i]), pen, cv::Vec3b(255, 255, 255));
      pen.x += font_->glyph(text[i]).advance;
    }
    return out;
  }

 private:
  cv::Rect box() const {
    return {size_.width / 20, size_.height * 7 / 10, size_.width * 9 / 10, size_.height / 4};
  }
  uint64_t seed_;
  cv::Size size_;
  std::shared_ptr<const Font> font_;
};

}  // namespace

std::unique_ptr<WindowContent> make_visual_novel(const boost::json::object& description,
                                                 cv::Size size) {
  const auto* seed = description.if_contains("seed");
  if (!seed || !seed->is_int64())
    throw std::invalid_argument("visual_novel needs an integer \"seed\"");
  return std::make_unique<SimpleNovel>(static_cast<uint64_t>(seed->as_int64()), size);
}

}  // namespace obs_sim
