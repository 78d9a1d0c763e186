#pragma once

#include <exception>
#include <string>

namespace tds {

/// The text of a failure for the "Error: " log line.
std::string error_text(const std::exception_ptr& failure);

}  // namespace tds
