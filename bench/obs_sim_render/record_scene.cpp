// Records one of the stand-in's visual-novel scenes as a recorded window plays it: an MJPG AVI
// and its truth track beside it, for `service_bench quality --recording FILE`.
//
//   obs_sim_record_scene OUT.avi [--seconds S] [--fps F] [--size WxH] [--content JSON]
//     (defaults: 60 s at 30 fps, 1280x720, {"kind": "visual_novel", "seed": 1})
#include <boost/json.hpp>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <opencv2/videoio.hpp>
#include <stdexcept>
#include <string>

#include "common/json_text.hpp"
#include "render/recording_truth.hpp"
#include "render/window_content.hpp"

namespace {

namespace json = boost::json;

json::array rect_json(const cv::Rect2d& r) {
  return {r.x, r.y, r.width, r.height};
}

}  // namespace

int main(int argc, char** argv) try {
  if (argc < 2 || argv[1][0] == '-')
    throw std::invalid_argument(
        "usage: obs_sim_record_scene OUT.avi [--seconds S] [--fps F] [--size WxH] "
        "[--content JSON]");
  const std::string out = argv[1];
  double seconds = 60, fps = 30;
  cv::Size size(1280, 720);
  json::object content{{"kind", "visual_novel"}, {"seed", 1}};
  for (int i = 2; i < argc; i += 2) {
    const std::string arg = argv[i];
    if (i + 1 >= argc) throw std::invalid_argument(arg + " needs a value");
    const std::string value = argv[i + 1];
    if (arg == "--seconds")
      seconds = std::stod(value);
    else if (arg == "--fps")
      fps = std::stod(value);
    else if (arg == "--size" && std::sscanf(value.c_str(), "%dx%d", &size.width, &size.height) == 2)
      continue;
    else if (arg == "--content")
      content = json::parse(value).as_object();
    else
      throw std::invalid_argument("bad argument " + arg + " " + value);
  }

  const auto scene = obs_sim::make_window_content(content, size);
  cv::VideoWriter writer(out, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), fps, size);
  if (!writer.isOpened()) throw std::runtime_error("cannot write " + out);
  const int frames = static_cast<int>(seconds * fps);
  for (int i = 0; i < frames; ++i) writer.write(scene->render(i / fps));
  writer.release();

  // What the scene showed up to the video's end, each moment put off to the first frame that
  // shows it; panels seen by no frame are left out.
  const double duration = frames / fps;
  const auto first_frame = [&](double t) { return std::ceil(t * fps - 1e-9) / fps; };
  std::ofstream truth(obs_sim::truth_track_path(out));
  truth << tds::to_json_text(json::object{{"video", out}, {"content", content}, {"fps", fps}})
        << "\n";
  for (const auto& panel : scene->panels_until(duration)) {
    const double shown = first_frame(panel.shown_at), left = first_frame(panel.left_at);
    if (left <= shown) continue;
    json::array lines;
    for (const auto& line : panel.lines) lines.push_back(rect_json(line));
    for (const auto& name : panel.names) lines.push_back(rect_json(name));
    json::object line{
        {"panel", panel.index},        {"class", panel.class_name},
        {"shown_at", shown},           {"complete_at", first_frame(panel.complete_at)},
        {"box", rect_json(panel.box)}, {"lines", std::move(lines)}};
    if (left < duration) line["left_at"] = left;
    truth << tds::to_json_text(line) << "\n";
  }
  if (!truth) throw std::runtime_error("cannot write the truth track of " + out);
  return 0;
} catch (const std::exception& e) {
  std::fprintf(stderr, "obs_sim_record_scene: %s\n", e.what());
  return 1;
}
