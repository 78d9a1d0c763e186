#pragma once

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/obs_websocket.hpp"
#include "desktop.hpp"
#include "input_state.hpp"
#include "request_fields.hpp"
#include "scene_clock.hpp"
#include "screenshot.hpp"

namespace obs_sim {

using tds::obs_websocket::EVENT_ALL;
using tds::obs_websocket::EVENT_INPUTS;
using tds::obs_websocket::EVENT_SCENE_ITEMS;
using tds::obs_websocket::EVENT_SCENES;

/// An event (op 5) for every identified client subscribed to `intent`.
struct Event {
  std::string type;
  std::int64_t intent;
  boost::json::object data;
};

/// The result of one request: a status code (100 = success), a comment on failure, the
/// response data if the request gives any, and the events it raised.
struct RequestOutcome {
  int code = tds::obs_websocket::SUCCESS;
  std::string comment;
  std::optional<boost::json::object> data;
  std::vector<Event> events;
};

/// Carries out obs-websocket requests on the simulated OBS: its inputs and the desktop.
class RequestHandler {
 public:
  RequestHandler(const Desktop& desktop, InputStore& inputs, const ScreenshotMaker& screenshots,
                 const SceneClock& clock)
      : desktop_(desktop), inputs_(inputs), screenshots_(screenshots), clock_(clock) {}

  /// Answers the request `type` with its "requestData" (nullptr when absent).
  RequestOutcome handle(std::string_view type, const boost::json::value* data);

  /// The request types that `handle` knows.
  static std::vector<std::string_view> request_types();

 private:
  using Result = std::optional<boost::json::object>;
  using Handler = Result (RequestHandler::*)(const RequestFields&, std::vector<Event>&);

  /// Every request type known, with its handler, in the order GetVersion lists them.
  static const std::vector<std::pair<std::string_view, Handler>>& handlers();

  Result get_version(const RequestFields& fields, std::vector<Event>& events);
  Result get_scene_list(const RequestFields& fields, std::vector<Event>& events);
  Result create_scene(const RequestFields& fields, std::vector<Event>& events);
  Result get_input_list(const RequestFields& fields, std::vector<Event>& events);
  Result get_input_settings(const RequestFields& fields, std::vector<Event>& events);
  Result create_input(const RequestFields& fields, std::vector<Event>& events);
  Result remove_input(const RequestFields& fields, std::vector<Event>& events);
  Result get_list_property_items(const RequestFields& fields, std::vector<Event>& events);
  Result get_source_screenshot(const RequestFields& fields, std::vector<Event>& events);

  /// The input named by the field `key`, as obs-websocket looks it up (600 and 602 errors).
  Input& find_input(const RequestFields& fields, std::string_view key);
  /// The window that `input` captures at `t`, nullptr when it sees none.
  const Desktop::Window* captured_window(const Input& input, double t) const;

  const Desktop& desktop_;
  InputStore& inputs_;
  const ScreenshotMaker& screenshots_;
  const SceneClock& clock_;
};

}  // namespace obs_sim
