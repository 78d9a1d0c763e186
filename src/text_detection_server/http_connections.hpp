#pragma once

#include <boost/beast/core/tcp_stream.hpp>
#include <cstddef>
#include <list>

namespace tds {

/// The connections still in their HTTP phase (no WebSocket yet), at most `limit` of them: one more
/// closes the one that has been idle longest, so that idle connections never take the place of a
/// client. Closing a connection's socket ends the read or write it waits on.
class HttpConnections {
  struct Node {
    boost::beast::tcp_stream* stream;
    bool closed = false;
  };

 public:
  explicit HttpConnections(std::size_t limit) : limit_(limit) {}
  HttpConnections(const HttpConnections&) = delete;
  HttpConnections& operator=(const HttpConnections&) = delete;

  /// A connection's place among them, for as long as it lives.
  class Entry {
   public:
    Entry(HttpConnections& connections, boost::beast::tcp_stream& stream);
    Entry(const Entry&) = delete;
    Entry& operator=(const Entry&) = delete;
    ~Entry();
    /// The connection has just been active: it is the last to be closed now.
    void touch();

   private:
    HttpConnections& connections_;
    std::list<Node>::iterator node_;
  };

 private:
  std::size_t limit_;
  std::list<Node> nodes_;  ///< longest idle first
  std::size_t open_ = 0;
};

}  // namespace tds
