#pragma once

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace tds {

/// A completion token for an operation that a cancelled task must still see through, such as a
/// WebSocket write: one broken off half way would leave the stream unusable.
inline auto uncancellable() {
  return boost::asio::bind_cancellation_slot(boost::asio::cancellation_slot(),
                                             boost::asio::use_awaitable);
}

}  // namespace tds
