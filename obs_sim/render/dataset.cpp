/*
 * Turns command-line options into a folder of pictures with matching label files. The options are
 * checked in full before anything is written; then each index gets its own random generator, which
 * chooses style, window size, scene and moment, and the visible objects of that moment become
 * labels. Since a frame depends on the seed, its index and the style list but not on other frames,
 * a large set can be made in several runs with different --first values.
 */
#include "dataset.hpp"

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <opencv2/imgcodecs.hpp>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/log.hpp"
#include "scale.hpp"
#include "visual_novel.hpp"

namespace obs_sim {

namespace {

const cv::Size FRAME_SIZE(1280, 720);
// Window sizes a frame is rendered at before it is scaled to the frame size; 1280x720 counts
// double.
const std::vector<cv::Size> WINDOW_SIZES = {{1280, 720}, {1280, 720},  {1024, 768}, {1600, 900},
                                            {800, 600},  {1920, 1080}, {1366, 768}, {960, 540}};

struct Options {
  std::filesystem::path dir;
  // Negative means not given, so a missing --count and a negative one are refused by the same
  // check; 0 is accepted and yields no frames.
  long long count = -1;
  long long first = 0;
  uint64_t seed = 0;
  // Needed because 0 is itself a valid seed.
  bool seed_given = false;
  std::vector<std::string> styles;
  bool heldout = false;
  std::string format = "jpg";
};

constexpr const char* USAGE =
    "usage: obs-sim --dataset DIR --count N --seed S [--styles NAME,...] [--heldout] "
    "[--first K] [--format jpg|png]";

// The whole text has to be a number that fits T: an empty text, "12x", "+5" or an overflowing
// value throws, and so does "-1" for the unsigned seed.
template <class T>
T parse_number(const std::string& text, const char* what) {
  T value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size())
    throw std::invalid_argument(std::string("bad number for ") + what + ": " + text);
  return value;
}

Options parse_options(int argc, char** argv) {
  Options options;
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty() || args[0] != "--dataset" || args.size() < 2)
    throw std::invalid_argument("--dataset needs a directory");
  options.dir = args[1];
  for (size_t i = 2; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Steps `i` onto the value, so the loop won't read it as an option. `arg` was bound before the
    // step and still names the option in the error text.
    auto value = [&]() -> const std::string& {
      if (i + 1 >= args.size()) throw std::invalid_argument(arg + " needs a value");
      return args[++i];
    };
    if (arg == "--count") {
      options.count = parse_number<long long>(value(), "--count");
    } else if (arg == "--first") {
      options.first = parse_number<long long>(value(), "--first");
    } else if (arg == "--seed") {
      options.seed = parse_number<uint64_t>(value(), "--seed");
      options.seed_given = true;
    } else if (arg == "--styles") {
      // Empty parts are dropped, so "a,,b" gives two names and "," none, which leads to the
      // default styles below. A repeated --styles adds to the list.
      std::stringstream list(value());
      for (std::string name; std::getline(list, name, ',');)
        if (!name.empty()) options.styles.push_back(find_scene_style(name).name);
    } else if (arg == "--heldout") {
      options.heldout = true;
    } else if (arg == "--format") {
      options.format = value();
      if (options.format != "jpg" && options.format != "png")
        throw std::invalid_argument("--format must be jpg or png");
    } else {
      throw std::invalid_argument("unknown argument " + arg);
    }
  }
  if (options.count < 0 || !options.seed_given)
    throw std::invalid_argument("--count and --seed are required");
  if (options.first < 0) throw std::invalid_argument("--first must not be negative");
  // Done after the loop so that --heldout works in any position; it has no effect once styles are
  // named.
  if (options.styles.empty()) options.styles = style_names(options.heldout);
  return options;
}

// Six digits are a minimum, not a limit: 42 becomes 000042.jpg, while 1234567 keeps its seven
// digits.
std::string frame_name(long long index, const char* extension) {
  char name[32];
  std::snprintf(name, sizeof name, "%06lld.%s", index, extension);
  return name;
}

}  // namespace

