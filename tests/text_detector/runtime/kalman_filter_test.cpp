/*
 * Feeds the Kalman filter thirty exact measurements of a box in steady motion and checks that the
 * state learns the true rates. The mean is read as four measured values followed by their changes
 * per frame, which start at zero.
 */
#include "text_detector/runtime/kalman_filter.hpp"

#include <gtest/gtest.h>

#include <Eigen/Cholesky>

namespace tds::runtime {
namespace {

TEST(KalmanFilter, LearnsAConstantVelocityAndGrowth) {
  // A box moving 5 px right and 2 px down per frame while its aspect ratio grows by 0.1.
  const auto truth = [](int frame) {
    return BoxMeasurement(100 + 5.0 * frame, 50 + 2.0 * frame, 2 + 0.1 * frame, 20);
  };
  auto state = kalman_filter::initiate(truth(0));
  EXPECT_EQ(state.mean.head<4>(), truth(0));
  EXPECT_EQ(state.mean.tail<4>(), Eigen::Vector4d::Zero());
  for (int frame = 1; frame <= 30; ++frame) {
    kalman_filter::predict(state);
    kalman_filter::update(state, truth(frame));
  }
  // This predict has no update after it, so the state stands at frame 31, a box the filter was
  // never given.
  kalman_filter::predict(state);
  EXPECT_LT((state.mean.head<4>() - truth(31)).cwiseAbs().maxCoeff(), 0.05);
  EXPECT_NEAR(state.mean[4], 5, 0.05);
  EXPECT_NEAR(state.mean[5], 2, 0.05);
  EXPECT_NEAR(state.mean[6], 0.1, 0.01);
  EXPECT_NEAR(state.mean[7], 0, 0.05);
  EXPECT_TRUE(state.covariance.isApprox(state.covariance.transpose()));
  // Eigen's Cholesky reads one triangle only, which is why symmetry is checked separately above.
  // Success means the covariance is still positive definite.
  EXPECT_EQ(state.covariance.llt().info(), Eigen::Success);
}

}  // namespace
}  // namespace tds::runtime
