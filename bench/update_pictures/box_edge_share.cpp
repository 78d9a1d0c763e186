// How much of a box's inside shows strong edges (UpdatePictures::edge_share), empty and with its
// text, over the stand-in's looks: the data that the readable threshold is set from.
//
//   box_edge_share [--seeds N] [--recording NAME]...
//     For each style, N scenes (default 20), the first three dialogues of each: every box while
//     the first one is held empty, and once its text is complete. Prints per style the largest
//     share of an empty box and the smallest of a box with text. With --recording, the same for
//     the boxes of a real engine's recording (tools/renpy_frames: NAME.avi and NAME.frames.jsonl),
//     every fifth frame whose objects are certain.
#include <algorithm>
#include <boost/json.hpp>
#include <cstdio>
#include <fstream>
#include <opencv2/videoio.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "render/scale.hpp"
#include "render/style.hpp"
#include "render/visual_novel.hpp"
#include "text_detector/update_pictures.hpp"

namespace {

const cv::Size FRAME{1280, 720};

struct Shares {
  std::vector<double> empty, text;
};

tds::Rect model_region(const cv::Rect& box) {
  const double sx = static_cast<double>(tds::IMGSZ) / FRAME.width;
  const double sy = static_cast<double>(tds::IMGSZ) / FRAME.height;
  return tds::Rect(box.x * sx, box.y * sy, box.width * sx, box.height * sy);
}

// The share of each box at `t` that holds no line (`empty`) or some (`text`).
void measure(const obs_sim::VisualNovelScene& scene, double t, Shares& shares, bool want_empty) {
  tds::UpdatePictures pictures;
  pictures.pass(obs_sim::scale_picture(scene.render(t), FRAME));
  pictures.take();
  const auto objects = scene.objects_at(t);
  for (const auto& box : objects) {
    if (box.label == obs_sim::LABEL_LINE) continue;
    const bool has_line = std::any_of(objects.begin(), objects.end(), [&](const auto& o) {
      return o.label == obs_sim::LABEL_LINE && (o.rect & box.rect).area() * 2 >= o.rect.area();
    });
    if (has_line == want_empty) continue;
    const double share = pictures.edge_share(model_region(box.rect));
    (has_line ? shares.text : shares.empty).push_back(share);
  }
}

// The boxes of every fifth frame of a recording, by its frames' objects (video pixels).
void measure_recording(const std::string& name, Shares& shares) {
  cv::VideoCapture video(name + ".avi");
  std::ifstream objects(name + ".frames.jsonl");
  if (!video.isOpened() || !objects) throw std::runtime_error("cannot read " + name);
  cv::Mat frame;
  std::string line;
  for (int index = 0; video.read(frame) && std::getline(objects, line); ++index) {
    if (index % 5) continue;
    const auto entry = boost::json::parse(line).as_object();
    if (!entry.at("certain").as_bool()) continue;  // may show either side of a change
    std::vector<cv::Rect> boxes, lines;
    for (const auto& object : entry.at("objects").as_array()) {
      const auto& o = object.as_object();
      const auto& b = o.at("box").as_array();
      const cv::Rect rect(
          static_cast<int>(b[0].to_number<double>()), static_cast<int>(b[1].to_number<double>()),
          static_cast<int>(b[2].to_number<double>()), static_cast<int>(b[3].to_number<double>()));
      const auto& kind = o.at("class").as_string();
      if (kind == "line") lines.push_back(rect);
      if (kind == "dialogue" || kind == "ui-desc") boxes.push_back(rect);
    }
    tds::UpdatePictures pictures;
    const cv::Mat scaled = obs_sim::scale_picture(frame, FRAME);
    pictures.pass(scaled);
    pictures.take();
    const double sx = static_cast<double>(FRAME.width) / frame.cols;
    const double sy = static_cast<double>(FRAME.height) / frame.rows;
    for (const cv::Rect& box : boxes) {
      const bool has_line = std::any_of(lines.begin(), lines.end(), [&](const cv::Rect& l) {
        return (l & box).area() * 2 >= l.area();
      });
      const cv::Rect in_frame(static_cast<int>(box.x * sx), static_cast<int>(box.y * sy),
                              static_cast<int>(box.width * sx), static_cast<int>(box.height * sy));
      (has_line ? shares.text : shares.empty)
          .push_back(pictures.edge_share(model_region(in_frame)));
    }
  }
}

double at(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(q * (v.size() - 1) + 0.5))];
}

}  // namespace

int main(int argc, char** argv) try {
  int seeds = 20;
  std::vector<std::string> recordings;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::string(argv[i]) == "--seeds") seeds = std::stoi(argv[i + 1]);
    if (std::string(argv[i]) == "--recording") recordings.push_back(argv[i + 1]);
  }
  std::printf("%-10s %6s %9s %9s %6s %9s %9s\n", "style", "empty", "max", "p99", "text", "min",
              "p01");
  Shares all;
  for (const auto& style : obs_sim::scene_styles()) {
    Shares shares;
    for (int seed = 1; seed <= seeds; ++seed) {
      const boost::json::object description{
          {"seed", seed}, {"style", style.name}, {"gap", 0}, {"empty_box", 1.0}};
      const obs_sim::VisualNovelScene scene(seed, obs_sim::style_from_description(description),
                                            FRAME);
      for (int d = 0; d < 3; ++d) {
        const auto times = scene.dialogue_times(d);
        measure(scene, times.start + 0.5, shares, true);
        measure(scene, times.complete + 0.05, shares, false);
      }
    }
    std::printf("%-10s %6zu %9.5f %9.5f %6zu %9.5f %9.5f\n", style.name.c_str(),
                shares.empty.size(), at(shares.empty, 1), at(shares.empty, 0.99),
                shares.text.size(), at(shares.text, 0), at(shares.text, 0.01));
    all.empty.insert(all.empty.end(), shares.empty.begin(), shares.empty.end());
    all.text.insert(all.text.end(), shares.text.begin(), shares.text.end());
  }
  for (const std::string& name : recordings) {
    Shares shares;
    measure_recording(name, shares);
    std::printf("%-10s %6zu %9.5f %9.5f %6zu %9.5f %9.5f\n",
                name.substr(name.find_last_of('/') + 1).c_str(), shares.empty.size(),
                at(shares.empty, 1), at(shares.empty, 0.99), shares.text.size(), at(shares.text, 0),
                at(shares.text, 0.01));
  }
  std::printf("%-10s %6zu %9.5f %9.5f %6zu %9.5f %9.5f\n", "stand-in", all.empty.size(),
              at(all.empty, 1), at(all.empty, 0.99), all.text.size(), at(all.text, 0),
              at(all.text, 0.01));
  return 0;
} catch (const std::exception& e) {
  std::fprintf(stderr, "box_edge_share: %s\n", e.what());
  return 1;
}
