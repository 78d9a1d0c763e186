/*
 * Calls run_dataset_mode within the test process, with a command line built by run, and reads back
 * the class list, images and label files it writes. The fixture names an output directory that is
 * not there yet, so a good run has to create it and a refused run must leave it absent. The style
 * test goes past the command line and calls make_dataset_frame directly, to check that frames take
 * their style only from the list they are given.
 */
#include "render/dataset.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <opencv2/imgcodecs.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "render/style.hpp"
#include "support/temp_dir.hpp"

namespace obs_sim {
namespace {

namespace fs = std::filesystem;

// Builds an argument vector like that of main, with the program name first. The pointers are taken
// after the insert, which moves the strings, and stay valid because args lives until the call
// returns.
int run(std::vector<std::string> args) {
  args.insert(args.begin(), "obs-sim");
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  return run_dataset_mode(static_cast<int>(argv.size()), argv.data());
}

// Reads in binary so that files can be compared byte by byte. A file that cannot be opened gives
// an empty string, not an error.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The dataset goes to a directory that does not exist yet, inside one of the test's own: test
// runs side by side on one machine never share it.
class DatasetMode : public ::testing::Test {
 protected:
  // Must stay declared before dir_, which is initialised from it.
  tds::testing::TempDir temp_{"obs_sim_dataset_"};
  const fs::path dir_ = temp_.path() / "dataset";
};

TEST_F(DatasetMode, WritesMatchingImagesAndLabels) {
  ASSERT_EQ(run({"--dataset", dir_.string(), "--count", "12", "--seed", "5"}), 0);
  // The order of the names gives the class numbers in the label files: 0 is dialogue, 1 is ui-desc
  // and 2 is line.
  EXPECT_EQ(read_file(dir_ / "classes.txt"), "dialogue\nui-desc\nline\n");
  int classes_seen[3] = {};
  for (int i = 0; i < 12; ++i) {
    char stem[16];
    // Image and label file share a six-digit number, such as 000007.
    std::snprintf(stem, sizeof stem, "%06d", i);
    const cv::Mat image = cv::imread((dir_ / "images" / (std::string(stem) + ".jpg")).string());
    ASSERT_FALSE(image.empty()) << stem;
    EXPECT_EQ(image.size(), cv::Size(1280, 720));
    std::istringstream labels(read_file(dir_ / "labels" / (std::string(stem) + ".txt")));
    std::vector<cv::Rect2d> panels, lines;
    std::string row;
    while (std::getline(labels, row)) {
      std::istringstream fields(row);
      int cls = -1;
      double cx, cy, w, h;
      // A row holds the class, the centre and the size, the last four as fractions of the picture.
      ASSERT_TRUE(fields >> cls >> cx >> cy >> w >> h) << row;
      ASSERT_TRUE(cls >= 0 && cls <= 2) << row;
      ++classes_seen[cls];
      // Turns the centre into the top left corner: cx 0.5 with w 0.2 gives x 0.4.
      const cv::Rect2d rect(cx - w / 2, cy - h / 2, w, h);
      EXPECT_GT(w, 0);
      EXPECT_GT(h, 0);
      // The small tolerance allows for rounding in the written decimals.
      EXPECT_GE(rect.x, -1e-6) << row;
      EXPECT_GE(rect.y, -1e-6) << row;
      EXPECT_LE(rect.br().x, 1 + 1e-6) << row;
      EXPECT_LE(rect.br().y, 1 + 1e-6) << row;
      (cls == 2 ? lines : panels).push_back(rect);
    }
    // Every line sits inside a panel.
    for (const auto& line : lines) {
      bool inside = false;
      // One panel alone must cover practically the whole line; parts covered by different panels
      // are not added up.
      for (const auto& panel : panels) inside |= (line & panel).area() >= line.area() * (1 - 1e-6);
      EXPECT_TRUE(inside) << stem;
    }
  }
  // Dialogues and lines must turn up among the twelve images, while a ui-desc may be absent.
  EXPECT_GT(classes_seen[0], 0);
  EXPECT_GT(classes_seen[2], 0);
}

TEST_F(DatasetMode, SameArgumentsGiveTheSameFiles) {
  // Starting at 40 with a count of 3 gives the numbers 40 to 42, so 000041 is the middle one.
  const std::vector<std::string> args = {"--dataset", dir_.string(), "--count", "3",
                                         "--seed",    "11",          "--first", "40",
                                         "--format",  "png"};
  ASSERT_EQ(run(args), 0);
  const std::string image = read_file(dir_ / "images" / "000041.png");
  const std::string labels = read_file(dir_ / "labels" / "000041.txt");
  // Without this check two missing images would compare as equal.
  ASSERT_FALSE(image.empty());
  // Removed so that the second run has to write everything again.
  fs::remove_all(dir_);
  ASSERT_EQ(run(args), 0);
  EXPECT_EQ(read_file(dir_ / "images" / "000041.png"), image);
  EXPECT_EQ(read_file(dir_ / "labels" / "000041.txt"), labels);
  // Numbering starts at the value of --first, not at 0.
  EXPECT_FALSE(fs::exists(dir_ / "images" / "000000.png"));
}

TEST(DatasetStyles, HeldOutStylesStayOutOfTraining) {
  const auto training = style_names(false), heldout = style_names(true);
  ASSERT_FALSE(heldout.empty());
  ASSERT_GE(training.size(), 4u);
  // No name may be in both lists, or the frames checked below could not be told apart by style.
  for (const auto& name : heldout)
    EXPECT_EQ(std::find(training.begin(), training.end(), name), training.end()) << name;
  for (long long i = 0; i < 20; ++i) {
    const auto frame = make_dataset_frame(3, i, training);
    EXPECT_EQ(std::find(heldout.begin(), heldout.end(), frame.style), heldout.end());
    EXPECT_EQ(frame.picture.size(), cv::Size(1280, 720));
  }
  for (long long i = 0; i < 5; ++i) {
    const auto frame = make_dataset_frame(3, i, heldout);
    EXPECT_NE(std::find(heldout.begin(), heldout.end(), frame.style), heldout.end());
  }
}

TEST_F(DatasetMode, BadArgumentsFail) {
  // In turn: no directory, no count, no seed, a count that is not a number, an unknown style, an
  // unknown format and an unknown option.
  const std::vector<std::vector<std::string>> cases = {
      {"--dataset"},
      {"--dataset", dir_.string(), "--seed", "1"},
      {"--dataset", dir_.string(), "--count", "2"},
      {"--dataset", dir_.string(), "--count", "two", "--seed", "1"},
      {"--dataset", dir_.string(), "--count", "2", "--seed", "1", "--styles", "nope"},
      {"--dataset", dir_.string(), "--count", "2", "--seed", "1", "--format", "gif"},
      {"--dataset", dir_.string(), "--count", "2", "--seed", "1", "--colour"},
  };
  for (const auto& args : cases) EXPECT_EQ(run(args), 2) << args.size();
  // Refused arguments must not leave even an empty directory behind.
  EXPECT_FALSE(fs::exists(dir_));
}

}  // namespace
}  // namespace obs_sim
