#include "text_detection_server/client_slot.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <optional>

namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using tds::ClientSlot;

// Runs what is ready to run on `io`.
void turn(asio::io_context& io) {
  io.restart();
  io.poll();
}

// One newcomer's attempt: what `take` gave, once it has given it.
struct Attempt {
  bool done = false;
  std::optional<ClientSlot::Lease> lease;
};

void take(asio::io_context& io, ClientSlot& slot, Attempt& attempt) {
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        std::optional<ClientSlot::Lease> lease = co_await slot.take();
        if (lease) attempt.lease.emplace(std::move(*lease));
        attempt.done = true;
      },
      asio::detached);
  turn(io);
}

TEST(ClientSlotTest, AnotherClientIsRefusedAtOnceWhileTheFirstOnesSocketIsOpen) {
  asio::io_context io;
  ClientSlot slot(io.get_executor(), 1h);
  Attempt first, second;
  take(io, slot, first);
  ASSERT_TRUE(first.done && first.lease);
  take(io, slot, second);
  EXPECT_TRUE(second.done);
  EXPECT_FALSE(second.lease);
}

TEST(ClientSlotTest, ANewcomerWaitsForTheTeardownOnceTheSocketIsGone) {
  asio::io_context io;
  ClientSlot slot(io.get_executor(), 1h);
  Attempt first, second, third;
  take(io, slot, first);
  first.lease->client_gone();
  take(io, slot, second);
  take(io, slot, third);
  EXPECT_FALSE(second.done || third.done);

  first.lease.reset();
  turn(io);
  // The first to wake is served; the other finds it serving and is refused.
  ASSERT_TRUE(second.done && third.done);
  EXPECT_NE(second.lease.has_value(), third.lease.has_value());
}

TEST(ClientSlotTest, ATeardownThatOutlastsTheWaitGetsTheNewcomerRefused) {
  asio::io_context io;
  ClientSlot slot(io.get_executor(), 1ms);
  Attempt first, second;
  take(io, slot, first);
  first.lease->client_gone();
  take(io, slot, second);
  io.run_for(10s);
  ASSERT_TRUE(second.done);
  EXPECT_FALSE(second.lease);

  // Once the teardown is over, the slot is free again.
  first.lease.reset();
  Attempt third;
  take(io, slot, third);
  EXPECT_TRUE(third.lease);
}

}  // namespace
