/*
 * Serves one WebSocket client with coroutines on the socket's executor. After the handshake, run
 * registers the session, starts the writer and reads until the connection ends. Each text message
 * goes to protocol_, whose Reply is queued for this client while its events go to the server for
 * broadcast. Replies, delayed replies and events meet in outbox_, which write_loop alone empties,
 * so two messages are never written at once. Once closing_ is set, no more text is queued.
 */
#include "session.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <chrono>

#include "server.hpp"

namespace obs_sim {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using asio::use_awaitable;

constexpr auto HANDSHAKE_TIMEOUT = std::chrono::seconds(30);
constexpr std::string_view JSON_SUBPROTOCOL = "obswebsocket.json";

// Splits the header value at commas and trims spaces, so "a, obswebsocket.json" matches on its
// second token. The comparison is exact, including case; an empty header offers nothing.
bool offers_json(std::string_view offered) {
  while (!offered.empty()) {
    const auto comma = offered.find(',');
    auto token = offered.substr(0, comma);
    while (!token.empty() && token.front() == ' ') token.remove_prefix(1);
    while (!token.empty() && token.back() == ' ') token.remove_suffix(1);
    if (token == JSON_SUBPROTOCOL) return true;
    offered = comma == std::string_view::npos ? std::string_view{} : offered.substr(comma + 1);
  }
  return false;
}

}  // namespace

// outbox_ takes its executor from ws_, so ws_ must stay declared before it.
Session::Session(asio::ip::tcp::socket socket, Server& server, ProtocolContext& context)
    : ws_(std::move(socket)), server_(server), protocol_(context), outbox_(ws_.get_executor()) {}

asio::awaitable<void> Session::run(std::shared_ptr<Session> self) {
  try {
    co_await self->accept();
  } catch (const std::exception&) {
    co_return;  // not a WebSocket client, or gone during the handshake
  }
  // Made only after a successful handshake, and destroyed when this coroutine ends.
  const Server::Registration registration(self->server_, *self);
  asio::co_spawn(
      self->ws_.get_executor(), [self]() { return self->write_loop(); }, asio::detached);
  // Queued before the first read, so the greeting precedes every reply.
  self->outbox_.put({Outgoing::Kind::text, self->protocol_.hello()});
  co_await self->read_loop();
  // read_loop swallows its exceptions, so this is reached after a failure too. Without it, a
  // writer waiting on an empty queue would never end and would keep the session alive.
  self->outbox_.put({Outgoing::Kind::stop, {}});
}

// Reads the HTTP request itself instead of leaving that to async_accept, because the offered
// subprotocols decide what the response says.
asio::awaitable<void> Session::accept() {
  beast::flat_buffer buffer;
  http::request<http::string_body> request;
  beast::get_lowest_layer(ws_).expires_after(HANDSHAKE_TIMEOUT);
  co_await http::async_read(beast::get_lowest_layer(ws_), buffer, request, use_awaitable);
  // The WebSocket stream has its own timeouts, set below; the TCP stream's timer must be off or
  // the two would interfere.
  beast::get_lowest_layer(ws_).expires_never();
  const bool json = offers_json(request[http::field::sec_websocket_protocol]);
  ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
  ws_.set_option(websocket::stream_base::decorator([json](websocket::response_type& response) {
    response.set(http::field::server, "obs-websocket (obs-sim)");
    if (json) response.set(http::field::sec_websocket_protocol, JSON_SUBPROTOCOL);
  }));
  co_await ws_.async_accept(request, use_awaitable);
}

asio::awaitable<void> Session::read_loop() {
  beast::flat_buffer buffer;
  try {
    for (;;) {
      // async_read appends to the buffer, so an uncleared one would put the previous message in
      // front of the new one.
      buffer.clear();
      co_await ws_.async_read(buffer, use_awaitable);
      // With a close or drop queued, input is still read but ignored, until a read fails and ends
      // the loop.
      if (closing_) continue;
      if (!ws_.got_text()) {
        queue(protocol_.on_binary());
        continue;
      }
      const Reply reply = protocol_.on_text(beast::buffers_to_string(buffer.data()));
      queue(reply);
      // Comes after queue, so an undelayed reply is in the outbox before its events are handed
      // out.
      server_.broadcast(reply.events);
    }
  } catch (const std::exception&) {
    // The connection has closed or failed; either way this session is over.
  }
}

void Session::queue(const Reply& reply) {
  // The coroutine gets its own copy of the messages, as `reply` is gone when the timer fires.
  // Reading goes on meanwhile, so later replies can overtake a delayed one.
  if (reply.delay > 0) {
    asio::co_spawn(ws_.get_executor(), send_later(shared_from_this(), reply.messages, reply.delay),
                   asio::detached);
  } else {
    for (const auto& message : reply.messages) outbox_.put({Outgoing::Kind::text, message});
  }
  // A drop wins over a close if a reply asks for both.
  if (reply.drop) {
    outbox_.put({Outgoing::Kind::drop, {}});
    closing_ = true;
  } else if (reply.close) {
    outbox_.put({Outgoing::Kind::close, reply.close->reason, reply.close->code});
    closing_ = true;
  }
}

asio::awaitable<void> Session::send_later(std::shared_ptr<Session> self,
                                          std::vector<std::string> messages, double seconds) {
  asio::steady_timer timer(self->ws_.get_executor(),
                           std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                               std::chrono::duration<double>(seconds)));
  co_await timer.async_wait(use_awaitable);
  // Checked after the wait, since the session may have begun to close in the meantime.
  if (self->closing_) co_return;
  for (auto& message : messages) self->outbox_.put({Outgoing::Kind::text, std::move(message)});
}

void Session::deliver_event(const std::string& text, std::int64_t intent) {
  if (!closing_ && protocol_.wants(intent)) outbox_.put({Outgoing::Kind::text, text});
}

asio::awaitable<void> Session::write_loop() {
  // Keeps the session alive while the writer runs, even after run has returned.
  const auto self = shared_from_this();
  try {
    for (;;) {
      // `out` lives in the coroutine frame during the write, which matters because asio::buffer
      // only points at its text.
      Outgoing out = co_await outbox_.get();
      switch (out.kind) {
        case Outgoing::Kind::text:
          ws_.text(true);
          co_await ws_.async_write(asio::buffer(out.text), use_awaitable);
          break;
        case Outgoing::Kind::close:
          co_await ws_.async_close(
              websocket::close_reason(static_cast<websocket::close_code>(out.code), out.text),
              use_awaitable);
          co_return;
        case Outgoing::Kind::drop:
          // Closes the TCP connection without a WebSocket close frame; the pending read then fails
          // and ends read_loop.
          beast::get_lowest_layer(ws_).close();
          co_return;
        case Outgoing::Kind::stop:
          co_return;
      }
    }
  } catch (const std::exception&) {
    // Closing the socket after a failed write also ends the pending read, so run can finish.
    beast::get_lowest_layer(ws_).close();
  }
}

}  // namespace obs_sim
