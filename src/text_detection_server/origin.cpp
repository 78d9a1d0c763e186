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

// The host of "scheme://host[:port]", brackets kept for IPv6; empty when there is none.
std::string host_of(std::string_view origin) {
  const auto scheme_end = origin.find("://");
  if (scheme_end == std::string_view::npos) return {};
  std::string_view rest = origin.substr(scheme_end + 3);
  rest = rest.substr(0, rest.find('/'));
  if (rest.starts_with('[')) {
    const auto close = rest.find(']');
    return close == std::string_view::npos ? std::string{} : lower(rest.substr(0, close + 1));
  }
  return lower(rest.substr(0, rest.find(':')));
}

}  // namespace

bool origin_allowed(std::string_view origin, const std::vector<std::string>& allowed) {
  const std::string host = host_of(origin);
  if (host == "localhost" || host == "127.0.0.1" || host == "[::1]") return true;
  const std::string whole = lower(origin);
  return std::any_of(allowed.begin(), allowed.end(), [&](const std::string& entry) {
    const std::string wanted = lower(entry);
    return wanted == whole || (!host.empty() && wanted == host);
  });
}

}  // namespace tds
