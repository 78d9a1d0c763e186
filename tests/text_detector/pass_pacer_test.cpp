#include "text_detector/pass_pacer.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <optional>
#include <random>
#include <vector>

#include "common/steady_clock.hpp"

namespace tds {
namespace {

constexpr double EPS = 1e-9;

// The start times of `passes` passes that each take `duration(i)` seconds, paced at `rate` on a
// clock that moves only by the waits and the passes.
template <class Duration>
std::vector<double> paced_starts(double rate, int passes, Duration duration) {
  double now = 100;
  PassPacer pacer(rate, [&now] { return now; });
  std::vector<double> starts;
  for (int i = 0; i < passes; ++i) {
    now += pacer.wait_time();
    pacer.started();
    starts.push_back(now);
    now += duration(i);
  }
  return starts;
}

TEST(PassPacer, BoundsThePassRateAndWaitsOnlyAsLongAsNeeded) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> varied(0.0, 0.25);
  std::vector<double> durations(300);
  for (double& d : durations) d = varied(rng);
  for (const double rate : {4.0, 10.0, 15.0, 30.0}) {
    for (const bool fast : {true, false}) {
      const auto duration = [&](int i) { return fast ? 0.002 : durations[i]; };
      const auto starts = paced_starts(rate, 300, duration);
      for (std::size_t i = 1; i < starts.size(); ++i) {
        const double gap = starts[i] - starts[i - 1];
        // At least the interval apart, and no more than the interval or the pass took.
        EXPECT_GE(gap, 1 / rate - EPS) << rate << " passes/s, pass " << i;
        EXPECT_NEAR(gap, std::max(1 / rate, duration(static_cast<int>(i) - 1)), EPS)
            << rate << " passes/s, pass " << i;
      }
      // Counted over any second: at most `rate` starts.
      for (std::size_t i = 0; i < starts.size(); ++i) {
        int in_second = 0;
        for (std::size_t k = i; k < starts.size() && starts[k] < starts[i] + 1 - EPS; ++k)
          ++in_second;
        EXPECT_LE(in_second, rate) << rate << " passes/s, from pass " << i;
      }
    }
  }
}

TEST(PassPacer, AHoldDelaysPacedPassesToItsTimeUntilItIsLifted) {
  struct Case {
    double rate;
    double hold_after;         // the hold's time, after the latest start
    double expected_held_gap;  // 0: never waits
  };
  const Case cases[] = {
      {10, 0.22, 0.22},  // the hold is the later
      {10, 0.04, 0.1},   // the rate's interval is the later
      {2, 0.22, 0.5},    // the rate's interval is the later already
      {0, 0.22, 0},      // unpaced stays unpaced
  };
  for (const Case& c : cases) {
    double now = 10;
    PassPacer pacer(c.rate, [&now] { return now; });
    std::vector<double> starts;
    // Passes 0-9 unheld, 10-19 held, 20-29 unheld again.
    for (int i = 0; i < 30; ++i) {
      const bool held = i >= 10 && i < 20 && !starts.empty();
      pacer.hold_until(held ? std::optional(starts.back() + c.hold_after) : std::nullopt);
      now += pacer.wait_time();
      pacer.started();
      starts.push_back(now);
      now += 0.001;
    }
    const double moving_gap = c.rate > 0 ? 1 / c.rate : 0.001;
    EXPECT_NEAR(starts[5] - starts[4], moving_gap, EPS) << c.rate;
    EXPECT_NEAR(starts[15] - starts[14], std::max(c.expected_held_gap, 0.001), EPS) << c.rate;
    EXPECT_NEAR(starts[25] - starts[24], moving_gap, EPS) << c.rate;
  }
}

TEST(PassPacer, RateZeroNeverWaits) {
  const auto starts = paced_starts(0, 50, [](int) { return 0.001; });
  for (std::size_t i = 1; i < starts.size(); ++i)
    EXPECT_NEAR(starts[i] - starts[i - 1], 0.001, EPS);
}

TEST(PassPacer, PaceWaitsOnTheExecutorsTimer) {
  boost::asio::io_context io;
  PassPacer pacer(50, steady_seconds);
  std::vector<double> starts;
  boost::asio::co_spawn(
      io,
      [&]() -> boost::asio::awaitable<void> {
        for (int i = 0; i < 4; ++i) starts.push_back(co_await pacer.pace());
      },
      boost::asio::detached);
  io.run();
  ASSERT_EQ(starts.size(), 4u);
  // The start times it gives are on the pacer's own clock, never short of the interval: the
  // detector's update schedule counts on it.
  for (std::size_t i = 1; i < starts.size(); ++i) EXPECT_GE(starts[i] - starts[i - 1], 0.02);
}

}  // namespace
}  // namespace tds
