#pragma once

#include <boost/asio/awaitable.hpp>

#include "text_detection_server/settings.hpp"

namespace tds {

/// Accepts connections on `settings.port` of each `settings.listen` address (none given: 127.0.0.1,
/// and ::1 unless it cannot be bound) for ever. A WebSocket upgrade runs a client `Session`, for
/// one client at a time (ClientSlot): a further client is closed at once with 1013 "another client
/// is connected" while one is served, and waits while the last one's teardown runs. A plain HTTP
/// GET of "/" gets the viewer page with its security headers; a request whose Host
/// `host_allowed` refuses, or a handshake whose Origin `origin_allowed` refuses, gets 403. Only
/// request headers are read: a request with a body gets 405 or 413 at its headers and the
/// connection closes. At most 64 connections wait in their HTTP phase, the longest idle closed
/// for a new one (docs/limits.md). Throws when it cannot listen.
boost::asio::awaitable<void> serve(const Settings& settings);

}  // namespace tds
