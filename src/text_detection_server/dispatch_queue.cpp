/*
 * Couples the reader and the dispatch step through shared flags and one signal; since that signal
 * serves both sides, each checks its own condition again after a wake.
 */
#include "text_detection_server/dispatch_queue.hpp"

#include <utility>

namespace tds {

namespace asio = boost::asio;

asio::awaitable<void> DispatchQueue::hand_over(ClientMessage message) {
  request_ = std::move(message);
  changed_.notify();
  while (request_ || answering_ || held_ > 0) co_await changed_.wait();
}

void DispatchQueue::put_event(std::string text) {
  events_.push_back(std::move(text));
  changed_.notify();
}

asio::awaitable<DispatchQueue::Next> DispatchQueue::next() {
  while (answering_ || (!request_ && events_.empty())) co_await changed_.wait();
  if (request_) {
    answering_ = true;
    Next request = std::move(*request_);
    request_.reset();
    co_return request;
  }
  Next event = std::move(events_.front());
  events_.pop_front();
  if (held_ > 0 && --held_ == 0) changed_.notify();
  co_return event;
}

void DispatchQueue::answered() {
  answering_ = false;
  // Counts only the events queued by now: with 3 waiting, the reader goes on after the third is
  // taken, however many arrive later.
  held_ = events_.size();
  changed_.notify();
}

}  // namespace tds
