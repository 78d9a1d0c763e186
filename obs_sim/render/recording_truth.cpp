/*
 * Turns the JSON lines track beside a recorded video into checked panel records.
 * `read_truth_track` takes the file line by line and hands each object that has a "panel" key to
 * `panel`, which builds one record with the help of `number` and `rect`. These helpers report a
 * bad value as `BadLine`; the reading loop catches it and rethrows it with the path and line
 * number, so the helpers need not know where they are. Sorting and numbering wait until the whole
 * file is in.
 */
#include "recording_truth.hpp"

#include <algorithm>
#include <boost/json.hpp>
#include <fstream>
#include <limits>
#include <stdexcept>
#include <string>

namespace obs_sim {
namespace {

namespace json = boost::json;

constexpr std::string_view KEYS[] = {"panel",   "class", "shown_at", "complete_at",
                                     "left_at", "box",   "lines"};

// A malformed line: the message names it.
struct BadLine : std::invalid_argument {
  using std::invalid_argument::invalid_argument;
};

double number(const json::object& o, std::string_view key) {
  const auto* v = o.if_contains(key);
  if (v == nullptr || !v->is_number()) throw BadLine("\"" + std::string(key) + "\" needs a number");
  return v->to_number<double>();
}

cv::Rect2d rect(const json::value& v, std::string_view what) {
  const auto* a = v.if_array();
  if (a == nullptr || a->size() != 4 ||
      !std::all_of(a->begin(), a->end(), [](const json::value& c) { return c.is_number(); }))
    throw BadLine(std::string(what) + " needs [x, y, w, h]");
  const cv::Rect2d r((*a)[0].to_number<double>(), (*a)[1].to_number<double>(),
                     (*a)[2].to_number<double>(), (*a)[3].to_number<double>());
  if (r.width <= 0 || r.height <= 0) throw BadLine(std::string(what) + " is empty");
  return r;
}

// Needs an object that has "panel", which the caller has tested. That number is checked for its
// type and then dropped, as the index comes from the sorted order. Unknown keys are refused first:
// a misspelt "left_at" would otherwise pass as a panel that stays to the end.
PanelTruth panel(const json::object& o) {
  for (const auto& field : o)
    if (std::find(std::begin(KEYS), std::end(KEYS), field.key()) == std::end(KEYS))
      throw BadLine("unknown key \"" + std::string(field.key()) + "\"");
  if (!o.at("panel").is_int64() && !o.at("panel").is_uint64())
    throw BadLine("\"panel\" needs an integer");
  PanelTruth p;
  const auto* class_name = o.if_contains("class");
  if (class_name == nullptr || (*class_name != "dialogue" && *class_name != "ui-desc"))
    throw BadLine("\"class\" needs \"dialogue\" or \"ui-desc\"");
  p.class_name = std::string(class_name->as_string());
  p.shown_at = number(o, "shown_at");
  // A panel whose text never completed (it left typing, or it is a box without text) has none.
  p.complete_at = o.contains("complete_at") ? number(o, "complete_at")
                                            : std::numeric_limits<double>::infinity();
  p.left_at =
      o.contains("left_at") ? number(o, "left_at") : std::numeric_limits<double>::infinity();
  if (p.shown_at < 0) throw BadLine("\"shown_at\" is negative");
  // Equal times pass here but not in the next check: with "shown_at" 2.0, a "complete_at" of 2.0
  // is accepted and a "left_at" of 2.0 refused. The infinite defaults pass both.
  if (p.complete_at < p.shown_at) throw BadLine("\"complete_at\" is before \"shown_at\"");
  if (p.left_at <= p.shown_at) throw BadLine("\"left_at\" is not after \"shown_at\"");
  const auto* box = o.if_contains("box");
  if (box == nullptr) throw BadLine("\"box\" needs [x, y, w, h]");
  p.box = rect(*box, "\"box\"");
  const auto* lines = o.if_contains("lines");
  if (lines == nullptr || !lines->is_array()) throw BadLine("\"lines\" needs an array");
  for (const auto& line : lines->as_array()) p.lines.push_back(rect(line, "a line"));
  return p;
}

}  // namespace

std::filesystem::path truth_track_path(const std::filesystem::path& video) {
  return std::filesystem::path(video).replace_extension(".truth.jsonl");
}

std::vector<PanelTruth> read_truth_track(const std::filesystem::path& path) {
  std::ifstream in(path);
  if (!in) throw std::invalid_argument("cannot read truth track " + path.string());
  std::vector<PanelTruth> panels;
  int number = 0;
  for (std::string text; std::getline(in, text);) {
    // Counted before blank lines are skipped, so that the number in an error message is the line's
    // place in the file.
    ++number;
    if (text.find_first_not_of(" \t\r") == std::string::npos) continue;
    try {
      // With an error code, bad JSON takes the `BadLine` path too and gets its line number.
      json::error_code error;
      const json::value line = json::parse(text, error);
      if (error) throw BadLine(error.message());
      if (!line.is_object()) throw BadLine("not a JSON object");
      if (line.as_object().contains("panel")) panels.push_back(panel(line.as_object()));
    } catch (const BadLine& e) {
      throw std::invalid_argument(path.string() + " line " + std::to_string(number) + ": " +
                                  e.what());
    }
  }
  // Stable, so panels shown at the same time keep their file order. The indices must be given
  // after this step.
  std::stable_sort(panels.begin(), panels.end(), [](const PanelTruth& a, const PanelTruth& b) {
    return a.shown_at < b.shown_at;
  });
  for (std::size_t i = 0; i < panels.size(); ++i) panels[i].index = static_cast<int>(i);
  return panels;
}

}  // namespace obs_sim
