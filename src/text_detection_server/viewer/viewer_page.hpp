#pragma once

#include <string_view>

namespace tds {

/// The viewer page: one self-contained HTML document (styles and script inlined), served for
/// HTTP GET "/" on the service's port. It talks to the service over the client protocol.
std::string_view viewer_page_html();

/// The Content-Security-Policy sources that admit the page's inlined script and style: the
/// hashes of their texts.
std::string_view viewer_script_source();
std::string_view viewer_style_source();

}  // namespace tds
