#include "text_detection_server/server.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>

#include "common/log.hpp"
#include "text_detection_server/error_text.hpp"
#include "text_detection_server/session.hpp"
#include "text_detection_server/origin.hpp"

#ifdef TDS_HAVE_VIEWER_PAGE
#include "text_detection_server/viewer/viewer_page.hpp"
#endif

namespace tds {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using asio::ip::tcp;
using boost::system::error_code;

// Requests are tiny; a larger client message ends its connection.
constexpr std::size_t kMaxClientMessage = 64 * 1024;
constexpr auto kHandshakeTimeout = std::chrono::seconds(30);

http::response<http::string_body> plain_response(const http::request<http::string_body>& request,
                                                 http::status status, std::string_view body,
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
http::response<http::string_body> page_response(const http::request<http::string_body>& request) {
#ifdef TDS_HAVE_VIEWER_PAGE
  const bool get = request.method() == http::verb::get || request.method() == http::verb::head;
  if (get && request.target() == "/")
    return plain_response(request, http::status::ok, viewer_page_html(),
                          "text/html; charset=utf-8");
#endif
  return plain_response(request, http::status::not_found, "Not Found\n", "text/plain");
}

// Runs one client connection on an accepted WebSocket, to its end.
asio::awaitable<void> run_client(WebSocket ws, const Settings& settings) {
  Session session(std::move(ws), ObsEndpoint{"127.0.0.1", settings.obs_port, settings.obs_password,
                                             settings.obs_password_source});
  co_await session.run();
}

asio::awaitable<void> serve_connection(tcp::socket socket, const Settings& settings) {
  beast::tcp_stream stream(std::move(socket));
  beast::flat_buffer buffer;
  for (;;) {
    http::request<http::string_body> request;
    error_code ec;
    stream.expires_after(kHandshakeTimeout);
    co_await http::async_read(stream, buffer, request,
                              asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return;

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
      WebSocket ws(std::move(stream));
      ws.set_option(websocket::stream_base::timeout{kHandshakeTimeout,
                                                    websocket::stream_base::none(), false});
      ws.read_message_max(kMaxClientMessage);
      // A report carries two pictures: send every message as one frame, so that it leaves in
      // one write instead of one small fragment per turn of the event loop.
      ws.auto_fragment(false);
      co_await ws.async_accept(request, asio::redirect_error(asio::use_awaitable, ec));
      if (ec) co_return;
      co_await run_client(std::move(ws), settings);
      co_return;
    }

    auto res = page_response(request);
    co_await http::async_write(stream, res, asio::redirect_error(asio::use_awaitable, ec));
    if (ec || !res.keep_alive()) break;
  }
  error_code ignored;
  stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
}

}  // namespace

asio::awaitable<void> serve(const Settings& settings) {
  const auto executor = co_await asio::this_coro::executor;
  const tcp::endpoint endpoint{asio::ip::make_address(settings.listen), settings.port};
  tcp::acceptor acceptor(executor);
  acceptor.open(endpoint.protocol());
  acceptor.set_option(asio::socket_base::reuse_address(true));
  acceptor.bind(endpoint);
  acceptor.listen();
  asio::steady_timer backoff(executor);
  for (;;) {
    error_code ec;
    tcp::socket socket =
        co_await acceptor.async_accept(asio::redirect_error(asio::use_awaitable, ec));
    if (ec) {
      // Out of descriptors or the like: keep serving the connections there are, try again soon.
      log_line("Error: " + ec.message());
      backoff.expires_after(std::chrono::milliseconds(100));
      co_await backoff.async_wait(asio::redirect_error(asio::use_awaitable, ec));
      continue;
    }
    asio::co_spawn(executor, serve_connection(std::move(socket), settings), asio::detached);
  }
}

}  // namespace tds
