/*
 * Checks which of a picture's button boxes choice_menu takes for a menu: a centred column of
 * similar, evenly spaced boxes. One parameterised test compares the returned indices with each
 * case's expected ones, and most rejected cases change one property of a column that would
 * otherwise pass.
 */
#include "text_detector/choice_menu.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace tds {
namespace {

using Indices = std::vector<std::size_t>;

struct MenuCase {
  const char* name;
  std::vector<Rect> buttons;  // in model pixels (480 a side)
  // Positions in `buttons`, ascending rather than from top to bottom; empty when there is no menu.
  Indices menu;
};

class ChoiceMenu : public testing::TestWithParam<MenuCase> {};

TEST_P(ChoiceMenu, FindsColumnsOfLikeButtons) {
  EXPECT_EQ(choice_menu(GetParam().buttons), GetParam().menu);
}

// The model's boxes of a web engine's three choices: one of two lines, two of one line.
const Rect first(162, 137, 164, 60), second(204, 226, 130, 47), third(149, 296, 192, 53);
// A dialogue box across the bottom of the picture.
const Rect dialogue_box(30, 340, 420, 120);

// The accepted three have centres at x = 244, 269 and 245, near the middle at 240, with gaps of 29
// and 23 pixels. In uneven_gaps the third box starts at 318, which widens the second gap to 45; a
// lone gap of 73 fails against buttons 60 high.
INSTANTIATE_TEST_SUITE_P(
    Cases, ChoiceMenu,
    testing::Values(
        MenuCase{"three_buttons_as_the_model_finds_them", {first, second, third}, {0, 1, 2}},
        MenuCase{
            "in_any_order_beside_a_dialogue_box", {dialogue_box, third, first, second}, {1, 2, 3}},
        MenuCase{"two_buttons", {Rect(160, 170, 160, 58), Rect(166, 252, 150, 62)}, {0, 1}},
        MenuCase{"a_lone_button", {first}, {}},
        MenuCase{"a_column_off_to_one_side",
                 {Rect(10, 137, 164, 60), Rect(30, 226, 130, 47), Rect(5, 296, 192, 53)},
                 {}},
        MenuCase{"one_button_off_the_middle", {first, Rect(230, 226, 130, 47)}, {}},
        MenuCase{"uneven_gaps", {first, second, Rect(149, 318, 192, 53)}, {}},
        MenuCase{"unlike_widths", {first, Rect(90, 226, 300, 47)}, {}},
        MenuCase{"unlike_heights", {first, Rect(162, 226, 164, 30)}, {}},
        MenuCase{"side_by_side", {Rect(60, 200, 160, 50), Rect(260, 200, 160, 50)}, {}},
        MenuCase{"apart_across", {Rect(100, 137, 150, 60), Rect(220, 226, 150, 60)}, {}},
        MenuCase{"a_gap_beyond_a_button_s_height", {first, Rect(162, 270, 164, 60)}, {}},
        MenuCase{"overlapping_boxes", {first, Rect(162, 170, 164, 60)}, {}},
        MenuCase{"nothing", {}, {}}),
    [](const testing::TestParamInfo<MenuCase>& info) { return info.param.name; });

}  // namespace
}  // namespace tds
