#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <variant>

#include "common/signal.hpp"
#include "text_detection_server/protocol.hpp"

namespace tds {

/// What a connection's dispatch step takes next, in the order that the protocol promises: the
/// request that the reader has handed over comes before every event, and while it is carried out
/// the events wait. The reader hands over one request at a time, and the next only once the one
/// before has been answered and the events held meanwhile have been taken.
class DispatchQueue {
 public:
  /// A request to carry out and answer, or the text of an event to send.
  using Next = std::variant<ClientMessage, std::string>;

  explicit DispatchQueue(const boost::asio::any_io_executor& executor) : changed_(executor) {}

  /// The reader's side: hands over `message` and returns once it has been answered and the
  /// events held while it was carried out have been taken.
  boost::asio::awaitable<void> hand_over(ClientMessage message);
  /// Queues the text of an event; never waits.
  void put_event(std::string text);
  /// The dispatch step's side: the request handed over, else the oldest event, else the first of
  /// them to come; nothing while the request it gave last has not been answered.
  boost::asio::awaitable<Next> next();
  /// The request that `next` gave last has been answered.
  void answered();

 private:
  std::optional<ClientMessage> request_;  ///< handed over, not yet taken
  bool answering_ = false;                ///< taken, not yet answered
  std::size_t held_ = 0;                  ///< events to be taken before the reader goes on
  std::deque<std::string> events_;
  Signal changed_;
};

}  // namespace tds
