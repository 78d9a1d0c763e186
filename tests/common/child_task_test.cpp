/*
 * Ends a background coroutine in two ways, by a stop from outside and by an exception of its own,
 * and checks what its handle then tells. The context is declared before the signal and the task,
 * so it outlives both. Nothing runs until a test drives the context itself.
 */
#include "common/child_task.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <stdexcept>

#include "support/run_awaitable.hpp"

namespace {

namespace asio = boost::asio;
using tds::ChildTask;
using tds::Signal;

// A task that waits for ever, until it is stopped.
asio::awaitable<void> forever() {
  asio::steady_timer timer(co_await asio::this_coro::executor,
                           asio::steady_timer::time_point::max());
  co_await timer.async_wait(asio::use_awaitable);
}

asio::awaitable<void> failing() {
  // Makes this function a coroutine: the exception is thrown when the task runs it, not at the
  // call that creates it.
  co_await asio::this_coro::executor;
  throw std::runtime_error("lost");
}

TEST(ChildTaskTest, StopEndsTheTaskAndItsWaitReturns) {
  asio::io_context io;
  Signal changed(io.get_executor());
  ChildTask task(io.get_executor(), forever(), changed);
  EXPECT_FALSE(task.ended());
  task.stop();
  tds::testing::run_awaitable(io, task.wait());
  EXPECT_TRUE(task.ended() && task.stop_requested());
  EXPECT_TRUE(task.failure()) << "a stopped task ends with operation_aborted";
}

TEST(ChildTaskTest, AFailureIsKeptAndTheOwnersSignalWakesItsWaiters) {
  asio::io_context io;
  Signal changed(io.get_executor());
  bool woken = false;
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        co_await changed.wait();
        woken = true;
      },
      asio::detached);
  // Brings the waiter to its wait before the task exists, so the wake-up finds it waiting.
  io.poll();
  ChildTask task(io.get_executor(), failing(), changed);
  // A poll that runs out of work leaves the context stopped, and run() would then return at once.
  io.restart();
  io.run();
  EXPECT_TRUE(woken);
  ASSERT_TRUE(task.ended());
  EXPECT_FALSE(task.stop_requested());
  EXPECT_THROW(std::rethrow_exception(task.failure()), std::runtime_error);
}

}  // namespace
