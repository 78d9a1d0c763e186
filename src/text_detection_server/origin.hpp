#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tds {

/// Whether a client whose handshake carries Origin `origin` may connect. Web origins (http, https,
/// ws, wss) must name localhost, 127.0.0.1 or [::1]; the opaque origin "null" (sandboxed frames of
/// any page) is refused; other schemes (file://, app://, chrome-extension://, ...) come from
/// programs on this machine and are served. An entry of `allowed`, an origin
/// ("https://example.com", "null") or a bare host name, admits a refused origin; case-insensitive.
bool origin_allowed(std::string_view origin, const std::vector<std::string>& allowed);

/// Whether a request whose Host header is `host` is served: localhost, 127.0.0.1 and [::1] (any
/// port) always, or a missing Host; another host only when the service listens beyond this
/// machine (`beyond_loopback`) or an entry of `allowed` names that host. Keeps web pages of a
/// name that resolves to this machine (DNS rebinding) away from the viewer page.
bool host_allowed(std::string_view host, bool beyond_loopback,
                  const std::vector<std::string>& allowed);

}  // namespace tds
