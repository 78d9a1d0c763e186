#include "text_detector/runtime/kalman_filter.hpp"

#include <Eigen/Cholesky>

namespace tds::runtime::kalman_filter {

namespace {

// Noise standard deviations relative to the box height, as in ByteTrack, and relative to the
// aspect ratio for the aspect ratio. ByteTrack gives the aspect ratio a small fixed noise, which
// suits walking people but holds the filter back on a text line that widens as it is typed.
constexpr double STD_WEIGHT_POSITION = 1.0 / 20;
constexpr double STD_WEIGHT_VELOCITY = 1.0 / 160;

using Matrix8 = Eigen::Matrix<double, 8, 8>;
using Matrix4 = Eigen::Matrix4d;

Eigen::Matrix<double, 8, 1> squared(std::initializer_list<double> values) {
  Eigen::Matrix<double, 8, 1> out;
  int i = 0;
  for (double v : values) out[i++] = v * v;
  return out;
}

}  // namespace

KalmanState initiate(const BoxMeasurement& measurement) {
  KalmanState state;
  state.mean << measurement, Eigen::Vector4d::Zero();
  const double a = measurement[2];
  const double h = measurement[3];
  const double p = 2 * STD_WEIGHT_POSITION * h;
  const double v = 10 * STD_WEIGHT_VELOCITY * h;
  const double pa = 2 * STD_WEIGHT_POSITION * a;
  const double va = 10 * STD_WEIGHT_VELOCITY * a;
  state.covariance = squared({p, p, pa, p, v, v, va, v}).asDiagonal();
  return state;
}

void predict(KalmanState& state) {
  const double a = state.mean[2];
  const double h = state.mean[3];
  const double p = STD_WEIGHT_POSITION * h;
  const double v = STD_WEIGHT_VELOCITY * h;
  const double pa = STD_WEIGHT_POSITION * a;
  const double va = STD_WEIGHT_VELOCITY * a;
  const Eigen::Matrix<double, 8, 1> noise = squared({p, p, pa, p, v, v, va, v});
  // Constant velocity over one frame: position += velocity.
  state.mean.head<4>() += state.mean.tail<4>();
  Matrix8& c = state.covariance;
  // F * C * F^T for F = [[I, I], [0, I]], written out by blocks.
  const Matrix4 pp = c.topLeftCorner<4, 4>();
  const Matrix4 pv = c.topRightCorner<4, 4>();
  const Matrix4 vp = c.bottomLeftCorner<4, 4>();
  const Matrix4 vv = c.bottomRightCorner<4, 4>();
  c.topLeftCorner<4, 4>() = pp + pv + vp + vv;
  c.topRightCorner<4, 4>() = pv + vv;
  c.bottomLeftCorner<4, 4>() = vp + vv;
  c.diagonal() += noise;
}

void update(KalmanState& state, const BoxMeasurement& measurement) {
  const double p = STD_WEIGHT_POSITION * state.mean[3];
  const double pa = STD_WEIGHT_POSITION * state.mean[2];
  Matrix4 innovation_covariance = state.covariance.topLeftCorner<4, 4>();
  innovation_covariance.diagonal() += Eigen::Vector4d(p * p, p * p, pa * pa, p * p);
  // Gain K = C H^T S^-1, with H taking the first four state values.
  const Eigen::Matrix<double, 8, 4> cross = state.covariance.leftCols<4>();
  const Eigen::Matrix<double, 8, 4> gain =
      innovation_covariance.llt().solve(cross.transpose()).transpose();
  state.mean += gain * (measurement - state.mean.head<4>());
  state.covariance -= gain * innovation_covariance * gain.transpose();
}

}  // namespace tds::runtime::kalman_filter
