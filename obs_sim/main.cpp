// obs-sim: a stand-in for a portable OBS Studio with its obs-websocket 5 server, playing a
// scripted desktop. Started from obs/bin/64bit/ like obs64.exe; see obs_sim/README.md.
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <csignal>
#include <exception>
#include <iostream>
#include <string_view>

#include "launch_config.hpp"
#include "render/dataset.hpp"
#include "simulator.hpp"

int main(int argc, char** argv) {
  if (argc > 1 && std::string_view(argv[1]) == "--dataset")
    return obs_sim::run_dataset_mode(argc, argv);
  if (const auto complaint = obs_sim::check_arguments(argc, argv)) {
    std::cerr << "obs-sim: " << *complaint << std::endl;
    return 2;
  }
  try {
    const auto config = obs_sim::load_launch_config();
    for (const auto& warning : config.warnings) std::cerr << "obs-sim: " << warning << std::endl;

    boost::asio::io_context io;
    obs_sim::Simulator simulator(config);
    boost::asio::signal_set signals(io, SIGINT, SIGTERM);
    signals.async_wait([&io](const boost::system::error_code&, int) { io.stop(); });
    int status = 0;
    boost::asio::co_spawn(io, simulator.run(), [&](std::exception_ptr error) {
      if (!error) return;  // the server is off or could not listen: live on until killed
      try {
        std::rethrow_exception(error);
      } catch (const std::exception& e) {
        std::cerr << "obs-sim: " << e.what() << std::endl;
      }
      status = 1;
      io.stop();
    });
    io.run();
    return status;
  } catch (const std::exception& e) {
    std::cerr << "obs-sim: " << e.what() << std::endl;
    return 1;
  }
}
