#include "text_detection_server/error_text.hpp"

#include <boost/system/system_error.hpp>

namespace tds {

std::string error_text(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const boost::system::system_error& e) {
    // what() ends with " [category:value at file:line]"; the line keeps the text before it.
    std::string text = e.what();
    const auto bracket = text.rfind(" [");
    if (bracket != std::string::npos && text.ends_with(']')) text.erase(bracket);
    return text;
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown failure";
  }
}

}  // namespace tds
