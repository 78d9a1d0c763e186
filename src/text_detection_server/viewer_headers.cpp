#include "text_detection_server/viewer_headers.hpp"

#include <algorithm>
#include <cctype>
#include <string>

#include "text_detection_server/viewer/viewer_page.hpp"

namespace tds {
namespace {

namespace http = boost::beast::http;

// A Host header fit to stand in the policy: a host name or address and a port, nothing else.
bool plain_host(std::string_view host) {
  return !host.empty() && std::all_of(host.begin(), host.end(), [](unsigned char c) {
    return std::isalnum(c) || c == '.' || c == '-' || c == ':' || c == '[' || c == ']';
  });
}

}  // namespace

void set_viewer_headers(http::response<http::string_body>& response, std::string_view host) {
  std::string connect = "connect-src 'self'";
  if (plain_host(host)) connect += " ws://" + std::string(host) + " wss://" + std::string(host);
  response.set("Content-Security-Policy",
               "default-src 'self'; script-src " + std::string(viewer_script_source()) +
                   "; style-src " + std::string(viewer_style_source()) +
                   "; img-src 'self' data:; " + connect + "; frame-ancestors 'none'");
  response.set("X-Content-Type-Options", "nosniff");
  response.set("Referrer-Policy", "no-referrer");
}

}  // namespace tds
