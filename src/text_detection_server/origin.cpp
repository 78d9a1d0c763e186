#include "text_detection_server/origin.hpp"

#include <algorithm>
#include <cctype>

namespace tds {
namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

bool is_digits(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}

// The scheme of "scheme://...", lower-case; empty when `origin` has none (e.g. "null").
std::string scheme_of(std::string_view origin) {
  const auto end = origin.find("://");
  if (end == std::string_view::npos || end == 0) return {};
  const std::string_view scheme = origin.substr(0, end);
  const bool valid = std::isalpha(static_cast<unsigned char>(scheme.front())) &&
                     std::all_of(scheme.begin(), scheme.end(), [](unsigned char c) {
                       return std::isalnum(c) || c == '+' || c == '-' || c == '.';
                     });
  return valid ? lower(scheme) : std::string{};
}

// The host of "scheme://host[:port]", lower-case, brackets kept for IPv6; empty when the rest is
// not of that form (userinfo, a path or a bad port included).
std::string host_of(std::string_view origin) {
  const auto scheme_end = origin.find("://");
  if (scheme_end == std::string_view::npos) return {};
  const std::string_view authority = origin.substr(scheme_end + 3);
  if (authority.find_first_of("/?#@\\") != std::string_view::npos) return {};
  std::size_t host_end = std::min(authority.find(':'), authority.size());
  if (authority.starts_with('[')) {
    host_end = authority.find(']');
    if (host_end == std::string_view::npos) return {};
    ++host_end;
  }
  const std::string_view port = authority.substr(host_end);
  if (!port.empty() && (port.front() != ':' || !is_digits(port.substr(1)))) return {};
  return lower(authority.substr(0, host_end));
}

bool is_web_scheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss";
}

bool is_loopback_host(std::string_view host) {
  return host == "localhost" || host == "127.0.0.1" || host == "[::1]";
}

// The host of an entry of the allowed list: an origin's host, or the entry itself.
std::string allowed_host(std::string_view entry) {
  const std::string host = host_of(entry);
  return host.empty() ? lower(entry) : host;
}

}  // namespace

bool host_allowed(std::string_view host, bool beyond_loopback,
                  const std::vector<std::string>& allowed) {
  if (host.empty() || beyond_loopback) return true;
  const std::string name = host_of("http://" + std::string(host));
  if (is_loopback_host(name)) return true;
  return !name.empty() &&
         std::any_of(allowed.begin(), allowed.end(),
                     [&](const std::string& entry) { return allowed_host(entry) == name; });
}

bool origin_allowed(std::string_view origin, const std::vector<std::string>& allowed) {
  const std::string scheme = scheme_of(origin);
  if (!scheme.empty() && !is_web_scheme(scheme)) return true;
  const std::string host = host_of(origin);
  if (!scheme.empty() && is_loopback_host(host)) return true;
  const std::string whole = lower(origin);
  return std::any_of(allowed.begin(), allowed.end(), [&](const std::string& entry) {
    const std::string wanted = lower(entry);
    return wanted == whole || (!host.empty() && wanted == host);
  });
}

}  // namespace tds
