// The scripted desktop over time: window lists that change while a client is connected, and
// the ground-truth log of what was shown.
#include <gtest/gtest.h>

#include <algorithm>
#include <boost/json/serialize.hpp>
#include <chrono>
#include <thread>

#include "obs_sim/test_scenario.hpp"
#include "support/obs_ws_client.hpp"
#include "support/sim_process.hpp"

namespace obs_sim_test {
namespace {

using namespace tds::testing;

namespace json = boost::json;

// Returns the identifiers that the input's "window" property offers, in the order of the answer.
// at() throws when a key is missing, so an answer without a list ends the test and is not mistaken
// for an empty list.
std::vector<std::string> values(ObsWsClient& client, const std::string& input) {
  const auto answer =
      client.request("GetInputPropertiesListPropertyItems",
                     json::object{{"inputName", input}, {"propertyName", "window"}});
  std::vector<std::string> result;
  for (const auto& item : answer.at("responseData").at("propertyItems").as_array())
    result.emplace_back(item.at("itemValue").as_string());
  return result;
}

// Polls until `done` holds (fails after a generous time-out).
template <class Predicate>
void wait_until(Predicate done, const char* what) {
  // The deadline is looked at only after `done` has failed, so a condition that comes true during
  // the last sleep still counts. The steady clock keeps changes of the system time out of it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!done()) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "never: " << what;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

TEST(ObsSimDesktop, WindowListsChangeAsWindowsComeAndGo) {
  // Early is there until 3 s and Late from 2 s on, so both are listed for one second between. Late
  // names the getter twice and is therefore listed twice.
  auto early = window("Early", "E", "early.exe", {"window_getter_10", "window_getter_game"},
                      {"window_capture_method_2"}, {0, 0, 0});
  early["disappear"] = 3.0;
  auto late = window("Late", "L", "late.exe", {"window_getter_10", "window_getter_10"},
                     {"window_capture_method_2"}, {0, 0, 0});
  late["appear"] = 2.0;
  const auto steady = window("Steady", "S", "steady.exe", {"window_getter_10"},
                             {"window_capture_method_2"}, {0, 0, 0});
  SimProcess sim({.scenario = {{"windows", json::array{early, late, steady}}}});
  sim.wait_listening();
  ObsWsClient client(sim.port());
  client.identify(std::nullopt);

  using List = std::vector<std::string>;
  const std::string early_id = "Early:E:early.exe", late_id = "Late:L:late.exe",
                    steady_id = "Steady:S:steady.exe";
  List list = values(client, "window_getter_10");
  // Each list seen is one of the three states, in this order.
  const List states[] = {{early_id, steady_id},
                         {early_id, late_id, late_id, steady_id},
                         {late_id, late_id, steady_id}};
  // Connecting takes time, so the first list may already be a later state; its index is looked up
  // instead of assumed to be 0. A list that matches none gives 3.
  std::size_t state = std::find(std::begin(states), std::end(states), list) - std::begin(states);
  ASSERT_LT(state, 3u) << "unexpected list";
  wait_until(
      [&] {
        list = values(client, "window_getter_10");
        const auto now = std::find(std::begin(states), std::end(states), list) - std::begin(states);
        // Only the order is checked, so a slow poll may miss the middle state. An unknown list
        // gives 3, and the next known one then counts as going back.
        EXPECT_GE(static_cast<std::size_t>(now), state) << "the lists went back";
        state = now;
        return state == 2;
      },
      "Late listed and Early gone");
  // Of the three windows only Early was in this list, so it is empty now.
  EXPECT_EQ(values(client, "window_getter_game"), List{});

  // The truth log is written by its own timer, so the last change may follow a moment later.
  std::vector<std::pair<double, List>> changes;
  wait_until(
      [&] {
        // Each poll reads the whole log again; without clearing, the entries of earlier polls
        // would count twice towards the three.
        changes.clear();
        for (const auto& line : sim.truth_log()) {
          if (line.at("event") != "window_list" || line.at("list") != "window_getter_10") continue;
          List items;
          for (const auto& item : line.at("items").as_array()) items.emplace_back(item.as_string());
          changes.emplace_back(line.at("t").to_number<double>(), items);
        }
        return changes.size() >= 3;
      },
      "three list changes in the truth log");
  // The wait ends at three or more, so this also rules out extra lines, such as one that repeats
  // an unchanged list.
  ASSERT_EQ(changes.size(), 3u);
  // `t` is the scripted time of the change, not the moment the line was written, so the doubles
  // can be compared exactly.
  EXPECT_EQ(changes[0], (std::pair<double, List>{0.0, states[0]}));
  EXPECT_EQ(changes[1], (std::pair<double, List>{2.0, states[1]}));
  EXPECT_EQ(changes[2], (std::pair<double, List>{3.0, states[2]}));
}

TEST(ObsSimDesktop, TruthLogGivesEachDialogueWhenShownCompleteAndGone) {
  SimProcess sim({.scenario = standard_scenario()});
  sim.wait_listening();
  const json::object* shown = nullptr;
  const json::object* complete = nullptr;
  const json::object* left = nullptr;
  // Declared outside the lambda because the three pointers point into it and are used after the
  // wait.
  std::vector<json::object> log;
  wait_until(
      [&] {
        log = sim.truth_log();
        // Replacing the log leaves the pointers of the last round dangling, so they are reset
        // before the new lines are searched.
        shown = complete = left = nullptr;
        for (const auto& line : log) {
          const auto* window = line.if_contains("window");
          if (!window || *window != VN_ID) continue;
          if (!shown && line.at("event") == "panel_shown") shown = &line;
          if (!complete && line.at("event") == "panel_complete") complete = &line;
          // A panel_left line counts only after the first completion and only for the same panel;
          // other panels may leave without ending the wait.
          if (complete && line.at("event") == "panel_left" &&
              line.at("panel") == complete->at("panel"))
            left = &line;
        }
        return left != nullptr;
      },
      "a panel of the visual novel completed and left");

  EXPECT_EQ(complete->at("window_size"), (json::array{1280, 720}));
  ASSERT_NE(shown, nullptr);
  // Both are the first of their kind in the log, so the first panel shown must also be the first
  // to complete.
  EXPECT_EQ(shown->at("panel"), complete->at("panel"));
  EXPECT_EQ(shown->at("t"), complete->at("shown_at"));
  EXPECT_EQ(shown->at("box"), complete->at("box"));
  EXPECT_LT(shown->at("t").to_number<double>(), complete->at("t").to_number<double>());
  EXPECT_LT(complete->at("t").to_number<double>(), left->at("t").to_number<double>());
  const auto& box = complete->at("box").as_array();
  ASSERT_EQ(box.size(), 4u);
  // The box is x, y, width, height in window pixels and has to lie within 1280x720.
  const double x = box[0].to_number<double>(), y = box[1].to_number<double>();
  const double w = box[2].to_number<double>(), h = box[3].to_number<double>();
  EXPECT_TRUE(x >= 0 && y >= 0 && w > 0 && h > 0 && x + w <= 1280 && y + h <= 720);
  const auto& lines = complete->at("lines").as_array();
  EXPECT_FALSE(lines.empty());
  for (const auto& line : lines) {
    const auto& r = line.as_array();
    // Text lines have the same layout as the box and may stick out by half a pixel on each side:
    // in a box from x = 100 with width 200, a line may end at 300.5.
    EXPECT_TRUE(r[0].to_number<double>() >= x - 0.5 && r[1].to_number<double>() >= y - 0.5 &&
                r[0].to_number<double>() + r[2].to_number<double>() <= x + w + 0.5 &&
                r[1].to_number<double>() + r[3].to_number<double>() <= y + h + 0.5)
        << json::serialize(line);
  }
  EXPECT_TRUE(complete->at("class") == "dialogue" || complete->at("class") == "ui-desc");
}

// A panel whose window goes away while it is typing was shown and left, and never complete.
TEST(ObsSimDesktop, TruthLogGivesAPanelThatLeavesWhileTypingNoCompletion) {
  auto scenario = standard_scenario();
  // A reference into `scenario`, so the edit below reaches the document that the process is
  // started with.
  auto& vn = scenario.at("windows").as_array().at(0).as_object();
  vn["disappear"] = 1.0;  // the first dialogue types for several seconds
  SimProcess sim({.scenario = scenario});
  sim.wait_listening();
  std::vector<std::string> events;
  wait_until(
      [&] {
        events.clear();
        for (const auto& line : sim.truth_log()) {
          const auto* window = line.if_contains("window");
          // The order of the conditions matters: "panel" is read only from lines about this
          // window, as at() would throw on a line without it.
          if (window && *window == VN_ID && line.at("panel") == 0)
            events.emplace_back(line.at("event").as_string());
        }
        return !events.empty() && events.back() == "panel_left";
      },
      "the first panel left with its window");
  // The exact list also rules out that the panel was shown a second time.
  EXPECT_EQ(events, (std::vector<std::string>{"panel_shown", "panel_left"}));
}

}  // namespace
}  // namespace obs_sim_test
