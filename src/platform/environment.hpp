#pragma once

#include <optional>
#include <string>

namespace tds {

/// The environment variable `name` as UTF-8 text (read through the wide-character API on
/// Windows, whatever the ANSI code page); nothing when it is unset or empty.
std::optional<std::string> environment_variable(const char* name);

}  // namespace tds