DatasetFrame make_dataset_frame(uint64_t seed, long long index,
                                const std::vector<std::string>& styles) {
  Random r(derive_seed(seed, static_cast<uint64_t>(index)));
  const SceneStyle& style = find_scene_style(r.pick(styles));
  const cv::Size window = r.pick(WINDOW_SIZES);
  const VisualNovelScene scene(r.next(), style, window);
  const auto times = scene.dialogue_times(r.integer(0, 3));
  // Weights the moments: 45% fall between start and complete, 35% between complete and leave, 10%
  // between leave and next, and the last 10% anywhere from start to next.
  const double phase = r.uniform();
  double t;
  if (phase < 0.45)
    t = r.uniform(times.start, times.complete);
  else if (phase < 0.8)
    t = r.uniform(times.complete, times.leave);
  else if (phase < 0.9)
    t = r.uniform(times.leave, times.next);
  else
    t = r.uniform(times.start, times.next);

  DatasetFrame frame;
  frame.style = style.name;
  frame.window = window;
  frame.time = t;
  frame.picture = scale_picture(scene.render(t), FRAME_SIZE);
  const cv::Rect bounds(0, 0, window.width, window.height);
  for (const auto& object : scene.objects_at(t)) {
    // Labels cover just the part inside the window. In a 1280 wide window, x = -100 with width 300
    // becomes x = 0 with width 200, so the centre is 100 / 1280 = 0.078; an object wholly outside
    // is skipped.
    const cv::Rect rect = object.rect & bounds;
    if (rect.area() <= 0) continue;
    frame.labels.push_back(
        {object.label, cv::Rect2d((rect.x + rect.width / 2.0) / window.width,
                                  (rect.y + rect.height / 2.0) / window.height,
                                  static_cast<double>(rect.width) / window.width,
                                  static_cast<double>(rect.height) / window.height)});
  }
  return frame;
}

// Returns 2 for bad arguments, 1 if making or writing a frame fails and 0 on success. A failure
// ends the run, but the files already written stay.
int run_dataset_mode(int argc, char** argv) {
  Options options;
  try {
    options = parse_options(argc, argv);
  } catch (const std::exception& e) {
    std::cerr << "obs-sim: " << e.what() << "\n" << USAGE << "\n";
    return 2;
  }
  try {
    std::filesystem::create_directories(options.dir / "images");
    std::filesystem::create_directories(options.dir / "labels");
    // The order of the names must match the numeric values of LabelClass, which are written as the
    // class numbers.
    std::ofstream(options.dir / "classes.txt") << "dialogue\nui-desc\nline\n";
    for (long long i = options.first; i < options.first + options.count; ++i) {
      const DatasetFrame frame = make_dataset_frame(options.seed, i, options.styles);
      const auto image_path = options.dir / "images" / frame_name(i, options.format.c_str());
      if (!cv::imwrite(image_path.string(), frame.picture))
        throw std::runtime_error("cannot write " + image_path.string());
      // Created even when the frame has no labels, so each picture has a label file, if an empty
      // one.
      std::ofstream labels(options.dir / "labels" / frame_name(i, "txt"));
      char line[128];
      for (const auto& label : frame.labels) {
        std::snprintf(line, sizeof line, "%d %.6f %.6f %.6f %.6f\n", static_cast<int>(label.label),
                      label.box.x, label.box.y, label.box.width, label.box.height);
        labels << line;
      }
      if (!labels)
        throw std::runtime_error("cannot write the labels of frame " + std::to_string(i));
    }
  } catch (const std::exception& e) {
    std::cerr << "obs-sim: " << e.what() << "\n";
    return 1;
  }
  tds::log_line("dataset: " + std::to_string(options.count) + " frames in " + options.dir.string());
  return 0;
}

}  // namespace obs_sim
