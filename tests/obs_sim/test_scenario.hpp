#pragma once

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <string>

namespace obs_sim_test {

/// A scenario window: solid `color` (blue, green, red) unless `content` is given.
inline boost::json::object window(const std::string& title, const std::string& window_class,
                                  const std::string& program, boost::json::array lists,
                                  boost::json::array visible_to, boost::json::array color,
                                  boost::json::array size = {320, 240}) {
  return {{"title", title},
          {"class", window_class},
          {"program", program},
          {"lists", std::move(lists)},
          {"visible_to", std::move(visible_to)},
          {"size", std::move(size)},
          {"content", boost::json::object{{"kind", "solid"}, {"color", std::move(color)}}}};
}

/// The windows most tests use: a visual novel seen by window capture method 2, a white window
/// seen by both window-capture methods, and a blue one that only game capture sees.
inline constexpr const char* VN_ID = "Visual#3A Novel:VNWindow:vn.exe";
inline constexpr const char* WHITE_ID = "White:WhiteClass:white.exe";
inline constexpr const char* BLUE_ID = "Blue:UnityWndClass:game.exe";

inline boost::json::object standard_scenario() {
  auto vn =
      window("Visual: Novel", "VNWindow", "vn.exe", {"window_getter_10", "window_getter_game"},
             {"window_capture_method_2"}, {}, {1280, 720});
  vn["content"] = boost::json::object{{"kind", "visual_novel"}, {"seed", 1}};
  return {{"windows",
           boost::json::array{
               vn,
               window("White", "WhiteClass", "white.exe", {"window_getter_10"},
                      {"window_capture_method_2", "window_capture_method_1"}, {255, 255, 255}),
               window("Blue", "UnityWndClass", "game.exe", {"window_getter_game"}, {"game_capture"},
                      {255, 0, 0}, {200, 100}),
           }},
          {"extra_list_items",
           boost::json::object{{"window_getter_10", boost::json::array{boost::json::object{
                                                        {"itemName", ""}, {"itemValue", " "}}}}}}};
}

}  // namespace obs_sim_test
