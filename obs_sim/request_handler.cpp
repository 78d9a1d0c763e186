/*
 * Answers obs-websocket requests against a simulated desktop and a registry of scenes and inputs.
 * A request is looked up by name in one table of member functions; the chosen handler reads its
 * fields through RequestFields, works on the shared inputs_, and returns response data while
 * appending events to a list. Handlers report failure by throwing RequestError, which handle()
 * turns into a status code and comment. Input lifetimes, window lists and screenshots all depend
 * on clock_, and expired inputs are cleared before a handler runs.
 */
#include "request_handler.hpp"

#include <algorithm>
#include <cmath>

namespace obs_sim {
namespace {

namespace json = boost::json;

using namespace tds::obs_websocket;

constexpr std::string_view KIND_WINDOW_CAPTURE = "window_capture";
constexpr std::string_view KIND_GAME_CAPTURE = "game_capture";
// Size a scene's screenshot takes when the request names no width or height, and the aspect ratio
// used when it names one.
const cv::Size CANVAS_SIZE{1920, 1080};

// The name is copied into a std::string first because a string_view cannot be concatenated with a
// literal directly.
std::string not_found(std::string_view name) {
  return "No source was found by the name of `" + std::string(name) + "`.";
}

// Every kind other than window_capture gets the game capture set, so callers must pass one of the
// two kinds that create_input accepts. captures_cursor looks its key up here with at(), so each
// set must keep its cursor entry as a bool.
json::object default_settings(std::string_view kind) {
  if (kind == KIND_WINDOW_CAPTURE)
    return {{"capture_audio", false}, {"client_area", true}, {"compatibility", false},
            {"cursor", true},         {"force_sdr", false},  {"method", 0},
            {"priority", 2}};
  return {{"allow_transparency", false}, {"anti_cheat_hook", true},
          {"capture_cursor", true},      {"capture_mode", "any_fullscreen"},
          {"capture_overlays", false},   {"hook_rate", 1},
          {"limit_framerate", false},    {"priority", 2},
          {"rgb10a2_space", "srgb"},     {"sli_compatibility", false}};
}

// Whether `input` draws the system's mouse cursor into its picture: its setting, else OBS's
// default for its kind.
bool captures_cursor(const Input& input) {
  // The two kinds name the same option differently, so the key must match the kind both in the
  // input's settings and in the defaults below.
  const std::string_view key = input.kind == KIND_GAME_CAPTURE ? "capture_cursor" : "cursor";
  // A setting of another type counts as absent. With settings {"cursor": 0} the default true
  // applies; only a real false turns the cursor off.
  if (const auto* set = input.settings.if_contains(key); set && set->is_bool())
    return set->as_bool();
  return default_settings(input.kind).at(key).as_bool();
}

// The window list that the "window" property of an input of `kind` offers.
std::string_view window_list_of(std::string_view kind) {
  return kind == KIND_GAME_CAPTURE ? WINDOW_LIST_GAME : WINDOW_LIST_10;
}

}  // namespace

const std::vector<std::pair<std::string_view, RequestHandler::Handler>>&
RequestHandler::handlers() {
  // Single source for dispatch and for the availableRequests list of GetVersion: a request added
  // here is both accepted and announced, in this order. Being static, it is built once, on the
  // first call.
  static const std::vector<std::pair<std::string_view, Handler>> table{
      {"GetVersion", &RequestHandler::get_version},
      {"GetSceneList", &RequestHandler::get_scene_list},
      {"CreateScene", &RequestHandler::create_scene},
      {"GetInputList", &RequestHandler::get_input_list},
      {"GetInputSettings", &RequestHandler::get_input_settings},
      {"CreateInput", &RequestHandler::create_input},
      {"RemoveInput", &RequestHandler::remove_input},
      {"GetInputPropertiesListPropertyItems", &RequestHandler::get_list_property_items},
      {"GetSourceScreenshot", &RequestHandler::get_source_screenshot},
  };
  return table;
}

std::vector<std::string_view> RequestHandler::request_types() {
  std::vector<std::string_view> types;
  // The views point at string literals in the table, so they stay valid after the returned vector
  // is gone.
  for (const auto& [type, handler] : handlers()) types.push_back(type);
  return types;
}

// Request data may be missing altogether or JSON null; any other non-object is refused before the
// type is even looked up.
RequestOutcome RequestHandler::handle(std::string_view type, const json::value* data) {
  RequestOutcome outcome;
  if (data && !data->is_object() && !data->is_null()) {
    outcome.code = INVALID_REQUEST_FIELD_TYPE;
    outcome.comment = "Your request data is not an object.";
    return outcome;
  }
  const auto& table = handlers();
  const auto handler = std::find_if(table.begin(), table.end(),
                                    [type](const auto& entry) { return entry.first == type; });
  if (handler == table.end()) {
    outcome.code = UNKNOWN_REQUEST_TYPE;
    outcome.comment = "Your request type is not valid.";
    return outcome;
  }
  // Runs before the handler so that lookups, name clashes and lists all work from the registry as
  // it stands now. Requests refused above do not get this far and leave the registry untouched.
  inputs_.expire(clock_.now());
  try {
    outcome.data = (this->*handler->second)(RequestFields(data), outcome.events);
  } catch (const RequestError& e) {
    // Replaces the whole outcome, so events a handler had appended before it threw are dropped
    // with it. Exceptions of other types pass through to the caller.
    outcome = RequestOutcome{e.code, e.comment, std::nullopt, {}};
  }
  return outcome;
}

// Never returns without an input: a scene's name and an unknown name end in different error codes,
// so handlers can use the reference unchecked.
Input& RequestHandler::find_input(const RequestFields& fields, std::string_view key) {
  const auto name = fields.string(key);
  if (Input* input = inputs_.find(name)) return *input;
  if (inputs_.has_scene(name))
    throw RequestError{INVALID_RESOURCE_TYPE, "The specified source is not an input."};
  throw RequestError{RESOURCE_NOT_FOUND, not_found(name)};
}

// Finds the window an input shows at `t`, or nullptr when its settings hold no window string or
// the desktop yields none for the capture method. Game capture ignores the "method" setting.
const Desktop::Window* RequestHandler::captured_window(const Input& input, double t) const {
  const auto* window = input.settings.if_contains("window");
  if (!window || !window->is_string()) return nullptr;
  const std::string_view id = window->get_string();
  if (input.kind == KIND_GAME_CAPTURE)
    return desktop_.visible_window(id, CaptureMethod::GAME_CAPTURE, t);
  const auto* method = input.settings.if_contains("method");
  // A missing or non-numeric method becomes 0, and every number other than 1 and 2 takes the
  // automatic path below.
  const std::int64_t m = method && method->is_number() ? method->to_number<std::int64_t>() : 0;
  if (m == 1) return desktop_.visible_window(id, CaptureMethod::WINDOW_CAPTURE_METHOD_1, t);
  if (m == 2) return desktop_.visible_window(id, CaptureMethod::WINDOW_CAPTURE_METHOD_2, t);
  // Automatic: Windows Graphics Capture where it works, BitBlt otherwise.
  if (const auto* w = desktop_.visible_window(id, CaptureMethod::WINDOW_CAPTURE_METHOD_2, t))
    return w;
  return desktop_.visible_window(id, CaptureMethod::WINDOW_CAPTURE_METHOD_1, t);
}

RequestHandler::Result RequestHandler::get_version(const RequestFields&, std::vector<Event>&) {
  json::array requests;
  for (const auto type : request_types()) requests.emplace_back(type);
  return json::object{{"obsVersion", "29.0.2"},
                      {"obsWebSocketVersion", "5.1.0"},
                      {"rpcVersion", 1},
                      {"availableRequests", std::move(requests)},
                      {"supportedImageFormats", json::array{"jpg", "png"}},
                      {"platform", "windows"},
                      {"platformDescription", "Windows 10 Version 2009 (obs-sim)"}};
}

RequestHandler::Result RequestHandler::get_scene_list(const RequestFields&, std::vector<Event>&) {
  // OBS lists its scenes last-created first, each with its index from the bottom.
  json::array list;
  const auto& scenes = inputs_.scenes();
  // The index is unsigned, so it is tested before it is decremented: three scenes give 2, 1, 0,
  // and an empty list skips the body instead of wrapping round.
  for (std::size_t i = scenes.size(); i-- > 0;)
    list.push_back(
        json::object{{"sceneIndex", static_cast<std::int64_t>(i)}, {"sceneName", scenes[i]}});
  // The first scene in the registry is reported as the current one; the check keeps front() from
  // being called on an empty list.
  const json::value current =
      scenes.empty() ? json::value(nullptr) : json::value(json::string(scenes.front()));
  return json::object{{"currentPreviewSceneName", nullptr},
                      {"currentProgramSceneName", current},
                      {"scenes", std::move(list)}};
}

RequestHandler::Result RequestHandler::create_scene(const RequestFields& fields,
                                                    std::vector<Event>& events) {
  auto name = fields.string("sceneName");
  // Scenes and inputs share one set of names, so a new scene must clash with neither; create_input
  // makes the same check.
  if (inputs_.has_scene(name) || inputs_.find(name))
    throw RequestError{RESOURCE_ALREADY_EXISTS, "A source already exists by that scene name."};
  inputs_.add_scene(name);
  events.push_back({"SceneCreated", EVENT_SCENES, {{"sceneName", name}, {"isGroup", false}}});
  return std::nullopt;
}

RequestHandler::Result RequestHandler::get_input_list(const RequestFields& fields,
                                                      std::vector<Event>&) {
  const auto kind = fields.optional_string("inputKind");
  json::array list;
  for (const Input* input : inputs_.live()) {
    // Without an inputKind field every live input is listed; with one, only exact matches.
    if (kind && input->kind != *kind) continue;
    list.push_back(json::object{{"inputKind", input->kind},
                                {"inputName", input->name},
                                {"unversionedInputKind", input->kind}});
  }
  return json::object{{"inputs", std::move(list)}};
}

RequestHandler::Result RequestHandler::get_input_settings(const RequestFields& fields,
                                                          std::vector<Event>&) {
  const Input& input = find_input(fields, "inputName");
  return json::object{{"inputSettings", input.settings}, {"inputKind", input.kind}};
}

RequestHandler::Result RequestHandler::create_input(const RequestFields& fields,
                                                    std::vector<Event>& events) {
  auto scene = fields.string("sceneName");
  if (!inputs_.has_scene(scene)) {
    if (inputs_.find(scene))
      throw RequestError{INVALID_RESOURCE_TYPE, "The specified source is not a scene."};
    throw RequestError{RESOURCE_NOT_FOUND, not_found(scene)};
  }
  auto name = fields.string("inputName");
  auto kind = fields.string("inputKind");
  if (inputs_.has_scene(name) || inputs_.find(name))
    throw RequestError{RESOURCE_ALREADY_EXISTS, "A source already exists by that input name."};
  // Being known to the registry is not enough: the settings, window list and capture code here
  // handle just these two kinds.
  if (!inputs_.knows_kind(kind) || (kind != KIND_WINDOW_CAPTURE && kind != KIND_GAME_CAPTURE))
    throw RequestError{INVALID_INPUT_KIND,
                       "Your specified input kind is not supported by OBS. Check that your "
                       "specified kind is properly versioned and that any necessary plugins are "
                       "loaded."};
  auto settings = fields.optional_object("inputSettings").value_or(json::object{});
  // Called only for its check: a value of the wrong type fails the request before anything is
  // created. The result is not used.
  fields.optional_bool("sceneItemEnabled");

  // The local strings and settings are moved from here, so everything below must read from
  // `input`.
  const Input& input =
      inputs_.create(std::move(name), std::move(kind), std::move(scene), std::move(settings));
  // Taken after the creation, so the count can include the new input: with three live inputs the
  // index is 2.
  const auto index = static_cast<std::int64_t>(inputs_.live().size()) - 1;
  events.push_back({"InputCreated",
                    EVENT_INPUTS,
                    {{"inputName", input.name},
                     {"inputKind", input.kind},
                     {"unversionedInputKind", input.kind},
                     {"inputSettings", input.settings},
                     {"defaultInputSettings", default_settings(input.kind)}}});
  events.push_back({"SceneItemCreated",
                    EVENT_SCENE_ITEMS,
                    {{"sceneName", input.scene},
                     {"sourceName", input.name},
                     {"sceneItemId", input.scene_item_id},
                     {"sceneItemIndex", index}}});
  events.push_back({"SceneItemSelected",
                    EVENT_SCENE_ITEMS,
                    {{"sceneName", input.scene}, {"sceneItemId", input.scene_item_id}}});
  return json::object{{"sceneItemId", input.scene_item_id}};
}

RequestHandler::Result RequestHandler::remove_input(const RequestFields& fields,
                                                    std::vector<Event>& events) {
  Input& input = find_input(fields, "inputName");
  // Events go out only when the registry reports a removal; otherwise the request still succeeds,
  // but silently.
  if (inputs_.remove(input, clock_.now())) {
    events.push_back({"SceneItemRemoved",
                      EVENT_SCENE_ITEMS,
                      {{"sceneName", input.scene},
                       {"sourceName", input.name},
                       {"sceneItemId", input.scene_item_id}}});
    events.push_back({"InputRemoved", EVENT_INPUTS, {{"inputName", input.name}}});
  }
  return std::nullopt;
}

RequestHandler::Result RequestHandler::get_list_property_items(const RequestFields& fields,
                                                               std::vector<Event>&) {
  const Input& input = find_input(fields, "inputName");
  // The input is looked up first, so an unknown input is reported ahead of an unknown property.
  if (fields.string("propertyName") != "window")
    throw RequestError{RESOURCE_NOT_FOUND, "Unable to find a property by that name."};
  json::array items;
  for (const auto& item : desktop_.list_items(window_list_of(input.kind), clock_.now()))
    items.push_back(json::object{
        {"itemName", item.name}, {"itemValue", item.value}, {"itemEnabled", item.enabled}});
  return json::object{{"propertyItems", std::move(items)}};
}

RequestHandler::Result RequestHandler::get_source_screenshot(const RequestFields& fields,
                                                             std::vector<Event>&) {
  // Read once, so that the window lookup and the picture refer to the same moment.
  const double t = clock_.now();
  const auto name = fields.string("sourceName");
  const Desktop::Window* window = nullptr;
  cv::Size base;
  bool with_cursor = false;
  if (const Input* input = inputs_.find(name)) {
    window = captured_window(*input, t);
    with_cursor = captures_cursor(*input);
    // With no window the base stays 0x0, which makes the size check below fail unless the request
    // gives both sides.
    if (window) base = window->spec.size;
  } else if (inputs_.has_scene(name)) {
    base = CANVAS_SIZE;
  } else {
    throw RequestError{RESOURCE_NOT_FOUND, not_found(name)};
  }
  const auto format = image_format_from_name(fields.string("imageFormat"));
  if (!format)
    throw RequestError{INVALID_REQUEST_FIELD,
                       "Your specified image format is invalid or not supported by this system."};
  const auto width = fields.optional_number("imageWidth", 8, 4096);
  const auto height = fields.optional_number("imageHeight", 8, 4096);
  const auto quality = fields.optional_number("imageCompressionQuality", -1, 100);

  // Both sides given: exactly that size; one side given: the other keeps the aspect ratio.
  double w = base.width;
  double h = base.height;
  if (width) {
    w = std::trunc(*width);
    // For the 1920x1080 canvas and a width of 640 this gives 640 * 1080 / 1920 = 360. The guard
    // avoids dividing by zero when there is no window.
    if (!height) h = base.width > 0 ? w * base.height / base.width : 0;
  }
  if (height) {
    h = std::trunc(*height);
    if (!width) w = base.height > 0 ? h * base.width / base.height : 0;
  }
  // Also catches extreme ratios: a 1000x10 window asked for at width 50 would be 0.5 pixels high.
  if (w < 1 || h < 1) throw RequestError{REQUEST_PROCESSING_FAILED, "Failed to render screenshot."};
  // The cast drops the fraction of a derived side: width 100 on the canvas gives 56.25, hence 56
  // rows.
  const cv::Size size(static_cast<int>(w), static_cast<int>(h));
  const int q = quality ? static_cast<int>(*quality) : -1;
  // The window is null for a scene, and for an input without a visible window when both sides were
  // given.
  return json::object{{"imageData", screenshots_.take(window, t, *format, size, q, with_cursor)}};
}

}  // namespace obs_sim
