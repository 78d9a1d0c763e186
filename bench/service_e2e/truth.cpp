#include "service_e2e/truth.hpp"

#include <algorithm>
#include <boost/json.hpp>
#include <fstream>
#include <map>
#include <stdexcept>

#include "support/stats.hpp"

namespace tds::bench {
namespace {

namespace json = boost::json;

std::vector<json::object> read_lines(const std::filesystem::path& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::vector<json::object> lines;
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(json::parse(line).as_object());
  return lines;
}

// Takes integers and floating-point values alike, since a log may write 1280 or 1280.5; anything
// else throws.
double number(const json::value& v) {
  return v.to_number<double>();
}

}  // namespace

StandInLogs read_stand_in_logs(const std::filesystem::path& truth_log,
                               const std::filesystem::path& request_log, std::string_view window,
                               cv::Size frame_size) {
  StandInLogs logs;

  // Each request line stamps scene time and wall time at the same moment.
  std::vector<double> offsets;
  for (const auto& line : read_lines(request_log)) {
    const double t = number(line.at("t")), wall = number(line.at("wall"));
    offsets.push_back(wall - t);
    if (line.at("requestType") != "GetSourceScreenshot") continue;
    const auto* data = line.if_contains("requestData");
    if (data == nullptr || !data->is_object()) continue;
    const auto& d = data->as_object();
    const auto* format = d.if_contains("imageFormat");
    const auto* width = d.if_contains("imageWidth");
    const auto* height = d.if_contains("imageHeight");
    const auto side = [](const json::value* v) {
      return v != nullptr && v->is_number() ? static_cast<int>(number(*v)) : 0;
    };
    // Recorded before the filter below, so PNG requests and other sizes are listed here without
    // becoming grabs.
    logs.screenshots.push_back(
        {wall, format != nullptr && *format == "png", {side(width), side(height)}});
    if (format == nullptr || *format != "jpg" || width == nullptr || number(*width) != 1280)
      continue;
    // The line is stamped when the answer is ready, so the picture's scene time lies earlier by
    // the answering time: t = 12.5 with answer_us = 40000 gives 12.46.
    const double answer = number(line.at("answer_us")) / 1e6;
    logs.grabs.push_back({t - answer, wall});
  }
  logs.scene_zero_wall = summarize(offsets).median;

  // Holds positions, not pointers, because push_back may move the panels. A panel number shown
  // again gets a new entry, and later events go to that one.
  std::map<int, std::size_t> by_index;
  for (const auto& line : read_lines(truth_log)) {
    const auto* w = line.if_contains("window");
    if (w == nullptr || *w != json::string_view(window.data(), window.size())) continue;
    const auto& event = line.at("event").as_string();
    const int index = static_cast<int>(line.at("panel").to_number<std::int64_t>());
    const auto known = by_index.find(index);
    const auto& size = line.at("window_size").as_array();
    // A 1920-pixel-wide window gives sx = 1280 / 1920, so x = 300 becomes 200 in the frame.
    const double sx = frame_size.width / number(size.at(0));
    const double sy = frame_size.height / number(size.at(1));
    const auto in_frame = [&](const json::value& rect) {
      const auto& r = rect.as_array();
      return cv::Rect2d(number(r.at(0)) * sx, number(r.at(1)) * sy, number(r.at(2)) * sx,
                        number(r.at(3)) * sy);
    };
    if (event == "panel_shown") {
      TruthPanel p;
      p.panel = index;
      p.class_name = std::string(line.at("class").as_string());
      p.shown = number(line.at("t"));
      p.box = in_frame(line.at("box"));
      by_index[index] = logs.panels.size();
      logs.panels.push_back(std::move(p));
    } else if (known != by_index.end()) {
      auto& panel = logs.panels[known->second];
      if (event == "panel_complete") {
        panel.complete = number(line.at("t"));
        // a speaker's name beside the box is text of the report as much as its lines
        for (const char* key : {"lines", "names"})
          if (const auto* lines = line.if_contains(key))
            for (const auto& l : lines->as_array()) panel.lines.push_back(in_frame(l));
      }
      if (event == "panel_left") panel.left = number(line.at("t"));
    }
  }
  return logs;
}

}  // namespace tds::bench
