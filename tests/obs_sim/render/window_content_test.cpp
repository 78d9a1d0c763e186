/*
 * Checks that make_window_content turns a JSON description and a window size into content whose
 * render(t) gives the expected picture, and that it refuses bad input. Solid colours and images
 * are compared with known pixel values. Visual novels, whose exact look isn't fixed here, are
 * checked for being repeatable, for depending on their seed, and for keeping the window's size in
 * each style. Descriptions pass through parse first, so make_window_content receives a JSON object
 * already.
 */
#include "render/window_content.hpp"

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <filesystem>
#include <opencv2/imgcodecs.hpp>

#include "support/temp_dir.hpp"

namespace obs_sim {
namespace {

boost::json::object parse(const char* text) {
  return boost::json::parse(text).as_object();
}

// For tests that need one picture: the content is built, rendered once and dropped.
cv::Mat render(const char* description, cv::Size size, double t) {
  return make_window_content(parse(description), size)->render(t);
}

// Size and type are compared first, as cv::norm throws on matrices that don't match. NORM_INF is
// the largest single difference, so 0 means that every value is equal.
bool same(const cv::Mat& a, const cv::Mat& b) {
  return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0;
}

TEST(WindowContent, SolidColoursFillTheWindow) {
  const struct {
    const char* description;
    // In the same channel order as the description's array. The case 10, 200, 30 has three
    // different values, so it would reveal swapped channels, which black and white can't.
    cv::Scalar color;
  } cases[] = {
      {R"({"kind":"solid","color":[0,0,0]})", {0, 0, 0}},
      {R"({"kind":"solid","color":[255,255,255]})", {255, 255, 255}},
      {R"({"kind":"solid","color":[10,200,30]})", {10, 200, 30}},
  };
  for (const auto& c : cases) {
    const auto content = make_window_content(parse(c.description), {320, 200});
    EXPECT_EQ(content->size(), cv::Size(320, 200));
    const cv::Mat picture = content->render(3.5);
    ASSERT_EQ(picture.type(), CV_8UC3);
    // The matrix constructor takes rows before columns, so a window of 320x200 is written 200,
    // 320.
    EXPECT_TRUE(same(picture, cv::Mat(200, 320, CV_8UC3, c.color))) << c.description;
  }
}

TEST(WindowContent, ImageIsScaledToTheWindow) {
  const tds::testing::TempDir dir("obs_sim_render_image_");
  const auto path = dir.path() / "image.png";
  // OpenCV orders channels blue, green, red, so the image starts out red and its right half is
  // then made blue.
  cv::Mat image(40, 80, CV_8UC3, cv::Scalar(0, 0, 255));
  image(cv::Rect(40, 0, 40, 40)).setTo(cv::Scalar(255, 0, 0));
  ASSERT_TRUE(cv::imwrite(path.string(), image));
  const std::string description = R"({"kind":"image","path":")" + path.string() + R"("})";
  const cv::Mat picture = make_window_content(parse(description.c_str()), {160, 120})->render(0);
  ASSERT_EQ(picture.size(), cv::Size(160, 120));
  // at() takes the row first, so this is x = 10, y = 60. Doubling the width from 80 to 160 moves
  // the seam between the colours to x = 80; both samples lie 70 pixels from it, where blending at
  // the seam can't reach.
  EXPECT_EQ(picture.at<cv::Vec3b>(60, 10), cv::Vec3b(0, 0, 255));
  EXPECT_EQ(picture.at<cv::Vec3b>(60, 150), cv::Vec3b(255, 0, 0));
}

TEST(WindowContent, BadDescriptionsAreRejected) {
  // Each text is valid JSON, so the refusal comes from make_window_content and not from parsing.
  // The cases cover missing fields, wrong types, unknown names and keys, and values out of range,
  // such as 256 for a colour or 0 for a typing speed. All must be refused on creation, before
  // anything is rendered.
  const char* cases[] = {
      R"({})",
      R"({"kind":"movie"})",
      R"({"kind":5})",
      R"({"kind":"solid"})",
      R"({"kind":"solid","color":[0,0]})",
      R"({"kind":"solid","color":[0,0,256]})",
      R"({"kind":"solid","color":["red",0,0]})",
      R"({"kind":"image"})",
      R"({"kind":"image","path":"/nonexistent/picture.png"})",
      R"({"kind":"visual_novel"})",
      R"({"kind":"visual_novel","seed":"1"})",
      R"({"kind":"visual_novel","seed":1,"style":"no-such-style"})",
      R"({"kind":"visual_novel","seed":1,"colour":"blue"})",
      R"({"kind":"visual_novel","seed":1,"typing_speed":0})",
      R"({"kind":"visual_novel","seed":1,"hold":-1})",
      R"({"kind":"visual_novel","seed":1,"dialogue_boxes":0})",
      R"({"kind":"visual_novel","seed":1,"ui_desc":"yes"})",
      R"({"kind":"visual_novel","seed":1,"language":"klingon"})",
      R"({"kind":"visual_novel","seed":1,"font":"comic-sans"})",
      R"({"kind":"visual_novel","seed":1,"empty_box":-0.5})",
      R"({"kind":"visual_novel","seed":1,"click_wait":1})",
      R"({"kind":"visual_novel","seed":1,"background_pan":-1})",
      R"({"kind":"visual_novel","seed":1,"cursor":"hand"})",
      R"({"kind":"visual_novel","seed":1,"cursor":true})",
  };
  for (const char* c : cases)
    EXPECT_THROW(make_window_content(parse(c), {640, 360}), std::invalid_argument) << c;
  // The description is good here; the zero width alone must cause the refusal.
  EXPECT_THROW(make_window_content(parse(R"({"kind":"solid","color":[0,0,0]})"), {0, 360}),
               std::invalid_argument);
}

TEST(VisualNovel, SameSeedAndTimeGiveTheSamePicture) {
  const char* descriptions[] = {
      R"({"kind":"visual_novel","seed":7})",
      R"({"kind":"visual_novel","seed":8,"style":"varied","dialogue_boxes":2,"ui_desc":true})",
      R"({"kind":"visual_novel","seed":9,"style":"neon","language":"mixed"})",
  };
  const double times[] = {0.0, 0.9, 2.3, 4.0, 7.7, 15.2};
  for (const char* d : descriptions) {
    // Two separate contents of one description, so equal pictures can't come from a shared object.
    const auto a = make_window_content(parse(d), {1280, 720});
    const auto b = make_window_content(parse(d), {1280, 720});
    // b renders the moments in reverse, so its caches are filled in another order.
    std::vector<cv::Mat> from_b;
    // The index is signed because the loop ends by going below 0. Each picture is inserted at the
    // front, so the one for 15.2, rendered first, ends up last and from_b[i] belongs to times[i].
    for (int i = std::size(times) - 1; i >= 0; --i)
      from_b.insert(from_b.begin(), b->render(times[i]));
    for (size_t i = 0; i < std::size(times); ++i)
      EXPECT_TRUE(same(a->render(times[i]), from_b[i])) << d << " t=" << times[i];
  }
}

TEST(VisualNovel, DifferentSeedsGiveDifferentPictures) {
  const cv::Mat a = render(R"({"kind":"visual_novel","seed":1})", {640, 360}, 2.0);
  const cv::Mat b = render(R"({"kind":"visual_novel","seed":2})", {640, 360}, 2.0);
  // The descriptions differ in the seed alone, so it must influence the picture.
  EXPECT_FALSE(same(a, b));
}

TEST(VisualNovel, EveryStyleRendersAtEverySize) {
  for (const char* style :
       {"classic", "modern", "paper", "retro", "cinematic", "chat", "varied", "neon"}) {
    // The last two sizes are extreme on purpose: one is tiny, the other far taller than wide. They
    // must still give a picture of the right size and type.
    for (const cv::Size size : {cv::Size(1280, 720), cv::Size(800, 600), cv::Size(1920, 1080),
                                cv::Size(160, 90), cv::Size(40, 400)}) {
      const std::string d = std::string(R"({"kind":"visual_novel","seed":3,"style":")") + style +
                            R"(","dialogue_boxes":2,"ui_desc":true})";
      const auto content = make_window_content(parse(d.c_str()), size);
      for (double t : {0.5, 3.0, 9.0}) {
        const cv::Mat picture = content->render(t);
        EXPECT_EQ(picture.size(), size) << style;
        EXPECT_EQ(picture.type(), CV_8UC3);
      }
      // Windows too small for a panel show just the background.
      if (size.width >= 800) {
        // Of the sizes above, those 800, 1280 and 1920 wide must show at least one panel in the
        // first minute.
        EXPECT_FALSE(content->panels_until(60).empty()) << style;
      }
    }
  }
}

}  // namespace
}  // namespace obs_sim
