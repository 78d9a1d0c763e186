/*
 * Runs small coroutines through Wait and FinishedWaits on a single-threaded io_context and checks
 * how each one ends. Arming a wait starts its coroutine, next() then hands out the name of a wait
 * that has ended, and take() gives the value, nothing after a cancel, or the coroutine's
 * exception.
 */
#include "text_detection_server/wait.hpp"

#include <gtest/gtest.h>

#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <chrono>
#include <stdexcept>

namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

// Finishes with `value` after `delay`, or with nothing when cancelled first.
asio::awaitable<std::optional<int>> value_after(std::chrono::milliseconds delay, int value) {
  asio::steady_timer timer(co_await asio::this_coro::executor, delay);
  boost::system::error_code ec;
  // redirect_error turns a cancelled timer into an error code; with plain use_awaitable the cancel
  // would throw and never reach the nullopt return.
  co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
  if (ec) co_return std::nullopt;
  co_return value;
}

asio::awaitable<std::optional<int>> failing() {
  // Suspends once, so that the exception comes from a resumed coroutine and not from its first
  // step.
  co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
  throw std::runtime_error("poll failed");
}

TEST(WaitTest, FinishedWaitsAreTakenOneAtATimeInFinishingOrder) {
  asio::io_context io;
  tds::FinishedWaits finished(io.get_executor(), 3);
  tds::Wait<int> slow("slow"), fast("fast"), broken("broken");
  slow.arm(io.get_executor(), value_after(60ms, 1), finished);
  fast.arm(io.get_executor(), value_after(0ms, 2), finished);
  broken.arm(io.get_executor(), failing(), finished);

  std::vector<std::string_view> order;
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        for (int i = 0; i < 3; ++i) order.push_back(co_await finished.next());
      },
      asio::detached);
  io.run();

  ASSERT_EQ(order.size(), 3u);
  // Only the last place is certain: the 0 ms wait and the failing one end almost together, while
  // the slow one needs 60 ms.
  EXPECT_EQ(order.back(), "slow");
  EXPECT_FALSE(slow.running());
  EXPECT_EQ(slow.take(), 1);
  EXPECT_EQ(fast.take(), 2);
  EXPECT_THROW(broken.take(), std::runtime_error);
}

TEST(WaitTest, CancelledWaitEndsQuietlyWithNothing) {
  asio::io_context io;
  tds::FinishedWaits finished(io.get_executor(), 1);
  tds::Wait<int> wait("checkwin");
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        wait.arm(co_await asio::this_coro::executor, value_after(1h, 1), finished);
        // Gives the armed coroutine a turn on the io_context before it is cancelled.
        co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
        EXPECT_TRUE(wait.running());
        wait.cancel();
        EXPECT_EQ(co_await finished.next(), "checkwin");
      },
      asio::detached);
  // The limit keeps a cancel that does not work from holding the test for the timer's full hour.
  io.run_for(10s);

  EXPECT_FALSE(wait.running());
  EXPECT_EQ(wait.take(), std::nullopt);
}

TEST(WaitTest, RearmedWaitKeepsOnlyTheNewOutcome) {
  asio::io_context io;
  tds::FinishedWaits finished(io.get_executor(), 1);
  tds::Wait<int> wait("scan");
  std::vector<std::optional<int>> taken;
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        const auto executor = co_await asio::this_coro::executor;
        wait.arm(executor, failing(), finished);
        co_await finished.next();
        // Taking the first outcome rethrows "poll failed"; it is caught here so that the coroutine
        // goes on to arm the same wait again.
        try {
          wait.take();
        } catch (const std::runtime_error&) {
        }
        wait.arm(executor, value_after(0ms, 7), finished);
        co_await finished.next();
        taken.push_back(wait.take());
      },
      asio::detached);
  io.run_for(10s);
  EXPECT_EQ(taken, (std::vector<std::optional<int>>{7}));
}

}  // namespace
