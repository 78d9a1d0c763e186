/*
 * Supplies the scenario used when no scenario file is given, as JSON text in the form a scenario
 * file has. The windows are chosen to differ in when they exist, which lists name them and which
 * capture methods see them.
 */
#include "scenario.hpp"

namespace obs_sim {

std::string_view default_scenario_text() {
  // The view points at a string literal, so it stays valid for the whole run. "Movie 🎬 Player"
  // names one list twice and so appears twice in it, until time 90; "Tea Party #2" only exists
  // from time 20; "Settings" is listed although no capture method sees it. Of the extra items, the
  // one with "at" 0 goes to the front of its list, the one without a position to the end.
  return R"json({
  "startup_delay": 1.5,
  "windows": [
    {"title": "星の海: Starry Sea", "class": "VNEngineWindow", "program": "starsea.exe",
     "lists": ["window_getter_10", "window_getter_game"],
     "visible_to": ["window_capture_method_2", "game_capture"],
     "size": [1280, 720], "content": {"kind": "visual_novel", "seed": 1}},
    {"title": "Café ☕ Notes", "class": "Notepad", "program": "notepad.exe",
     "lists": ["window_getter_10"],
     "visible_to": ["window_capture_method_2", "window_capture_method_1"],
     "size": [800, 600], "content": {"kind": "solid", "color": [255, 255, 255]}},
    {"title": "Movie 🎬 Player", "class": "MediaPlayerClassicW", "program": "mpc-hc64.exe",
     "disappear": 90, "lists": ["window_getter_10", "window_getter_10"],
     "visible_to": ["window_capture_method_2", "window_capture_method_1", "game_capture"],
     "size": [1280, 720], "content": {"kind": "solid", "color": [0, 0, 0]}},
    {"title": "Tea Party #2", "class": "RenPyWindow", "program": "teaparty.exe",
     "appear": 20, "lists": ["window_getter_10", "window_getter_game"],
     "visible_to": ["window_capture_method_1"],
     "size": [1024, 768], "content": {"kind": "visual_novel", "seed": 2}},
    {"title": "Fullscreen Game", "class": "UnityWndClass", "program": "game.exe",
     "lists": ["window_getter_game"], "visible_to": ["game_capture"],
     "size": [1920, 1080], "content": {"kind": "solid", "color": [96, 48, 24]}},
    {"title": "Settings", "class": "ApplicationFrameWindow", "program": "ApplicationFrameHost.exe",
     "lists": ["window_getter_10"], "visible_to": [],
     "size": [960, 640], "content": {"kind": "solid", "color": [210, 210, 210]}}
  ],
  "extra_list_items": {
    "window_getter_10": [{"itemName": "", "itemValue": ""}],
    "window_getter_game": [{"itemName": "[explorer.exe]: ", "itemValue": "  ", "at": 0}]
  }
})json";
}

}  // namespace obs_sim
