#include "text_detector/runtime/linear_assignment.hpp"

#include <algorithm>
#include <limits>
#include <numeric>

namespace tds::runtime {

namespace {

/// Minimum-cost perfect assignment of a square matrix by the Hungarian method with potentials
/// (shortest augmenting paths), O(n^3). Returns the column of each row.
std::vector<int> solve_square(const Eigen::MatrixXd& a) {
  const int n = static_cast<int>(a.rows());
  constexpr double INF = std::numeric_limits<double>::infinity();
  // 1-based: row 0 and column 0 are the virtual start of each augmenting path.
  std::vector<double> u(n + 1, 0.0), v(n + 1, 0.0), min_to(n + 1);
  std::vector<int> row_of(n + 1, 0), way(n + 1, 0);
  std::vector<char> used(n + 1);
  for (int row = 1; row <= n; ++row) {
    row_of[0] = row;
    int col0 = 0;
    std::fill(min_to.begin(), min_to.end(), INF);
    std::fill(used.begin(), used.end(), 0);
    do {
      used[col0] = 1;
      const int r = row_of[col0];
      double delta = INF;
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
  const auto admissible = [&](int r, int c) { return cost(r, c) <= cost_limit; };

  // Rows and columns linked by admissible pairs fall into independent groups, each solved on its
  // own: a pair above the limit is never matched, so the groups don't affect each other, and the
  // group of a well-separated object is a single pair.
  std::vector<int> parent(rows + cols);
  std::iota(parent.begin(), parent.end(), 0);
  const auto find = [&](int x) {
    while (parent[x] != x) x = parent[x] = parent[parent[x]];
    return x;
  };
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < cols; ++c) {
      if (admissible(r, c)) parent[find(r)] = find(rows + c);
    }
  }
  std::vector<std::vector<int>> group_rows(rows + cols);
  std::vector<std::vector<int>> group_cols(rows + cols);
  for (int r = 0; r < rows; ++r) group_rows[find(r)].push_back(r);
  for (int c = 0; c < cols; ++c) group_cols[find(rows + c)].push_back(c);

  Assignment result;
  std::vector<char> row_taken(rows, 0);
  std::vector<char> column_taken(cols, 0);
  for (int g = 0; g < rows + cols; ++g) {
    const auto& gr = group_rows[g];
    const auto& gc = group_cols[g];
    if (gr.empty() || gc.empty()) continue;
    const int n = static_cast<int>(gr.size() + gc.size());
    // [cost, limit/2; limit/2, 0]: a row may take its dummy column, a column its dummy row.
    Eigen::MatrixXd extended = Eigen::MatrixXd::Constant(n, n, cost_limit / 2);
    extended.bottomRightCorner(gc.size(), gr.size()).setZero();
    for (std::size_t i = 0; i < gr.size(); ++i) {
      for (std::size_t j = 0; j < gc.size(); ++j) {
        // Above the limit counts as one more than the limit, which is never worth matching.
        extended(i, j) = admissible(gr[i], gc[j]) ? cost(gr[i], gc[j]) : cost_limit + 1;
      }
    }
    const auto column_of = solve_square(extended);
    for (std::size_t i = 0; i < gr.size(); ++i) {
      const auto j = static_cast<std::size_t>(column_of[i]);
      if (j < gc.size() && admissible(gr[i], gc[j])) {
        result.matches.emplace_back(gr[i], gc[j]);
        row_taken[gr[i]] = 1;
        column_taken[gc[j]] = 1;
      }
    }
  }
  std::sort(result.matches.begin(), result.matches.end());
  for (int r = 0; r < rows; ++r) {
    if (!row_taken[r]) result.unmatched_rows.push_back(r);
  }
  for (int c = 0; c < cols; ++c) {
    if (!column_taken[c]) result.unmatched_columns.push_back(c);
  }
  return result;
}

}  // namespace tds::runtime
