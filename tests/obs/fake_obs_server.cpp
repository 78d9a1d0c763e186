/*
 * Plays the server side of one WebSocket conversation for a test. The constructor opens the port
 * and starts a thread that takes one connection, answers the handshake and runs the script. What
 * the thread leaves in the public strings may be read once join() has returned.
 */
#include "obs/fake_obs_server.hpp"

#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <exception>

namespace tds::testing {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using boost::asio::ip::tcp;

FakeObsServer::FakeObsServer(Script script)
    : acceptor_(io_, tcp::endpoint(boost::asio::ip::address_v4::loopback(), 0)),
      port_(acceptor_.local_endpoint().port()) {
  // The acceptor is already listening here, so a client may connect before the thread reaches
  // accept().
  thread_ = std::thread([this, script = std::move(script)] {
    try {
      Socket ws(acceptor_.accept());
      beast::flat_buffer buffer;
      http::request<http::string_body> request;
      http::read(ws.next_layer(), buffer, request);
      requested_subprotocol = std::string(request[http::field::sec_websocket_protocol]);
      ws.set_option(websocket::stream_base::decorator([](websocket::response_type& response) {
        response.set(http::field::sec_websocket_protocol, "obswebsocket.json");
      }));
      ws.accept(request);
      script(ws);
    } catch (const std::exception& e) {
      // An exception leaving the thread function would end the whole test program.
      error = e.what();
    }
  });
}

FakeObsServer::~FakeObsServer() {
  // A std::thread destroyed while still joinable calls std::terminate.
  join();
}

void FakeObsServer::join() {
  if (thread_.joinable()) thread_.join();
}

void FakeObsServer::send(Socket& ws, const boost::json::object& message) {
  ws.text(true);
  ws.write(boost::asio::buffer(boost::json::serialize(message)));
}

boost::json::object FakeObsServer::receive(Socket& ws) {
  beast::flat_buffer buffer;
  ws.read(buffer);
  return boost::json::parse(beast::buffers_to_string(buffer.data())).as_object();
}

}  // namespace tds::testing
