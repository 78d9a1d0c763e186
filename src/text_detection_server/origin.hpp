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

}  // namespace tds
