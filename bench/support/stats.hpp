#pragma once

#include <boost/json/object.hpp>
#include <filesystem>
#include <string_view>
#include <vector>

namespace tds::bench {

/// Order statistics of a sample; all zero for an empty one.
struct Summary {
  std::size_t count = 0;
  double mean = 0, median = 0, p95 = 0, min = 0, max = 0;
};

/// Summary of `values` (p95 by the nearest-rank method).
Summary summarize(std::vector<double> values);

/// {"count", "mean", "median", "p95", "min", "max"}.
boost::json::object to_json(const Summary& summary);

/// Writes `document` as indented JSON text to `path`, creating its folder.
void write_json_file(const std::filesystem::path& path, const boost::json::value& document);

/// Seconds on the steady clock, for stamping events of one process.
double steady_seconds();
/// Seconds since the Unix epoch, comparable across processes of this machine.
double wall_seconds();

}  // namespace tds::bench
