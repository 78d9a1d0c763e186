#pragma once

#include <chrono>

namespace tds {

/// The steady clock's time in seconds, with a fraction.
inline double steady_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

/// `seconds` as a duration of the steady clock, rounded up, so that a wait for it is never short.
inline std::chrono::steady_clock::duration steady_duration(double seconds) {
  return std::chrono::ceil<std::chrono::steady_clock::duration>(
      std::chrono::duration<double>(seconds));
}

}  // namespace tds
