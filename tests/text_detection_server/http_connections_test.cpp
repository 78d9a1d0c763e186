#include "text_detection_server/http_connections.hpp"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <deque>
#include <optional>

namespace tds {
namespace {

using boost::asio::ip::tcp;

// Open sockets to stand for the connections: their peers are never needed.
class HttpConnectionsTest : public ::testing::Test {
 protected:
  boost::beast::tcp_stream& stream() {
    tcp::socket socket(io_);
    socket.open(tcp::v4());
    return streams_.emplace_back(std::move(socket));
  }

  boost::asio::io_context io_;
  std::deque<boost::beast::tcp_stream> streams_;
};

TEST_F(HttpConnectionsTest, OneTooManyClosesTheLongestIdle) {
  HttpConnections connections(2);
  auto& a = stream();
  auto& b = stream();
  std::optional<HttpConnections::Entry> first(std::in_place, connections, a);
  HttpConnections::Entry second(connections, b);
  first->touch();  // a was active after b came
  auto& c = stream();
  std::optional<HttpConnections::Entry> third(std::in_place, connections, c);
  EXPECT_TRUE(a.socket().is_open());
  EXPECT_FALSE(b.socket().is_open());
  EXPECT_TRUE(c.socket().is_open());

  // The closed one no longer counts, nor does one that left.
  third.reset();
  auto& d = stream();
  HttpConnections::Entry fourth(connections, d);
  EXPECT_TRUE(a.socket().is_open());
  EXPECT_TRUE(d.socket().is_open());
  auto& e = stream();
  HttpConnections::Entry fifth(connections, e);
  EXPECT_FALSE(a.socket().is_open());
  EXPECT_TRUE(d.socket().is_open());
  EXPECT_TRUE(e.socket().is_open());
}

}  // namespace
}  // namespace tds
