#pragma once

#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <string_view>

namespace tds {

/// Sets the viewer page's security headers on `response`: a Content-Security-Policy that lets the
/// page run only its own inlined script and style, show pictures from data URLs, talk only to the
/// service's own WebSocket at `host` (the request's Host header), and never be framed; no MIME
/// sniffing; no Referer.
void set_viewer_headers(boost::beast::http::response<boost::beast::http::string_body>& response,
                        std::string_view host);

}  // namespace tds
