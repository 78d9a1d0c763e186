#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <optional>
#include <utility>

namespace tds {

/// The one client the service serves at a time: every client's OBS takes the one OBS port, so a
/// second client would drive the first one's OBS and, on leaving, kill it. A client holds the slot
/// from its accepted handshake until its connection's teardown has finished; once it no longer
/// serves its client (it has left, or its connection failed), the teardown is still running, and
/// a newcomer waits for its end instead of being turned away.
class ClientSlot {
 public:
  /// How long a newcomer waits for the last connection's teardown.
  static constexpr auto TEARDOWN_WAIT = std::chrono::seconds(10);

  /// Held by the connection that serves its client; gives the slot back when destroyed.
  class Lease {
   public:
    explicit Lease(ClientSlot& slot) : slot_(&slot) {}
    Lease(Lease&& other) noexcept : slot_(std::exchange(other.slot_, nullptr)) {}
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    Lease& operator=(Lease&&) = delete;
    ~Lease();
    /// The client is no longer served: only its teardown remains.
    void client_gone() const;

   private:
    ClientSlot* slot_;
  };

  explicit ClientSlot(const boost::asio::any_io_executor& executor);

  /// The slot for a new client: at once when it is free, after waiting up to TEARDOWN_WAIT when
  /// only a teardown holds it; nothing while another client is served.
  boost::asio::awaitable<std::optional<Lease>> take();

 private:
  enum class State { FREE, SERVING, TEARING_DOWN };

  /// Ends when the slot is given back, or when the waiting task is cancelled.
  boost::asio::awaitable<void> released();

  State state_ = State::FREE;
  boost::asio::steady_timer released_;  ///< never expires; cancelled when the slot is given back
};

}  // namespace tds
