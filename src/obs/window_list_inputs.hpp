#pragma once

#include <boost/asio/awaitable.hpp>
#include <string_view>

namespace tds {

class ObsConnection;

/// The inputs whose "window" list property lists the capturable windows: window capture's list,
/// and game capture's.
inline constexpr std::string_view WINDOW_LIST_10 = "window_getter_10";
inline constexpr std::string_view WINDOW_LIST_GAME = "window_getter_game";

/// Gives OBS what the window lists need where it lacks them: the scene "Scene", and in it the
/// inputs WINDOW_LIST_10 (window_capture) and WINDOW_LIST_GAME (game_capture), their scene
/// items disabled so that they capture nothing. Logs one line for what it created, and one for
/// each creation OBS refuses (an OBS without that input kind); a refusal ends nothing. Other
/// failures (the connection lost, no answer in time) are thrown.
boost::asio::awaitable<void> prepare_window_list_inputs(ObsConnection& obs);

}  // namespace tds
