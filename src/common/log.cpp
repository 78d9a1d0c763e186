/*
 * Sends log lines to standard output, with one atomic flag deciding whether debug lines pass, so
 * that threads may switch and read it concurrently.
 */
#include "common/log.hpp"

#include <atomic>
#include <cstdio>
#include <string>

namespace tds {
namespace {

std::atomic<bool> debug_on{false};

}  // namespace

void log_line(std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

void set_debug_log(bool on) {
  debug_on = on;
}

bool debug_log_enabled() {
  return debug_on;
}

void log_debug(std::string_view line) {
  if (debug_on) log_line("debug: " + std::string(line));
}

}  // namespace tds
