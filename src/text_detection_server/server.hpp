#pragma once

#include <boost/asio/awaitable.hpp>

#include "text_detection_server/manager.hpp"
#include "text_detection_server/settings.hpp"

namespace tds {

/// Runs one client connection from its start to its end: entry, "started", dispatch steps,
/// teardown. A failure goes on to the caller after the teardown.
boost::asio::awaitable<void> handler(WebSocket& websocket, const ObsEndpoint& obs);

/// Accepts connections on `settings.listen`:`settings.port` for ever. A WebSocket upgrade runs
/// `handler`; a plain HTTP GET of "/" gets the viewer page; a handshake from a browser page of a
/// foreign origin gets 403. Throws when it cannot listen.
boost::asio::awaitable<void> serve(const Settings& settings);

}  // namespace tds
