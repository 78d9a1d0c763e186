#pragma once

#include <boost/asio/awaitable.hpp>

#include "desktop.hpp"
#include "input_state.hpp"
#include "launch_config.hpp"
#include "protocol.hpp"
#include "request_handler.hpp"
#include "request_log.hpp"
#include "scene_clock.hpp"
#include "screenshot.hpp"
#include "server.hpp"
#include "truth_log.hpp"

namespace obs_sim {

/// The simulated OBS: the scripted desktop, the scene's inputs, the logs and the WebSocket
/// server, all on one event loop.
class Simulator {
 public:
  /// Throws when a window's content or a log file can't be set up.
  explicit Simulator(const LaunchConfig& config);

  /// Plays the scenario until the process ends: writes the truth log as things happen and, after
  /// the start-up delay, serves obs-websocket (if enabled).
  boost::asio::awaitable<void> run();

 private:
  boost::asio::awaitable<void> serve();
  boost::asio::awaitable<void> write_truth();

  LaunchConfig config_;
  SceneClock clock_;
  Desktop desktop_;
  InputStore inputs_;
  ScreenshotMaker screenshots_;
  RequestHandler handler_;
  RequestLog request_log_;
  TruthLog truth_log_;
  ProtocolContext context_;
  Server server_;
};

}  // namespace obs_sim
