/*
 * Starts the service as a child process with its command line built from a WorkDir, and picks the
 * service's own log lines out of an output stream it shares with other programs.
 */
#include "support/service.hpp"

#include <algorithm>

namespace tds::testing {

namespace {

ProcessOptions service_process(const WorkDir& work, std::vector<std::string> extra_args, int port,
                               std::vector<std::string> program) {
  ProcessOptions options{.argv = std::move(program),
                         .dir = work.path(),
                         .environment = work.environment(),
                         .unset_environment = {"OBS_PASSWORD"}};
  options.argv.insert(options.argv.end(), {"--port", std::to_string(port), "--obs-port",
                                           std::to_string(work.obs_port())});
  // The extra arguments come last, after the program's own words and both port options.
  options.argv.insert(options.argv.end(), extra_args.begin(), extra_args.end());
  return options;
}

}  // namespace

bool is_service_log_line(std::string_view line) {
  // These two kinds of line vary after their opening words, so the prefix decides; the fixed lines
  // must match in full.
  return line.starts_with("Error: ") || line.starts_with("OBS refused the password") ||
         std::ranges::find(SERVICE_LOG_LINES, line) != SERVICE_LOG_LINES.end();
}

Service::Service(const WorkDir& work, std::vector<std::string> extra_args, int port,
                 std::vector<std::string> program)
    : port_(port),
      process_(service_process(work, std::move(extra_args), port, std::move(program))) {}

std::vector<std::string> Service::log_lines() const {
  std::vector<std::string> own;
  // lines() returns a copy, so its strings can be moved out without touching the captured output.
  for (auto& line : lines())
    if (is_service_log_line(line)) own.push_back(std::move(line));
  return own;
}

}  // namespace tds::testing
