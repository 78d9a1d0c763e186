#pragma once

#include <boost/asio/awaitable.hpp>

#include "text_detection_server/settings.hpp"

namespace tds {

/// Accepts connections on `settings.listen`:`settings.port` for ever. A WebSocket upgrade runs
/// a client `Session`; a plain HTTP GET of "/" gets the viewer page; a handshake from a browser page of a
/// foreign origin gets 403. Throws when it cannot listen.
boost::asio::awaitable<void> serve(const Settings& settings);

}  // namespace tds
