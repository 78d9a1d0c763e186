#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <set>
#include <vector>

#include "protocol.hpp"
#include "server_settings.hpp"

namespace obs_sim {

class Session;

/// The obs-websocket server: accepts clients on loopback and passes events to every session.
class Server {
 public:
  /// Keeps a session on the list of event receivers while it lives.
  class Registration {
   public:
    Registration(Server& server, Session& session) : server_(server), session_(session) {
      server_.sessions_.insert(&session_);
    }
    ~Registration() { server_.sessions_.erase(&session_); }
    Registration(const Registration&) = delete;
    Registration& operator=(const Registration&) = delete;

   private:
    Server& server_;
    Session& session_;
  };

  Server(int port, ProtocolContext& context) : port_(port), context_(context) {}

  /// Accepts connections on 127.0.0.1 until the process ends. When the port can't be bound it
  /// says so on standard error and returns.
  boost::asio::awaitable<void> run();

  /// Sends `events` to every identified client subscribed to them.
  void broadcast(const std::vector<Event>& events);

 private:
  int port_;
  ProtocolContext& context_;
  std::set<Session*> sessions_;
};

}  // namespace obs_sim
