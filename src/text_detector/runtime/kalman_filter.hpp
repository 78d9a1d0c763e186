#pragma once

#include <Eigen/Core>

namespace tds::runtime {

/// Box measurement: centre x, centre y, aspect ratio (width / height), height.
using BoxMeasurement = Eigen::Vector4d;

/// State of a constant-velocity Kalman filter over a box: the measurement followed by its
/// velocities, with its covariance.
struct KalmanState {
  Eigen::Matrix<double, 8, 1> mean;
  Eigen::Matrix<double, 8, 8> covariance;
};

/// The box filter used by ByteTrack: process and measurement noise scale with the box height.
namespace kalman_filter {

/// A new state at `measurement`, with zero velocity and a wide uncertainty.
KalmanState initiate(const BoxMeasurement& measurement);

/// Moves the state one frame ahead.
void predict(KalmanState& state);

/// Corrects the state with a measurement of this frame.
void update(KalmanState& state, const BoxMeasurement& measurement);

}  // namespace kalman_filter

}  // namespace tds::runtime
