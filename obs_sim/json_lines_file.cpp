/*
 * Appends JSON objects to a log, one per line.
 */
#include "json_lines_file.hpp"

#include <stdexcept>

#include "common/json_text.hpp"
#include "platform/paths.hpp"

namespace obs_sim {

JsonLinesFile::JsonLinesFile(const std::string& path) {
  if (path.empty()) return;
  // Binary mode keeps the line end a single '\n' on Windows too.
  out_.open(tds::path_from_text(path), std::ios::app | std::ios::binary);
  if (!out_) throw std::runtime_error("cannot open " + path + " for writing");
}

void JsonLinesFile::write(const boost::json::object& line) {
  if (!out_.is_open()) return;
  out_ << tds::to_json_text(line) << '\n';
  // Lines already written survive if the process is killed.
  out_.flush();
}

}  // namespace obs_sim
