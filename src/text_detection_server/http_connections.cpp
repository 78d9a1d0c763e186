/*
 * Keeps the streams ordered by idleness: each entry appends itself when constructed, moves to the
 * back when touched and erases itself when destroyed.
 */
#include "text_detection_server/http_connections.hpp"

namespace tds {

HttpConnections::Entry::Entry(HttpConnections& connections, boost::beast::tcp_stream& stream)
    : connections_(connections) {
  auto& nodes = connections_.nodes_;
  node_ = nodes.insert(nodes.end(), {&stream});
  ++connections_.open_;
  for (auto oldest = nodes.begin(); connections_.open_ > connections_.limit_; ++oldest) {
    if (oldest->closed) continue;
    boost::system::error_code ignored;
    oldest->stream->socket().close(ignored);
    // The node stays listed because its Entry still holds the iterator; the flag keeps the
    // destructor from lowering the count again.
    oldest->closed = true;
    --connections_.open_;
  }
}

HttpConnections::Entry::~Entry() {
  if (!node_->closed) --connections_.open_;
  connections_.nodes_.erase(node_);
}

void HttpConnections::Entry::touch() {
  if (!node_->closed)
    connections_.nodes_.splice(connections_.nodes_.end(), connections_.nodes_, node_);
}

}  // namespace tds
