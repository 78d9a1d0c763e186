#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <vector>

#include "support/free_port.hpp"

namespace tds::e2e {

using tds::testing::free_port;

/// Process ids of the live (not zombie) processes whose working directory is `dir`: for a test
/// working directory WORK, `obs_processes(WORK)` finds the OBS stand-ins launched there.
std::vector<int> processes_in(const std::filesystem::path& dir);
std::vector<int> obs_processes(const std::filesystem::path& work);

/// Polls `condition` every 20 ms until it holds or `timeout` has passed; returns its last value.
bool wait_until(const std::function<bool()>& condition,
                std::chrono::milliseconds timeout = std::chrono::seconds(20));

}  // namespace tds::e2e
