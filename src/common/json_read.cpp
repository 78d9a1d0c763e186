/*
 * Replaces Boost.JSON's default nesting limit of 32 with MAX_JSON_DEPTH and reports malformed text
 * through `ec`.
 */
#include "common/json_read.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/parse_options.hpp>

namespace tds {

boost::json::value read_json(std::string_view text, boost::system::error_code& ec) {
  boost::json::parse_options options;
  options.max_depth = MAX_JSON_DEPTH;
  return boost::json::parse(text, ec, {}, options);
}

}  // namespace tds
