/*
 * Checks linear_assignment on small matrices with known answers, then against an exhaustive search
 * on random ones. Both sides are priced by the same rule, so their totals can be compared
 * directly: matched pairs cost their entry, and each unmatched row or column costs half the limit.
 */
#include "text_detector/runtime/linear_assignment.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <numeric>
#include <random>

namespace tds::runtime {
namespace {

/// The least total cost over every partial matching, unmatched rows and columns costing
/// limit / 2 each and pairs above the limit forbidden.
double brute_force_cost(const Eigen::MatrixXd& cost, double limit) {
  const int rows = static_cast<int>(cost.rows());
  const int cols = static_cast<int>(cost.cols());
  // Every row picks a column or none (-1); tried through all injective choices.
  double best = std::numeric_limits<double>::infinity();
  std::vector<int> pick(rows, -1);
  std::vector<char> taken(cols, 0);
  // The lambda receives itself as an argument because a lambda held in an auto variable can't name
  // itself in its own body.
  auto search = [&](auto&& self, int r, double total, int matched) -> void {
    if (r == rows) {
      // With 3 rows, 2 columns, 2 matches and a limit of 0.8, one row is left over and adds 0.4.
      best = std::min(best, total + (rows - matched + cols - matched) * limit / 2);
      return;
    }
    self(self, r + 1, total, matched);
    for (int c = 0; c < cols; ++c) {
      // A cost equal to the limit may still be paired.
      if (taken[c] || cost(r, c) > limit) continue;
      taken[c] = 1;
      self(self, r + 1, total + cost(r, c), matched + 1);
      taken[c] = 0;
    }
  };
  search(search, 0, 0.0, 0);
  return best;
}

double assignment_cost(const Eigen::MatrixXd& cost, double limit, const Assignment& a) {
  double total = 0;
  for (const auto& [r, c] : a.matches) total += cost(r, c);
  return total +
         static_cast<double>(a.unmatched_rows.size() + a.unmatched_columns.size()) * limit / 2;
}

TEST(LinearAssignment, PairsByLeastCostAndLeavesPairsAboveTheLimit) {
  Eigen::MatrixXd cost(3, 2);
  cost << 0.1, 0.2,  //
      0.15, 0.9,     //
      0.95, 0.85;
  // Row 0 gives up its cheapest column: 0.2 + 0.15 matches two rows, while 0.1 would leave row 1
  // only the forbidden 0.9. Both entries of row 2 exceed 0.8.
  const auto a = linear_assignment(cost, 0.8);
  EXPECT_EQ(a.matches, (std::vector<std::pair<int, int>>{{0, 1}, {1, 0}}));
  EXPECT_EQ(a.unmatched_rows, std::vector<int>{2});
  EXPECT_TRUE(a.unmatched_columns.empty());

  Eigen::MatrixXd odd(2, 2);
  odd << std::numeric_limits<double>::quiet_NaN(), 0.5,  //
      0.3, std::numeric_limits<double>::infinity();
  // NaN and infinity count as forbidden pairs and must not upset the rest of the solution.
  EXPECT_EQ(linear_assignment(odd, 0.8).matches,
            (std::vector<std::pair<int, int>>{{0, 1}, {1, 0}}));
  odd(0, 1) = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(linear_assignment(odd, 0.8).matches, (std::vector<std::pair<int, int>>{{1, 0}}));

  const auto none = linear_assignment(Eigen::MatrixXd(0, 3), 0.8);
  EXPECT_TRUE(none.matches.empty());
  EXPECT_EQ(none.unmatched_columns, (std::vector<int>{0, 1, 2}));
}

TEST(LinearAssignment, MatchesTheBruteForceOptimumOnRandomMatrices) {
  std::mt19937 rng(42);
  std::uniform_real_distribution<double> value(0.0, 1.0);
  // The trial number runs through all 36 shapes from 0x0 to 5x5, so empty sides are covered too.
  for (int trial = 0; trial < 300; ++trial) {
    const int rows = trial % 6;
    const int cols = (trial / 6) % 6;
    Eigen::MatrixXd cost(rows, cols);
    for (int r = 0; r < rows; ++r) {
      for (int c = 0; c < cols; ++c) cost(r, c) = value(rng);
    }
    const double limit = 0.3 + 0.6 * value(rng);
    const auto a = linear_assignment(cost, limit);
    // Totals are compared rather than pairs, since different matchings can share the least cost.
    EXPECT_NEAR(assignment_cost(cost, limit, a), brute_force_cost(cost, limit), 1e-9)
        << "trial " << trial;
    EXPECT_EQ(a.matches.size() + a.unmatched_rows.size(), static_cast<std::size_t>(rows));
    EXPECT_EQ(a.matches.size() + a.unmatched_columns.size(), static_cast<std::size_t>(cols));
    for (const auto& [r, c] : a.matches) EXPECT_LE(cost(r, c), limit);
  }
}

}  // namespace
}  // namespace tds::runtime
