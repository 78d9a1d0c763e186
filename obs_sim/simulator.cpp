/*
 * Builds the simulation from one LaunchConfig and plays it on a single executor. run restarts the
 * clock, notes the start, spawns write_truth, which keeps updating the truth log, and awaits
 * serve, which sits out the start-up delay before it runs the server. Both coroutines take scene
 * time from clock_, so the restart has to come first.
 */
#include "simulator.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>

#include "auth.hpp"

namespace obs_sim {

namespace asio = boost::asio;

namespace {
constexpr auto TRUTH_INTERVAL = std::chrono::milliseconds(20);
}

// Members are initialised in the order the class declares them: handler_ needs the desktop and
// inputs, context_ needs handler_ and the request log, and server_ needs context_.
Simulator::Simulator(const LaunchConfig& config)
    : config_(config),
      desktop_(config.scenario.windows, config.scenario.extra_list_items),
      inputs_(config.scenario.scene),
      handler_(desktop_, inputs_, screenshots_, clock_),
      request_log_(config.scenario.request_log),
      truth_log_(config.scenario.truth_log, desktop_),
      context_{config.server.auth_required,
               config.server.password,
               random_base64(),
               handler_,
               request_log_,
               clock_,
               config.scenario.faults},
      server_(config.server.port, context_) {}

asio::awaitable<void> Simulator::run() {
  const auto executor = co_await asio::this_coro::executor;
  clock_.restart();  // the scene starts now that every window is ready
  truth_log_.note("started", 0, {{"scenario", config_.scenario_source}});
  asio::co_spawn(executor, write_truth(), asio::detached);
  co_await serve();
}

asio::awaitable<void> Simulator::serve() {
  asio::steady_timer timer(co_await asio::this_coro::executor);
  timer.expires_at(clock_.at(config_.scenario.startup_delay));
  co_await timer.async_wait(asio::use_awaitable);
  // With the server disabled, run returns here, while the detached write_truth carries on.
  if (!config_.server.enabled) co_return;
  truth_log_.note("listening", clock_.now(), {{"port", config_.server.port}});
  co_await server_.run();
}

asio::awaitable<void> Simulator::write_truth() {
  asio::steady_timer timer(co_await asio::this_coro::executor);
  for (;;) {
    truth_log_.update(clock_.now());
    timer.expires_after(TRUTH_INTERVAL);
    co_await timer.async_wait(asio::use_awaitable);
  }
}

}  // namespace obs_sim
