#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tds::testing {

/// The fixed console lines of the OBS client, in the order of a launch, a retry and a shutdown.
inline const std::vector<std::string> OBS_LOG_LINES = {"OBS PROCESS START",
                                                       "OBS client created successfully",
                                                       "OBS retrying client creation",
                                                       "OBS connected successfully",
                                                       "OBS retrying connection",
                                                       "closing...",
                                                       "killing OBS..."};

/// The line the service logs when it refuses a client because another one is connected.
inline constexpr std::string_view REFUSED_LINE =
    "Refused a second client: another client is connected";

/// Every fixed console line of the service ("Error: ..." lines aside).
inline const std::vector<std::string> SERVICE_LOG_LINES = [] {
  std::vector<std::string> lines = {
      "Serving...",       "Handling started!",      "Connection closed!",
      "detector started", "detector task finished", "found scannables!"};
  lines.insert(lines.end(), OBS_LOG_LINES.begin(), OBS_LOG_LINES.end());
  lines.emplace_back(REFUSED_LINE);
  return lines;
}();

}  // namespace tds::testing
