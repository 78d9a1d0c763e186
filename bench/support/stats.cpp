/*
 * Holds the benchmark's shared helpers: sample summaries, a JSON file writer and two clocks. A
 * summary can be turned into a JSON object, placed in a larger document and written out with
 * indentation. The writer recurses through nested values and leaves simple ones to the library's
 * compact form.
 */
#include "support/stats.hpp"

#include <algorithm>
#include <boost/json/serialize.hpp>
#include <chrono>
#include <cmath>
#include <fstream>
#include <numeric>
#include <stdexcept>

namespace tds::bench {

// Takes its own copy, so sorting does not disturb the caller's order. Median, p95, min and max all
// rely on that sort.
Summary summarize(std::vector<double> values) {
  Summary s;
  if (values.empty()) return s;
  std::sort(values.begin(), values.end());
  s.count = values.size();
  s.mean = std::accumulate(values.begin(), values.end(), 0.0) / static_cast<double>(s.count);
  const std::size_t mid = s.count / 2;
  s.median = s.count % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
  // The rank counts from 1: 30 values give ceil(28.5) = 29, which is index 28.
  const auto rank = static_cast<std::size_t>(std::ceil(0.95 * static_cast<double>(s.count)));
  s.p95 = values[std::max<std::size_t>(rank, 1) - 1];
  s.min = values.front();
  s.max = values.back();
  return s;
}

boost::json::object to_json(const Summary& s) {
  return {{"count", s.count}, {"mean", s.mean}, {"median", s.median},
          {"p95", s.p95},     {"min", s.min},   {"max", s.max}};
}

namespace {

// Writes no padding before the value itself, because the caller has already placed it after a key
// or an indent. Only the lines inside and the closing bracket are padded, by two spaces per level.
void write_indented(std::ostream& out, const boost::json::value& v, int depth) {
  const std::string pad(static_cast<std::size_t>(depth) * 2, ' ');
  const std::string inner = pad + "  ";
  if (v.is_object() && !v.get_object().empty()) {
    out << "{\n";
    bool first = true;
    for (const auto& [key, member] : v.get_object()) {
      if (!first) out << ",\n";
      first = false;
      // Serializing the key adds its quotes and escapes.
      out << inner << boost::json::serialize(boost::json::string(key)) << ": ";
      write_indented(out, member, depth + 1);
    }
    out << "\n" << pad << "}";
  } else if (v.is_array() && !v.get_array().empty() &&
             std::any_of(v.get_array().begin(), v.get_array().end(),
                         [](const auto& e) { return e.is_structured(); })) {
    out << "[\n";
    bool first = true;
    for (const auto& element : v.get_array()) {
      if (!first) out << ",\n";
      first = false;
      out << inner;
      write_indented(out, element, depth + 1);
    }
    out << "\n" << pad << "]";
  } else {
    out << boost::json::serialize(v);  // scalars and flat arrays on one line
  }
}

}  // namespace

void write_json_file(const std::filesystem::path& path, const boost::json::value& document) {
  // A bare file name has no parent, so there is no folder to create.
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path);
  if (!out) throw std::runtime_error("cannot write " + path.string());
  write_indented(out, document, 0);
  out << "\n";
}

// Has an arbitrary zero, so only differences between two readings mean anything; clock adjustments
// do not disturb them.
double steady_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double wall_seconds() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace tds::bench
