#include "text_detection_server/origin.hpp"

#include <algorithm>
#include <boost/url/parse.hpp>
#include <cctype>

namespace tds {
namespace {

namespace urls = boost::urls;

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

bool is_digits(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}

// The host of an authority "host[:port]", lower-case, brackets kept for IPv6; empty when it has
// user information or a port that is not a number.
std::string host_of(const urls::authority_view& authority) {
  if (authority.has_userinfo() || !is_digits(authority.port())) return {};
  return lower(authority.encoded_host());
}

// The host of an origin "scheme://host[:port]", as `host_of` an authority; empty when the origin
// has more (a path, a query, a fragment) or is not of that form.
std::string origin_host(const urls::url_view& origin) {
  if (!origin.has_authority() || !origin.encoded_path().empty() || origin.has_query() ||
      origin.has_fragment())
    return {};
  return host_of(origin.authority());
}

bool is_web_scheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss";
}

bool is_loopback_host(std::string_view host) {
  return host == "localhost" || host == "127.0.0.1" || host == "[::1]";
}

// The host that an entry of the allowed list names: an origin's host, or the entry itself.
std::string allowed_host(std::string_view entry) {
  const auto origin = urls::parse_uri(entry);
  return origin ? origin_host(*origin) : lower(entry);
}

}  // namespace

bool origin_allowed(std::string_view origin, const std::vector<std::string>& allowed) {
  const auto parsed = urls::parse_uri(origin);
  const std::string scheme = parsed ? lower(parsed->scheme()) : std::string{};
  if (!scheme.empty() && !is_web_scheme(scheme)) return true;
  const std::string host = parsed ? origin_host(*parsed) : std::string{};
  if (is_loopback_host(host)) return true;
  const std::string whole = lower(origin);
  return std::any_of(allowed.begin(), allowed.end(), [&](const std::string& entry) {
    const std::string wanted = lower(entry);
    return wanted == whole || (!host.empty() && wanted == host);
  });
}

bool host_allowed(std::string_view host, bool beyond_loopback,
                  const std::vector<std::string>& allowed) {
  if (host.empty() || beyond_loopback) return true;
  const auto authority = urls::parse_authority(host);
  const std::string name = authority ? host_of(*authority) : std::string{};
  if (is_loopback_host(name)) return true;
  return !name.empty() &&
         std::any_of(allowed.begin(), allowed.end(),
                     [&](const std::string& entry) { return allowed_host(entry) == name; });
}

}  // namespace tds
