#include "text_detection_server/dispatch_queue.hpp"

#include <gtest/gtest.h>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace asio = boost::asio;
using tds::ClientMessage;
using tds::DispatchQueue;

// Runs what is ready to run on `io`.
void turn(asio::io_context& io) {
  io.restart();
  io.poll();
}

// A dispatch queue on an event loop that the test turns by hand, with a reader that hands over
// the requests it is given one after another.
class DispatchQueueTest : public ::testing::Test {
 protected:
  void read(std::vector<std::string> requests) {
    asio::co_spawn(
        io,
        [this, requests]() -> asio::awaitable<void> {
          for (const std::string& request : requests) {
            ClientMessage message{request};
            co_await queue.hand_over(std::move(message));
            ++answered_requests;
          }
        },
        asio::detached);
    turn(io);
  }

  // What `next` gives at once: a request's payload, an event's text prefixed with "event ", or
  // nothing when it has to wait (the wait is then cancelled).
  std::optional<std::string> next_now() {
    std::optional<std::string> taken;
    asio::cancellation_signal cancel;
    asio::co_spawn(
        io,
        [this, &taken]() -> asio::awaitable<void> {
          const DispatchQueue::Next next = co_await queue.next();
          if (const auto* message = std::get_if<ClientMessage>(&next))
            taken = message->payload;
          else
            taken = "event " + std::get<std::string>(next);
        },
        asio::bind_cancellation_slot(cancel.slot(), asio::detached));
    turn(io);
    if (!taken) cancel.emit(asio::cancellation_type::terminal);
    turn(io);
    return taken;
  }

  asio::io_context io;
  DispatchQueue queue{io.get_executor()};
  int answered_requests = 0;
};

TEST_F(DispatchQueueTest, EventsFoundWhileARequestIsCarriedOutGoOutAfterItBeforeTheNextIsRead) {
  read({"first", "second"});
  ASSERT_EQ(next_now(), "first");
  queue.put_event("a");
  queue.put_event("b");
  // Nothing goes out while the request is carried out.
  EXPECT_EQ(next_now(), std::nullopt);

  queue.answered();
  turn(io);
  EXPECT_EQ(answered_requests, 0) << "the reader went on before the held events had gone out";
  EXPECT_EQ(next_now(), "event a");
  EXPECT_EQ(answered_requests, 0);
  EXPECT_EQ(next_now(), "event b");
  EXPECT_EQ(answered_requests, 1);
  EXPECT_EQ(next_now(), "second");
}

TEST_F(DispatchQueueTest, ARequestHandedOverGoesBeforeEventsQueuedEarlier) {
  queue.put_event("a");
  read({"first"});
  EXPECT_EQ(next_now(), "first");
  queue.answered();
  EXPECT_EQ(next_now(), "event a");
  EXPECT_EQ(answered_requests, 1);
}

TEST_F(DispatchQueueTest, WithoutHeldEventsTheReaderGoesOnOnceAnswered) {
  read({"first", "second"});
  ASSERT_EQ(next_now(), "first");
  queue.answered();
  turn(io);
  EXPECT_EQ(answered_requests, 1);
  EXPECT_EQ(next_now(), "second");
}

TEST_F(DispatchQueueTest, ACancelledWaitTakesNothing) {
  EXPECT_EQ(next_now(), std::nullopt);
  queue.put_event("a");
  EXPECT_EQ(next_now(), "event a");
  EXPECT_EQ(next_now(), std::nullopt);
}

}  // namespace
