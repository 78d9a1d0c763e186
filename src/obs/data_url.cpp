/*
 * Cuts the payload out of a data URL as a view into the caller's text, which must outlive that
 * view, and decodes it.
 */
#include "obs/data_url.hpp"

#include <stdexcept>

#include "common/base64.hpp"

namespace tds {

std::string_view data_url_payload(std::string_view url) {
  const auto comma = url.find(',');
  if (comma == std::string_view::npos) throw std::invalid_argument("data URL without a comma");
  const auto rest = url.substr(comma + 1);
  return rest.substr(0, rest.find(','));
}

std::vector<std::uint8_t> data_url_bytes(std::string_view url) {
  return base64_decode(data_url_payload(url));
}

}  // namespace tds
