#include "text_detection_server/server.hpp"

#include <algorithm>
#include <array>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "common/accept_loop.hpp"
#include "common/log.hpp"
#include "text_detection_server/client_slot.hpp"
#include "text_detection_server/error_text.hpp"
#include "text_detection_server/http_connections.hpp"
#include "text_detection_server/origin.hpp"
#include "text_detection_server/session.hpp"
#include "text_detection_server/viewer/viewer_page.hpp"
#include "text_detection_server/viewer_headers.hpp"

namespace tds {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using asio::ip::tcp;
using boost::system::error_code;

// Requests are tiny; a larger client message ends its connection.
constexpr std::size_t MAX_CLIENT_MESSAGE = 64 * 1024;
constexpr auto HANDSHAKE_TIMEOUT = std::chrono::seconds(30);
// Beyond a viewer page or two and a client: the longest idle one is closed.
constexpr std::size_t MAX_HTTP_CONNECTIONS = 64;
constexpr std::size_t MAX_REQUEST_HEADER = 8 * 1024;
// What is read, and dropped, of a refused body so that the answer is not lost to a reset.
constexpr std::size_t MAX_DISCARDED_BODY = 64 * 1024;
constexpr auto DISCARD_TIME = std::chrono::seconds(1);

using Request = http::request<http::empty_body>;

http::response<http::string_body> plain_response(const Request& request, http::status status,
                                                 std::string_view body,
                                                 std::string_view content_type) {
  http::response<http::string_body> res{status, request.version()};
  res.set(http::field::content_type, content_type);
  res.keep_alive(request.keep_alive());
  if (request.method() != http::verb::head) res.body() = body;
  res.prepare_payload();
  if (request.method() == http::verb::head) res.content_length(body.size());
  return res;
}

// The answer to a plain HTTP request: the viewer page for "/", 404 for anything else.
http::response<http::string_body> page_response(const Request& request) {
  const bool get = request.method() == http::verb::get || request.method() == http::verb::head;
  if (get && request.target() == "/") {
    auto page =
        plain_response(request, http::status::ok, viewer_page_html(), "text/html; charset=utf-8");
    set_viewer_headers(page, request[http::field::host]);
    return page;
  }
  return plain_response(request, http::status::not_found, "Not Found\n", "text/plain");
}

// The answer to a request with a body, which nothing here takes: 405 for a method other than GET
// and HEAD, 413 for a GET or HEAD that carries one.
http::response<http::string_body> body_refusal(const Request& request) {
  const bool get = request.method() == http::verb::get || request.method() == http::verb::head;
  auto res = get ? plain_response(request, http::status::payload_too_large,
                                  "GET and HEAD take no body\n", "text/plain")
                 : plain_response(request, http::status::method_not_allowed,
                                  "Only GET and HEAD are served\n", "text/plain");
  if (!get) res.set(http::field::allow, "GET, HEAD");
  res.keep_alive(false);
  return res;
}

// After an answer that closes the connection with the request's body still coming: stops
// sending, and reads and drops a little of the body for a moment, so that the client reads the
// answer before the close resets the connection.
asio::awaitable<void> close_after_refusal(beast::tcp_stream& stream) {
  error_code ec;
  stream.socket().shutdown(tcp::socket::shutdown_send, ec);
  stream.expires_after(DISCARD_TIME);
  std::array<char, 4096> dropped;
  for (std::size_t read = 0; !ec && read < MAX_DISCARDED_BODY;)
    read += co_await stream.async_read_some(asio::buffer(dropped),
                                            asio::redirect_error(asio::use_awaitable, ec));
  stream.close();
}

// Whether a `--listen` address serves other machines too.
bool listens_beyond_loopback(const Settings& settings) {
  return std::any_of(settings.listen.begin(), settings.listen.end(),
                     [](const std::string& a) { return !asio::ip::make_address(a).is_loopback(); });
}

// Runs one client connection on an accepted WebSocket, to its end; the lease goes back once its
// teardown has finished.
asio::awaitable<void> run_client(WebSocket ws, const Settings& settings, ClientSlot::Lease lease) {
  Session session(std::move(ws), std::move(lease), settings.obs, settings.capture,
                  settings.detector);
  co_await session.run();
}

// Used for both the log line and the close frame. WebSocket allows a close reason at most 123
// bytes.
constexpr std::string_view BUSY_REASON = "another client is connected";

asio::awaitable<void> serve_connection(tcp::socket socket, const Settings& settings,
                                       ClientSlot& client_slot, HttpConnections& connections) {
  beast::tcp_stream stream(std::move(socket));
  std::optional<HttpConnections::Entry> http_phase(std::in_place, connections, stream);
  beast::flat_buffer buffer(MAX_REQUEST_HEADER);
  for (;;) {
    // Only the header is read: no request here has a body to take.
    http::request_parser<http::empty_body> parser;
    parser.header_limit(MAX_REQUEST_HEADER);
    error_code ec;
    stream.expires_after(HANDSHAKE_TIMEOUT);
    co_await http::async_read_header(stream, buffer, parser,
                                     asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return;
    const Request& request = parser.get();
    http_phase->touch();

    if (!parser.is_done()) {
      auto res = body_refusal(request);
      co_await http::async_write(stream, res, asio::redirect_error(asio::use_awaitable, ec));
      co_await close_after_refusal(stream);
      co_return;
    }
    if (!host_allowed(request[http::field::host], listens_beyond_loopback(settings),
                      settings.allowed_origins)) {
      auto res = plain_response(request, http::status::forbidden, "Forbidden host\n", "text/plain");
      res.keep_alive(false);
      co_await http::async_write(stream, res, asio::redirect_error(asio::use_awaitable, ec));
      co_return;
    }
    if (websocket::is_upgrade(request)) {
      const auto origin = request.find(http::field::origin);
      if (origin != request.end() && !origin_allowed(origin->value(), settings.allowed_origins)) {
        auto res =
            plain_response(request, http::status::forbidden, "Forbidden origin\n", "text/plain");
        res.keep_alive(false);
        co_await http::async_write(stream, res, asio::redirect_error(asio::use_awaitable, ec));
        co_return;
      }
      stream.expires_never();
      http_phase.reset();
      WebSocket ws(std::move(stream));
      // Pings a quiet client, so that one that has vanished without closing is noticed.
      ws.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
      ws.read_message_max(MAX_CLIENT_MESSAGE);
      // A report carries two pictures: send every message as one frame, so that it leaves in
      // one write instead of one small fragment per turn of the event loop.
      ws.auto_fragment(false);
      co_await ws.async_accept(request, asio::redirect_error(asio::use_awaitable, ec));
      if (ec) co_return;
      std::optional<ClientSlot::Lease> lease = co_await client_slot.take();
      if (!lease) {
        log_line("Refused a second client: " + std::string(BUSY_REASON));
        co_await ws.async_close({websocket::close_code::try_again_later, BUSY_REASON},
                                asio::redirect_error(asio::use_awaitable, ec));
        co_return;
      }
      co_await run_client(std::move(ws), settings, std::move(*lease));
      co_return;
    }

    auto res = page_response(request);
    co_await http::async_write(stream, res, asio::redirect_error(asio::use_awaitable, ec));
    if (ec || !res.keep_alive()) break;
    http_phase->touch();
  }
  error_code ignored;
  stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
}

// Throws if any step fails and leaves it to the caller whether that is fatal. Opening with the
// endpoint's protocol gives an IPv4 or IPv6 socket to match the address, and the reuse option has
// to be set before the bind to take effect.
tcp::acceptor listen_on(const asio::any_io_executor& executor, const std::string& address,
                        unsigned short port) {
  const tcp::endpoint endpoint{asio::ip::make_address(address), port};
  tcp::acceptor acceptor(executor);
  acceptor.open(endpoint.protocol());
  acceptor.set_option(asio::socket_base::reuse_address(true));
  acceptor.bind(endpoint);
  acceptor.listen();
  return acceptor;
}

// Accepts connections for ever, each served beside the others.
asio::awaitable<void> accept(tcp::acceptor acceptor, const Settings& settings,
                             ClientSlot& client_slot, HttpConnections& connections) {
  const auto serve = [&](tcp::socket socket) {
    asio::co_spawn(acceptor.get_executor(),
                   serve_connection(std::move(socket), settings, client_slot, connections),
                   asio::detached);
  };
  co_await accept_loop(acceptor, serve, [](const std::string& line) { log_line(line); });
}

}  // namespace

asio::awaitable<void> serve(const Settings& settings) {
  const auto executor = co_await asio::this_coro::executor;
  std::vector<tcp::acceptor> acceptors;
  if (settings.listen.empty()) {
    acceptors.push_back(listen_on(executor, "127.0.0.1", settings.port));
    try {
      acceptors.push_back(listen_on(executor, "::1", settings.port));
    } catch (const boost::system::system_error& e) {
      log_line("Listening on 127.0.0.1 only: cannot listen on ::1: " + e.code().message());
    }
  } else {
    for (const std::string& address : settings.listen)
      acceptors.push_back(listen_on(executor, address, settings.port));
  }
  // Lives as long as this coroutine, which never returns once it listens.
  ClientSlot client_slot(executor);
  HttpConnections connections(MAX_HTTP_CONNECTIONS);
  for (std::size_t i = 1; i < acceptors.size(); ++i)
    asio::co_spawn(executor, accept(std::move(acceptors[i]), settings, client_slot, connections),
                   asio::detached);
  co_await accept(std::move(acceptors.front()), settings, client_slot, connections);
}

}  // namespace tds
