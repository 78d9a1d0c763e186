#include "text_detector/runtime/linear_assignment.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tds::runtime {

namespace {

/// Minimum-cost perfect assignment of a square matrix by the Hungarian method with potentials
/// (shortest augmenting paths), O(n^3). Returns the column of each row.
std::vector<int> solve_square(const Eigen::MatrixXd& a) {
  const int n = static_cast<int>(a.rows());
  constexpr double inf = std::numeric_limits<double>::infinity();
  // 1-based: row 0 and column 0 are the virtual start of each augmenting path.
  std::vector<double> u(n + 1, 0.0), v(n + 1, 0.0), min_to(n + 1);
  std::vector<int> row_of(n + 1, 0), way(n + 1, 0);
  std::vector<char> used(n + 1);
  for (int row = 1; row <= n; ++row) {
    row_of[0] = row;
    int col0 = 0;
    std::fill(min_to.begin(), min_to.end(), inf);
    std::fill(used.begin(), used.end(), 0);
    do {
      used[col0] = 1;
      const int r = row_of[col0];
      double delta = inf;
      int col1 = 0;
      for (int c = 1; c <= n; ++c) {
        if (used[c]) continue;
        const double reduced = a(r - 1, c - 1) - u[r] - v[c];
        if (reduced < min_to[c]) {
          min_to[c] = reduced;
          way[c] = col0;
        }
        if (min_to[c] < delta) {
          delta = min_to[c];
          col1 = c;
        }
      }
      for (int c = 0; c <= n; ++c) {
        if (used[c]) {
          u[row_of[c]] += delta;
          v[c] -= delta;
        } else {
          min_to[c] -= delta;
        }
      }
      col0 = col1;
    } while (row_of[col0] != 0);
    do {
      const int col1 = way[col0];
      row_of[col0] = row_of[col1];
      col0 = col1;
    } while (col0 != 0);
  }
  std::vector<int> column_of(n, -1);
  for (int c = 1; c <= n; ++c) column_of[row_of[c] - 1] = c - 1;
  return column_of;
}

}  // namespace

Assignment linear_assignment(const Eigen::MatrixXd& cost, double cost_limit) {
  const int rows = static_cast<int>(cost.rows());
  const int cols = static_cast<int>(cost.cols());
  Assignment result;
  if (rows == 0 || cols == 0) {
    for (int r = 0; r < rows; ++r) result.unmatched_rows.push_back(r);
    for (int c = 0; c < cols; ++c) result.unmatched_columns.push_back(c);
    return result;
  }
  // [cost, limit/2; limit/2, 0]: a row may take its dummy column, a column its dummy row.
  const int n = rows + cols;
  Eigen::MatrixXd extended = Eigen::MatrixXd::Constant(n, n, cost_limit / 2);
  // A cost that isn't finite never matches.
  extended.topLeftCorner(rows, cols) =
      cost.unaryExpr([&](double x) { return std::isfinite(x) ? x : cost_limit + 1; });
  extended.bottomRightCorner(cols, rows).setZero();
  const auto column_of = solve_square(extended);
  std::vector<char> column_taken(cols, 0);
  for (int r = 0; r < rows; ++r) {
    const int c = column_of[r];
    if (c < cols && cost(r, c) <= cost_limit) {
      result.matches.emplace_back(r, c);
      column_taken[c] = 1;
    } else {
      result.unmatched_rows.push_back(r);
    }
  }
  for (int c = 0; c < cols; ++c) {
    if (!column_taken[c]) result.unmatched_columns.push_back(c);
  }
  return result;
}

}  // namespace tds::runtime
