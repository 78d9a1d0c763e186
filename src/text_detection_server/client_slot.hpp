#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <optional>
#include <utility>

#include "common/signal.hpp"

namespace tds {

/// The one client the service serves at a time: every client's OBS takes the one OBS port, so a
/// second client would drive the first one's OBS and, on leaving, kill it. A client holds the slot
/// from its accepted handshake until its connection's teardown has finished. Once its socket is
/// gone, only the teardown holds the slot, and a newcomer waits for its end instead of being
/// turned away.
class ClientSlot {
 public:
  /// How long a newcomer waits for the last connection's teardown.
  static constexpr std::chrono::steady_clock::duration TEARDOWN_WAIT = std::chrono::seconds(10);

  /// Held by the connection of the client served; gives the slot back when destroyed.
  class Lease {
   public:
    explicit Lease(ClientSlot& slot) : slot_(&slot) {}
    Lease(Lease&& other) noexcept : slot_(std::exchange(other.slot_, nullptr)) {}
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    Lease& operator=(Lease&&) = delete;
    ~Lease();
    /// The client's socket is gone: only the teardown remains.
    void client_gone() const;

   private:
    ClientSlot* slot_;
  };

  explicit ClientSlot(const boost::asio::any_io_executor& executor,
                      std::chrono::steady_clock::duration teardown_wait = TEARDOWN_WAIT)
      : teardown_wait_(teardown_wait), released_(executor) {}

  /// The slot for a new client: at once when it is free, after waiting up to the teardown wait
  /// when only a teardown holds it; nothing while another client's socket is open, or when the
  /// wait runs out.
  boost::asio::awaitable<std::optional<Lease>> take();

 private:
  enum class State { FREE, SERVING, TEARING_DOWN };

  State state_ = State::FREE;
  std::chrono::steady_clock::duration teardown_wait_;
  Signal released_;
};

}  // namespace tds
