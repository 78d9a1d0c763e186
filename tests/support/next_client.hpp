#pragma once

#include <memory>

#include "support/service.hpp"
#include "support/ws_client.hpp"

namespace tds::testing {

/// A client connected to `service` once the service has taken it on, for a test whose previous
/// client has just left: the service serves one client at a time, and until it has seen the last
/// one's socket go it closes a new connection with 1013, which is then retried.
/// Returns once the service has launched OBS for the client ("OBS PROCESS START"), or once the
/// connection has ended otherwise; its messages are all still to be received.
std::unique_ptr<WsClient> next_client(const Service& service);

}  // namespace tds::testing
