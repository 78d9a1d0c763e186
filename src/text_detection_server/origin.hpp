#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tds {

/// Whether a browser page of `origin` (the handshake's Origin header, e.g.
/// "http://localhost:8080") may connect: its host is localhost, 127.0.0.1 or [::1], or it matches
/// one of `allowed`, each an origin ("https://example.com") or a bare host name; case-insensitive.
bool origin_allowed(std::string_view origin, const std::vector<std::string>& allowed);

}  // namespace tds
