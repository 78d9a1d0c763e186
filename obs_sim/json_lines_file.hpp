#pragma once

#include <boost/json/object.hpp>
#include <fstream>
#include <string>

namespace obs_sim {

/// A JSON-lines file opened for appending; each line is flushed as it is written. A file made
/// with an empty path writes nothing.
class JsonLinesFile {
 public:
  /// Throws std::runtime_error when `path` can't be opened.
  explicit JsonLinesFile(const std::string& path);

  bool enabled() const { return out_.is_open(); }
  void write(const boost::json::object& line);

 private:
  std::ofstream out_;
};

}  // namespace obs_sim
