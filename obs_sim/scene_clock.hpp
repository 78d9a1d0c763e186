#pragma once

#include <chrono>

namespace obs_sim {

/// Scene time: seconds since the simulator started, the time base of every scripted event.
class SceneClock {
 public:
  SceneClock() : start_(std::chrono::steady_clock::now()) {}
  /// Makes now scene time 0.
  void restart() { start_ = std::chrono::steady_clock::now(); }
  double now() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  }
  /// The steady-clock moment of scene time `t`.
  std::chrono::steady_clock::time_point at(double t) const {
    return start_ + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                        std::chrono::duration<double>(t));
  }
  /// Wall-clock time in seconds since the Unix epoch.
  static double wall_now() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
        .count();
  }

 private:
  std::chrono::steady_clock::time_point start_;
};

}  // namespace obs_sim
