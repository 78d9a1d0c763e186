/*
 * Starts the service: reads the settings, prepares OBS's server, then runs the serving coroutine
 * and the signal handling on one event loop. The exit status is 2 for a command line that cannot
 * be parsed, 1 when serving fails, and 0 after the help text or a termination signal.
 */
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <opencv2/core/utility.hpp>

#include "common/log.hpp"
#include "platform/child_process.hpp"
#include "platform/signals.hpp"
#include "text_detection_server/error_text.hpp"
#include "text_detection_server/obs_server_setup.hpp"
#include "text_detection_server/server.hpp"
#include "text_detection_server/settings.hpp"
#include "text_detector/runtime/tracking_model.hpp"

int main(int argc, char** argv) {
  std::optional<tds::Settings> settings;
  try {
    settings =
        tds::parse_command_line({argv + 1, argv + argc}, std::filesystem::current_path()).settings;
  } catch (const std::exception& e) {
    std::cerr << "text_detection_server: " << e.what() << "\n\n" << tds::help_text();
    return 2;
  }
  if (!settings) {
    std::cout << tds::help_text();
    return 0;
  }

  tds::set_debug_log(settings->verbose);
  cv::setNumThreads(tds::INFERENCE_THREADS);
  settings->obs.password = tds::prepare_obs_server(*settings, std::filesystem::current_path());

  boost::asio::io_context io;
  // On SIGINT or SIGTERM: every launched OBS goes with the service.
  tds::TerminationSignals signals(io.get_executor(), [](int) {
    // Has to come first: std::exit does not return and does not unwind the locals of main.
    tds::kill_registered_children();
    std::exit(0);
  });

  tds::log_line("Serving...");
  // The settings are passed by reference, so they have to outlive the loop that runs the
  // coroutine.
  boost::asio::co_spawn(io, tds::serve(*settings), [](std::exception_ptr failure) {
    if (!failure) return;
    std::cerr << "text_detection_server: cannot serve: " << tds::error_text(failure) << "\n";
    std::exit(1);
  });
  io.run();
  return 0;
}
