/*
 * Checks that the queue hands its items to a waiting coroutine in the order of the puts, and that
 * a cancelled wait takes no item with it. The tests drive the io_context by hand on one thread:
 * each `poll` runs whatever is ready and returns without waiting, so the state between two steps
 * can be checked.
 */
#include "common/awaitable_queue.hpp"

#include <gtest/gtest.h>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <exception>
#include <optional>
#include <vector>

namespace asio = boost::asio;

namespace {

// The item that a new taker gets from `queue` without waiting, if there is one.
std::optional<int> take_now(asio::io_context& io, tds::AwaitableQueue<int>& queue) {
  std::optional<int> item;
  asio::co_spawn(
      io, [&]() -> asio::awaitable<void> { item = co_await queue.get(); }, asio::detached);
  // A context that ran out of work in an earlier `poll` is stopped, and without `restart` the next
  // `poll` would return at once without running the new taker.
  io.restart();
  io.poll();
  return item;
}

TEST(AwaitableQueueTest, WakesAWaitingTakerInOrder) {
  asio::io_context io;
  tds::AwaitableQueue<int> queue(io.get_executor());
  std::vector<int> taken;
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        for (int i = 0; i < 3; ++i) taken.push_back(co_await queue.get());
      },
      asio::detached);
  io.poll();
  // The taker has started and is now suspended in its first `get`.
  EXPECT_TRUE(taken.empty());
  queue.put(1);
  queue.put(2);
  io.poll();
  EXPECT_EQ(taken, (std::vector<int>{1, 2}));
  // The taker's loop wants just one more item, so 4 has to stay in the queue for `take_now`.
  queue.put(3);
  queue.put(4);
  io.poll();
  EXPECT_EQ(taken, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(take_now(io, queue), 4);
}

TEST(AwaitableQueueTest, CancellationEndsTheWaitAndKeepsItems) {
  asio::io_context io;
  tds::AwaitableQueue<int> queue(io.get_executor());
  asio::cancellation_signal cancel;
  std::exception_ptr outcome;
  bool finished = false;
  asio::co_spawn(io, queue.get(),
                 asio::bind_cancellation_slot(cancel.slot(), [&](std::exception_ptr e, int) {
                   outcome = e;
                   finished = true;
                 }));
  io.poll();
  ASSERT_FALSE(finished);
  cancel.emit(asio::cancellation_type::terminal);
  io.poll();
  ASSERT_TRUE(finished);
  // A set exception pointer shows that the wait ended by throwing and not by yielding a value.
  EXPECT_TRUE(outcome);
  // If the cancelled taker were still registered, it could swallow this item and `take_now` would
  // come back empty.
  queue.put(7);
  EXPECT_EQ(take_now(io, queue), 7);
}

}  // namespace
