#pragma once

#include <Eigen/Core>
#include <utility>
#include <vector>

namespace tds::runtime {

/// Result of an assignment: matched (row, column) pairs by row, and the rows and columns left.
struct Assignment {
  std::vector<std::pair<int, int>> matches;
  std::vector<int> unmatched_rows;
  std::vector<int> unmatched_columns;
};

/// Pairs rows with columns at the least total cost, where leaving a row or a column unmatched
/// costs `cost_limit / 2`; so no pair above `cost_limit` (nor a NaN) is matched. Solved exactly
/// with the Hungarian method on the square matrix extended by those costs, group by group of rows
/// and columns linked by pairs within the limit. Matches come by row.
Assignment linear_assignment(const Eigen::MatrixXd& cost, double cost_limit);

}  // namespace tds::runtime
