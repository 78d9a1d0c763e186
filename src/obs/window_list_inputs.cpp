#include "obs/window_list_inputs.hpp"

#include <algorithm>
#include <boost/json/array.hpp>
#include <string>
#include <vector>

#include "common/log.hpp"
#include "obs/capture_inputs.hpp"
#include "obs/obs_connection.hpp"

namespace tds {
namespace {

namespace asio = boost::asio;
namespace json = boost::json;

struct WindowListInput {
  std::string_view name;
  std::string_view kind;
};

constexpr WindowListInput WINDOW_LIST_INPUTS[] = {{WINDOW_LIST_10, "window_capture"},
                                                  {WINDOW_LIST_GAME, "game_capture"}};

// The texts of member `key` of each object in `list`.
std::vector<std::string> names_in(const json::value* list, std::string_view key) {
  std::vector<std::string> names;
  // A missing or oddly shaped list counts as empty, so the caller goes on to try the creation
  // instead of failing here.
  if (list == nullptr || !list->is_array()) return names;
  for (const auto& item : list->get_array()) {
    const auto* name = item.is_object() ? item.get_object().if_contains(key) : nullptr;
    if (name != nullptr && name->is_string()) names.emplace_back(name->get_string());
  }
  return names;
}

bool holds(const std::vector<std::string>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

std::string refusal(std::string_view what, const ObsRequestError& e) {
  return "OBS refused to create " + std::string(what) + " (code " + std::to_string(e.code()) +
         ": " + e.comment() + ")";
}

}  // namespace

asio::awaitable<void> prepare_window_list_inputs(ObsConnection& obs) {
  // Holds readable descriptions, added only after OBS has accepted the request.
  std::vector<std::string> created;

  json::object no_data;  // named: GCC mishandles temporaries in co_await calls
  const json::object scenes = co_await obs.request("GetSceneList", std::move(no_data));
  if (!holds(names_in(scenes.if_contains("scenes"), "sceneName"), SCENE_NAME)) {
    try {
      json::object data{{"sceneName", SCENE_NAME}};
      co_await obs.request("CreateScene", std::move(data));
      created.push_back("the scene \"" + std::string(SCENE_NAME) + "\"");
    } catch (const ObsRequestError& e) {
      // Only a refusal by OBS is caught, and the inputs are still tried afterwards; other
      // exceptions leave the coroutine.
      log_line(refusal("the scene \"" + std::string(SCENE_NAME) + "\"", e));
    }
  }

  json::object all_inputs;
  const json::object inputs = co_await obs.request("GetInputList", std::move(all_inputs));
  const auto input_names = names_in(inputs.if_contains("inputs"), "inputName");
  for (const auto& input : WINDOW_LIST_INPUTS) {
    // The name alone decides: an existing input is left as it is, whatever its kind, settings or
    // scene.
    if (holds(input_names, input.name)) continue;
    const std::string what =
        "the input \"" + std::string(input.name) + "\" (" + std::string(input.kind) + ")";
    // The try block sits inside the loop so that one refused kind doesn't keep the next input from
    // being created.
    try {
      json::object data{{"sceneName", SCENE_NAME},
                        {"inputName", input.name},
                        {"inputKind", input.kind},
                        {"inputSettings", json::object{}},
                        {"sceneItemEnabled", false}};
      co_await obs.request("CreateInput", std::move(data));
      created.push_back(what);
    } catch (const ObsRequestError& e) {
      log_line(refusal(what, e) + "; the window lists need it (README-windows.txt)");
    }
  }

  // When nothing was created, as on a later start with everything in place, no summary is logged.
  if (created.empty()) co_return;
  std::string line = "Prepared OBS for the window lists: created ";
  // The last entry is joined with "and", earlier ones with commas: three entries read "a, b and
  // c", two read "a and b".
  for (std::size_t i = 0; i < created.size(); ++i)
    line += (i == 0 ? "" : i + 1 == created.size() ? " and " : ", ") + created[i];
  log_line(line + " (inputs in \"" + std::string(SCENE_NAME) + "\", scene items disabled)");
}

}  // namespace tds
