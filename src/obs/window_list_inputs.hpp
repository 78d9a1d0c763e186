#pragma once

#include <boost/asio/awaitable.hpp>

namespace tds {

class ObsConnection;

/// Gives OBS what the window lists need where it lacks them: the scene "Scene", and in it the
/// inputs "window_getter_10" (window_capture) and "window_getter_game" (game_capture), their scene
/// items disabled so that they capture nothing. Logs one line for what it created, and one for
/// each creation OBS refuses (an OBS without that input kind); a refusal ends nothing. Other
/// failures (the connection lost, no answer in time) are thrown.
boost::asio::awaitable<void> prepare_window_list_inputs(ObsConnection& obs);

}  // namespace tds
