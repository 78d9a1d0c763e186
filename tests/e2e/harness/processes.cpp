/*
 * Finds processes through /proc by their working directory, and polls conditions that no event
 * announces.
 */
#include "e2e/harness/processes.hpp"

#include <fstream>
#include <string>
#include <thread>

namespace tds::e2e {

namespace fs = std::filesystem;

std::vector<int> processes_in(const fs::path& dir) {
  std::error_code ec;
  // The cwd links in /proc hold resolved paths, so the comparison needs one too. A directory that
  // does not exist yields an empty list.
  const fs::path wanted = fs::canonical(dir, ec);
  std::vector<int> pids;
  if (ec) return pids;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code link_ec;
    if (fs::read_symlink(entry.path() / "cwd", link_ec) != wanted || link_ec) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    std::getline(stat, line);
    // The command name stands in parentheses and may itself hold spaces or ')', so the last ')'
    // ends it: in "42 (a) b) Z 1" the state is two characters after it.
    const auto close_paren = line.rfind(')');
    if (close_paren != std::string::npos && close_paren + 2 < line.size() &&
        line[close_paren + 2] == 'Z')
      continue;
    pids.push_back(std::stoi(name));
  }
  return pids;
}

std::vector<int> obs_processes(const fs::path& work) {
  return processes_in(work / "obs/bin/64bit");
}

bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    // One last check counts a change that came during the final sleep.
    if (std::chrono::steady_clock::now() >= deadline) return condition();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

}  // namespace tds::e2e
